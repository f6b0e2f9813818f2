/*
 * Checks the date, text and code page functions against fixed expected values. Dates are numbers
 * that count days from 30 December 1899, with the time of day as a fraction. Text is UTF-8, and
 * the byte functions convert between it and a Windows code page. The program's code page is state
 * shared by the whole process, so the tests that depend on it set it first, and those that change
 * it finish on 1252.
 */
#include <gtest/gtest.h>

#include "platform/oledate.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"

namespace pv {
namespace {

TEST(OleDate, DateSerialRollsOverAndMapsTwoDigitYears) {
    struct Row {
        const char* name;
        int y, m, d;
        const char* iso;
    };
    // Parts out of range carry over: day 0 of March 2004 is the day before 1 March, 29 February in
    // that leap year, and month 0 is the December before. Years 0 and 29 land in the 2000s and 30
    // in the 1900s, so the rows stand on both sides of the boundary.
    const Row rows[] = {
        {"plain", 2005, 3, 1, "2005-03-01 00:00:00"},
        {"day-zero-is-last-of-previous-month", 2004, 3, 0, "2004-02-29 00:00:00"},
        {"month-13-next-year", 2004, 13, 1, "2005-01-01 00:00:00"},
        {"month-zero-previous-december", 2004, 0, 15, "2003-12-15 00:00:00"},
        {"day-32-next-month", 2004, 1, 32, "2004-02-01 00:00:00"},
        {"two-digit-29-is-2029", 29, 1, 1, "2029-01-01 00:00:00"},
        {"two-digit-30-is-1930", 30, 1, 1, "1930-01-01 00:00:00"},
        {"two-digit-0-is-2000", 0, 6, 1, "2000-06-01 00:00:00"},
        {"epoch", 1899, 12, 30, "1899-12-30 00:00:00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FormatIsoDate(DateSerial(r.y, r.m, r.d)), r.iso);
    }
    // Whole days are exact in a double, so these can be compared for equality. 1 January 1900 is
    // two days after day zero.
    EXPECT_EQ(DateSerial(1899, 12, 30), 0.0);
    EXPECT_EQ(DateSerial(1900, 1, 1), 2.0);
    EXPECT_EQ(DateSerial(2004, 12, 31), 38352.0);
}

TEST(OleDate, TimeFractionAndIsoRoundTrip) {
    const Date d = DateSerial(2004, 12, 31) + TimeSerial(23, 59, 59);
    EXPECT_EQ(FormatIsoDate(d), "2004-12-31 23:59:59");
    ASSERT_TRUE(ParseIsoDate("2004-12-31 23:59:59").has_value());
    // 23:59:59 is 86399/86400 of a day, which a double can't hold exactly. The tolerance of 1e-9
    // days is under a tenth of a millisecond, far less than one second.
    EXPECT_NEAR(*ParseIsoDate("2004-12-31 23:59:59"), d, 1e-9);
    // A date in day.month.year order is refused with an empty result instead of being guessed at.
    EXPECT_FALSE(ParseIsoDate("31.12.2004").has_value());
    // A date before day 0 keeps its time as a positive fraction: -1.25 is 29 Dec 1899 06:00.
    EXPECT_EQ(FormatIsoDate(-1.25), "1899-12-29 06:00:00");
    // Weekdays count from Sunday as 1, which makes Tuesday 3.
    EXPECT_EQ(SplitDate(DateSerial(2005, 3, 1)).weekday, 3);  // a Tuesday
}

TEST(Text, CharactersAreCountedAndCutWhole) {
    const std::string s = "Caf\xC3\xA9 \xD0\x96";  // "Café Ж"
    // The string has 8 bytes but 6 characters, as é and Ж take two bytes each. Cutting after 4
    // characters therefore keeps 5 bytes and does not split the é.
    EXPECT_EQ(CharCount(s), 6u);
    EXPECT_EQ(LeftChars(s, 4), "Caf\xC3\xA9");
    // Asking for more characters than there are returns the whole string.
    EXPECT_EQ(LeftChars(s, 100), s);
}

TEST(Text, CaseInsensitiveSearch) {
    EXPECT_EQ(FindNoCase("Content-Type: multipart; BOUNDARY=x", "boundary"), 25u);
    // Case folding also has to work beyond ASCII: the needle differs from the text in the case of
    // both its Cyrillic letters.
    EXPECT_EQ(FindNoCase("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\xBF\xD0\xA0"),
              0u);  // Привет / пР
    EXPECT_EQ(FindLastNoCase("a;b;c", ";"), 3u);
    EXPECT_EQ(FindNoCase("abc", "x"), std::string_view::npos);
    EXPECT_TRUE(EqualsNoCase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ / été
    EXPECT_TRUE(StartsWithNoCase("SUBJECT: hi", "subject:"));
    // A text shorter than the prefix is simply no match.
    EXPECT_FALSE(StartsWithNoCase("Sub", "subject:"));
}

TEST(CodePage, EveryByteRoundTripsThroughText) {
    for (int cp : {1252, 1251, 1250}) {
        SCOPED_TRACE(cp);
        ASSERT_TRUE(win::SetAnsiCodePage(cp));
        std::string all;
        // All 256 bytes take part, including zero and those the code page assigns no character,
        // such as 81 in 1252. Each must map to a character that maps back to the same byte, or
        // data passed through text would change.
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        EXPECT_EQ(win::TextToBytes(win::BytesToText(all)), all);
    }
    ASSERT_TRUE(win::SetAnsiCodePage(1251));
    EXPECT_EQ(win::AnsiChar(0xC0), "\xD0\x90");  // А
    ASSERT_TRUE(win::SetAnsiCodePage(1252));
    EXPECT_EQ(win::AnsiChar(0xE9), "\xC3\xA9");      // é
    EXPECT_EQ(win::AnsiChar(0x80), "\xE2\x82\xAC");  // €
    // A single character that the page lacks is reported as -1, while the conversion of a whole
    // string puts "?" in its place.
    EXPECT_EQ(win::AnsiCode(U'\u0416'), -1);         // Ж is not in 1252
    EXPECT_EQ(win::TextToBytes("\xD0\x96"), "?");
    // 65001 is UTF-8, which is not a single-byte page and can't be the program's ANSI code page,
    // although DecodeBytes accepts it below.
    EXPECT_FALSE(win::SetAnsiCodePage(65001));
}

// A code page held as a value reads its own tables whatever the program's code page
// becomes after it was taken; the program's is the one set last.
TEST(CodePage, AValueKeepsItsOwnCodePage) {
    ASSERT_TRUE(win::SetAnsiCodePage(1251));
    // Taken while 1251 is set, before the switch to 1250 on the next line. The order is what the
    // test depends on.
    const win::CodePage cyrillic = win::ProgramCodePage();
    ASSERT_TRUE(win::SetAnsiCodePage(1250));
    EXPECT_EQ(cyrillic.Number(), 1251);
    EXPECT_EQ(win::ProgramCodePage().Number(), 1250);
    // The same two bytes are read three ways: by the page held, by the program's page when none is
    // named, and by a default CodePage, which is 1252.
    EXPECT_EQ(win::BytesToText("\xC0\xE1", cyrillic), "\xD0\x90\xD0\xB1");         // Аб
    EXPECT_EQ(win::BytesToText("\xC0\xE1"), "\xC5\x94\xC3\xA1");                   // Ŕá
    EXPECT_EQ(win::BytesToText("\xC0\xE1", win::CodePage()), "\xC3\x80\xC3\xA1");  // Àá
    // The Cyrillic А is C0 in 1251. The Latin À looks similar in some fonts but has no place
    // there, so it becomes "?".
    EXPECT_EQ(win::TextToBytes("\xD0\x90\xC3\x80", cyrillic), "\xC0?");            // А À
    EXPECT_EQ(win::AnsiCode(U'\u0416', cyrillic), 0xC6);                           // Ж
    EXPECT_EQ(win::AnsiChar(0xE1, cyrillic), "\xD0\xB1");
    EXPECT_TRUE(win::CodePage::Of(1251) == cyrillic);
    EXPECT_FALSE(win::CodePage::Of(1253) == cyrillic);
    EXPECT_FALSE(win::CodePage::Of(65001).has_value());
    EXPECT_FALSE(win::CodePage::Of(0).has_value());
    ASSERT_TRUE(win::SetAnsiCodePage(1252));
    EXPECT_TRUE(win::ProgramCodePage() == win::CodePage());
}

TEST(CodePage, LocaleLanguageChoosesTheCodePage) {
    struct Row {
        const char* locale;
        int cp;
    };
    // The language at the front decides, whether "_" or "-" follows it, and a suffix such as
    // .UTF-8 plays no part. "C" and an empty locale fall back to 1252.
    const Row rows[] = {{"ru_RU.UTF-8", 1251}, {"uk-UA", 1251},   {"pl_PL", 1250},
                        {"el_GR", 1253},       {"tr_TR", 1254},   {"th_TH", 874},
                        {"en_US.UTF-8", 1252}, {"C.UTF-8", 1252}, {"", 1252}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.locale);
        EXPECT_EQ(win::CodePageForLocale(r.locale), r.cp);
    }
}

TEST(CodePage, DecodesOtherCodePages) {
    std::string out;
    ASSERT_TRUE(win::DecodeBytes("\xF0\xD2\xC9\xD7\xC5\xD4", 20866, out));  // koi8-r "Привет"
    EXPECT_EQ(out, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    // FF can't occur in UTF-8. The call still succeeds, puts one U+FFFD in its place and keeps
    // both neighbours. The literals are split because b is a hex digit and would otherwise join
    // the escape before it.
    ASSERT_TRUE(
        win::DecodeBytes("a\xFF"
                         "b",
                         65001, out));
    EXPECT_EQ(out,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(win::IsValidCodePage(99999));
    EXPECT_TRUE(win::IsValidCodePage(1251));
}

}  // namespace
}  // namespace pv
