#pragma once
// The header parser: turns one raw Internet message (header section, then a plain or MIME
// body), as bytes in memory, into a MessageRecord and the notices of what it met. The
// import room's hand-over (import/run/hand_over.h) then decides the direction and
// correspondent and gives the record to the message store.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "parse/message_info.h"
#include "parse/message_record.h"

namespace pv {

struct ParseContext;

// Header kinds of GetHeaderKind.
enum class HeaderKind : std::int16_t {
    Other = 0,
    Subject = 1,      // subject
    DateOrSent = 2,   // date, sent
    MessageId = 3,    // message-id, reference, references
    To = 4,           // to
    From = 5,         // from
    Importance = 6,   // importance, ix-msmail-priority, status
    ContentType = 7,  // content-type
    Cc = 8,           // cc
    Bcc = 9,          // bcc
    Comment = 10,     // comment
    Received = 11,    // received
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
// parseContext gives the zone rules, the month words and the present time.
ParsedMessage ParseMessageBytes(std::string_view bytes, const FolderContext& context,
                                const MessageInfoRecord& info, const std::string& entryId,
                                const ParseContext& parseContext);

// Classifies a header line by the text before its first ":" (lower-cased, nothing
// trimmed). For a known kind the line becomes its value: the text after the first ":",
// trimmed. A line without ":" is HeaderKind::Other; for Other the line is left as it is.
HeaderKind GetHeaderKind(std::string& line);

// The correspondent of a message whose Direction is set: the sender of an incoming one,
// the first To recipient of an outgoing one (none when it has no To).
void SetCorrespondent(MessageRecord& record);

// One name and address out of an address text: `"Name" <a@b>`, `a@b (Name)`, `a@b`,
// `Name <local>`, `foo`: the address as written (empty for `<>`), RFC 5322 comments no part
// of it (a comment names the mailbox that has no other name). The name is never empty:
// the address stands for a missing one, else "no name". An empty text gives "no name",
// "no address". A failure is caught and added to notices (its error report).
AddressEntry ParseAddress(const std::string& text, NoticeList& notices);

}  // namespace pv
