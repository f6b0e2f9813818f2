#pragma once
// Encoded words of header values (RFC 2047), content transfer encodings and the charsets
// the program converts. Texts follow the program's text model: a character read from a
// message file stands for the byte it is in the ANSI code page, and every decoded byte
// becomes the character with that ANSI code. Charset conversion turns such texts into
// real characters: bytes in a charset that a message declares are decoded with iconv,
// whatever the ANSI code page; only text of an unknown or undeclared charset stays in the
// ANSI code page. Malformed input never fails: a word or escape that cannot be decoded is
// kept as written. The ANSI code page is the caller's: each function that reads or makes
// such text takes it.

#include <string>
#include <string_view>

#include "parse/message_record.h"
#include "platform/windows/codepage.h"

namespace pv {

// Decodes every encoded word (=?charset?B|Q?payload?=) of a header value and converts it
// with its charset; text around and between words is kept, white space between two
// adjacent words is dropped, and adjacent words of one charset are joined as bytes before
// the conversion (so a character split across words survives). In a Q word "_" is a blank.
// A Q word with an escape that is not "=XX" cannot be decoded and stays as written.
// decoded is set when at least one word was decoded, else left as it is. A value folded
// over several lines may be passed whole (its line breaks count as white space).
std::string DecodeHeaderText(std::string_view text, bool& decoded, const win::CodePage& codePage);

// Undoes a transfer encoding named by its first letter: "B"/"base64" → DecodeBase64,
// "Q"/"quoted-printable" → DecodeQuotedPrintable (an "_" stays; bodies use this too);
// anything else (7bit, 8bit, binary, empty) leaves the payload unchanged.
std::string DecodeWordText(std::string_view payload, std::string_view encoding,
                           const win::CodePage& codePage);

// Base64 of one line: every "=" is dropped, one trailing CR LF removed; a character
// outside the alphabet counts as 0 in its place; a last group of 1-2 characters gives one
// byte, of 3 two bytes.
std::string DecodeBase64(std::string_view text, const win::CodePage& codePage);

// Standard base64 (RFC 4648) of bytes, with "=" padding and no line breaks.
std::string EncodeBase64(std::string_view bytes);

// A UTF-8 text as RFC 2047 encoded words (=?UTF-8?B?...?=, each at most 75 characters and
// each holding whole characters), separated by separator (white space: a blank, or CR LF
// and a blank to fold the header there); "" for an empty text.
std::string EncodeHeaderWords(std::string_view utf8, std::string_view separator = " ");

// Quoted-printable: "=XX" becomes the character with ANSI code 0xXX, "=" and the line end
// after it (CR LF, CR or LF) are removed (soft line break). Any other "=" (followed by a
// non-hex character, by one hex digit only, or ending the text) stands for itself and the
// text after it is read on, as RFC 2045 (6.7) advises; malformed, when given, is then set.
// A line read without its line end that ends in "=" is a soft break: join it with the
// next line before decoding.
std::string DecodeQuotedPrintable(std::string_view text, const win::CodePage& codePage,
                                  bool* malformed = nullptr);

// 0..15 for 0-9, A-F, a-f; 0 for anything else.
int HexDigitValue(char32_t c);
// Whether c is 0-9, A-F or a-f.
bool IsHexDigitChar(char32_t c);
// 0..63 for the base64 alphabet A-Z a-z 0-9 + /; 0 for anything else.
int Base64Value(char32_t c);

// The iconv name of a charset a message declares (case, quotes and blanks ignored; the
// usual aliases: "cp1251", "win-1251", "utf8", "x-mac-cyrillic", "shift_jis", ...), or ""
// for an empty, unknown or malformed name. "us-ascii" and "iso-8859-1" give Windows-1252.
std::string CharsetDecoderName(std::string_view charset);

// Decodes text (characters standing for their ANSI bytes) from the declared charset into
// Unicode characters; bytes invalid in that charset become U+FFFD. A charset that is
// empty or unknown leaves the text as it is (in the ANSI code page).
std::string ConvertCharset(std::string_view text, std::string_view charset, const win::CodePage& codePage);

// Converts with charset each header group not yet converted and marks it: NameFrom
// (FromNameDecoded), the CC names (CCNamesDecoded), Subject (SubjectDecoded), the To
// names (MailToNamesDecoded). A second call changes nothing.
void ConvertHeaderCharsets(MessageRecord& record, std::string_view charset, const win::CodePage& codePage);

}  // namespace pv
