// The files that statements name with IN 'path': each file gets this connection's schema
// name wherever the translator named it, and nowhere else.

#include <gtest/gtest.h>

#include <algorithm>

#include "jet/jet_test_util.h"
#include "platform/err.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Three files hold the same table with one row each, and the name in that row tells which file a
// statement really read. The connection is declared after the folder, so it is destroyed before
// it.
class AttachedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "main.pvd";
        first = dir / "first.pvd";
        second = dir / "second.pvd";
        const std::string schema = "CREATE TABLE Item (ID INTEGER PRIMARY KEY, Name TEXT)";
        MakeDatabase(path, {schema, "INSERT INTO Item (Name) VALUES ('main')"});
        MakeDatabase(first, {schema, "INSERT INTO Item (Name) VALUES ('first')"});
        MakeDatabase(second, {schema, "INSERT INTO Item (Name) VALUES ('second')"});
        c.Open(path, kTestPassword);
    }
    TempDir dir;
    std::string path, first, second;
    Connection c;
};

TEST_F(AttachedFilesTest, EachFileReadsAsItself) {
    // The third and later cases guard the rewriting of table names: one path used twice must work
    // in both places, and text that merely looks like a schema name must come through unchanged.
    struct Case {
        const char* name;
        std::string statement;
        const char* rows;
    } cases[] = {
        {"one file", "SELECT Name FROM Item IN '" + first + "'", "first\n"},
        {"two files and the connection's own",
         "SELECT a.Name, b.Name, m.Name FROM Item IN '" + first + "' AS a, Item IN '" + second +
             "' AS b, Item AS m",
         "first|second|main\n"},
        {"the same file twice",
         "SELECT Name FROM Item IN '" + first + "' UNION ALL SELECT Name FROM Item IN '" + first + "'",
         "first\nfirst\n"},
        {"the schema's spelling inside a text stays",
         "SELECT 'pv_ext1.Item' || Name FROM Item IN '" + first + "'", "pv_ext1.Itemfirst\n"},
        {"and inside a bracketed name", "SELECT Name AS [pv_ext1.x], ID FROM Item IN '" + first + "'",
         "first|1\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rows(c, row.statement), row.rows);
    }
    // Rows returns values only, so the column's name is checked through a recordset.
    Recordset rs;
    rs.Open("SELECT Name AS [pv_ext1.x] FROM Item IN '" + first + "'", c);
    EXPECT_EQ(rs.FieldName(0), "pv_ext1.x");
    rs.Close();
    // Nothing stays attached after the statements.
    const std::string schemas = Rows(c, "PRAGMA database_list");
    EXPECT_EQ(std::count(schemas.begin(), schemas.end(), '\n'), 1) << schemas;
    // Asking for the schema of a file that is not attached throws, which serves here as the test
    // for being detached.
    EXPECT_THROW(c.AttachedSchema(first), Failure);
}

TEST_F(AttachedFilesTest, AttachedForARecordsetUntilItCloses) {
    Recordset rs;
    rs.Open("SELECT Name FROM Item IN '" + second + "'", c, adOpenKeyset, adLockOptimistic);
    // The recordset reads from the attached file while it is open, so the attachment has to last
    // as long as the recordset and not just as long as the opening statement.
    EXPECT_NO_THROW(c.AttachedSchema(second));
    EXPECT_EQ(rs.Get("Name").AsText(), "second");
    // A recordset on an attached file is read-only: its table is not this connection's.
    EXPECT_THROW(rs.AddNew(), Failure);
    rs.Close();
    EXPECT_THROW(c.AttachedSchema(second), Failure);
}

}  // namespace
}  // namespace pv::test
