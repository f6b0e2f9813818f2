#pragma once
// An Outlook object model held in memory: tests build stores, folders and items of any
// shape (missing default folders, loops, failing properties) and hand the Application it
// makes to the import.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/outlook/outlook_model.h"

namespace pv::ol {

struct MemoryItem {
    std::string messageClass = "IPM.Note";
    std::string subject, body, htmlBody, entryId;
    int importance = olImportanceNormal;
    OptDate received, sent, created;
    std::vector<Recipient> recipients;
    Recipient sender;
    // Attachment file names; an empty optional is one whose name cannot be read.
    std::vector<std::optional<std::string>> attachments;
    // What SaveAs writes; saveFails makes SaveAs raise instead.
    std::string file;
    bool saveFails = false;
};

struct MemoryFolder {
    std::string name;
    std::vector<MemoryItem> items;
    std::vector<std::shared_ptr<MemoryFolder>> folders;
    // Adds a subfolder and returns it.
    std::shared_ptr<MemoryFolder> Add(const std::string& childName);
};

struct MemoryStore {
    std::shared_ptr<MemoryFolder> top;
    // The store's default folders by GetDefaultFolder number (only the first store's are
    // the session's defaults).
    std::map<int, std::shared_ptr<MemoryFolder>> defaults;
};

struct MemoryOutlook {
    std::deque<MemoryStore> stores;  // a deque: a store once added keeps its place
    bool noNamespace = false;        // GetNamespace fails, as when Outlook cannot start
    int applicationsMade = 0;

    // A store with its top folder, returned for filling.
    MemoryStore& AddStore(const std::string& name);
    // An Application over these stores; the stores must outlive it.
    std::unique_ptr<Application> MakeApplication();
};

}  // namespace pv::ol
