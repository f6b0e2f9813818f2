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
std::string Bytes(std::string_view b) { return BytesToText(b); }

// Runs a test body in another ANSI code page and restores the tests' 1252 afterwards.
class CodePageScope {
public:
    explicit CodePageScope(int cp) : saved_(win::AnsiCodePage()) { EXPECT_TRUE(win::SetAnsiCodePage(cp)); }
    ~CodePageScope() { win::SetAnsiCodePage(saved_); }

private:
    int saved_;
};

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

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
        EXPECT_EQ(DecodeBase64(row.input), row.expected);
    }
}

TEST(Encoding, DecodeQuotedPrintable) {
    const DecodeCase cases[] = {
        {"escaped equals sign", "a=3Db", "a=b"},
        {"lower-case hex", "a=3db", "a=b"},
        {"soft break CR LF", "abc=\r\ndef", "abcdef"},
        {"soft break bare LF", "abc=\ndef", "abcdef"},
        {"soft break bare CR", "abc=\rdef", "abcdef"},
        {"escape after a soft break", "a=\r\n=41", "aA"},
        {"high byte", "=C1", AnsiChar(193)},
        {"one hex digit at the end", "x=4", "x@"},
        {"=A at the end", "=A", AnsiChar(160)},
        {"lone sign at the end", "end=", std::string("end\0", 4)},
        {"replacement not read again", "=3D41", "=41"},
        {"underscore kept", "a_b", "a_b"},
        {"no escapes", "plain text", "plain text"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeQuotedPrintable(row.input), row.expected);
    }
}

TEST(Encoding, DecodeQuotedPrintableErrors) {
    const struct {
        const char* name;
        const char* input;
        const char* description;
    } cases[] = {
        {"sign and a blank", "100% = ok", "10000.002"},
        {"not a hex digit", "=G1", "10000.002"},
        {"non-ASCII after the sign", "=é", "10000.002"},
        {"hex digit then a non-hex one", "=4G", "10000.001"},
        {"hex digit then a non-ASCII one", "=4é", "10000.001"},
        {"hex digit then a line end", "=4\r\n", "10000.001"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            DecodeQuotedPrintable(row.input);
            ADD_FAILURE() << "no failure raised";
        } catch (const Failure& f) {
            EXPECT_EQ(f.Number(), 300);
            EXPECT_EQ(f.Description(), row.description);
        }
    }
}

TEST(Encoding, DecodeWordTextChoosesByFirstLetter) {
    const struct {
        const char* payload;
        const char* encoding;
        const char* expected;
    } cases[] = {
        {"QUJD", "B", "ABC"},          {"QUJD", "b", "ABC"},
        {"QUJD", "base64", "ABC"},     {"QUJD", "binary", "QUJD"},
        {"a=3Db", "Q", "a=b"},         {"a=3Db", "quoted-printable", "a=b"},
        {"a_b", "Q", "a_b"},           {"QUJD", "7bit", "QUJD"},
        {"a=3Db", "", "a=3Db"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.payload) + " / " + row.encoding);
        EXPECT_EQ(DecodeWordText(row.payload, row.encoding), row.expected);
    }
}

struct HeaderCase {
    const char* name;
    std::string input;
    std::string expected;
    bool decoded;
};

