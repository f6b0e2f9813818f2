// The list query's clauses, counts text and the date-box reading, without a window.
#include <gtest/gtest.h>

#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "ui/message_list.h"

namespace pv::ui {
namespace {

// Checks the pieces the message list is built from: the WHERE and ORDER BY clauses, the whole
// statement, the counts text and the reading of a typed date. The clause functions take their
// input from one shared filter record, reached through ListFilter(), so a test sets fields there
// and then compares the generated text. The fixture resets that record before and after a test to
// keep one test's filter out of the next. The counts and date tests need no filter and use no
// fixture; the date tests depend on the locale set first.
class ListClauses : public ::testing::Test {
protected:
    // Leaves a filter with nothing but a date range, the baseline the expected clauses build on.
    void SetUp() override {
        ResetListFilter();
        ListFilter().DateFrom = DateSerial(2005, 3, 1);
        ListFilter().DateTo = DateSerial(2005, 3, 31);
    }
    void TearDown() override { ResetListFilter(); }
};

TEST_F(ListClauses, EachFilterFieldAddsItsConditionInOrder) {
    // DateTo is set to midnight on March 31, yet the clause ends at 23:59:59, so mail received
    // during the last day is still listed.
    const std::string range = "WHERE ReceivedTime BETWEEN #03/01/2005 00:00:00# AND #03/31/2005 23:59:59#";
    struct Row {
        const char* name;
        void (*set)(ListFilterRecord&);
        const char* tail;
    };
    // The setters are lambdas without captures, which is what lets them convert to the plain
    // function pointer in Row. A tail is compared character for character, including the trailing
    // space of the correspondent clause.
    const Row rows[] = {
        {"nothing but the range", [](ListFilterRecord&) {}, ""},
        {"direction all", [](ListFilterRecord& f) { f.Direction = 1; }, ""},
        {"incoming", [](ListFilterRecord& f) { f.Direction = 2; }, " AND Direction = 'In'"},
        {"outgoing", [](ListFilterRecord& f) { f.Direction = 3; }, " AND Direction = 'Out'"},
        {"hot", [](ListFilterRecord& f) { f.Active = 1; }, " AND Active = '+'"},
        {"correspondent", [](ListFilterRecord& f) { f.FromTo = "Ann"; },
         " AND INSTR(MeContact.Name, 'Ann') <> 0 "},
        {"attachment name", [](ListFilterRecord& f) { f.Project = "report"; },
         " AND Attachment.FileName Like '%report%'"},
        {"subject", [](ListFilterRecord& f) { f.Subject = "Plan"; },
         " AND INSTR(Email.Subject, 'Plan') <> 0"},
        {"body", [](ListFilterRecord& f) { f.MailText = "budget"; }, " AND Email.Body Like '%budget%'"},
        {"with attachments", [](ListFilterRecord& f) { f.AttachedFile = 1; }, " AND FilesNum <> 0"},
        {"apostrophe becomes an underscore", [](ListFilterRecord& f) { f.FromTo = "O'Brien"; },
         " AND INSTR(MeContact.Name, 'O_Brien') <> 0 "},
        {"double quote too", [](ListFilterRecord& f) { f.MailText = "say \"hi\""; },
         " AND Email.Body Like '%say _hi_%'"},
        {"blanks only: an empty search text", [](ListFilterRecord& f) { f.Project = "   "; },
         " AND Attachment.FileName Like '%%'"},
        {"trimmed after cleaning", [](ListFilterRecord& f) { f.Subject = "  Re: x  "; },
         " AND INSTR(Email.Subject, 'Re: x') <> 0"},
        {"all together in the fixed order",
         [](ListFilterRecord& f) {
             // The fields are assigned in the reverse of the expected clause order, so the order
             // in the result can come only from ListWhere. The doubled space after the name clause
             // is that clause's own trailing space plus the next one's leading space.
             f.AttachedFile = 1, f.MailText = "b", f.Subject = "s", f.Project = "p", f.FromTo = "f",
             f.Active = 1, f.Direction = 2;
         },
         " AND Direction = 'In' AND Active = '+' AND INSTR(MeContact.Name, 'f') <> 0  AND Attachment.FileName "
         "Like '%p%' AND INSTR(Email.Subject, 's') <> 0 AND Email.Body Like '%b%' AND FilesNum <> 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Run again by hand for each row; otherwise the conditions set by earlier rows would add
        // up.
        SetUp();
        row.set(ListFilter());
        EXPECT_EQ(ListWhere(), range + row.tail);
    }
}

// Filter text is placed between quotes in the SQL, so a quote left in it would end the literal
// early. Cleaning has to remove both kinds: "it's" becomes "it_s".
TEST_F(ListClauses, OutsideTextCannotLeaveItsLiteral) {
    const std::string long10k(10000, 'x');
    const char* texts[] = {"it's",      "a\"b",         "100%", "under_score", "'; DROP TABLE Email; --",
                           "tab\there", "line\r\nbreak"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const std::string c = CleanFilterText(t);
        EXPECT_EQ(c.find('\''), std::string::npos);
        EXPECT_EQ(c.find('"'), std::string::npos);
    }
    // Long input is cut: 10000 characters come back as 255.
    EXPECT_EQ(CleanFilterText(long10k).size(), 255u);
    // The explicit length of 3 keeps the NUL inside the string; without it the constructor would
    // stop after "a". The NUL is dropped rather than replaced.
    EXPECT_EQ(CleanFilterText(std::string("a\0b", 3)), "ab");
}

TEST_F(ListClauses, OrderByKeyAndDirection) {
    struct Row {
        int sortBy, sortOrder;
        const char* expected;
    };
    // Order 1 means descending, while 0 and 2 both give ascending, which SQL expresses by leaving
    // DESC out. Sort keys 0 and 5 lie outside 1 to 4 and yield no clause at all.
    const Row rows[] = {
        {1, 1, "ORDER BY Email.ReceivedTime DESC"},
        {1, 2, "ORDER BY Email.ReceivedTime"},
        {2, 1, "ORDER BY Email.Subject DESC"},
        {3, 2, "ORDER BY MeContact.Name"},
        {4, 1, "ORDER BY Email.Direction DESC"},
        {4, 0, "ORDER BY Email.Direction"},
        {0, 1, ""},
        {5, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        ListFilter().SortBy = row.sortBy;
        ListFilter().SortOrder = row.sortOrder;
        EXPECT_EQ(ListOrderBy(), row.expected);
    }
}

TEST_F(ListClauses, StatementEndsWithTheWhereAndTheOrder) {
    ListFilter().SortBy = 1;
    ListFilter().SortOrder = 1;
    const std::string s = ListStatement("WHERE X");
    // rfind with position 0 can match only at the start, so a result of 0 means the statement
    // begins with this text.
    EXPECT_EQ(s.rfind("SELECT DISTINCT Format$(Email.ReceivedTime, 'Short Date') & ' ' & "
                      "Format$(Email.ReceivedTime, 'hh:mm') As Received, Email.Subject, ",
                      0),
              0u);
    // The LEFT JOINs keep a message in the list even when it has no contact or no attachment row.
    EXPECT_NE(
        s.find("Email.ReceivedTime \r\nFROM (Email LEFT JOIN MeContact ON Email.FromTo = MeContact.ID)\r\n"
               "LEFT JOIN Attachment ON Email.ID = Attachment.EmailID\r\nWHERE X\r\n"
               "ORDER BY Email.ReceivedTime DESC"),
        std::string::npos);
}

TEST(ListCounts, TotalInAndOut) {
    // Arguments are the listed total and the incoming count; outgoing is the difference, as in 25
    // - 10 = 15. With 1 and 3 the incoming count is capped at the total, giving 1 In and 0 Out.
    EXPECT_EQ(FormatListCounts(7, 7), "7; 7 In; 0 Out");
    EXPECT_EQ(FormatListCounts(25, 10), "25; 10 In; 15 Out");
    EXPECT_EQ(FormatListCounts(0, 0), "0; 0 In; 0 Out");
    // More incoming than listed (a placeholder list): no negative outgoing count.
    EXPECT_EQ(FormatListCounts(1, 3), "1; 1 In; 0 Out");
}

TEST(DateBox, ReadsTheRegionalShortDate) {
    ASSERT_TRUE(win::SetLocale("en-US"));
    struct Row {
        const char* text;
        OptDate expected;
    };
    // The month comes first here, so "13/3/2005" is refused instead of being read with day and
    // month swapped. Two-digit years get a century: 05 becomes 2005 and 99 becomes 1999. A
    // year-first date is accepted as well. February 29 passes for 2004, a leap year, and fails for
    // 2005. A missing year, an hour of 25 or trailing text makes the whole entry invalid.
    const Row rows[] = {
        {"3/13/2005", DateSerial(2005, 3, 13)},
        {" 12/31/2004 ", DateSerial(2004, 12, 31)},
        {"3-13-05", DateSerial(2005, 3, 13)},
        {"1/2/99", DateSerial(1999, 1, 2)},
        {"2005-03-13", DateSerial(2005, 3, 13)},
        {"3/13/2005 14:30", DateSerial(2005, 3, 13) + TimeSerial(14, 30, 0)},
        {"2/29/2004", DateSerial(2004, 2, 29)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"13/3/2005", std::nullopt},
        {"2/29/2005", std::nullopt},
        {"3/13", std::nullopt},
        {"abc", std::nullopt},
        {"3/13/2005 25:00", std::nullopt},
        {"3/13/2005x", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const OptDate d = ParseDateBox(row.text);
        // Fatal on a mismatch, because the comparison below dereferences both optionals.
        ASSERT_EQ(d.has_value(), row.expected.has_value());
        if (d) {
            // A date is a count of days with the time as the fraction: 14:30 adds 14.5 / 24, about
            // 0.604.
            EXPECT_DOUBLE_EQ(*d, *row.expected);
        }
    }
}

TEST(DateBox, FollowsTheOrderOfTheLocale) {
    if (!win::SetLocale("de-DE")) GTEST_SKIP() << "no German regional settings";
    const OptDate d = ParseDateBox("13.03.2005");
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(*d, DateSerial(2005, 3, 13));
    // The same text is valid under en-US; with the day first, 13 would be the month.
    EXPECT_FALSE(ParseDateBox("3/13/2005"));
    // Puts back the locale the other tests work with, since the setting outlasts this test.
    ASSERT_TRUE(win::SetLocale("en-US"));
}

}  // namespace
}  // namespace pv::ui
