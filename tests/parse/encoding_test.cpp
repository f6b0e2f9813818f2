/*
 * Checks the decoders that turn the bytes of a message into Unicode text, and the encoders that go
 * the other way. Raw bytes travel as text, one character of the ANSI code page per byte, so a
 * decoder gets the bytes back through the code page it is handed. Base64 and quoted-printable are
 * tested first, then the choice between them, then whole header values with encoded words, then
 * charset conversion by name and over a message record. The tests share the process's ANSI code
 * page, so a test that changes it has to put it back. Most tests walk a table and name the row in
 * the trace.
 */
#include "parse/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "parse/message_record.h"
#include "platform/err.h"
#include "platform/windows/codepage.h"

namespace pv {
namespace {

using win::AnsiChar;
using win::BytesToText;
using win::TextToBytes;

// Text of raw bytes, as a message file gives them.
std::string Bytes(std::string_view b) {
    // The result depends on the code page in force at the call: byte 0xCF becomes Ï under 1252 but
    // П under 1251. Call it after the code page is set, and compare its result with text, not with
    // the raw bytes.
    return BytesToText(b);
}

// Runs a test body in another ANSI code page and restores the tests' 1252 afterwards.
class CodePageScope {
public:
    // The old code page is read in the initializer list, before the body switches to the new one;
    // reading it later would save the wrong page. EXPECT is used because ASSERT returns from its
    // function, which a constructor does not allow.
    explicit CodePageScope(int cp) : saved_(win::AnsiCodePage()) { EXPECT_TRUE(win::SetAnsiCodePage(cp)); }
    // Runs at the end of the enclosing block, also when a failed ASSERT leaves the test early, so
    // later tests do not inherit the page.
    ~CodePageScope() { win::SetAnsiCodePage(saved_); }

private:
    int saved_;
};

// One row for the base64 and quoted-printable tables. Input and expected are std::string and not
// char pointers, so a row can give a length and compare bytes that are no printable text.
struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Fixes what incomplete or odd base64 yields. "Q" has the value 16, bits 010000, and filled up
// with zeros gives 0x40, "@". The two characters "RA" left over give one byte, "D", and the three
// of "REU" give two, "DE". In "QUJD QUJD" the blank counts as 0 and shifts what follows: the
// second group is " QUJ", bytes 01 05 09, and the last "D" is left over as 0x0C, seven bytes in
// all.
TEST(Encoding, DecodeBase64) {
    const DecodeCase cases[] = {
        {"full quartet", "QUJD", "ABC"},
        {"one padding sign", "QUI=", "AB"},
        {"two padding signs", "QQ==", "A"},
        {"trailing CR LF dropped", "QUJD\r\n", "ABC"},
        {"padding before CR LF", "QUI=\r\n", "AB"},
        {"two left over without padding", "QUJDRA", "ABCD"},
        {"three left over without padding", "QUJDREU", "ABCDE"},
        {"signs inside are dropped too", "QU=JD", "ABC"},
        {"a single character gives one byte", "Q", "@"},
        {"high byte becomes its ANSI character", "/w==", AnsiChar(0xFF)},
        {"blank fills its place as 0", "QUJD QUJD", std::string("ABC\x01\x05\x09\x0c", 7)},
        {"non-ASCII character is one place", "QUJé", "AB@"},
        {"only padding", "====", ""},
        {"only a line end", "\r\n", ""},
        {"empty", "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeBase64(row.input, win::ProgramCodePage()), row.expected);
    }
}

// Well-formed input, so the malformed flag has to stay false. The text is read once from left to
// right: "=3D41" gives "=" and then the plain "41", where a second pass would make it "A". A soft
// break vanishes whichever line end it has.
TEST(Encoding, DecodeQuotedPrintable) {
    const DecodeCase cases[] = {
        {"escaped equals sign", "a=3Db", "a=b"},
        {"lower-case hex", "a=3db", "a=b"},
        {"soft break CR LF", "abc=\r\ndef", "abcdef"},
        {"soft break bare LF", "abc=\ndef", "abcdef"},
        {"soft break bare CR", "abc=\rdef", "abcdef"},
        {"escape after a soft break", "a=\r\n=41", "aA"},
        {"high byte", "=C1", AnsiChar(193)},
        {"replacement not read again", "=3D41", "=41"},
        {"underscore kept", "a_b", "a_b"},
        {"no escapes", "plain text", "plain text"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        bool malformed = false;
        EXPECT_EQ(DecodeQuotedPrintable(row.input, win::ProgramCodePage(), &malformed), row.expected);
        EXPECT_FALSE(malformed);
    }
}

// An "=" that starts no escape stands for itself and the text after it is read on: the
// body is never cut at a stray "=".
TEST(Encoding, DecodeQuotedPrintableKeepsMalformedEscapes) {
    // The flag has to be raised in each of these rows while the text survives. After a bad sign
    // reading goes on at the next character: in "a==41" the first sign stays and the second starts
    // the escape for "A", and in "=ZZ=41=3D" the two good escapes still become "A=".
    const DecodeCase cases[] = {
        {"sign and a blank", "100% = ok", "100% = ok"},
        {"not a hex digit", "=G1", "=G1"},
        {"non-ASCII after the sign", "=é", "=é"},
        {"hex digit then a non-hex one", "=4G", "=4G"},
        {"hex digit then a non-ASCII one", "=4é", "=4é"},
        {"hex digit then a line end", "=4\r\n", "=4\r\n"},
        {"one hex digit at the end", "x=4", "x=4"},
        {"lone sign at the end", "end=", "end="},
        {"good escapes after a bad one", "=ZZ=41=3D", "=ZZA="},
        {"a run of signs", "a==41", "a=A"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        bool malformed = false;
        EXPECT_EQ(DecodeQuotedPrintable(row.input, win::ProgramCodePage(), &malformed), row.expected);
        EXPECT_TRUE(malformed);
        // The flag pointer may be left out; a malformed text is then decoded without telling the
        // caller and without throwing.
        EXPECT_NO_THROW(DecodeQuotedPrintable(row.input, win::ProgramCodePage()));
    }
}

// The encoding is matched without regard to case and in short or long form, but a first letter b
// is not enough: "binary" leaves the payload alone, as "7bit" and an empty name do. An underscore
// stays in a Q payload here, so turning it into a blank belongs to DecodeHeaderText.
TEST(Encoding, DecodeWordTextChoosesByFirstLetter) {
    const struct {
        const char* payload;
        const char* encoding;
        const char* expected;
    } cases[] = {
        {"QUJD", "B", "ABC"},       {"QUJD", "b", "ABC"},     {"QUJD", "base64", "ABC"},
        {"QUJD", "binary", "QUJD"}, {"a=3Db", "Q", "a=b"},    {"a=3Db", "quoted-printable", "a=b"},
        {"a_b", "Q", "a_b"},        {"QUJD", "7bit", "QUJD"}, {"a=3Db", "", "a=3Db"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.payload) + " / " + row.encoding);
        EXPECT_EQ(DecodeWordText(row.payload, row.encoding, win::ProgramCodePage()), row.expected);
    }
}

// A row for whole header values; decoded is the flag expected after the call, true as soon as one
// encoded word was replaced.
struct HeaderCase {
    const char* name;
    std::string input;
    std::string expected;
    bool decoded;
};

TEST(Encoding, DecodeHeaderText) {
    // Adjacent words of one charset are joined as bytes before the charset is applied, and the
    // charset's case does not matter. In the split B words the first ends in 0xD0 and the second
    // begins with 0xB8; together they are "и", while apart both would be invalid UTF-8.
    // Underscores become blanks before escapes are undone, or "=5F" would end up as a blank too.
    // After a failed opener the search goes on behind it, so a good word later in the value is
    // still found.
    const HeaderCase cases[] = {
        {"no encoded word", "Hello there", "Hello there", false},
        {"utf-8 B word with text around", "Re: =?utf-8?B?0J/RgNC40LLQtdGC?= (2)", "Re: Привет (2)", true},
        {"utf-8 Q word", "=?utf-8?Q?=D0=9F=D1=80?=", "Пр", true},
        {"latin-1 Q word", "=?iso-8859-1?Q?caf=E9?=", "café", true},
        {"windows-1251 B word", "=?windows-1251?B?z/Do4uXy?=", "Привет", true},
        {"unknown charset keeps the ANSI letters", "=?x-unknown?Q?caf=E9?=", "caf" + AnsiChar(233), true},
        {"underscore in a Q word is a blank", "=?utf-8?Q?Fw:_Caf=C3=A9_menu?=", "Fw: Café menu", true},
        {"escaped underscore stays", "=?utf-8?Q?a=5Fb?=", "a_b", true},
        {"blank between adjacent words dropped", "=?utf-8?Q?Hello?= =?utf-8?Q?_world?=", "Hello world", true},
        {"folding between adjacent words dropped", "=?utf-8?B?0J/RgNC4?=\r\n\t=?utf-8?B?0LLQtdGC?=", "Привет",
         true},
        {"text between words kept", "=?utf-8?B?0J/RgNC4?= and =?utf-8?B?0LLQtdGC?= too", "При and вет too",
         true},
        {"character split across Q words", "=?utf-8?Q?=D0?= =?utf-8?Q?=9F?=", "П", true},
        {"character split across B words", "=?utf-8?B?0J/RgNA=?= =?UTF-8?b?uNCy0LXRgg==?=", "Привет", true},
        {"adjacent words of two charsets", "=?iso-8859-1?Q?caf=E9?= =?utf-8?Q?=D0=9F?=", "caféП", true},
        {"word followed by text", "=?utf-8?Q?a?=b", "ab", true},
        {"language suffix on the charset", "=?utf-8*en?Q?=D0=9F?=", "П", true},
        {"unknown encoding letter keeps the payload", "=?utf-8?X?abc?=", "abc", true},
        {"unterminated word kept", "Subject =?utf-8?B?0J8", "Subject =?utf-8?B?0J8", false},
        {"lone opener kept", "a =? b", "a =? b", false},
        {"blank in the charset is no word", "=?utf 8?Q?a?=", "=?utf 8?Q?a?=", false},
        {"question mark inside the payload is no word", "=?utf-8?Q?a?b?=", "=?utf-8?Q?a?b?=", false},
        {"broken word before a good one", "=?utf-8?Q?a =?utf-8?Q?b?=", "=?utf-8?Q?a b", true},
        {"raw 8-bit text around a word kept",
         Bytes("\xE9t\xE9 ") + "=?utf-8?Q?a?=", Bytes("\xE9t\xE9 ") + "a", true},
        {"empty", "", "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The flag starts false for each row because the call does not clear it; a true from the
        // row before would fail the rows that expect false.
        bool decoded = false;
        EXPECT_EQ(DecodeHeaderText(row.input, decoded, win::ProgramCodePage()), row.expected);
        EXPECT_EQ(decoded, row.decoded);
    }
    bool already = true;
    EXPECT_EQ(DecodeHeaderText("plain", already, win::ProgramCodePage()), "plain");
    EXPECT_TRUE(already);  // a value without words leaves the flag as it was
}

// A word that cannot be decoded stays in the text as written; the words around it are
// decoded and the value is never lost.
TEST(Encoding, UndecodableWordsStayAsWritten) {
    // A bad escape rejects the whole word, while short base64 is still decoded. "IQ" without
    // padding gives "!". With the last character missing, "tdG" gives the bytes B5 D1; B5
    // completes "е" and the lone D1 becomes U+FFFD. The blank between two words is dropped when
    // both are decoded, but kept beside a word that stays as written.
    const HeaderCase cases[] = {
        {"bad escape", "=?utf-8?Q?broken=ZZ?=", "=?utf-8?Q?broken=ZZ?=", false},
        {"bad escape between text", "Re: =?utf-8?Q?a=Z?= b", "Re: =?utf-8?Q?a=Z?= b", false},
        {"good word, then a bad one",
         "=?utf-8?B?0J/RgNC4?= =?x-unknown?Q?broken=ZZ?=", "При =?x-unknown?Q?broken=ZZ?=", true},
        {"bad word, then a good one", "=?utf-8?Q?=G?= =?utf-8?Q?ok?=", "=?utf-8?Q?=G?= ok", true},
        {"base64 without its padding", "=?utf-8?B?0J/RgNC40LLQtdGCIQ?=", "Привет!", true},
        {"base64 missing its last character", "=?utf-8?B?0J/RgNC40LLQtdG?=", "Приве\xEF\xBF\xBD", true},
        {"empty charset is no word",
         "=?"
         "?Q?a?=",
         "=?"
         "?Q?a?=",
         false},
        {"empty payload",
         "=?utf-8?Q?"
         "?=",
         "", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        bool decoded = false;
        EXPECT_EQ(DecodeHeaderText(row.input, decoded, win::ProgramCodePage()), row.expected);
        EXPECT_EQ(decoded, row.decoded);
    }
    // A charset name far beyond any real one is no charset: the word is not a word.
    const std::string longName = "=?" + std::string(10000, 'k') + "?Q?a?=";
    bool decoded = false;
    EXPECT_EQ(DecodeHeaderText(longName, decoded, win::ProgramCodePage()), longName);
    EXPECT_FALSE(decoded);
}

// Declared charsets are decoded into Unicode whatever the ANSI code page is.
TEST(Encoding, DeclaredCharsetsReadTheSameOnEveryCodePage) {
    const std::string koi8Word = "=?koi8-r?B?8NLJ18XU?=";
    for (int cp : {1252, 1251, 1250}) {
        SCOPED_TRACE(cp);
        // The scope has to come first in the loop body: Bytes below builds its text with the page
        // in force, and the conversion has to get the same bytes back from it.
        CodePageScope scope(cp);
        bool decoded = false;
        EXPECT_EQ(DecodeHeaderText(koi8Word, decoded, win::ProgramCodePage()), "Привет");
        EXPECT_TRUE(decoded);
        EXPECT_EQ(DecodeHeaderText("=?windows-1251?B?z/Do4uXy?=", decoded, win::ProgramCodePage()), "Привет");
        EXPECT_EQ(ConvertCharset(Bytes("\xF0\xD2\xC9\xD7\xC5\xD4"), "KOI8-R", win::ProgramCodePage()),
                  "Привет");
        // No charset: the bytes are the letters of the code page in force.
        EXPECT_EQ(ConvertCharset(Bytes("\xCF"), "", win::ProgramCodePage()), AnsiChar(0xCF));
    }
}

// The names come as mailers spell them: with a prefix, in quotes, or under an alias. The byte 0x93
// is a control code in strict ISO-8859-1, yet a curly quote is expected, since us-ascii and
// iso-8859-1 are read as 1252. Some literals are cut after a hex escape because the escape takes
// in all hex digits that follow: "\x9F" joined to "e" would be read as one number.
TEST(Encoding, ConvertCharsetDecodesEveryFamily) {
    const struct {
        const char* charset;
        const char* bytes;
        const char* text;
    } cases[] = {
        {"windows-1250", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9", "Zażółć gęślą"},
        {"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"win-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"x-cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"windows-1253", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
        {"koi8-r", "\xB3\xCC\xCB\xC1 \xA3\xD6", "Ёлка ёж"},
        {"\"KOI8-U\"", "\xF5\xCB\xD2\xC1\xA7\xCE\xC1, \xA7\xD6\xC1\xCB, \xAD\xC1\xCE\xCF\xCB",
         "Україна, їжак, ґанок"},
        {"iso-8859-2", "Za\xBF\xF3\xB3\xE6", "Zażółć"},
        {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", "Привет"},
        {"iso_8859-7", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
        {"iso-8859-15", "50 \xA4", "50 €"},
        {"utf8",
         "Gr\xC3\xBC\xC3\x9F"
         "e, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\xAD\xE6\x96\x87",
         "Grüße, Привет, 中文"},
        {"cp866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {"ibm866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {"gb2312", "\xD6\xD0\xCE\xC4\xD3\xCA\xBC\xFE", "中文邮件"},
        {"GBK", "\xD6\xD0\xCE\xC4\xD3\xCA\xBC\xFE", "中文邮件"},
        {"gb18030", "\xD6\xD0\xCE\xC4\xD3\xCA\xBC\xFE", "中文邮件"},
        {"big5", "\xA4\xA4\xA4\xE5\xB6l\xA5\xF3", "中文郵件"},
        {"shift_jis", "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83\x81\x81[\x83\x8B", "日本語のメール"},
        {"euc-jp", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xE1\xA1\xBC\xA5\xEB", "日本語のメール"},
        {"euc-kr", "\xC7\xD1\xB1\xB9\xBE\xEE \xB8\xDE\xC0\xCF", "한국어 메일"},
        {"ks_c_5601-1987", "\xC7\xD1\xB1\xB9\xBE\xEE \xB8\xDE\xC0\xCF", "한국어 메일"},
        {"iso-2022-jp",
         "\x1B$BF|K\x5C"
         "8l$N%a!<%k\x1B(B",
         "日本語のメール"},
        {"x-mac-cyrillic", "\x8F\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"us-ascii", "\x93quoted\x94 \x96 \x80", "“quoted” – €"},
        {"iso-8859-1", "\x93quoted\x94 \x96 \x80", "“quoted” – €"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.charset);
        EXPECT_EQ(ConvertCharset(Bytes(row.bytes), row.charset, win::ProgramCodePage()), row.text);
    }
}

// A name must match as a whole: a known charset with something behind it, such as
// "utf-8//TRANSLIT", is as unknown as an invented one. The text then comes back unchanged and the
// decoder name is empty, which is how a caller can tell the two outcomes apart.
TEST(Encoding, ConvertCharsetOfUnknownAndHostileNames) {
    const std::string raw = Bytes("caf\xE9");
    for (const std::string& charset :
         {std::string(""), std::string("x-unknown"), std::string("unknown-8bit"), std::string(10000, 'a'),
          std::string("utf-8//TRANSLIT"), std::string("../../etc/passwd"), std::string("utf-8\nx"),
          std::string("iso-8859-99")}) {
        // Cut short because one of the names has 10000 letters, which would flood the output of a
        // failing test.
        SCOPED_TRACE(charset.substr(0, 40));
        EXPECT_EQ(ConvertCharset(raw, charset, win::ProgramCodePage()), raw);
        EXPECT_EQ(CharsetDecoderName(charset), "");
    }
    // Bytes that are invalid in the declared charset become U+FFFD; the rest is kept.
    EXPECT_EQ(ConvertCharset(Bytes("caf\xE9 ok"), "utf-8", win::ProgramCodePage()), "caf\xEF\xBF\xBD ok");
    // A sequence broken off by the end of the text gives a replacement character too, and is not
    // silently dropped.
    EXPECT_EQ(ConvertCharset(Bytes("\xD0"), "utf-8", win::ProgramCodePage()), "\xEF\xBF\xBD");
}

// Narrow charsets map to the wider one that contains them, so letters outside the declared set are
// still read: us-ascii and latin1 to CP1252, gb2312 to GB18030, Shift_JIS to CP932. Case, quotes,
// outer blanks and a year suffix such as ":1998" do not count.
TEST(Encoding, CharsetDecoderNames) {
    const struct {
        const char* declared;
        const char* name;
    } cases[] = {
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"us-ascii", "CP1252"},
        {"ISO-8859-1", "CP1252"},
        {"latin1", "CP1252"},
        {"cp1251", "CP1251"},
        {"win-1251", "CP1251"},
        {"Windows-1250", "CP1250"},
        {"windows-1258", "CP1258"},
        {"iso8859-5", "ISO-8859-5"},
        {"ISO_8859-15:1998", "ISO-8859-15"},
        {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
        {"x-mac-cyrillic", "MAC-CYRILLIC"},
        {"gb2312", "GB18030"},
        {"Shift_JIS", "CP932"},
        {" \"koi8-r\" ", "KOI8-R"},
        {"utf-16le", "UTF-16LE"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.declared);
        EXPECT_EQ(CharsetDecoderName(row.declared), row.name);
    }
}

// The sender's name, the subject, the CC names and the To names each have their own flag. A group
// whose flag is set is skipped, which is why the subject keeps its text here; a group that is
// converted gets its flag set.
TEST(Encoding, ConvertHeaderCharsetsConvertsEachGroupOnce) {
    const std::string raw = Bytes("\xD0\x9F");  // UTF-8 of "П" read byte by byte
    MessageRecord r;
    r.NameFrom = raw;
    r.Subject = "already decoded";
    r.SubjectDecoded = true;
    r.CountCC = 2;
    r.CC[0].Name = raw;
    r.CC[1].Name = raw + "x";
    r.CC[2].Name = raw;  // beyond the count
    r.CountMailTo = 1;
    r.MailTo[0].Name = raw;
    // The same raw text as the name beside it, so the two checks below differ by the field alone.
    r.MailTo[0].Address = raw;

    ConvertHeaderCharsets(r, "utf-8", win::ProgramCodePage());
    EXPECT_EQ(r.NameFrom, "П");
    EXPECT_EQ(r.CC[0].Name, "П");
    EXPECT_EQ(r.CC[1].Name, "Пx");
    EXPECT_EQ(r.CC[2].Name, raw);
    EXPECT_EQ(r.Subject, "already decoded");
    EXPECT_EQ(r.MailTo[0].Name, "П");
    EXPECT_EQ(r.MailTo[0].Address, raw);  // addresses are not converted
    EXPECT_TRUE(r.FromNameDecoded && r.CCNamesDecoded && r.SubjectDecoded && r.MailToNamesDecoded);

    // Every flag is set by now, so a second call with another charset has to change nothing.
    // Without the flags it would treat the finished "П" as raw bytes and spoil it.
    const MessageRecord once = r;
    ConvertHeaderCharsets(r, "koi8-r", win::ProgramCodePage());
    EXPECT_EQ(r.NameFrom, once.NameFrom);
    EXPECT_EQ(r.CC[1].Name, once.CC[1].Name);
    EXPECT_EQ(r.MailTo[0].Name, once.MailTo[0].Name);
}

// Hostile input ends in a result, never a failure, a crash or a read out of bounds (the
// sanitizer build checks the latter).
TEST(Encoding, GarbageInputIsHandled) {
    std::vector<std::string> inputs = {"=",
                                       "==",
                                       "=?",
                                       "=?=",
                                       "?=",
                                       "=?"
                                       "?=",
                                       "=??"
                                       "?=",
                                       "=?a?"
                                       "?=",
                                       "=?a?B?",
                                       "=?a?B??",
                                       "=?a?B?=",
                                       "=?a?Q?=?=",
                                       "=?a?Q?==?=",
                                       "=?a?B?Q?=",
                                       std::string("=\0", 2),
                                       "\xFF\xFE=?\xC3?B?QQ==?="};
    // A fixed seed, and a remainder instead of a library distribution, give the same inputs on all
    // platforms, so a failure can be repeated.
    std::mt19937 rng(4);
    for (int i = 0; i < 300; ++i) {
        std::string s;
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) {
            // Mostly the signs that encoded words and escapes are made of, so that random strings
            // come close to being valid. The size less one leaves out the closing zero of the
            // literal.
            static const char pool[] = "=?BQbq_ \r\n\t0AFz+/\xC3\xA9\xFF";
            s += pool[rng() % (sizeof pool - 1)];
        }
        inputs.push_back(s);
    }
    std::string big;
    // Makes 120000 characters. A search that ran to the end of the text from each opener would
    // need time growing with the square of their number.
    for (int i = 0; i < 20000; ++i) big += "=?a?Q?";  // every opener fails
    inputs.push_back(big);
    for (const auto& in : inputs) {
        bool decoded = false;
        EXPECT_NO_THROW(DecodeHeaderText(in, decoded, win::ProgramCodePage()));
        EXPECT_NO_THROW(DecodeBase64(in, win::ProgramCodePage()));
        EXPECT_NO_THROW(DecodeQuotedPrintable(in, win::ProgramCodePage()));
        for (const char* cs : {"utf-8", "koi8-r", "windows-1251", "x"})
            EXPECT_NO_THROW(ConvertCharset(in, cs, win::ProgramCodePage()));
    }
    // The loop above throws the results away; here the longest input also has to come back
    // unchanged, with the flag untouched.
    bool decoded = false;
    EXPECT_EQ(DecodeHeaderText(big, decoded, win::ProgramCodePage()), big);
    EXPECT_FALSE(decoded);
}

// The encoder takes its argument as plain bytes and not as text of a code page: FF FE is no valid
// UTF-8 and still gives "//4=". One byte left over needs two padding signs, two bytes need one.
TEST(EncodeBase64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [bytes, text] : rows) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(EncodeBase64(bytes), text);
    }
    // An empty text gives no word at all, not a word with an empty payload. "Ж" is D0 96 in UTF-8,
    // which base64 writes as "0JY=".
    EXPECT_EQ(EncodeHeaderWords(""), "");
    EXPECT_EQ(EncodeHeaderWords("Ж"), "=?UTF-8?B?0JY=?=");
}

}  // namespace
}  // namespace pv
