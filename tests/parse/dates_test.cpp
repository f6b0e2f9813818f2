/*
 * Checks how the text of a mail's date header becomes a Date plus its time and zone texts, and how
 * month names, day names, header texts and Windows file times are converted. The parser takes its
 * input by reference and uses it up, fills the three results and puts problems in a NoticeList,
 * while the scripted user interface proves that no box was shown. Month names come from the
 * application state, so tests set them before building the parse context. The machine's zone comes
 * from TZ, which has to be followed by tzset before a parse.
 */
#include "parse/dates.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "app/app_state.h"
#include "import/run/program_parse_context.h"
#include "platform/err.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

// Gives each test its own program folder and a user interface that records boxes, so that an empty
// ui_.boxes means nothing was shown.
class DatesTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseProgramFolder(dir_); }
    test::TempDir dir_;
    test::ScriptedUserInterface ui_;
};

// A row of the parse table. The date may be shifted to the machine's zone, but time and zone keep
// what the mail said: 11:51:41 +0200 seen from Moscow gives 12:51:41 in the date and still
// "11:51:41" as time text.
struct ParseCase {
    const char* name;
    const char* text;
    bool toLocal;
    const char* machineZone;  // the machine's zone (TZ)
    const char* date;         // expected "YYYY-MM-DD HH:MM:SS"; a leading "today" stands for today's date
    const char* time;         // expected time text
    const char* zone;         // expected zone text
    // Comes last with a default, so only rows whose text names no date have to spell it out.
    bool read = true;         // whether the text named a date
};

