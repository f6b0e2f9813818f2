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
#include "parse/import_run.h"
#include "parse/message_record.h"
#include "parse/message_store.h"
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

// Whether a message with this entry ID is stored or was ignored; false for an empty ID.
bool IsEmailExist(const std::string& entryId);

// IgnoredEmail, by an entry ID already passed through SqlSafeText. Failures are raised.
bool IsIgnored(const std::string& safeEntryId);
void AddIgnored(const std::string& safeEntryId);

// Whether the address is one of the user's own (MeAddress).
bool IsFromMe(const std::string& address);
// Adds the entry's address to the user's own addresses unless it is there already.
void dbSaveMeAddress(const AddressEntry& entry, const std::string& application, ImportRun* run = nullptr);

// The sender of the latest outgoing message: address, name (the address when the name is
// empty) and zone text ("+0" when empty). With no outgoing message the three keep what the
// caller put in.
void GetMeLastEmail(std::string& address, std::string& name, std::string& zone);

// AppState().DefaultDateFrom := the earliest creation time after 1 January 1990 (today when
// there is none), DefaultDateTo := today.
void SetDefaultDateRange();

// A field value as text, empty for null.
std::string NullToText(const jet::Variant& value);

// The MessageStore the parser uses, saving into the open repository. Install it with
// SetMessageStore(&RepositoryStore()) once the repository is open.
class RepositoryMessageStore : public MessageStore {
public:
    void dbSaveMesage(const std::string& fileName, MessageRecord& record, const std::string& application,
                      bool noAsk, ImportRun* run) override;
    void SaveMessageBytes(std::string_view bytes, MessageRecord& record, const std::string& application,
                          bool noAsk, ImportRun* run) override;
    bool IsEmailExist(const std::string& entryId) override;
    bool IsFromMe(const std::string& address) override;
    // The entry IDs of Email and IgnoredEmail, compared as the repository compares them.
    std::function<bool(const std::string& entryId)> KnownNow() override;
};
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
};
// Commits the pending messages of the run's batch, if it has one.
void CommitPendingSaves(ImportRun* run);

// Test hook: called with the number of each dbSaveMesage step as it begins (and with 13
// just before the transaction commits); a hook that throws makes that step fail.
using SaveStepHook = std::function<void(int step)>;
void SetSaveStepHook(SaveStepHook hook);

}  // namespace pv
