#pragma once
// What the mail sources that keep messages as files of their own (Windows Mail and Windows
// Live Mail's .eml trees, Thunderbird's mbox folders) share: the role a folder plays, told
// by its name or by an account's settings; which roles are not loaded; the entry ID made
// from a message's bytes; and the step that takes one message found in such a store.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/run/import_run.h"
#include "parse/message_record.h"
#include "platform/oledate.h"

namespace pv {

enum class FolderRole { Normal, Inbox, Sent, Drafts, Outbox, Deleted, Junk, Templates, Archives };

// The role a folder's own name tells (letter case ignored): "Inbox"; "Sent", "Sent Items",
// "Sent Mail", "Sent Messages"; "Drafts"; "Outbox", "Unsent Messages"; "Deleted Items",
// "Deleted Messages", "Trash"; "Junk", "Junk E-mail", "Junk Email", "Spam", "Bulk Mail";
// "Templates"; "Archive", "Archives". Any other name: Normal.
FolderRole RoleOfFolderName(std::string_view name);

// Folders whose messages a load leaves out, and every folder below them: drafts, the
// outbox and deleted messages (as for Outlook Express), and templates (drafts kept for
// reuse, never sent or received).
bool IsExcludedRole(FolderRole role);

// The text without the white space (tabs and line ends too) at its ends.
std::string TrimSpace(std::string_view text);

// A hex digest (128 bits of SHA-256) of the bytes: the same bytes give the same text.
std::string BytesDigest(std::string_view bytes);

// One message a file store holds, as the load met it.
struct StoreMessage {
    std::string_view bytes;
    FolderContext context;  // FolderName, FolderPath (dotted, empty for a top folder), UserName
    FolderRole role = FolderRole::Normal;  // of the folder or the nearest folder above with one
    std::string entryId;                   // the message's identity across loads
    std::string where;                     // where it was found, for the event log
    OptDate time;                          // the time a message without a Date: gets (its file's time)
};

// Takes one message: passed over (counted as known) when the repository holds its entry ID;
// else parsed, its direction set by the folder's role (Sent: outgoing, Inbox: incoming;
// elsewhere the sender decides) and handed over under application; a message that cannot
// be parsed is counted as unreadable and logged. True when handed over.
bool TakeStoreMessage(ImportRun& run, const StoreMessage& message, const std::string& application);

// Takes the messages of a walk in their order as TakeStoreMessage does, with the parses run
// on other threads, a batch ahead of the hand-overs: the known test, every box, status text
// and save stay on the calling thread, in the walk's order. A batch holds at most
// kMostMessages messages or kMostBytes bytes. Flush takes what is held; it must be called
// at the end of the walk (the destructor only waits for the parses).
class StoreMessageBatch {
public:
    StoreMessageBatch(ImportRun& run, std::string application);
    ~StoreMessageBatch();
    StoreMessageBatch(const StoreMessageBatch&) = delete;
    StoreMessageBatch& operator=(const StoreMessageBatch&) = delete;

    // message.bytes is ignored: the bytes are moved in. A message the repository holds is
    // passed over (counted) at once.
    void Add(StoreMessage message, std::string bytes);
    // The same for a message a parse thread makes ready first: load fills bytes (or takes
    // those given) and sets the message's entryId (and time), or says why it cannot (the
    // message is then counted as unreadable and logged); the known test follows it.
    // expectedBytes: the message's size as far as known, for the batch's bound.
    using Loader = std::function<bool(StoreMessage& message, std::string& bytes, std::string& why)>;
    void Add(StoreMessage message, std::string bytes, std::size_t expectedBytes, Loader load);
    void Flush();

    static constexpr std::size_t kMostMessages = 128;
    static constexpr std::size_t kMostBytes = 32u << 20;

private:
    struct Held {
        StoreMessage message;
        std::string bytes;
        Loader load;      // empty: bytes are there and the message is not known
        std::string why;  // the load failed: why
        bool failed = false;
        bool known = false;  // the load's message is one the repository held
    };
    void Hold(Held held, std::size_t bytes);
    struct Batch;
    // Starts the parses of what is held; the batch then waits to be taken.
    std::unique_ptr<Batch> Start();
    // Waits for a batch's parses and hands its messages over.
    void Take(std::unique_ptr<Batch> batch);

    ImportRun& run_;
    std::string application_;
    std::function<bool(const std::string&)> knownNow_;
    std::vector<Held> held_;
    std::size_t bytes_ = 0;
    std::unique_ptr<Batch> parsing_;
};

// The time of a file's last change (seconds since 1970, UTC) as a date.
Date FileChangeTime(std::int64_t unixSeconds);

// Reads a whole regular file of at most maxBytes into bytes. False, with why set, when it is
// no regular file (a FIFO, a device, a directory, a link that loops or leads nowhere), is
// larger, or cannot be read; opening never blocks.
bool ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes, std::string& why,
                     OptDate* modified = nullptr);

}  // namespace pv