TEST(Encoding, DecodeHeaderText) {
    const HeaderCase cases[] = {
        {"no encoded word", "Hello there", "Hello there", false},
        {"utf-8 B word with text around", "Re: =?utf-8?B?0J/RgNC40LLQtdGC?= (2)", "Re: Привет (2)",
         true},
        {"utf-8 Q word", "=?utf-8?Q?=D0=9F=D1=80?=", "Пр", true},
        {"latin-1 Q word is not converted", "=?iso-8859-1?Q?caf=E9?=", "caf" + AnsiChar(233), true},
        {"underscore in a Q word is a blank", "=?utf-8?Q?Fw:_Caf=C3=A9_menu?=", "Fw: Café menu",
         true},
        {"escaped underscore stays", "=?utf-8?Q?a=5Fb?=", "a_b", true},
        {"blank between adjacent words dropped", "=?utf-8?Q?Hello?= =?utf-8?Q?_world?=",
         "Hello world", true},
        {"folding between adjacent words dropped",
         "=?utf-8?B?0J/RgNC4?=\r\n\t=?utf-8?B?0LLQtdGC?=", "Привет", true},
        {"text between words kept", "=?utf-8?B?0J/RgNC4?= and =?utf-8?B?0LLQtdGC?= too",
         "При and вет too", true},
        {"character split across Q words", "=?utf-8?Q?=D0?= =?utf-8?Q?=9F?=", "П", true},
        {"character split across B words", "=?utf-8?B?0J/RgNA=?= =?UTF-8?b?uNCy0LXRgg==?=",
         "Привет", true},
        {"adjacent words of two charsets", "=?iso-8859-1?Q?caf=E9?= =?utf-8?Q?=D0=9F?=",
         "caf" + AnsiChar(233) + "П", true},
        {"word followed by text", "=?utf-8?Q?a?=b", "ab", true},
        {"language suffix on the charset", "=?utf-8*en?Q?=D0=9F?=", "П", true},
        {"unknown encoding letter keeps the payload", "=?utf-8?X?abc?=", "abc", true},
        {"unterminated word kept", "Subject =?utf-8?B?0J8", "Subject =?utf-8?B?0J8", false},
        {"lone opener kept", "a =? b", "a =? b", false},
        {"blank in the charset is no word", "=?utf 8?Q?a?=", "=?utf 8?Q?a?=", false},
        {"question mark inside the payload is no word", "=?utf-8?Q?a?b?=", "=?utf-8?Q?a?b?=",
         false},
        {"broken word before a good one", "=?utf-8?Q?a =?utf-8?Q?b?=", "=?utf-8?Q?a b", true},
        {"raw 8-bit text around a word kept", Bytes("\xE9t\xE9 ") + "=?utf-8?Q?a?=",
         Bytes("\xE9t\xE9 ") + "a", true},
        {"empty", "", "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        bool decoded = false;
        EXPECT_EQ(DecodeHeaderText(row.input, decoded), row.expected);
        EXPECT_EQ(decoded, row.decoded);
    }
    bool already = true;
    EXPECT_EQ(DecodeHeaderText("plain", already), "plain");
    EXPECT_TRUE(already);  // a value without words leaves the flag as it was
}

TEST(Encoding, DecodeHeaderTextPassesOnQuotedPrintableFailures) {
    bool decoded = false;
    try {
        DecodeHeaderText("=?utf-8?Q?a=ZZ?=", decoded);
        ADD_FAILURE() << "no failure raised";
    } catch (const Failure& f) {
        EXPECT_EQ(f.Number(), 300);
        EXPECT_EQ(f.Description(), "10000.002");
    }
}

TEST(Encoding, Koi8WordsGiveWindows1251Letters) {
    const std::string koi8Word = "=?koi8-r?B?8NLJ18XU?=";
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251
    bool decoded = false;
    EXPECT_EQ(TextToBytes(DecodeHeaderText(koi8Word, decoded)), cp1251);
    EXPECT_TRUE(decoded);
    // The same bytes labelled windows-1251 stay as they are.
    EXPECT_EQ(TextToBytes(DecodeHeaderText("=?windows-1251?B?8NLJ18XU?=", decoded)),
              "\xF0\xD2\xC9\xD7\xC5\xD4");
    {
        // On a Cyrillic system those codes are the Cyrillic letters.
        CodePageScope cyrillic(1251);
        EXPECT_EQ(DecodeHeaderText(koi8Word, decoded), "Привет");
        EXPECT_EQ(ConvertCharset(Bytes("\xF0\xD2\xC9\xD7\xC5\xD4"), "KOI8-R"), "Привет");
    }
}

TEST(Encoding, Koi8TableMatchesTheStandardMapping) {
    for (int b = 192; b <= 255; ++b) {
        SCOPED_TRACE(b);
        const std::string out = TextToBytes(Koi8ToWindows1251(AnsiChar(static_cast<unsigned char>(b))));
        ASSERT_EQ(out.size(), 1u);
        std::string asKoi8, as1251;
        ASSERT_TRUE(win::DecodeBytes(std::string(1, static_cast<char>(b)), 20866, asKoi8));
        ASSERT_TRUE(win::DecodeBytes(out, 1251, as1251));
        EXPECT_EQ(asKoi8, as1251);
    }
    EXPECT_EQ(TextToBytes(Koi8ToWindows1251(Bytes("\xC0\xC1\xFF"))), "\xFE\xE0\xDA");
    // Below 192 nothing changes: ASCII, the letters at 163 and 179, the pseudographics.
    std::string low;
    for (int b = 1; b < 192; ++b) low += static_cast<char>(b);
    EXPECT_EQ(Koi8ToWindows1251(Bytes(low)), Bytes(low));
}

TEST(Encoding, ConvertCharset) {
    const std::string utf8Bytes = Bytes("caf\xC3\xA9");  // UTF-8 bytes read as ANSI characters
    const struct {
        const char* charset;
        std::string expected;
    } cases[] = {
        {"utf-8", "café"},
        {"UTF-8", "café"},
        {"windows-1252", utf8Bytes},
        {"Windows-1251", utf8Bytes},
        {"utf8", utf8Bytes},
        {"us-ascii", utf8Bytes},
        {"iso-8859-5", utf8Bytes},
        {"koi8-u", utf8Bytes},
        {"", utf8Bytes},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.charset);
        EXPECT_EQ(ConvertCharset(utf8Bytes, row.charset), row.expected);
    }
}

