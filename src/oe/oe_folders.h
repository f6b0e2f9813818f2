#pragma once
// The Outlook Express store tables that discovery builds before every load and the import
// run walks: the identity list, the store list (one record per folders file found) and
// the folder table of each store. Stores and folders are numbered from 1, as the import
// run counts them; position 0 of each list is unused. The mail source owns its tables
// (OeMailSource::Tables()) and hands them to every function that reads or fills them.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pv {

constexpr int kMaxIdentities = 20;
constexpr int kMaxStores = 100;

struct OeStore {
    std::string FoldersFilePath;  // full local path of the folders file; empty when the store
                                  // folder holds none (its mailbox files are loaded as top folders)
    std::string UserName;         // user name of the identity whose store folder holds it
    std::string StoreFolder;      // the store folder, ending with the path separator
};

struct OeFolder {
    std::string UserName;        // the store's user name
    std::string Name;            // display name
    std::string FileName;        // mailbox file, relative to the store folder
    std::uint32_t Id = 0;        // the folder's id
    std::uint32_t ParentId = 0;  // the parent's id; 0 for a top folder
    std::string Path;            // dotted path from the top folder; empty for top folders
    // The folder's special type in the folders file (entry 0x09: 1 Inbox, 2 Outbox, 3 Sent
    // Items, 4 Deleted Items, 5 Drafts, ...); -1 when the file gives none.
    int Special = -1;
};

// The special types of the folders a load leaves out.
constexpr int kOeSpecialOutbox = 2;
constexpr int kOeSpecialDeleted = 4;
constexpr int kOeSpecialDrafts = 5;

struct OeTables {
    std::vector<std::string> identities;  // identity names in registry order
    std::vector<OeStore> stores;          // store s is stores[s - 1]
    int missingStoreFolders = 0;          // identities whose store folder is missing or unreadable
    std::string missingStoresText;        // where they were looked for (no store folder found)
    std::vector<std::vector<OeFolder>> folders = std::vector<std::vector<OeFolder>>(kMaxStores + 1);
    // Position (from 1) of the first folder of each id, per store; rebuilt when the store's
    // folder count has changed since (see oeFindFolder).
    using IdIndex = std::pair<std::size_t, std::unordered_map<std::uint32_t, int>>;  // built for n folders
    std::vector<IdIndex> idIndex = std::vector<IdIndex>(kMaxStores + 1);

    int StoreCount() const { return static_cast<int>(stores.size()); }
    const OeStore& Store(int s) const { return stores.at(static_cast<std::size_t>(s - 1)); }
    std::vector<OeFolder>& Folders(int s) { return folders.at(static_cast<std::size_t>(s)); }
    int FolderCount(int s) const { return static_cast<int>(folders.at(static_cast<std::size_t>(s)).size()); }
    OeFolder& Folder(int s, int j) { return Folders(s).at(static_cast<std::size_t>(j - 1)); }
    void Clear();
};

}  // namespace pv
