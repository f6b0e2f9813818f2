// The cache of prepared statements: what is handed out, kept, evicted and finalised.

#include <gtest/gtest.h>

#include <string>

#include "jet/bare_connection.h"
#include "platform/err.h"
#include "platform/jet/statement_cache.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Drives the cache of prepared statements directly and through Stmt, which borrows a statement for
// its scope. Take looks up a free entry by its text, Keep files a newly prepared statement and
// returns its entry already in use, and Release makes the entry free again; a null from Take or
// Keep means that the caller has to work with a statement of its own. Each fixture test starts
// with a new connection and so with an empty cache. The last test needs no fixture and checks how
// column values are converted.
class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override { db.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT)"); }
    // A fresh statement of the text, for Keep.
    sqlite3_stmt* Prepared(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result.
        // After a failed prepare the caller gets null.
        EXPECT_EQ(sqlite3_prepare_v2(db.c.db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        return s;
    }
    static std::string Text(int i) { return "SELECT " + std::to_string(i); }

    BareConnection db;
    // A reference into db, so db has to be declared before it: members are initialised in the
    // order of declaration.
    StatementCache& cache = db.c.statements;
};

TEST_F(StatementCacheTest, AStatementInUseIsNeverHandedOutTwice) {
    EXPECT_EQ(cache.Take("SELECT 1"), nullptr);
    StatementCache::Entry* e = cache.Keep("SELECT 1", Prepared("SELECT 1"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cache.Take("SELECT 1"), nullptr);  // busy
    sqlite3_stmt* second = Prepared("SELECT 1");
    EXPECT_EQ(cache.Keep("SELECT 1", second), nullptr);  // the second user keeps its own
    // Keep refused the statement and did not take it over, so it is still the test's to finalise.
    sqlite3_finalize(second);
    cache.Release(e);
    // The same pointer comes back: the entry is reused, not replaced by a new one.
    EXPECT_EQ(cache.Take("SELECT 1"), e);
    cache.Release(e);
    EXPECT_EQ(cache.Size(), 1u);
}

TEST_F(StatementCacheTest, AReleasedStatementKeepsNoValues) {
    const std::string sql = "SELECT ?1";
    {
        Stmt s(cache, sql);
        s.Bind(1, Variant("kept?"));
        ASSERT_TRUE(s.Step());
    }
    // Same text as before, so this takes the statement the inner scope gave back. Nothing is bound
    // this time, and SQLite reads an unbound parameter as NULL; a value left over would show up as
    // text.
    Stmt again(cache, sql);
    ASSERT_TRUE(again.Step());
    EXPECT_EQ(sqlite3_column_type(again.get(), 0), SQLITE_NULL);
}

TEST_F(StatementCacheTest, TheLeastRecentlyUsedFreeEntryGoes) {
    // Each entry is released at once, so the cache ends up full of free entries with statement 0
    // the oldest.
    for (std::size_t i = 0; i < StatementCache::kCapacity; ++i) {
        StatementCache::Entry* e = cache.Keep(Text(static_cast<int>(i)), Prepared(Text(static_cast<int>(i))));
        ASSERT_NE(e, nullptr);
        cache.Release(e);
    }
    // Statement 0 used again: statement 1 is now the oldest.
    cache.Release(cache.Take(Text(0)));
    // One more than the capacity, so a free entry has to make room.
    StatementCache::Entry* extra = cache.Keep("SELECT 'extra'", Prepared("SELECT 'extra'"));
    ASSERT_NE(extra, nullptr);
    cache.Release(extra);
    EXPECT_EQ(cache.Size(), StatementCache::kCapacity);
    EXPECT_EQ(cache.Take(Text(1)), nullptr);
    // Statement 0 was filed first yet survives, which shows that eviction goes by last use and not
    // by age.
    StatementCache::Entry* zero = cache.Take(Text(0));
    ASSERT_NE(zero, nullptr);
    cache.Release(zero);
}

TEST_F(StatementCacheTest, EntriesInUseAreNeverEvicted) {
    std::vector<StatementCache::Entry*> busy;
    for (std::size_t i = 0; i < StatementCache::kCapacity; ++i)
        busy.push_back(cache.Keep(Text(static_cast<int>(i)), Prepared(Text(static_cast<int>(i)))));
    // The cache is full and each entry is in use, so there is nothing to evict and Keep has to
    // refuse.
    sqlite3_stmt* more = Prepared("SELECT 'more'");
    EXPECT_EQ(cache.Keep("SELECT 'more'", more), nullptr);
    sqlite3_finalize(more);
    for (StatementCache::Entry* e : busy) {
        ASSERT_NE(e, nullptr);
        cache.Release(e);
    }
    EXPECT_EQ(cache.Size(), StatementCache::kCapacity);
}

TEST_F(StatementCacheTest, LongTextsAreNotKept) {
    // The literal alone holds kMaxText characters; with the nine around it the statement is over
    // the limit. It must still run, only without being kept.
    const std::string sql = "SELECT '" + std::string(StatementCache::kMaxText, 'x') + "'";
    {
        Stmt s(cache, sql);
        ASSERT_TRUE(s.Step());
    }
    EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(StatementCacheTest, ClearingWhileInUseFinalisesAtTheEnd) {
    // Stays in use across Clear, while the second statement is already free by then.
    Stmt inUse(cache, "SELECT Name FROM T");
    { Stmt other(cache, "SELECT ID FROM T"); }
    ASSERT_EQ(cache.Size(), 2u);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    // The statement in use still runs; released, it is finalised (ASan sees a double or
    // a missing finalise).
    EXPECT_FALSE(inUse.Step());
    // Cleared entries can no longer be found by text, even while a user still holds the statement.
    EXPECT_EQ(cache.Take("SELECT Name FROM T"), nullptr);
}

TEST_F(StatementCacheTest, PreparingRefusesEmptyAndTrailingText) {
    struct Case {
        const char* name;
        const char* sql;
        long number;  // 0: accepted
    } cases[] = {
        {"one statement", "SELECT 1", 0},
        {"semicolons and space after it", "SELECT 1 ;; \n", 0},
        {"a second statement", "SELECT 1; SELECT 2", SQLITE_ERROR},
        {"nothing", "  ", SQLITE_MISUSE},
        {"a syntax error", "SELEC 1", SQLITE_ERROR},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        long number = 0;
        try {
            // The constructor prepares the text, so a refusal arrives as an exception and number
            // stays 0 only when the text was accepted.
            Stmt s(cache, row.sql);
        } catch (const Failure& f) {
            number = f.Number();
        }
        EXPECT_EQ(number, row.number);
    }
    // "SELECT 1" and "SELECT 1 ;; \n" count as two entries, since the cache goes by the exact
    // text.
    EXPECT_EQ(cache.Size(), 2u);  // only the statements that were accepted
}

TEST_F(StatementCacheTest, BindAllTakesExactlyOneValueEachPlaceholder) {
    Stmt s(cache, "INSERT INTO T (ID, Name) VALUES (?, ?)");
    // One value too few and one too many are both refused, and the statement can still be bound
    // correctly afterwards.
    EXPECT_THROW(s.BindAll({Variant(1)}), Failure);
    EXPECT_THROW(s.BindAll({Variant(1), Variant("a"), Variant("b")}), Failure);
    s.BindAll({Variant(7), Variant("seven")});
    // An INSERT yields no row, so false here means that it ran to its end.
    EXPECT_FALSE(s.Step());
    Stmt read(cache, "SELECT Name FROM T WHERE ID = 7");
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(ColumnValue(read.get(), 0, false).AsText(), "seven");
}

TEST(StatementValues, ColumnsReadAsTheirTypes) {
    BareConnection db;
    db.Exec("CREATE TABLE V (Whole INTEGER, Real REAL, Words TEXT, Seen DATETIME, Raw BLOB, Nothing TEXT)");
    db.Exec("INSERT INTO V VALUES (42, 1.5, 'text', '2004-01-02 03:04:05', x'00ff', NULL)");
    Stmt s(db.c.statements, "SELECT * FROM V");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(ColumnValue(s.get(), 0, false).GetType(), Variant::Type::Integer);
    EXPECT_EQ(ColumnValue(s.get(), 1, false).AsDouble(), 1.5);
    EXPECT_EQ(ColumnValue(s.get(), 2, false).AsText(), "text");
    EXPECT_EQ(ColumnValue(s.get(), 3, false).GetType(), Variant::Type::Text);
    // The last argument asks for a date: the same column reads as text without it and as a date
    // with it.
    EXPECT_EQ(ColumnValue(s.get(), 3, true).GetType(), Variant::Type::Date);
    EXPECT_EQ(ColumnValue(s.get(), 2, true).GetType(), Variant::Type::Text);  // no date: stays text
    // The length is given because the value starts with a zero byte, which would otherwise end the
    // string.
    EXPECT_EQ(ColumnValue(s.get(), 4, false).Raw(), std::string("\0\xff", 2));
    EXPECT_TRUE(ColumnValue(s.get(), 5, false).IsNull());
    for (const char* decl : {"DATETIME", "date", "Time"}) EXPECT_TRUE(IsDateType(decl)) << decl;
    for (const char* decl : {"TEXT", "INTEGER", ""}) EXPECT_FALSE(IsDateType(decl)) << decl;
    // SQLite gives a null declared type for a result column that is an expression.
    EXPECT_FALSE(IsDateType(nullptr));
}

}  // namespace
}  // namespace pv::test
