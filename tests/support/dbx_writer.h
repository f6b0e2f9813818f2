#pragma once
// A writer of Outlook Express 5/6 store files (.dbx) for tests, benchmarks and the sample
// profile: mailbox files (message-info objects, index trees of any shape, chains of data
// blocks) and folders files.
//
// Layout written, after the public notes on the format (oedbx by Arne Schloh):
//   0x0000  file header, 0x24bc bytes: signature cf ad 12 fe / c5 (mailbox) or c6
//           (folders) fd 74 6f / 66 e3 d1 11 9a 4e 00 c0 4f a3 09 d4; 0x1c length of
//           the file info; 0x30 first tree node (the folder-tree root in a folders
//           file); 0x7c end of the used space; 0xc4 entries of tree 1; 0xe4 root node of
//           tree 1 (the message tree of a mailbox, the folder tree of a folders file).
//   0x24bc  file info (0x618 bytes in a mailbox, 0x108 in a folders file).
//   then    indexed-info objects: 0x00 own offset, 0x04 body length (entries + data),
//           0x08 0, 0x0a entry count, 0x0b change counter, 0x0c entries of 4 bytes (type
//           byte; bit 7 set: the 24-bit value is the value itself, else an offset into the
//           data area that follows the entries), body padded to 4 bytes;
//           tree nodes: 0x00 own offset, 0x08 left child, 0x0c parent, 0x11 entry count,
//           0x14 values in the left subtree, 0x18 entries of 12 bytes (object offset,
//           child node, values in the child's subtree);
//           data blocks: 0x00 own offset, 0x04 data-area size, 0x08 bytes used, 0x0c next
//           block or 0, 0x10 the data.
// Every offset a structure is reached through is the structure's own first word.

#include <cstdint>
#include <string>
#include <vector>

namespace pv::test {

// FILETIME (100 ns steps since 1601-01-01 00:00 UTC) of a calendar time.
std::uint64_t MakeFileTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Builds one .dbx file in memory; the higher-level writers below use it, and tests that
// need odd structures use it directly and patch what they need.
class DbxBuilder {
public:
    explicit DbxBuilder(bool foldersFile);

    // One index entry of an info object: a direct 24-bit value (type | 0x80), or a value
    // kept in the data area (the entry then holds its offset there).
    struct InfoEntry {
        std::uint8_t type = 0;
        bool direct = true;
        std::uint32_t value = 0;  // direct value (24 bits)
        std::string data;         // bytes kept in the data area
        // For a data entry: write this 24-bit value into the entry instead of the real
        // offset of its data (to build objects whose entry does not say where its data is).
        bool rawValue = false;
    };
    static InfoEntry Direct(std::uint8_t type, std::uint32_t value);
    static InfoEntry Data(std::uint8_t type, std::string bytes);
    static InfoEntry Text(std::uint8_t type, const std::string& text);  // zero-terminated
    static InfoEntry Time(std::uint8_t type, std::uint64_t fileTime);
    static InfoEntry Word(std::uint8_t type, std::uint32_t value);  // 4 bytes of data

    std::uint32_t AddInfoObject(const std::vector<InfoEntry>& entries);

    struct NodeEntry {
        std::uint32_t object = 0;
        std::uint32_t child = 0;
        std::uint32_t childValues = 0;
    };
    // A node with room for max(51, entries) entries; returns its offset.
    std::uint32_t AddNode(std::uint32_t leftChild, const std::vector<NodeEntry>& entries,
                          std::uint32_t parent = 0, std::uint32_t leftValues = 0);
    // Reserves a node now and fills it later (trees are written parents first).
    std::uint32_t ReserveNode(std::size_t entryCount);
    void FillNode(std::uint32_t at, std::uint32_t leftChild, const std::vector<NodeEntry>& entries,
                  std::uint32_t parent = 0, std::uint32_t leftValues = 0);

    // The text as a chain of blocks of blockSize data bytes each (an empty text gets one
    // empty block); returns the first block's offset.
    std::uint32_t AddBlocks(const std::string& text, std::uint32_t blockSize = 0x200);
    // Pads the file with zeros up to at least this offset.
    void PadTo(std::uint32_t offset);

    void SetRoot(std::uint32_t rootNode, std::uint32_t entryCount);
    void PutWord(std::uint32_t at, std::uint32_t value);
    void PutByte(std::uint32_t at, std::uint8_t value);
    std::uint32_t Word(std::uint32_t at) const;
    std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }

