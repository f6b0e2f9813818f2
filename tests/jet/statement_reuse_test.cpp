// The connection keeps prepared statements for reuse by their text: a statement run again
// must behave exactly as a freshly prepared one, whatever happened in between.

#include <gtest/gtest.h>

#include <filesystem>

#include "jet/jet_test_util.h"
#include "platform/err.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Runs the same statement texts again on one connection after events that could spoil a kept
// statement: a failed run, a rollback, a changed schema, many other statements, a detached file, a
// new password. The fixture makes a database whose unique index on Name provides failures on
// demand. The later tests use free functions that open a file themselves, run a fixed script with
// replayed savepoints switched on or off, and return what is left as text. Those tests copy the
// fixture's file once for each mode and require both texts to be equal.
class StatementReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "data.pvd";
        MakeDatabase(path, {"CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Tag TEXT)",
                            "CREATE UNIQUE INDEX ItemName ON Item (Name)"});
        c.Open(path, kTestPassword);
    }
    void Add(const std::string& name) {
        // The text is the same on each call and only the name is bound, so later calls can run on
        // a kept statement.
        c.Execute("INSERT INTO Item (Name, Tag) VALUES (?, ?)", {name, "t"});
    }
    // Declared before the connection and so destroyed after it, since members go in reverse order.
    TempDir dir;
    std::string path;
    Connection c;
};

TEST_F(StatementReuseTest, AFailedRunLeavesTheStatementUsable) {
    Add("a");
    // Fails in the middle of its run. Were the statement not reset, the next Add, which uses the
    // same text, would start from a broken state.
    EXPECT_THROW(Add("a"), Failure);  // unique index
    Add("b");
    EXPECT_EQ(Rows(c, "SELECT Name FROM Item ORDER BY ID"), "a\nb\n");
    // Nothing is left running: the file can be closed and opened again at once.
    c.Close();
    c.Open(path, kTestPassword);
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Item"), "2\n");
}

TEST_F(StatementReuseTest, RollbacksAndSavepointsAroundReusedStatements) {
    Recordset rs;
    // Opened before the transactions and used throughout, so its own statements live through both
    // rollbacks.
    rs.Open("Item", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    auto addByRecordset = [&](const std::string& name) {
        rs.AddNew();
        rs.Set("Name", name);
        rs.Update();
    };
    {
        Transaction outer(c);
        addByRecordset("kept1");
        {
            // No Commit: leaving the scope is what rolls it back.
            Transaction inner(c);
            addByRecordset("undone");
            Add("undone too");
        }  // rolled back to the savepoint
        addByRecordset("kept2");
        outer.Commit();
    }
    {
        Transaction all(c);
        addByRecordset("gone");
    }  // rolled back
    addByRecordset("kept3");
    Add("kept4");
    // Rows added by the recordset and by Execute appear in the order of their calls, and nothing
    // of the undone ones is left.
    EXPECT_EQ(Rows(c, "SELECT Name FROM Item ORDER BY ID"), "kept1\nkept2\nkept3\nkept4\n");
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 4);
}

