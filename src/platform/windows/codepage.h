#pragma once
// The system's ANSI code page and the byte <-> character conversions of the text model.
// A byte read from a message file (or decoded from base64 / quoted-printable) becomes the
// character that byte is in the ANSI code page; "the ANSI code of a character" is the
// reverse. Every one of the 256 bytes maps to a distinct character, so bytes survive a
// round trip through text.

#include <optional>
#include <string>
#include <string_view>

namespace pv::win {

struct CodePageTables;

// A single-byte Windows ANSI code page (874, 1250..1258) as a value: a reference to its
// byte <-> character tables, which are built once per code page and neither change nor go
// away, so a copy may be kept and read on any thread whatever the program's code page
// becomes. A default CodePage is Windows-1252.
class CodePage {
public:
    CodePage();
    // The code page of that number; nothing for one that is no single-byte Windows code
    // page or that cannot be loaded.
    static std::optional<CodePage> Of(int number);

    int Number() const;
    const CodePageTables& Tables() const { return *tables_; }
    friend bool operator==(const CodePage& a, const CodePage& b) { return a.tables_ == b.tables_; }

private:
    friend CodePage ProgramCodePage();
    explicit CodePage(const CodePageTables* tables) : tables_(tables) {}
    const CodePageTables* tables_;
};

// The program's ANSI code page in force (AnsiCodePage()), as a value.
CodePage ProgramCodePage();

// The ANSI code page in force: POSTVAULT_ANSI_CODEPAGE when set, else chosen from the
// locale's language as Windows chooses it (ru → 1251, pl → 1250, ..., otherwise 1252).
int AnsiCodePage();
// Replaces the code page in force (the command-line option, tests). Returns false and
// changes nothing for a code page that is not a single-byte Windows code page we can load.
bool SetAnsiCodePage(int codepage);
// The code page Windows would pick for a locale name such as "ru_RU.UTF-8" or "de-DE".
int CodePageForLocale(std::string_view locale);

// Byte -> character (UTF-8) in a code page.
const std::string& AnsiChar(unsigned char byte, const CodePage& codePage);
std::string BytesToText(std::string_view bytes, const CodePage& codePage);
// Character -> byte: the code of each character in a code page; characters the code page
// lacks become '?'.
std::string TextToBytes(std::string_view text, const CodePage& codePage);
// The code of one character in a code page, or -1 when the code page lacks it.
int AnsiCode(char32_t ch, const CodePage& codePage);

// The same in the program's ANSI code page (ProgramCodePage()).
const std::string& AnsiChar(unsigned char byte);
std::string BytesToText(std::string_view bytes);
std::string TextToBytes(std::string_view text);
int AnsiCode(char32_t ch);

// IsValidCodePage / MultiByteToWideChar: whether a code page can be decoded, and the text
// of bytes in that code page (single- or multi-byte: 1250..1258, 874, 20866 koi8-r, 28591..,
// 65001 utf-8, 932, 936, 949, 950 ...). Undecodable bytes become U+FFFD. Returns false when
// the code page is unknown.
bool IsValidCodePage(int codepage);
bool DecodeBytes(std::string_view bytes, int codepage, std::string& out);

// The text of bytes in the character set iconv knows by the name charset ("KOI8-R",
// "CP1251", "GB18030", ...); invalid or truncated sequences become U+FFFD. Returns false,
// leaving out empty, when iconv does not know the name. Converters are kept per thread.
bool DecodeCharsetBytes(std::string_view bytes, std::string_view charset, std::string& out);
// Whether iconv can decode the character set of that name.
bool IsKnownCharset(std::string_view charset);

}  // namespace pv::win