    // The file's bytes (the header's end-of-used-space field is brought up to date).
    std::string Bytes();
    void Save(const std::string& path);

private:
    std::uint32_t Append(std::size_t size);
    std::string bytes_;
};

// One message of a mailbox file.
struct DbxMessage {
    std::string text;        // the raw RFC 822 text, kept byte for byte
    std::uint64_t time = 0;  // sent time (index entry 0x02)
    std::string subject;     // subject bytes in the ANSI code page (entries 0x05, 0x08)
    enum class Address {
        Direct,    // entry 0x84 holds the first block's offset (the data area when >= 16 MB)
        InValues,  // entry 0x04: the offset sits in the data area right after the time
        Raw,       // entry 0x84 holds rawAddress, whatever the blocks' place
    };
    Address address = Address::Direct;
    std::uint32_t rawAddress =
        0;  // Address::Raw: the value written; InValues: the entry's value when non-zero
    std::uint32_t blockSize = 0x200;
    bool withTime = true;  // false: no time entry at all
};

// Where the writer put things, for tests that patch a structure.
struct DbxLayout {
    std::vector<std::uint32_t> infoOffsets;                // per message / folder
    std::vector<std::vector<std::uint32_t>> blockOffsets;  // per message
    std::vector<std::uint32_t> nodeOffsets;                // per node of the tree
    std::uint32_t root = 0;
};

// The shape of an index tree: node 0 is the root. Each entry names a message (or folder)
// by its index, or -1 for none, and a child node by its index, or -1. Children may point
// anywhere, so trees with loops can be written too.
struct DbxTreeNode {
    int left = -1;
    struct Entry {
        int item = -1;
        int child = -1;
    };
    std::vector<Entry> entries;
};
using DbxTree = std::vector<DbxTreeNode>;

// A B-tree of count items in index order (in-order: left subtree, then each entry's item
// followed by its child's subtree) with at most fanout entries per node.
DbxTree BalancedTree(int count, int fanout = 51);

struct MailboxOptions {
    int fanout = 51;
    std::uint32_t blocksFrom = 0;  // the first block no lower than this offset
    std::string folderName;        // written into the file info
};

// Writes a mailbox file; the tree defaults to BalancedTree(messages, fanout).
DbxLayout WriteMailbox(const std::string& path, const std::vector<DbxMessage>& messages,
                       const MailboxOptions& options = {});
DbxLayout WriteMailbox(const std::string& path, const std::vector<DbxMessage>& messages, const DbxTree& tree,
                       const MailboxOptions& options = {});
// The same into a builder (tests that corrupt a structure before saving).
DbxLayout BuildMailbox(DbxBuilder& b, const std::vector<DbxMessage>& messages, const DbxTree& tree,
                       const MailboxOptions& options = {});

// One folder of a folders file. parent 0xFFFFFFFF marks the root of the folder tree.
struct DbxFolder {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    std::string name;           // display name (ANSI bytes)
    std::string file;           // mailbox file name; empty for a container folder
    std::uint32_t special = 0;  // special-folder type (1 Inbox, 2 Outbox, 3 Sent Items, ...)
    std::uint32_t messages = 0;
    std::uint32_t unread = 0;
};

DbxLayout WriteFolders(const std::string& path, const std::vector<DbxFolder>& folders, int fanout = 51);
DbxLayout WriteFolders(const std::string& path, const std::vector<DbxFolder>& folders, const DbxTree& tree);
DbxLayout BuildFolders(DbxBuilder& b, const std::vector<DbxFolder>& folders, const DbxTree& tree);

// The folders of a standard Outlook Express 6 store: "Outlook Express" (0, root), "Local
// Folders" (1), then Inbox, Outbox, Sent Items, Deleted Items, Drafts (2..6).
std::vector<DbxFolder> StandardFolders();

// One Outlook Express identity of a registry file.
struct OeIdentity {
    std::string key;        // the subkey name below Identities, e.g. "{GUID}"
    std::string userName;   // "Username" value; "Main Identity" for the main one
    std::string storeRoot;  // "Store Root" value (written as an expandable string); empty: none
};

// A Wine registry file ("WINE REGISTRY Version 2", keys relative to HKEY_CURRENT_USER)
// with the Identities key and one subkey per identity. withIdentitiesKey false writes a
// registry without it.
std::string OeRegistryText(const std::vector<OeIdentity>& identities, bool withIdentitiesKey = true);
void WriteOeRegistry(const std::string& path, const std::vector<OeIdentity>& identities,
                     bool withIdentitiesKey = true);

}  // namespace pv::test
