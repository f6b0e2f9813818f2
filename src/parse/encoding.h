#pragma once
// Encoded words of header values (RFC 2047), content transfer encodings and the charsets
// the program converts. Texts follow the program's text model: a character read from a
// message file stands for the byte it is in the ANSI code page, and every decoded byte
// becomes the character with that ANSI code. Charset conversion turns such texts into real
// characters (UTF-8), or maps bytes to bytes (KOI8-R → Windows-1251). Nothing here catches
// failures: DecodeQuotedPrintable's Failure 300 goes to the caller.

#include <string>
#include <string_view>

#include "parse/message_record.h"

namespace pv {

// Decodes every encoded word (=?charset?B|Q?payload?=) of a header value and converts it
// with its charset; text around and between words is kept, white space between two
// adjacent words is dropped, and adjacent words of one charset are joined as bytes before
// the conversion (so a character split across words survives). In a Q word "_" is a blank.
// decoded is set when at least one word was decoded, else left as it is. A value folded
// over several lines may be passed whole (its line breaks count as white space).
std::string DecodeHeaderText(std::string_view text, bool& decoded);

// The first encoded word of text: true when text holds one; then prefix is the text before
// it, suffix the text after it, and text becomes its payload. False (nothing changes) when
// the text holds no complete encoded word.
bool SplitEncodedWord(std::string& text, std::string& charset, std::string& encoding,
                      std::string& prefix, std::string& suffix);

// Undoes a transfer encoding named by its first letter: "B"/"base64" → DecodeBase64,
// "Q"/"quoted-printable" → DecodeQuotedPrintable (an "_" stays; bodies use this too);
// anything else (7bit, 8bit, binary, empty) leaves the payload unchanged.
std::string DecodeWordText(std::string_view payload, std::string_view encoding);

// Base64 of one line: every "=" is dropped, one trailing CR LF removed; a character
// outside the alphabet counts as 0 in its place; a last group of 1-2 characters gives one
// byte, of 3 two bytes.
std::string DecodeBase64(std::string_view text);

// Quoted-printable: "=XX" becomes the character with ANSI code 0xXX, "=" and the line end
// after it (CR LF, CR or LF) are removed (soft line break), a lone "=" at the very end a
// NUL character, "=X" at the end the character X*16. Failure 300 "10000.001" for a hex
// digit followed by a non-hex character, "10000.002" for "=" followed by neither a hex
// digit nor a line break. A line read without its line end that ends in "=" is a soft
// break: join it with the next line before decoding.
std::string DecodeQuotedPrintable(std::string_view text);

// 0..15 for 0-9, A-F, a-f; 0 for anything else.
int HexDigitValue(char32_t c);
// Whether c is 0-9, A-F or a-f.
bool IsHexDigitChar(char32_t c);
// 0..63 for the base64 alphabet A-Z a-z 0-9 + /; 0 for anything else.
int Base64Value(char32_t c);

// Converts text in charset (case ignored): "koi8-r" → Koi8ToWindows1251, "utf-8" → the
// UTF-8 characters of its bytes, "windows-*" and every other charset → unchanged.
std::string ConvertCharset(std::string_view text, std::string_view charset);

// The characters of text's bytes (its ANSI codes) in code page codepage; text unchanged
// when the code page is unknown.
std::string DecodeCodePage(int codepage, std::string_view text);

// Every character with ANSI code 192..255 (the KOI8-R letters) becomes the character with
// the Windows-1251 code of that letter; all others stay.
std::string Koi8ToWindows1251(std::string_view text);

// Converts with charset each header group not yet converted and marks it: NameFrom
// (FromNameDecoded), the CC names (CCNamesDecoded), Subject (SubjectDecoded), the To
// names (MailToNamesDecoded). A second call changes nothing.
void ConvertHeaderCharsets(MessageRecord& record, std::string_view charset);

}  // namespace pv