TEST_F(StatementReuseTest, SchemaChangesReachStatementsKeptBefore) {
    Recordset rs;
    rs.Open("Item", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    Add("a");
    // The row was added through Execute after the recordset had been opened, so it has to be read
    // again.
    rs.Requery();
    EXPECT_EQ(rs.Get("Name").AsText(), "a");
    EXPECT_EQ(Rows(c, "SELECT * FROM Item"), "1|a|t\n");

    c.Execute("ALTER TABLE Item ADD COLUMN Extra TEXT DEFAULT 'x'");
    // The same text as before now has to give four columns; a column count remembered from the
    // first run would lose the x.
    EXPECT_EQ(Rows(c, "SELECT * FROM Item"), "1|a|t|x\n");
    // A new recordset, because the first one was opened when the table had three columns.
    Recordset again;
    again.Open("Item", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    ASSERT_EQ(again.FieldCount(), 4);
    again.AddNew();
    again.Set("Name", "b");
    again.Set("Extra", "y");
    again.Update();
    EXPECT_EQ(Rows(c, "SELECT Name, Extra FROM Item ORDER BY ID"), "a|x\nb|y\n");

    // A table dropped and made again with other columns, under the same statement texts.
    c.Execute("DROP TABLE Item");
    // The text ran well twice before, but with the table gone it has to fail rather than answer
    // from what was kept.
    EXPECT_THROW(Rows(c, "SELECT * FROM Item"), Failure);
    c.Execute("CREATE TABLE Item (ID INTEGER PRIMARY KEY, Name TEXT)");
    c.Execute("INSERT INTO Item (Name) VALUES ('c')");
    EXPECT_EQ(Rows(c, "SELECT * FROM Item"), "1|c\n");
    Recordset third;
    third.Open("Item", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    // The new table has no Tag or Extra, so the fields must come from the new definition.
    EXPECT_EQ(third.FieldCount(), 2);
    EXPECT_EQ(third.Get("Name").AsText(), "c");
}

TEST_F(StatementReuseTest, ManyDifferentStatementsStayCorrect) {
    // Far more texts than are kept: each still runs, and the earliest run again after
    // they have been pushed out.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 400; ++i) {
            SCOPED_TRACE(i);
            // The round is part of the name because the unique index would refuse the second round
            // otherwise. Two rounds of 400 give the 800 rows counted at the end.
            const std::string name = "r" + std::to_string(round) + "_" + std::to_string(i);
            c.Execute("INSERT INTO Item (Name, Tag) VALUES ('" + name + "', 'lit')");
            ASSERT_EQ(Rows(c, "SELECT Tag FROM Item WHERE Name = '" + name + "'"), "lit\n");
        }
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Item"), "800\n");
}

TEST_F(StatementReuseTest, AttachedFilesDetachAndPasswordsChange) {
    const std::string other = dir / "other.pvd";
    MakeDatabase(other, {"CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Tag TEXT)"});
    // These get the IDs 1 and 2. The loop below copies ID 1, 2 and 3 in turn, and the third finds
    // no row, hence its count of 0.
    Add("a");
    Add("b");
    // Statements naming the file, run repeatedly, never keep it attached.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.Execute("INSERT INTO Item IN '" + other +
                            "' SELECT * FROM Item WHERE ID = " + std::to_string(i + 1)),
                  i < 2 ? 1 : 0);
    EXPECT_EQ(Rows(c, "SELECT Name FROM Item IN '" + other + "' ORDER BY ID"), "a\nb\n");

    c.AttachDatabase(other);
    {
        Transaction t(c);
        c.Execute("DELETE * FROM Item IN '" + other + "' WHERE Name = 'a'");
        t.Commit();
    }
    // Comes after the transaction's scope, as SQLite refuses to detach a file that is still in a
    // transaction or being read. A kept statement left unfinished on the file would make this
    // fail.
    c.DetachDatabase(other);
    EXPECT_EQ(Rows(c, "SELECT Name FROM Item IN '" + other + "'"), "b\n");

    // The connection stays open, so the Add that follows runs under the new password with a text
    // used before the change.
    c.ChangePassword("another");
    Add("c");
    c.Close();
    c.Open(path, "another");
    EXPECT_EQ(Rows(c, "SELECT Name FROM Item ORDER BY ID"), "a\nb\nc\n");
}

