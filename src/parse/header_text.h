#pragma once
// Small readers of header values as RFC 5322 and RFC 6532 write them: raw 8-bit text that
// is UTF-8, comments, the mailboxes of an address list.

#include <string>
#include <string_view>

#include "platform/windows/codepage.h"

namespace pv {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsUtf8Bytes(std::string_view bytes);

// A header value as read from the message (each character standing for its byte in the
// ANSI code page codePage): when its bytes hold 8-bit characters and form valid UTF-8, the value
// is that UTF-8 text and decoded is set; otherwise the value is returned as it is (and
// decoded left alone), to be read in the message's charset or the ANSI code page.
std::string RawHeaderText(std::string_view text, bool& decoded, const win::CodePage& codePage);

// The value without its RFC 5322 comments ("(...)", nested, "\" quoting one character;
// nothing inside double quotes is a comment), each comment replaced by one blank. The
// text of the first comment goes to firstComment when given (trimmed), "" when none.
std::string RemoveComments(std::string_view value, std::string* firstComment = nullptr);

// The first mailbox of an address list: the text before the first "," that stands outside
// double quotes, angle brackets and comments (the whole text when there is none).
std::string FirstMailbox(std::string_view list);

}  // namespace pv
