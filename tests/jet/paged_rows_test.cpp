// Paged rows: a result read in pages that grow as a walk goes on, counted without reading
// it, and statements that cannot be paged read at once.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jet/bare_connection.h"
#include "platform/jet/paged_rows.h"

namespace pv::test {
namespace {

using namespace pv::jet;

class PagedRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT, Seen DATETIME)");
        // More rows than the largest page, so that a walk crosses pages of every size.
        db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kRows) +
                ") INSERT INTO T (ID, Name, Seen) SELECT i, 'n' || i, '2004-01-02 03:04:05' FROM n");
    }
    // The rows of sql, read afresh; dates: which fields hold date-times.
    std::unique_ptr<PagedRows> Open(const std::string& sql, std::vector<bool> dates = {}) {
        auto rows = std::make_unique<PagedRows>(db.c, sql, true);
        rows->SetDateFields(std::move(dates));
        rows->Reset();
        return rows;
    }
    static long long Id(PagedRows& rows) {
        std::vector<Variant> row;
        return rows.Read(row) ? row[0].AsLong() : -1;
    }

    static constexpr long long kRows = 20000;
    BareConnection db;
};

TEST_F(PagedRowsTest, AWalkReadsEveryRowOnceAcrossPages) {
    auto rows = Open("SELECT DISTINCT ID, Name FROM T ORDER BY ID DESC");
    long long expected = kRows, seen = 0;
    for (bool on = rows->First(); on; on = rows->Next(false)) {
        ASSERT_EQ(Id(*rows), expected) << "at " << seen;
        --expected;
        ++seen;
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(rows->Position(), kRows + 1);  // after the last row
    EXPECT_EQ(rows->Count(), kRows);
    // Back from the end over the page boundaries.
    ASSERT_TRUE(rows->Last());
    for (long long k = 1; k <= 2 * PagedRows::kLargestPage; ++k) {
        ASSERT_TRUE(rows->Previous());
        ASSERT_EQ(Id(*rows), k + 1);
    }
}

TEST_F(PagedRowsTest, PlacesFarApartAndCountsWithoutAWalk) {
    auto rows = Open("SELECT ID FROM T WHERE ID % 2 = 0");
    EXPECT_EQ(rows->Count(), kRows / 2);
    // Far more places than the pages kept: each read is still its own row.
    for (long long p : {kRows / 2, 1LL, kRows / 4, 7LL, kRows / 2 - 1, 300LL, 9000LL, 2LL}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(rows->Seek(p));
        EXPECT_EQ(rows->Position(), p);
        EXPECT_EQ(Id(*rows), 2 * p);
    }
    EXPECT_FALSE(rows->Seek(0));
    EXPECT_FALSE(rows->Seek(kRows / 2 + 1));
    ASSERT_TRUE(rows->First());
    EXPECT_FALSE(rows->Previous());
}

TEST_F(PagedRowsTest, FindsAndDates) {
    auto rows = Open("SELECT Name, Seen FROM T JOIN (SELECT 1) ORDER BY ID", {false, true});
    ASSERT_TRUE(rows->First());
    std::vector<Variant> row;
    ASSERT_TRUE(rows->Read(row));
    EXPECT_EQ(row[1].GetType(), Variant::Type::Date);
    const Criterion crit = ParseCriterion("Name LIKE 'N1000%'");
    ASSERT_TRUE(rows->Find(crit, 0, "", true));
    EXPECT_EQ(rows->Position(), 1000);
    ASSERT_TRUE(rows->Next(false));
    ASSERT_TRUE(rows->Find(crit, 0, "", false));
    EXPECT_EQ(rows->Position(), 10000);
    ASSERT_TRUE(rows->Find(crit, 0, "", false));  // the current row meets it still
    EXPECT_EQ(rows->Position(), 10000);
    EXPECT_FALSE(rows->Find(ParseCriterion("Name = 'none'"), 0, "", true));
    EXPECT_EQ(rows->Position(), kRows + 1);
}

TEST_F(PagedRowsTest, ResetReadsTheResultAgain) {
    auto few = Open("SELECT ID FROM T WHERE ID <= 3");
    EXPECT_EQ(few->Count(), 3);
    db.Exec("DELETE FROM T WHERE ID = 2");
    EXPECT_EQ(few->Count(), 3);  // what was read stays until Reset
    few->Reset();
    EXPECT_EQ(few->Count(), 2);
    db.Exec("DELETE FROM T");
    few->Reset();
    EXPECT_TRUE(few->Empty());
    EXPECT_FALSE(few->First());
    EXPECT_FALSE(few->Last());
}

TEST_F(PagedRowsTest, AStatementThatCannotBePagedIsReadAtOnce) {
    auto rows = Open("PRAGMA table_info(T)", {false, false});
    EXPECT_EQ(rows->Count(), 3);  // the columns of T
    std::string names;
    for (bool on = rows->First(); on; on = rows->Next(false)) {
        std::vector<Variant> row;
        ASSERT_TRUE(rows->Read(row));
        names += row[1].AsText() + " ";
    }
    EXPECT_EQ(names, "ID Name Seen ");
}

}  // namespace
}  // namespace pv::test
