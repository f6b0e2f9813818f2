#pragma once
// The message store: turns one MessageRecord into rows of the open repository (the Email
// row, its Attachment, ToRecipient and ccRecipient rows, the correspondent in MeContact and
// ContactEmail, the folder in tblProject and the raw message file in FileRepository), and
// answers the importers' questions (already stored or ignored? one of the user's own
// addresses?).
//
// Each message is saved in one transaction: all of its rows, or, when any step fails, none
// of them, so a failed message never leaves an Email row whose entry ID would make every
// later load skip it. The failure is still reported, and the message file still copied
// into the log folder, as for any failed message.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "import/run/import_run.h"
#include "import/run/message_store.h"
#include "parse/message_record.h"
#include "platform/jet/jet.h"

namespace pv {

// Saves one message (see the steps in the .cpp) for run, the load it belongs to (nullptr
// outside a load): into its batch, counted in its tally; nothing happens while the run is
// cancelled. An incoming message is stored only when IsMessageAccepted agrees, unless
// noAsk is set.
void dbSaveMesage(const std::string& fileName, MessageRecord& record, const std::string& application,
                  bool noAsk, ImportRun* run = nullptr);
// The same with the raw message as bytes in memory (nothing is read or written as a file;
// a failed message's bytes are written into the log folder).
void SaveMessageBytes(std::string_view bytes, MessageRecord& record, const std::string& application,
                      bool noAsk, ImportRun* run = nullptr);

// The raw message file as FileRepository rows of at most 32767 bytes each, in file order;
// none for an empty file name. (dbSaveMesage with an empty file name stores no raw copy.)
void FileToDB(const std::string& fileName, std::int32_t emailId, const std::string& application);

// A new row of rs (rsToRecipient or rsCcRecipient) for one recipient.
void dbSaveRecipient(std::int32_t emailId, const std::string& address, const std::string& name,
                     jet::Recordset& rs);

// The MeContact row of a display name (found or added) with the address linked to it;
// 0 for an empty name. Failures are raised to the caller. Without a session, the program's.
std::int32_t SaveCorrespondent(Session& session, const std::string& address, const std::string& name);
std::int32_t SaveCorrespondent(const std::string& address, const std::string& name);

// Links an address to a MeContact row unless it is linked already.
void AddEmailID(const std::string& address, std::int32_t contactId);

// The tblProject row of a folder name (found or added).
std::int32_t dbSaveProject(const std::string& folderName);

// Whether a message with this entry ID is stored or was ignored in the session's
// repository; false for an empty ID. Without a session: the program's.
bool IsEmailExist(Session& session, const std::string& entryId);
bool IsEmailExist(const std::string& entryId);

// Whether the repository holds the same message as the record (the same raw copy, or the
// same Message-ID, subject and date: see parse/message_key.h) or the user ignored that
// message for good; false for a record without keys.
bool IsSameMessageStored(Session& session, const MessageRecord& record);
// Records the message as ignored for good: its entry ID when the source gave it, and its
// keys.
void AddIgnoredMessage(const MessageRecord& record);

// The digests of stored messages that have none (a repository of an earlier version, rows
// copied in by a restore or a merge): read from their raw copies, in one transaction.
// Returns how many were given theirs. Failures are raised.
long long AddMissingMessageDigests(jet::Connection& repository);

// IgnoredEmail, by an entry ID already passed through SqlSafeText. Failures are raised.
bool IsIgnored(Session& session, const std::string& safeEntryId);
bool IsIgnored(const std::string& safeEntryId);
void AddIgnored(const std::string& safeEntryId);

// Whether the address is one of the user's own (MeAddress) in the session's repository.
bool IsFromMe(Session& session, const std::string& address);
bool IsFromMe(const std::string& address);
// Adds the entry's address to the user's own addresses unless it is there already, in the
// repository of the run's session (the program's without a run).
void dbSaveMeAddress(const AddressEntry& entry, const std::string& application, ImportRun* run = nullptr);

// The sender of the latest outgoing message: address, name (the address when the name is
// empty) and zone text ("+0" when empty). With no outgoing message the three keep what the
// caller put in.
void GetMeLastEmail(std::string& address, std::string& name, std::string& zone);

// AppState().DefaultDateFrom := the earliest received time (the column the list filters on;
// today when there is none), DefaultDateTo := the day of the latest one, or today when that is
// later.
void SetDefaultDateRange();

// A field value as text, empty for null.
std::string NullToText(const jet::Variant& value);

// The MessageStore the parser uses, saving into the open repository. Install it with
// SetMessageStore(&RepositoryStore()) once the repository is open.
class RepositoryMessageStore : public MessageStore {
public:
    // The store of the session's repository: its lookups and saves use the session's
    // connection, kept recordsets and front end.
    explicit RepositoryMessageStore(Session& session) : session_(session) {}
    void dbSaveMesage(const std::string& fileName, MessageRecord& record, const std::string& application,
                      bool noAsk, ImportRun* run) override;
    void SaveMessageBytes(std::string_view bytes, MessageRecord& record, const std::string& application,
                          bool noAsk, ImportRun* run) override;
    bool IsEmailExist(const std::string& entryId) override;
    bool IsSameMessageStored(const MessageRecord& record) override;
    bool IsFromMe(const std::string& address) override;
    // The entry IDs of Email and IgnoredEmail, compared as the repository compares them.
    std::function<bool(const std::string& entryId)> KnownNow() override;

private:
    Session& session_;
};
// The store of the program's session.
MessageStore& RepositoryStore();

// Groups the saves of a long import into fewer commits: every commit of the encrypted
// repository costs more than the rows of a typical message. While a SaveBatch lives, each
// dbSaveMesage still saves its message atomically, in a savepoint of the batch's
// transaction that is undone alone when the message fails; the batch commits after every
// `messages` saved messages, before the sender dialog waits for the user, and when it
// ends. Should a commit fail, it is reported as "SaveBatch" and the messages since the last
// commit are not stored; their entry IDs are not stored either, so the next load offers them
// again. A commit that fails for lack of space stops the running load instead (one box at its
// end). The running load's tally counts a message as stored once its batch has committed.
// Batches do not nest: an inner one adds nothing.
class SaveBatch {
public:
    // The batch of run's saves (run.batch) until it ends.
    explicit SaveBatch(ImportRun& run, int messages = 100);
    ~SaveBatch();
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;
    // Commits what is pending now.
    void Commit();

private:
    friend struct SaveBatchAccess;
    friend void CommitPendingSaves(ImportRun* run);
    void EnsureOpen();
    void Saved();
    // After a failure: when SQLite has ended the batch's transaction, its pending messages
    // are gone (counted as not stored in the running load's tally).
    void Lost();

    ImportRun& run_;
    std::optional<KeptEventLog> log_;  // the load's event log, open while the batch lives
    int limit_;
    int pending_ = 0;
    bool owner_ = false;
    bool open_ = false;
    long long cacheBefore_ = 0;  // the connection's cache_size before the batch raised it
};
// Commits the pending messages of the run's batch, if it has one.
void CommitPendingSaves(ImportRun* run);

// The steps of dbSaveMesage are numbered as its session's SaveStepProbe sees them.

}  // namespace pv