// To get local time the written offset is subtracted and the machine's added: 11:00 +1245 on a UTC
// machine is 22:15 the day before. The machine's offset is the one valid at that instant, so in
// Berlin 00:59 UT on 25 Oct 2026 is 02:59, and one minute later it is 02:00. Text without a usable
// zone is not shifted, and a comment such as "(MSK)" is not a zone. A time is still read when no
// date is found, and today then fills in the date.
const ParseCase kParseCases[] = {
    {"east zone to local", "Thu, 17 Dec 2026 11:51:41 +0200", true, "Europe/Moscow", "2026-12-17 12:51:41",
     "11:51:41", "+0200"},
    {"east zone kept without to-local", "Thu, 17 Dec 2026 11:51:41 +0200", false, "Europe/Moscow",
     "2026-12-17 11:51:41", "11:51:41", "+0200"},
    {"short year before the time", "17 Dec 26 09:00:00 -0500", false, "Europe/Moscow", "2026-12-17 09:00:00",
     "09:00:00", "-0500"},
    {"west zone to local", "17 Dec 26 09:00:00 -0500", true, "Europe/Moscow", "2026-12-17 17:00:00",
     "09:00:00", "-0500"},
    {"zero zone to local crosses midnight", "Wed, 16 Dec 2026 23:30:00 +0000", true, "Europe/Moscow",
     "2026-12-17 02:30:00", "23:30:00", "+0000"},
    {"half-hour zone", "Thu, 17 Dec 2026 11:00:00 +0530", true, "UTC", "2026-12-17 05:30:00", "11:00:00",
     "+0530"},
    {"three-quarter zone", "Thu, 17 Dec 2026 11:00:00 +0545", true, "UTC", "2026-12-17 05:15:00", "11:00:00",
     "+0545"},
    {"half-hour zone west", "Thu, 17 Dec 2026 11:00:00 -0330", true, "UTC", "2026-12-17 14:30:00", "11:00:00",
     "-0330"},
    {"zone past twelve hours", "Thu, 17 Dec 2026 11:00:00 +1245", true, "UTC", "2026-12-16 22:15:00",
     "11:00:00", "+1245"},
    {"zone written with a colon", "Thu, 17 Dec 2026 11:00:00 +03:00", true, "UTC", "2026-12-17 08:00:00",
     "11:00:00", "+0300"},
    {"GMT is UT", "Mon, 5 Jan 2026 10:00:00 GMT", true, "Europe/Moscow", "2026-01-05 13:00:00", "10:00:00",
     "+0000"},
    {"UT in capitals", "Mon, 5 JAN 2026 10:00:00 UT", true, "Europe/Moscow", "2026-01-05 13:00:00",
     "10:00:00", "+0000"},
    {"Z", "5 Jan 2026 10:00:00 Z", true, "Africa/Lagos", "2026-01-05 11:00:00", "10:00:00", "+0000"},
    {"EST", "Mon, 5 Jan 2026 10:00:00 EST", true, "UTC", "2026-01-05 15:00:00", "10:00:00", "-0500"},
    {"CDT", "Mon, 5 Jan 2026 10:00:00 CDT", true, "UTC", "2026-01-05 15:00:00", "10:00:00", "-0500"},
    {"PDT", "Mon, 5 Jan 2026 10:00:00 PDT", true, "UTC", "2026-01-05 17:00:00", "10:00:00", "-0700"},
    {"PST without to-local", "Mon, 5 Jan 2026 10:00:00 PST", false, "UTC", "2026-01-05 10:00:00", "10:00:00",
     "-0800"},
    {"minus zero is UT", "Mon, 5 Jan 2026 10:00:00 -0000", true, "Africa/Johannesburg", "2026-01-05 12:00:00",
     "10:00:00", "-0000"},
    {"a zone of one digit counts minutes", "Mon, 5 Jan 2026 10:00:00 +2", true, "UTC", "2026-01-05 09:58:00",
     "10:00:00", "+2"},
    {"a number that is no zone moves nothing", "Mon, 5 Jan 2026 10:00:00 +99999", true, "Europe/Moscow",
     "2026-01-05 10:00:00", "10:00:00", "+99999"},
    {"zone name in parentheses", "17 Dec 2026 11:00:00 (MSK)", true, "Europe/Moscow", "2026-12-17 11:00:00",
     "11:00:00", "0"},
    {"zone comment after the zone", "Thu, 17 Dec 2026 11:51:41 +0200 (EET)", true, "UTC",
     "2026-12-17 09:51:41", "11:51:41", "+0200"},
    {"mixed signs lose the first", "17 Dec 2026 11:00:00 +-0300", true, "UTC", "2026-12-17 14:00:00",
     "11:00:00", "-0300"},
    {"no time gives noon and zone 0", "5 Jan 2026", true, "Europe/Moscow", "2026-01-05 12:00:00", "12:00:00",
     "0"},
    {"ISO-like text names no date", "2026-12-17 10:00", true, "Europe/Moscow", "today 10:00:00", "10:00", "0",
     false},
    {"US numeric date names no date", "7/26/2007 03:39:14", true, "Europe/Moscow", "today 03:39:14",
     "03:39:14", "0", false},
    {"a month without a year names no date", "5 Jan 10:00", false, "UTC", "today-year-01-05 10:00:00",
     "10:00", "0", false},
    {"two-digit year in the 1900s", "1 Feb 95 08:00", false, "UTC", "1995-02-01 08:00:00", "08:00", "0"},
    {"tokens in any order", "2026 11:51:41 Dec 17", false, "UTC", "2026-12-17 11:51:41", "11:51:41", "0"},
    {"day beyond the month rolls over", "31 Feb 2026 10:00:00 +0000", false, "UTC", "2026-03-03 10:00:00",
     "10:00:00", "+0000"},
    {"runs of blanks and tabs", "  Thu,\t17   Dec 2026   11:51:41  +0200 ", false, "UTC",
     "2026-12-17 11:51:41", "11:51:41", "+0200"},
    {"summer time east of UT", "Wed, 15 Jul 2026 12:00:00 +0200", true, "Europe/Berlin",
     "2026-07-15 12:00:00", "12:00:00", "+0200"},
    {"winter time east of UT", "Thu, 15 Jan 2026 12:00:00 +0000", true, "Europe/Berlin",
     "2026-01-15 13:00:00", "12:00:00", "+0000"},
    {"summer time ends at the instant", "Sun, 25 Oct 2026 00:59:00 +0000", true, "Europe/Berlin",
     "2026-10-25 02:59:00", "00:59:00", "+0000"},
    {"an hour later it is winter", "Sun, 25 Oct 2026 01:00:00 +0000", true, "Europe/Berlin",
     "2026-10-25 02:00:00", "01:00:00", "+0000"},
    {"half-hour zone of the machine", "Wed, 15 Jul 2026 12:00:00 +0200", true, "Asia/Kolkata",
     "2026-07-15 15:30:00", "12:00:00", "+0200"},
    {"zone written against the time", "01 Jan 2001 00:01+0000", true, "Asia/Kolkata", "2001-01-01 05:31:00",
     "00:01", "+0000"},
    {"ten tokens still read", "Thu, 17 Dec 2026 11:51:41 +0200 (EET) x y z", false, "UTC",
     "2026-12-17 11:51:41", "11:51:41", "+0200"},
};

