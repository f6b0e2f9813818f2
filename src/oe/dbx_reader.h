#pragma once
// The Outlook Express mailbox reader: walks the index tree of a mailbox file (.dbx) and
// yields each message, with the raw text in memory of those the repository does not hold
// yet; reads the folders file of a store into its folder table. Files are opened read-only
// and read through large windows (DbxFile).

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "import/run/import_run.h"
#include "oe/dbx_file.h"
#include "parse/message_record.h"
#include "parse/text_routines.h"
#include "platform/oledate.h"

#include "app/messages.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "platform/err.h"

namespace pv {

struct OeTables;

// The first 240 bytes of a .dbx file.
struct DbxHeader {
    std::uint8_t kind = 0;          // 0x04: 0xC6 in a folders file
    std::uint32_t folderRoot = 0;   // 0x30: root node of the folder tree
    std::uint32_t messageRoot = 0;  // 0xE4: root node of the message tree; 0 = empty
};

DbxHeader dbxReadHeader(const DbxFile& file);
DbxHeader dbxReadHeader(const std::string& path);
bool IsFoldersFile(const std::string& path);

// What became of one message of a mailbox file.
enum class DbxMessageResult {
    New,         // its raw text was read
    Known,       // the repository holds its entry ID already
    Unreadable,  // it cannot be read (the reason is in problem; reports go to the log only)
    DiskFull,    // the temporary message file could not be written for lack of space
};
// What the reader carries over from message to message and file to file: after each data
// block read, the next block's offset, or after a message's last block that block's end.
struct DbxReaderState {
    std::uint32_t lastBlockEnd = 0;
};

// Whether the repository holds (or ignored) a message of this entry ID.
using DbxKnownTest = std::function<bool(const std::string& entryId)>;

// One message as the reader yields it.
struct DbxMessageRead {
    DbxMessageResult result = DbxMessageResult::Unreadable;
    MessageInfoRecord info;              // its time and subject as the info object holds them
    std::string entryId;                 // set once the info object was read
    bool notKnown = false;               // the known test was asked and said no
    std::string bytes;                   // New: the raw text
    std::string problem;                 // Unreadable: why
    NoticeList notices;                  // what reading reported, in order
    std::size_t noticesBeforeCheck = 0;  // how many of them came before the known test
};

// Reads the message of the info object at infoOffset of the open mailbox file, with the
// reader's state carried over: its info, and unless known says the repository holds it,
// its raw text, read by a few large reads of the file. The index entries in their common
// order (index, flags, time, address) are read as they always were; any other order, or
// one without the flags or the time, is read by the entries' types. Shows, writes and asks
// nothing: the caller replays the notices. Catches its failures. No message holds more
// bytes than its file; with walkBudget, the messages of one walk of the file share that
// bound (the bytes copied are taken off it).
DbxMessageRead dbxReadMessage(const DbxFile& file, std::uint32_t infoOffset, DbxReaderState& state,
                              const DbxKnownTest& known, std::uint64_t* walkBudget = nullptr);

// Offset of the object's time value relative to object offset 0x0C, or 0.
std::uint32_t dbxFindTimeValue(const DbxFile& file, std::uint32_t infoOffset, int entryCount);
// One step of a mailbox walk, in the walk's order: the file opened (or not), a message
// read, a damaged index node (with what lies below it) or root, a failure that ended the
// walk. Each carries what reading it reported.
struct DbxWalkItem {
    enum class Kind { Opened, Message, BadNode, BadRoot, FolderFailed };
    Kind kind = Kind::Opened;
    int position = 0;                   // Message: its place in the folder (from 1); else the messages before
    std::uint32_t object = 0;           // Message: its info object; BadNode, BadRoot: the node
    int lost = 0;                       // BadNode: the messages the file says lie below it
    DbxMessageRead message;             // Message
    NoticeList notices;                 // Opened, FolderFailed
    FailureInfo failure;                // FolderFailed
    std::future<ParsedMessage> parsed;  // a New message's parse, when the walk's owner started one
    std::shared_ptr<const std::string> sharedBytes;  // then the raw text (message.bytes is empty)
};
// Takes the next item; false stops the walk.
using DbxWalkSink = std::function<bool(DbxWalkItem&& item)>;

// Walks every node of the mailbox file's message tree once, without any effect: opens the
// file and hands every item to sink in the walk's order (a node's left subtree first, then
// for each entry the entry's child subtree followed by the entry's own message), with the
// reader state carried over from message to message and file to file, and known as the
// known test. A failure to open or read the file comes as a FolderFailed item. Stops when
// sink says so or stop is set (between messages). Any thread may run it.
void dbxWalkMailboxItems(const std::string& path, const FolderContext& context, DbxReaderState& state,
                         const DbxKnownTest& known, const DbxWalkSink& sink, const std::atomic<bool>* stop);

// What dbxTakeWalkItem does with a new message.
using DbxItemHandler = std::function<void(DbxWalkItem& item)>;
// Does what a load does with one item of the walk: replays what reading reported, sets
// the run's MessageInfo and newMessageFound, counts into the run's tally when count is set
// (known, unreadable with a log line naming the folder and the place), shows the subject of a
// known message, stops the load at a full disk, and hands a new message to handler. With
// recheckKnown, a message the reader's known test did not know is asked about again (the store
// may have saved a copy of it since). A FolderFailed item raises its failure. False when the
// run is cancelled.
bool dbxTakeWalkItem(ImportRun& run, DbxWalkItem& item, const std::string& path, const FolderContext& context,
                     bool count, bool recheckKnown, const DbxItemHandler& handler);

// Fills info from the values that follow the time value; true.
bool ParseMessageInfo(std::string_view values, Date time, MessageInfoRecord& info);
// Whether the 8 bytes at 1-based position i form a plausible time value.
bool IsFileTime(std::string_view values, std::size_t i);
// The entry ID of a message (subject key & "_" & time) is parse/text_routines.h's
// dbxMakeEntryId, shared by every source.

// The folders file of store s into its folder table (every node of the folder tree, each
// folder-info object once). When the store has no folders file, or it cannot be opened or
// is damaged in part, or names a mailbox file that is not there, or its folders leave a
// mailbox file of the store folder unnamed, every mailbox file that no folder read names is
// added as a top folder named after its file (the log says so).
void oeReadFoldersFile(OeTables& tables, int s);
// One folder-info object of store s's folders file; false (after a log entry) when it fails
// its self check. The mailbox file it names, whether the folder is kept or not, goes into
// named (upper-cased) when given; a folder below a parent whose mailbox file is not there is
// kept (the load counts it as unreadable) and counted in missing when given.
bool oeReadFolderInfo(OeTables& tables, const DbxFile& file, std::uint32_t infoOffset, int s,
                      std::unordered_set<std::string>* named = nullptr, int* missing = nullptr);
// The names of the mailbox files of a store folder (regular files named *.dbx that begin
// with the mailbox signature), sorted.
std::vector<std::string> StoreMailboxFiles(const std::string& storeFolder);
// Position (from 1) of the first folder of store s whose Id is id, or 0.
int oeFindFolder(OeTables& tables, std::uint32_t id, int s);
// Dotted path of folder j of store s: the names from the top folder down.
std::string oeFolderPath(OeTables& tables, int j, int s);

}  // namespace pv
