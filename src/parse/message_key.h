#pragma once
// What tells one message from another, whatever source it came through: a digest of its raw
// copy (the bytes kept in the repository), and, for a message with a Message-ID, a key of
// that Message-ID together with the subject and the date as the repository keeps them.
// Two messages are the same message when their raw copies are byte for byte the same, or
// when both carry a Message-ID and the three agree; nothing else merges two messages.

#include <string>
#include <string_view>

#include "parse/message_record.h"
#include "platform/oledate.h"

namespace pv {

// The SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The digest of a raw copy: its SHA-256 without the line ends at its very end (an mbox
// writer adds one to a message that lacks it, and the reader cannot tell it from the
// message's own).
std::string RawDigest(std::string_view rawCopy);

// The value of the first Message-ID header field in the header section (the lines before
// the first empty line; folded lines joined), without its blanks; empty when there is none
// or it holds nothing but blanks. Lines end at LF, CR LF or a bare CR.
std::string MessageIdOf(std::string_view bytes);

// The key of a message with a Message-ID: the digest of the Message-ID, the subject and the
// date (to the second, the empty date counting as one value of its own); empty when the
// Message-ID is empty. subject is the subject as stored (cut as the store cuts it).
std::string MessageKeyOf(std::string_view messageId, std::string_view subject, const OptDate& date);

// Whether the text has a header section: a line "Name: value" (a name of printable
// characters without blanks and colons, then a colon) before the first empty line.
bool HasHeaderField(std::string_view bytes);

// The characters of a subject the repository keeps.
inline constexpr std::size_t kStoredSubjectChars = 255;

// Sets the record's RawCopyDigest and MessageIdKey from its raw copy (the Message-ID read
// from it; the subject cut as stored; the creation time).
void SetMessageKeys(MessageRecord& record, std::string_view rawCopy);

// Marks that turn a digest or a key into an entry of the ignored messages, beside the entry
// IDs of the mail programs (which never begin with them: theirs end in a time stamp or are
// hex of the store).
inline constexpr std::string_view kIgnoredRawMark = "raw:";
inline constexpr std::string_view kIgnoredKeyMark = "mid:";

}  // namespace pv