TEST(Encoding, DecodeCodePage) {
    EXPECT_EQ(DecodeCodePage(65001, ""), "");
    EXPECT_EQ(DecodeCodePage(65001, Bytes("\xD0\x9F")), "П");
    EXPECT_EQ(DecodeCodePage(20866, Bytes("\xF0\xD2\xC9\xD7\xC5\xD4")), "Привет");
    EXPECT_EQ(DecodeCodePage(12345, Bytes("\xD0\x9F")), Bytes("\xD0\x9F"));  // unknown code page
    EXPECT_EQ(DecodeCodePage(65001, Bytes("a\xFF")), "a\xEF\xBF\xBD");  // invalid byte → U+FFFD
}

TEST(Encoding, SplitEncodedWordTakesTheFirstWord) {
    std::string text = "Re: =?utf-8?B?QUJD?= x =?utf-8?Q?y?= z";
    std::string charset, encoding, prefix, suffix;
    ASSERT_TRUE(SplitEncodedWord(text, charset, encoding, prefix, suffix));
    EXPECT_EQ(text, "QUJD");
    EXPECT_EQ(charset, "utf-8");
    EXPECT_EQ(encoding, "B");
    EXPECT_EQ(prefix, "Re: ");
    EXPECT_EQ(suffix, " x =?utf-8?Q?y?= z");

    std::string plain = "no words =? here";
    EXPECT_FALSE(SplitEncodedWord(plain, charset, encoding, prefix, suffix));
    EXPECT_EQ(plain, "no words =? here");
}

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
    r.MailTo[0].Address = raw;

    ConvertHeaderCharsets(r, "utf-8");
    EXPECT_EQ(r.NameFrom, "П");
    EXPECT_EQ(r.CC[0].Name, "П");
    EXPECT_EQ(r.CC[1].Name, "Пx");
    EXPECT_EQ(r.CC[2].Name, raw);
    EXPECT_EQ(r.Subject, "already decoded");
    EXPECT_EQ(r.MailTo[0].Name, "П");
    EXPECT_EQ(r.MailTo[0].Address, raw);  // addresses are not converted
    EXPECT_TRUE(r.FromNameDecoded && r.CCNamesDecoded && r.SubjectDecoded && r.MailToNamesDecoded);

    const MessageRecord once = r;
    ConvertHeaderCharsets(r, "koi8-r");
    EXPECT_EQ(r.NameFrom, once.NameFrom);
    EXPECT_EQ(r.CC[1].Name, once.CC[1].Name);
    EXPECT_EQ(r.MailTo[0].Name, once.MailTo[0].Name);
}

// Hostile input ends in a result or the decoder's own failure, never a crash or a read
// out of bounds (the sanitizer build checks the latter).
TEST(Encoding, GarbageInputIsHandled) {
    std::vector<std::string> inputs = {
        "=", "==", "=?", "=?=", "?=", "=?" "?=", "=??" "?=", "=?a?" "?=", "=?a?B?", "=?a?B??", "=?a?B?=",
        "=?a?Q?=?=", "=?a?Q?==?=", "=?a?B?Q?=", std::string("=\0", 2), "\xFF\xFE=?\xC3?B?QQ==?="};
    std::mt19937 rng(4);
    for (int i = 0; i < 300; ++i) {
        std::string s;
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) {
            static const char pool[] = "=?BQbq_ \r\n\t0AFz+/\xC3\xA9\xFF";
            s += pool[rng() % (sizeof pool - 1)];
        }
        inputs.push_back(s);
    }
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "=?a?Q?";  // every opener fails
    inputs.push_back(big);
    for (const auto& in : inputs) {
        bool decoded = false;
        try {
            DecodeHeaderText(in, decoded);
        } catch (const Failure& f) {
            EXPECT_EQ(f.Number(), 300);
        }
        EXPECT_NO_THROW(DecodeBase64(in));
        try {
            DecodeQuotedPrintable(in);
        } catch (const Failure& f) {
            EXPECT_EQ(f.Number(), 300);
        }
        for (const char* cs : {"utf-8", "koi8-r", "windows-1251", "x"}) EXPECT_NO_THROW(ConvertCharset(in, cs));
    }
    bool decoded = false;
    EXPECT_EQ(DecodeHeaderText(big, decoded), big);
    EXPECT_FALSE(decoded);
}

}  // namespace
}  // namespace pv