TEST_F(DatesTest, ParseDateTable) {
    for (const auto& row : kParseCases) {
        SCOPED_TRACE(row.name);
        // Lives for one row, so the tzset after the loop runs when TZ is no longer the row's.
        // Without the tzset that follows here, the C library could go on using the previous row's
        // zone.
        test::ScopedEnv machineZone("TZ", std::string(row.machineZone));
        ::tzset();
        // No row expects this value, so a parser that left the date unset would be noticed.
        Date d = -1;
        // The text is copied into a string because the parser consumes it; it must be empty
        // afterwards.
        std::string timeText, zoneText, text = row.text;
        NoticeList notices;
        EXPECT_EQ(pvParseDate(d, timeText, zoneText, text, row.toLocal, ProgramParseContext(), notices),
                  row.read);
        EXPECT_TRUE(notices.empty());
        std::string expected = row.date;
        // The longer prefix is tested first, since "today" would match it too. Its 10 characters
        // give way to the current year, so "today-year-01-05 10:00:00" becomes, in 2026,
        // "2026-01-05 10:00:00". Plain "today" is 5 characters and gives way to the full date.
        if (expected.rfind("today-year", 0) == 0)
            expected = FormatIsoDate(TodayLocal()).substr(0, 4) + expected.substr(10);
        else if (expected.rfind("today", 0) == 0)
            expected = FormatIsoDate(TodayLocal()).substr(0, 10) + expected.substr(5);
        EXPECT_EQ(FormatIsoDate(d), expected);
        EXPECT_EQ(timeText, row.time);
        EXPECT_EQ(zoneText, row.zone);
        EXPECT_TRUE(text.empty());
    }
    ::tzset();
    EXPECT_TRUE(ui_.boxes.empty());
}

// A single token of 100000 characters is no error, just a text without a date.
TEST_F(DatesTest, ParseDateOfAHugeToken) {
    Date d = -1;
    std::string timeText, zoneText, text(100000, 'x');
    NoticeList notices;
    EXPECT_FALSE(pvParseDate(d, timeText, zoneText, text, true, ProgramParseContext(), notices));
    EXPECT_TRUE(notices.empty());
    // With neither date nor time found, the result is today at noon. The failures tested further
    // down give today without a time instead.
    EXPECT_EQ(d, TodayLocal() + TimeSerial(12, 0, 0));
    EXPECT_EQ(zoneText, "0");
    EXPECT_TRUE(ui_.boxes.empty());
}

// "марта" is an inflected form of the listed "Март" in other letter case, so the match has to
// ignore case and cannot require the whole word to be equal.
TEST_F(DatesTest, LocalMonthName) {
    AppState().MonthNames = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                             "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    Date d = 0;
    std::string timeText, zoneText, text = "5 марта 2026 10:00:00";
    NoticeList notices;
    // The context is built here, after the month names were set, so the parser sees the Russian
    // ones.
    pvParseDate(d, timeText, zoneText, text, false, ProgramParseContext(), notices);
    EXPECT_EQ(FormatIsoDate(d), "2026-03-05 10:00:00");
}

// A text the parser gives up on, with the exact error text it must report.
struct FailCase {
    const char* name;
    const char* text;
    const char* report;  // the box text
};

