// Transactions: nesting, savepoints and replayed inner transactions give the same result,
// and what cannot be replayed undoes the whole transaction instead of the inner one alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "jet/jet_test_util.h"
#include "platform/err.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

class TransactionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "data.pvd";
        MakeDatabase(path, {"CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT UNIQUE)"});
    }
    TempDir dir;
    std::string path;
};

// Matches a call that raises pv::Failure with the number n.
auto RaisesFailure(long n) {
    return ::testing::Throws<Failure>(::testing::Property(&Failure::Number, n));
}

// Each step: 'b' begins, 'c' commits, 'r' rolls back, a letter of a..z adds a row by that
// name through Execute, a digit adds a row through a recordset.
std::string RunSteps(const std::string& path, const std::string& steps, bool replay) {
    Connection c;
    c.Open(path, kTestPassword);
    c.SetReplaySavepoints(replay);
    Recordset rs;
    rs.Open("Item", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    std::string depths;
    for (char s : steps) {
        if (s == 'b')
            c.BeginTrans();
        else if (s == 'c')
            c.CommitTrans();
        else if (s == 'r')
            c.RollbackTrans();
        else if (std::isdigit(static_cast<unsigned char>(s))) {
            rs.AddNew();
            rs.Set("Name", std::string(1, s));
            rs.Update();
        } else {
            c.Execute("INSERT INTO Item (Name) VALUES (?)", {std::string(1, s)});
        }
        depths += c.InTransaction() ? 't' : '-';
    }
    while (c.InTransaction()) c.RollbackTrans();
    rs.Requery();
    return depths + " " + std::to_string(rs.RecordCount()) + " " +
           Rows(c, "SELECT group_concat(Name, '') FROM (SELECT Name FROM Item ORDER BY ID)");
}

TEST_F(TransactionsTest, NestingEndsTheSameWithSavepointsAndWithReplay) {
    struct Case {
        const char* name;
        const char* steps;
        const char* result;
    } cases[] = {
        {"no transaction", "a1", "-- 2 a1\n"},
        {"committed", "ba1c", "ttt- 2 a1\n"},
        {"rolled back", "ba1r", "ttt- 0 \n"},
        {"an empty inner one rolled back", "babr1c", "ttttt- 2 a1\n"},
        {"inner committed, outer rolled back", "babcr", "tttt- 0 \n"},
        {"one inner kept, the next undone", "babcbdrc2", "ttttttt-- 2 a2\n"},
        {"two inner undone after one kept", "bab1cb2rb3rc", "ttttttttttt- 2 a1\n"},
        {"three deep, the deepest undone", "babdbercc", "tttttttt- 2 ad\n"},
        {"three deep, the middle undone after the deepest was kept", "babdbecrc", "tttttttt- 1 a\n"},
        {"left open: rolled back at the end", "ba", "tt 0 \n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool replay : {false, true}) {
            SCOPED_TRACE(replay ? "replay" : "savepoints");
            const std::string file = dir / (std::string(row.name) + (replay ? " r" : " s") + ".pvd");
            std::filesystem::copy_file(path, file);
            EXPECT_EQ(RunSteps(file, row.steps, replay), row.result);
        }
    }
}

TEST_F(TransactionsTest, CommitAndRollbackNeedATransaction) {
    Connection c;
    c.Open(path, kTestPassword);
    EXPECT_THAT([&] { c.CommitTrans(); }, RaisesFailure(3034));
    EXPECT_THAT([&] { c.RollbackTrans(); }, RaisesFailure(3034));
    c.BeginTrans();
    c.CommitTrans();
    EXPECT_THAT([&] { c.RollbackTrans(); }, RaisesFailure(3034));
    c.Close();
    EXPECT_THAT([&] { c.BeginTrans(); }, RaisesFailure(3709));
    EXPECT_FALSE(c.InTransaction());
}

TEST_F(TransactionsTest, AChangeToAnAttachedFileIsNotReplayedInPart) {
    const std::string other = dir / "other.pvd";
    MakeDatabase(other, {"CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT)",
                         "INSERT INTO Item (Name) VALUES ('there')"});
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "savepoints");
        Connection c;
        c.Open(path, kTestPassword);
        c.SetReplaySavepoints(replay);
        c.AttachDatabase(other);
        c.BeginTrans();
        c.Execute("INSERT INTO Item (Name) VALUES ('outer')");
        c.BeginTrans();
        {
            // A statement run through a recordset on the attached file alone.
            Recordset rs;
            rs.Open("DELETE FROM Item IN '" + other + "'", c);
        }
        EXPECT_EQ(Rows(c, "SELECT count(*) FROM Item IN '" + other + "'"), "0\n");
        if (!replay) {
            // A savepoint undoes the inner transaction alone.
            c.RollbackTrans();
            EXPECT_TRUE(c.InTransaction());
            c.CommitTrans();
            EXPECT_EQ(Rows(c, "SELECT Name FROM Item"), "outer\n");
        } else {
            // Replay cannot run the change on the attached file again: all is undone.
            EXPECT_THAT([&] { c.RollbackTrans(); }, RaisesFailure(3001));
            EXPECT_FALSE(c.InTransaction());
            EXPECT_EQ(Rows(c, "SELECT count(*) FROM Item"), "0\n");
        }
        EXPECT_EQ(Rows(c, "SELECT Name FROM Item IN '" + other + "'"), "there\n");
        c.DetachDatabase(other);
        c.Execute("DELETE FROM Item");
    }
}

}  // namespace
}  // namespace pv::test
