#pragma once
// UTF-8 helpers for the program's text model: every text is a UTF-8 std::string of Unicode
// characters, and lengths the program counts in characters count code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace pv {

// Appends the UTF-8 form of one code point (invalid values become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
// Decodes the code point at pos and advances pos; a malformed byte is taken as U+FFFD
// and skipped, so a walk always ends.
char32_t NextChar(std::string_view s, std::size_t& pos);
// The text with every malformed byte replaced by U+FFFD, so that it is valid UTF-8.
std::string ValidUtf8(std::string_view s);
// Number of characters.
std::size_t CharCount(std::string_view s);
// The first n characters (never cuts inside one).
std::string LeftChars(std::string_view s, std::size_t n);
// Lower and upper case of one character / a whole text (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters: the scripts of the code pages the program reads).
char32_t LowerChar(char32_t c);
char32_t UpperChar(char32_t c);
std::string LowerText(std::string_view s);
std::string UpperText(std::string_view s);
// Position (in bytes) of the first / last occurrence of needle in s, ignoring letter case,
// or npos. An empty needle is found at 0 (first) / s.size() (last).
std::size_t FindNoCase(std::string_view s, std::string_view needle, std::size_t from = 0);
std::size_t FindLastNoCase(std::string_view s, std::string_view needle);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// The text without the spaces (U+0020 only) at its two ends.
std::string TrimSpaces(std::string_view s);

}  // namespace pv