// Inner transactions undone by running the earlier statements again must leave exactly
// what savepoints leave: the same rows, the same IDs, the same autonumber counters.
std::string RunNestedTransactions(const std::string& path, bool replay, std::size_t blobBytes) {
    Connection c;
    c.Open(path, kTestPassword);
    // The only difference between the two runs being compared.
    c.SetReplaySavepoints(replay);
    Recordset rs;
    rs.Open("Item", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    // Rows go in by two routes, the recordset here and Execute below, because both have to be
    // undone and replayed alike.
    auto add = [&](const std::string& name) {
        rs.AddNew();
        rs.Set("Name", name);
        rs.Set("Tag", Variant::FromBytes(std::string(blobBytes, 'b')));
        rs.Update();
    };
    auto exec = [&](const std::string& name) {
        c.Execute("INSERT INTO Item (Name, Tag) VALUES (?, ?)", {name, "e"});
    };
    c.Execute("INSERT INTO Item (Name) VALUES ('before')");
    {
        Transaction outer(c);
        exec("o1");
        // Inner transactions that are kept come first, so a later undo has earlier work to
        // preserve.
        for (int k = 0; k < 3; ++k) {
            Transaction kept(c);
            add("kept" + std::to_string(k));
            exec("kept exec" + std::to_string(k));
            kept.Commit();
        }
        c.Execute("UPDATE Item SET Tag = 'u' WHERE Name = 'o1'");
        {
            Transaction undone(c);
            add("undone");
            // A failed statement within the transaction must not be counted as work done, nor end
            // the transaction.
            EXPECT_THROW(exec("o1"), Failure);  // unique name
            rs.Requery();
            rs.Set("Tag", "edited");  // the row "before"
            rs.Update();
            // Moves on and deletes a row that existed before this transaction, so the rollback has
            // to bring a row back as well as remove and restore others.
            rs.MoveNext();
            rs.Delete();
        }
        {
            // Nests one level deeper: the first inner transaction is kept, the second undone, and
            // the middle one then commits what remains.
            Transaction middle(c);
            {
                Transaction innerKept(c);
                exec("inner kept");
                innerKept.Commit();
            }
            {
                Transaction innerUndone(c);
                add("inner undone");
            }
            middle.Commit();
        }
        {
            Transaction undone(c);
            exec("undone too");
        }
        add("last");
        outer.Commit();
    }
    {
        // Never committed, so the inner transaction and the outer one are both rolled back.
        Transaction all(c);
        exec("never");
        {
            Transaction inner(c);
            exec("never either");
        }
    }
    rs.Requery();
    std::string out = "count " + std::to_string(rs.RecordCount()) + "\n";
    // The length stands in for the content, which keeps the output short even when each value is
    // several megabytes.
    out += Rows(c, "SELECT ID, Name, length(Tag) FROM Item ORDER BY ID");
    // SQLite keeps its autoincrement counters in this table. A counter that moved on during an
    // undone transaction would differ here even if the rows agreed.
    out += Rows(c, "SELECT name, seq FROM sqlite_sequence");
    return out;
}

TEST_F(StatementReuseTest, ReplayedSavepointsLeaveWhatSavepointsLeave) {
    // Closed first so that the copies are taken from a file no connection has open.
    c.Close();
    struct Case {
        const char* name;
        std::size_t blobBytes;  // large values pass the bound on noted bytes
    } cases[] = {{"small values", 10}, {"past the bound of noted bytes", 9u << 20}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string a = dir / (std::string(row.name) + " a.pvd");
        const std::string b = dir / (std::string(row.name) + " b.pvd");
        std::filesystem::copy_file(path, a);
        std::filesystem::copy_file(path, b);
        const std::string bySavepoints = RunNestedTransactions(a, false, row.blobBytes);
        const std::string byReplay = RunNestedTransactions(b, true, row.blobBytes);
        EXPECT_EQ(byReplay, bySavepoints);
        // Equality alone would also hold if both runs went wrong alike, so these lines check the
        // savepoint result by itself. The name "undone" also covers "inner undone" and "undone
        // too".
        EXPECT_NE(bySavepoints.find("kept exec2"), std::string::npos);
        EXPECT_EQ(bySavepoints.find("undone"), std::string::npos) << bySavepoints;
        EXPECT_EQ(bySavepoints.find("never"), std::string::npos);
    }
}

// A file that cannot grow (SQLITE_FULL) inside an inner transaction: undone the same way.
std::string RunIntoAFullFile(const std::string& path, bool replay) {
    Connection c;
    c.Open(path, kTestPassword);
    c.SetReplaySavepoints(replay);
    std::string out;
    {
        Transaction outer(c);
        c.Execute("INSERT INTO Item (Name) VALUES ('a')");
        {
            // Committed inside the outer transaction, so there is something that undoing the
            // failed one must leave in place.
            Transaction kept(c);
            c.Execute("INSERT INTO Item (Name) VALUES ('b')");
            kept.Commit();
        }
        // Only the first four characters are read, so the count has to stay below 10000 pages.
        const long long pages = Variant(Rows(c, "PRAGMA page_count").substr(0, 4)).AsLong();
        // Leaves room for one more page. The value of 200000 bytes below cannot fit, since even
        // SQLite's largest page holds 65536.
        c.Execute("PRAGMA max_page_count = " + std::to_string(pages + 1));
        {
            Transaction full(c);
            try {
                c.Execute("INSERT INTO Item (Name, Tag) VALUES ('big', ?)",
                          {Variant::FromBytes(std::string(200000, 'x'))});
                out += "no failure\n";
            } catch (const Failure& f) {
                out += "failure " + std::to_string(f.Number()) + "\n";
            }
        }
        // SQLite may roll back the whole transaction by itself when the file is full, so the state
        // is recorded for comparison, not assumed.
        out += c.InTransaction() ? "in transaction\n" : "no transaction\n";
        // If no transaction is left, the commit fails; the number goes into the output so that
        // both modes can be compared on that too.
        try {
            c.Execute("INSERT INTO Item (Name) VALUES ('c')");
            outer.Commit();
        } catch (const Failure& f) {
            out += "commit failure " + std::to_string(f.Number()) + "\n";
        }
    }
    return out + Rows(c, "SELECT Name, length(Tag) FROM Item ORDER BY ID");
}

TEST_F(StatementReuseTest, ReplayedSavepointsInAFullFile) {
    c.Close();
    std::filesystem::copy_file(path, dir / "a.pvd");
    std::filesystem::copy_file(path, dir / "b.pvd");
    const std::string bySavepoints = RunIntoAFullFile(dir / "a.pvd", false);
    EXPECT_EQ(RunIntoAFullFile(dir / "b.pvd", true), bySavepoints);
    // 13 is SQLITE_FULL. This proves that the limit was really reached; otherwise two runs with
    // "no failure" would be equal as well.
    EXPECT_NE(bySavepoints.find("failure 13"), std::string::npos) << bySavepoints;
}

}  // namespace
}  // namespace pv::test
