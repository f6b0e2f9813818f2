// Keyed rows: which statements are keyed, and moves, places, finds and changes by rowid, in
// rowid order and in the order of an ORDER BY.

#include <gtest/gtest.h>

#include <string>

#include "jet/bare_connection.h"
#include "platform/err.h"
#include "platform/jet/keyed_rows.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Covers reading rows by their rowid, from the text of a statement to changes in the table.
// AnalyzeSelect splits a plain select on one table into its parts and refuses other shapes;
// KeyedRows::For also refuses views and missing tables. The fixture opens rows over a small table
// whose name order differs from its ID order, so the two orders cannot be mistaken for each other.
// The tests then move, seek, find, insert, change and delete, partly while the table is changed
// directly through the connection.
TEST(AnalyzeSelect, TellsASelectOnOneTable) {
    struct Case {
        const char* name;
        const char* sql;
        bool oneTable;
        const char* parts;  // list|table|where|orderBy
    } cases[] = {
        {"all of a table", "SELECT * FROM T", true, "*|T||"},
        {"fields, where and order", "SELECT a, b FROM T WHERE (x = 1) ORDER BY a DESC, b", true,
         "a, b|T|(x = 1)|a DESC, b"},
        {"a quoted table", "SELECT * FROM \"My Table\" WHERE a = 'FROM'", true, "*|\"My Table\"|a = 'FROM'|"},
        {"a sub-select in the where", "SELECT * FROM T WHERE ID IN (SELECT x FROM U LIMIT 1)", true,
         "*|T|ID IN (SELECT x FROM U LIMIT 1)|"},
        {"a function that is no aggregate", "SELECT lower(a) FROM T", true, "lower(a)|T||"},
        {"distinct", "SELECT DISTINCT a FROM T", false, ""},
        {"an aggregate", "SELECT count(*) FROM T", false, ""},
        {"a sub-select in the list", "SELECT (SELECT 1) FROM T", false, ""},
        {"a join", "SELECT * FROM A LEFT JOIN B ON A.x = B.x", false, ""},
        {"two tables", "SELECT * FROM A, B", false, ""},
        {"from a sub-select", "SELECT * FROM (SELECT * FROM T)", false, ""},
        {"group by", "SELECT a FROM T WHERE a > 1 GROUP BY a", false, ""},
        {"limit", "SELECT a FROM T ORDER BY a LIMIT 3", false, ""},
        {"a compound", "SELECT a FROM T WHERE a = 1 UNION SELECT a FROM U", false, ""},
        {"no from", "SELECT 1", false, ""},
        {"no select", "PRAGMA table_info(T)", false, ""},
        {"an empty where", "SELECT * FROM T WHERE", false, ""},
        {"a second statement", "SELECT * FROM T WHERE a = 1; DELETE FROM T", false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto one = AnalyzeSelect(row.sql);
        // A fatal check: the first case that is judged wrongly ends the test, and the cases after
        // it are not run.
        ASSERT_EQ(one.has_value(), row.oneTable);
        if (one) {
            // The four parts are compared as one string, and a part that is not in the statement
            // is empty: "SELECT * FROM T" gives "*|T||". A quoted table name keeps its quotes.
            EXPECT_EQ(one->selectList + "|" + one->table + "|" + one->where + "|" + one->orderBy, row.parts);
        }
    }
}

// Makes a new table for each test. The IDs 2, 5, 7, 9 carry the names b, e, c, a, so ordering by
// name visits the IDs as 9, 2, 7, 5.
class KeyedRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT)");
        db.Exec("INSERT INTO T (ID, Name) VALUES (2, 'b'), (5, 'e'), (7, 'c'), (9, 'a')");
        db.Exec("CREATE VIEW V AS SELECT * FROM T");
    }
    // Gives nullptr when the statement cannot be keyed. The two flags belong to ID and Name,
    // neither of them a date; they are set before Reset, and the rows are handed out after it.
    std::unique_ptr<KeyedRows> Open(const std::string& sql) {
        auto rows = KeyedRows::For(db.c, sql);
        if (!rows) return nullptr;
        rows->SetDateFields({false, false});
        rows->Reset();
        return rows;
    }
    // Takes the second field as the name, so it suits only a select whose second field is Name.
    // "(gone)" means that Read found no current row.
    static std::string Name(KeyedRows& rows) {
        std::vector<Variant> row;
        return rows.Read(row) ? row[1].AsText() : "(gone)";
    }
    // The names from the first row on, then back from the last.
    static std::string Walk(KeyedRows& rows) {
        std::string out;
        for (bool on = rows.First(); on; on = rows.Next(false)) out += Name(rows);
        out += '|';
        // The forward loop ends past the last row, so the way back has to start with Last. Going
        // both ways checks that Previous is the exact reverse of Next.
        for (bool on = rows.Last(); on; on = rows.Previous()) out += Name(rows);
        return out;
    }

    // Rows opened in a test body are its local variables, so they are destroyed before this
    // connection.
    BareConnection db;
};

TEST_F(KeyedRowsTest, OnlyRealTablesAreKeyed) {
    EXPECT_NE(Open("SELECT * FROM T"), nullptr);
    EXPECT_NE(Open("SELECT * FROM \"t\""), nullptr);  // names ignore letter case
    // The text looks like a select on one table; it is refused because V is a view.
    EXPECT_EQ(Open("SELECT * FROM V"), nullptr);
    EXPECT_EQ(Open("SELECT * FROM Missing"), nullptr);
    EXPECT_EQ(Open("SELECT count(*) FROM T"), nullptr);
}