// What follows "pvParseDate; " is the part of the text not yet consumed. Of the thirteen letters a
// to m eleven are taken before the failure, leaving "l m"; with exactly eleven tokens nothing is
// left. Ten tokens are still read in the table above, if a time is among them.
const FailCase kFailCases[] = {
    {"time first without a year", "10:00", "Error: 9 Subscript out of range\r\npvParseDate; "},
    {"eleven tokens", "1 2 3 4 5 6 7 8 9 10 11", "Error: 9 Subscript out of range\r\npvParseDate; "},
    {"twelve tokens keep the rest", "a b c d e f g h i j k l m",
     "Error: 9 Subscript out of range\r\npvParseDate; l m"},
    {"ten tokens and no time", "a b c d e f g h i 2026", "Error: 9 Subscript out of range\r\npvParseDate; "},
    {"unreadable time", "17 Dec 2026 25:61:00 +0200", "Error: 13 Type mismatch\r\npvParseDate; "},
    {"binary garbage", "\x01\xFF:\xFE", "Error: 9 Subscript out of range\r\npvParseDate; "},
};

TEST_F(DatesTest, ParseDateFailures) {
    for (const auto& row : kFailCases) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that a box is blamed on the row that showed it.
        ui_.boxes.clear();
        Date d = -1;
        std::string timeText, zoneText, text = row.text;
        NoticeList notices;
        // Returns false, just as for a text that merely names no date; only the notices tell the
        // two apart.
        EXPECT_FALSE(pvParseDate(d, timeText, zoneText, text, true, ProgramParseContext(), notices));
        // The date falls back to today at midnight, replacing whatever had been read before the
        // failure, as in the row with the bad time 25:61:00.
        EXPECT_EQ(d, TodayLocal());
        EXPECT_FALSE(timeText.empty());
        EXPECT_EQ(zoneText, "0");
        // The report is a notice for the caller: the parser itself shows nothing.
        EXPECT_TRUE(ui_.boxes.empty());
        // Fatal, because the lines below index both entries.
        ASSERT_EQ(notices.size(), 2u);
        // Order matters: first the error to report, which is not silent, then the notice of kind
        // KeepCopy.
        EXPECT_EQ(notices[0].kind, Notice::Kind::Error);
        EXPECT_FALSE(notices[0].silent);
        EXPECT_EQ(notices[0].text, row.report);
        EXPECT_EQ(notices[1].kind, Notice::Kind::KeepCopy);
    }
}

