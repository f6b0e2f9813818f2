#pragma once
// The header parser: turns one raw Internet message (header section, then a plain or MIME
// body), as bytes in memory, into a MessageRecord and the notices of what it met; the
// hand-over then decides the direction and correspondent and gives the record to the
// message store.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "parse/import_run.h"
#include "parse/message_info.h"
#include "parse/message_record.h"

namespace pv {

// Header kinds of GetHeaderKind.
enum HeaderKind : std::int16_t {
    kHeaderOther = 0,
    kHeaderSubject = 1,     // subject
    kHeaderDate = 2,        // date, sent
    kHeaderMessageId = 3,   // message-id, reference, references
    kHeaderTo = 4,          // to
    kHeaderFrom = 5,        // from
    kHeaderImportance = 6,  // importance, ix-msmail-priority, status
    kHeaderContentType = 7, // content-type
    kHeaderCc = 8,          // cc
    kHeaderBcc = 9,         // bcc
    kHeaderComment = 10,    // comment
    kHeaderReceived = 11,   // received
};

// Why dbxParseMessage answered as it did.
enum class ParseOutcome {
    HandedOver,  // the record went to the store (whatever the store then did)
    Cancelled,   // the import was cancelled before the message
    Known,       // the entry ID is known already
    Invalid,     // refused as invalid ("Message format is invalid.")
    Failed,      // parsing failed (the error box; the file copied into the log folder)
};

// One message parsed from bytes in memory: the record, and what the parse would have
// reported (boxes, error reports, log lines, the copy of the message in the log folder), in
// their order. The record's Direction is set where the folder decides it ("Out" below
// "Sent Items", "In" below "Inbox"), else empty: the sender's address decides.
struct ParsedMessage {
    std::unique_ptr<MessageRecord> record;
    NoticeList notices;
    bool failed = false;  // parsing failed: the report and the copy are among the notices
};

// Parses the message's bytes: no box, no query, no save, no file (any thread may run it).
// entryId is the caller's identity of the message (with info.Subject as the subject until
// the header gives one), or empty: then it is derived from the subject and the message date
// when the message is handed over; info.Time is the time the message has without a Date.
ParsedMessage ParseMessageBytes(std::string_view bytes, const FolderContext& context,
                                const MessageInfoRecord& info, const std::string& entryId);

// The steps of a parsed message that ask the repository and the user, in the order the
// parser always took them: nothing while the run is cancelled; with checkKnown, a
// message whose entry ID the store knows is passed over before anything is shown; the
// parse's notices (a KeepCopy writes bytes into the log folder); the direction from the
// user's own addresses and the correspondent; "Message format is invalid."; the status text;
// the entry ID derived and tested; the store's SaveMessageBytes with application and noAsk
// false (its dbSaveMesage with fileName instead, when given: the bytes are that file's).
// True when the record was handed over. The store saves it into the run's batch.
bool HandOverParsed(ImportRun& run, ParsedMessage& parsed, std::string_view bytes,
                    const std::string& application, bool checkKnown, ParseOutcome* outcome = nullptr,
                    const std::string* fileName = nullptr);

// Writes the message's bytes into the log folder for later inspection (nothing without one).
void KeepMessageCopy(std::string_view bytes);

// Parses the message in fileName (with the run's MessageInfo) and hands the record to
// Store().dbSaveMesage with application and noAsk false. True when the record was handed
// over (whatever the store then did); false when the run was cancelled, the entry ID is known already, the
// message is refused as invalid ("Message format is invalid.") or parsing failed (the
// error box; the file is copied into the log folder). entryId is the caller's identity of
// the message, or empty: then it is derived from the subject and the message date.
// outcome, when given, receives which of these it was.
bool dbxParseMessage(ImportRun& run, const std::string& fileName, const FolderContext& context,
                     const std::string& application, const std::string& entryId,
                     ParseOutcome* outcome = nullptr);

// Classifies a header line by the text before its first ":" (lower-cased, nothing
// trimmed). For a known kind the line becomes its value: the text after the first ":",
// trimmed. A line without ":" is kind 0; for kind 0 the line is left as it is.
std::int16_t GetHeaderKind(std::string& line);

// The correspondent of a message whose Direction is set: the sender of an incoming one,
// the first To recipient of an outgoing one (none when it has no To).
void SetCorrespondent(MessageRecord& record);

// One name and address out of an address text: `"Name" <a@b>`, `a@b (Name)`, `a@b`,
// `Name <local>`, `foo`: the address as written (empty for `<>`), RFC 5322 comments no part
// of it (a comment names the mailbox that has no other name). The name is never empty:
// the address stands for a missing one, else "no name". An empty text gives "no name",
// "no address". Catches its failures.
AddressEntry ParseAddress(const std::string& text);

}  // namespace pv