TEST_F(KeyedRowsTest, MovesPlacesAndFindsInEitherOrder) {
    struct Case {
        const char* name;
        const char* sql;
        const char* walk;
        long long positionOfC;
        const char* findsFromB;  // Name >= 'b' from the first row, then again from the next one
    } cases[] = {
        {"rowid order", "SELECT * FROM T", "beca|aceb", 3, "b e"},
        {"ordered by name", "SELECT * FROM T ORDER BY Name", "abce|ecba", 3, "b c"},
        {"ordered, descending, with a where", "SELECT * FROM T WHERE ID > 2 ORDER BY Name DESC", "eca|ace", 2,
         "e c"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto rows = Open(row.sql);
        ASSERT_NE(rows, nullptr);
        const std::string walk = Walk(*rows);
        EXPECT_EQ(walk, row.walk);
        EXPECT_EQ(Walk(*rows), walk);  // walking again reads the same
        // Each name is one letter, so the index of the bar equals the number of rows: in
        // "beca|aceb" it is 4.
        EXPECT_EQ(rows->Count(), static_cast<long long>(walk.find('|')));
        // Every place leads to its row and back to its number.
        for (long long p = 1; p <= rows->Count(); ++p) {
            ASSERT_TRUE(rows->Seek(p));
            EXPECT_EQ(rows->Position(), p);
            // Places count from 1 and the characters of the string from 0, hence p - 1.
            EXPECT_EQ(Name(*rows), walk.substr(static_cast<std::size_t>(p - 1), 1));
            if (Name(*rows) == "c") {
                EXPECT_EQ(p, row.positionOfC);
            }
        }
        EXPECT_FALSE(rows->Seek(0));
        EXPECT_FALSE(rows->Seek(rows->Count() + 1));

        const Criterion crit = ParseCriterion("Name >= 'b'");
        std::string found;
        ASSERT_TRUE(rows->First());
        // The 1 is the index of Name in the row, and "Name" is the table column behind it. Ordered
        // by name the walk is a, b, c, e, so the first hit is b.
        ASSERT_TRUE(rows->Find(crit, 1, "Name", true));
        found += Name(*rows);
        // A find may stay on the current row if that row matches, so the second search has to
        // start one row further on.
        ASSERT_TRUE(rows->Next(false));
        ASSERT_TRUE(rows->Find(crit, 1, "Name", false));
        found += " " + Name(*rows);
        EXPECT_EQ(found, row.findsFromB);
        EXPECT_FALSE(rows->Find(ParseCriterion("Name = 'zz'"), 1, "Name", true));
        EXPECT_THROW(rows->Find(crit, 1, "", true), Failure);  // an expression has no column
    }
}

TEST_F(KeyedRowsTest, CountsFollowChangesMadeElsewhere) {
    auto rows = Open("SELECT * FROM T WHERE Name <> 'x'");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->Count(), 4);
    db.Exec("INSERT INTO T (ID, Name) VALUES (11, 'f')");
    // The insert went past the rows object, and the count follows it without a Reset.
    EXPECT_EQ(rows->Count(), 5);
    ASSERT_TRUE(rows->Seek(5));
    EXPECT_EQ(Name(*rows), "f");
    db.Exec("DELETE FROM T WHERE ID = 11");
    EXPECT_EQ(Name(*rows), "(gone)");
    // The current row was deleted from outside, so it has no place any more. Empty still says
    // false because the four first rows remain.
    EXPECT_EQ(rows->Position(), -1);
    EXPECT_FALSE(rows->Empty());
    db.Exec("DELETE FROM T");
    EXPECT_TRUE(rows->Empty());
    EXPECT_EQ(rows->Count(), 0);
}

TEST_F(KeyedRowsTest, InsertChangeAndDelete) {
    for (const char* sql : {"SELECT * FROM T", "SELECT * FROM T ORDER BY Name"}) {
        SCOPED_TRACE(sql);
        // The pass before leaves other rows behind, so each order starts again with a and b.
        db.Exec("DELETE FROM T");
        db.Exec("INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b')");
        auto rows = Open(sql);
        ASSERT_NE(rows, nullptr);
        const std::vector<std::string> origins = {"ID", "Name"};
        // Runs parallel to origins. The field without a value is left for SQLite to fill, which
        // gives the new row its ID.
        std::vector<std::optional<Variant>> buffer = {std::nullopt, Variant("c")};
        rows->Insert(origins, buffer);
        EXPECT_EQ(Name(*rows), "c");  // the new row is current
        EXPECT_EQ(rows->Count(), 3);

        // A new ID moves the current row with it.
        rows->Change(origins, {Variant(30), Variant("c2")});
        EXPECT_EQ(Name(*rows), "c2");
        std::vector<Variant> row;
        ASSERT_TRUE(rows->Read(row));
        EXPECT_EQ(row[0].AsLong(), 30);

        ASSERT_TRUE(rows->First());
        rows->Delete();
        // The row just deleted was a, and b follows it in both orders. The move has to land on b,
        // not skip it and reach c2.
        ASSERT_TRUE(rows->Next(true));
        EXPECT_EQ(Name(*rows), "b");
        EXPECT_EQ(rows->Count(), 2);
    }
}

}  // namespace
}  // namespace pv::test