// English and local month names both count, whatever their letter case, and the beginning of a
// name is enough.
TEST_F(DatesTest, MonthNumber) {
    AppState().MonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                             "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    // "Ja" is too short to match although January starts with it. "Mär" has three letters but four
    // bytes in UTF-8, so the length has to be counted in letters. The dot in "Dez." does no harm.
    const struct {
        const char* text;
        int month;
    } cases[] = {{"Jan", 1},   {"dec", 12}, {"December", 12}, {"MAY", 5}, {"Mär", 3}, {"März", 3},
                 {"Dez.", 12}, {"Okt", 10}, {"Ja", 0},        {"", 0},    {"Xyz", 0}, {"2026", 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(MonthNumber(row.text, ProgramParseContext()), row.month);
    }
    // Empty local names name no month either.
    AppState().MonthNames = {};
    // An empty text would equal an empty name, so a plain comparison would wrongly report January
    // here.
    EXPECT_EQ(MonthNumber("", ProgramParseContext()), 0);
    // "Mär" was 3 above and is 0 now, so that match came from the local names alone.
    EXPECT_EQ(MonthNumber("Mär", ProgramParseContext()), 0);
}

// Day 0 of an OLE date is 30 Dec 1899, a Saturday. Dates before it are negative: 27 Dec 1899 is
// day -3 and must still come out as Wednesday, which a bare remainder of a negative number would
// miss.
TEST(DateTexts, DayNameAndMonthAbbrev) {
    EXPECT_EQ(DayName(DateSerial(2002, 11, 24)), "Sun");
    // One minute before midnight still belongs to the same day, so the time fraction must not be
    // rounded up.
    EXPECT_EQ(DayName(DateSerial(2026, 3, 7) + TimeSerial(23, 59, 0)), "Sat");
    EXPECT_EQ(DayName(DateSerial(1900, 1, 1)), "Mon");
    EXPECT_EQ(DayName(DateSerial(1899, 12, 30)), "Sat");
    EXPECT_EQ(DayName(DateSerial(1899, 12, 27)), "Wed");
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(MonthAbbrev(m), months[m - 1]);
    // Months outside 1 to 12 give an empty text instead of reading beyond the names.
    EXPECT_EQ(MonthAbbrev(0), "");
    EXPECT_EQ(MonthAbbrev(13), "");
}

// The day has no leading zero, and the zone text is appended as given.
TEST(DateTexts, MakeDateHeaderText) {
    const Date now = DateSerial(2026, 3, 7) + TimeSerial(9, 5, 3);
    EXPECT_EQ(MakeDateHeaderText("+0300", now), "Sat, 7 Mar 2026 9:05:03 AM +0300");
    // Ties the time part to the system's long time format, so the header follows that format
    // rather than a fixed 24-hour one.
    EXPECT_EQ(MakeDateHeaderText("+0300", now), "Sat, 7 Mar 2026 " + win::FormatLongTime(now) + " +0300");
}

// Builds a file time, which counts steps of 100 nanoseconds from 1601. The constant moves Unix
// seconds to that start: 1 Jan 1970 0:00 gives 116444736000000000.
std::uint64_t FileTimeOf(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UT, so the values do not depend on the machine's zone.
    const long long unixSeconds = timegm(&tm);
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

TEST_F(DatesTest, FileTimeToDate) {
    // A null date means that no value may come back. The 1234567 extra steps are about 0.12
    // seconds and must vanish from the result. The second row's 200000000000000 steps are 20
    // million seconds, some 231 days into 1601.
    const struct {
        const char* name;
        std::uint64_t value;
        const char* date;
    } cases[] = {
        {"1601 gives 1900", 0, "1900-01-01 00:00:00"},
        {"late 1601 gives 1900", 200000000000000ULL, "1900-01-01 00:00:00"},
        {"a date", FileTimeOf(2026, 12, 17, 11, 51, 41) + 1234567, "2026-12-17 11:51:41"},
        {"first year", FileTimeOf(1901, 1, 1, 0, 0, 0), "1901-01-01 00:00:00"},
        {"before the first year", FileTimeOf(1900, 12, 31, 23, 59, 59), "1900-01-01 00:00:00"},
        {"last year", FileTimeOf(2049, 12, 31, 23, 59, 59), "2049-12-31 23:59:59"},
        {"after the last year", FileTimeOf(2050, 1, 1, 0, 0, 0), "1900-01-01 00:00:00"},
        {"largest convertible", 0x7FFFFFFFFFFFFFFFULL, "1900-01-01 00:00:00"},
        {"top bit set", 0x8000000000000000ULL, nullptr},
        {"all bits set", 0xFFFFFFFFFFFFFFFFULL, nullptr},
    };
    EXPECT_EQ(kNoFileTimeDate, DateSerial(1900, 1, 1));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        unsigned char bytes[8];
        // Lays the value out with its lowest byte first, the order the overload taking bytes
        // reads.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(row.value >> (8 * i));
        // Both overloads must agree on every row.
        for (const std::optional<Date>& d : {FileTimeToDate(row.value), FileTimeToDate(bytes)}) {
            // Stops the test on a mismatch, so that the comparison below never gets a null date
            // text.
            ASSERT_EQ(d.has_value(), row.date != nullptr);
            if (d) {
                EXPECT_EQ(FormatIsoDate(*d), row.date);
            }
        }
    }
    // A value the system refuses is the caller's to report: nothing is shown here.
    EXPECT_TRUE(ui_.boxes.empty());

    // The split into parts has no such year limit: 2100 comes through here, although the date
    // conversion above already turns down 2050.
    const auto parts = FileTimeToSystemTime(FileTimeOf(2100, 2, 28, 7, 8, 9));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->year, 2100);
    EXPECT_EQ(parts->month, 2);
    EXPECT_EQ(parts->day, 28);
    // Packs the time into one number: 7 * 10000 + 8 * 100 + 9 = 70809.
    EXPECT_EQ(parts->hour * 10000 + parts->minute * 100 + parts->second, 70809);
    EXPECT_FALSE(FileTimeToSystemTime(0x8000000000000000ULL).has_value());
}

}  // namespace
}  // namespace pv
