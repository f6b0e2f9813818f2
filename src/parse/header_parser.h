#pragma once
// The header parser: turns one raw Internet message in a file (header section, then a
// plain or MIME body) into a MessageRecord, decides its direction and correspondent, and
// hands it to the message store.

#include <cstdint>
#include <string>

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

// Parses the message in fileName and hands the record to Store().dbSaveMesage with
// application and noAsk false. True when the record was handed over (whatever the store
// then did); false when the import was cancelled, the entry ID is known already, the
// message is refused as invalid ("Message format is invalid.") or parsing failed (the
// error box; the file is copied into the log folder). entryId is the caller's identity of
// the message, or empty: then it is derived from the subject and the message date.
// outcome, when given, receives which of these it was.
bool dbxParseMessage(const std::string& fileName, const FolderContext& context,
                     const std::string& application, const std::string& entryId,
                     ParseOutcome* outcome = nullptr);

// Classifies a header line by the text before its first ":" (lower-cased, nothing
// trimmed). For a known kind the line becomes its value: the text after the first ":",
// trimmed. A line without ":" is kind 0; for kind 0 the line is left as it is.
std::int16_t GetHeaderKind(std::string& line);

// The correspondent of a message whose Direction is set: the sender of an incoming one,
// the first To recipient of an outgoing one (none when it has no To).
void SetCorrespondent(MessageRecord& record);

// One name and address out of an address text: `"Name" <a@b>`, `a@b (Name)`, `a@b`, or a
// text without "@" (the name, "no address"). Neither part is ever empty: "no name",
// "no address". Catches its failures.
AddressEntry ParseAddress(const std::string& text);

}  // namespace pv
