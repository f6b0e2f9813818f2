// postvault --query through Main on a real program folder.

#include "commands/command_line.h"
#include "repository/repository_fixture.h"
#include "support/captured_output.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Runs the command inside CaptureOutput, so a test gets its status, output and error text from one
// call.
Captured Query(const std::string& statement) {
    return CaptureOutput([&] { return RunQueryCommand(statement); });
}

class QueryCommand : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        Connection c;
        c.Open(dir / "emlRepository.pvd", DefaultDatabasePassword());
        // The Subject holds a real tab, Notes is NULL and FileBody is binary, so this one row
        // covers the three values whose printing is not plain.
        c.Execute(
            "INSERT INTO Email (ID, Subject, ReceivedTime, Notes) VALUES (7, 'tab\there', '2004-01-02 "
            "03:04:05', NULL)");
        c.Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (7, x'00ff41')");
    }
    ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path()};
};

TEST_F(QueryCommand, PrintsNamesAndRows) {
    const Captured r = Query(
        "SELECT Email.ID, Subject, ReceivedTime, Notes, FileBody FROM Email INNER JOIN "
        "FileRepository ON Email.ID = FileRepository.FileID WHERE ReceivedTime < #1/3/2004#");
    EXPECT_EQ(r.status, 0) << r.err;
    // The tab within the value is printed as a backslash and a t, so it cannot be taken for a
    // column separator; NULL leaves nothing between two tabs, and x'00ff41' is printed as 00ff41.
    EXPECT_EQ(r.out,
              "ID\tSubject\tReceivedTime\tNotes\tFileBody\n7\ttab\\there\t2004-01-02 03:04:05\t\t00ff41\n");
}

TEST_F(QueryCommand, RefusesAnythingButOneSelect) {
    for (const char* s :
         {"DELETE * FROM Email", "UPDATE Email SET Subject = 'x'", "SELECT 1; DELETE FROM Email",
          "PRAGMA journal_mode = DELETE", "SELECT * FROM Email IN '/tmp/other.pvd'"}) {
        SCOPED_TRACE(s);
        const Captured r = Query(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("one SELECT statement"), std::string::npos) << r.err;
    }
    // The third statement above began with a valid SELECT, so the count of 1 also shows that its
    // DELETE part did not run.
    EXPECT_EQ(Query("SELECT Count(*) AS n FROM Email").out, "n\n1\n") << "nothing was changed";
}

TEST_F(QueryCommand, ReportsFailures) {
    Captured r = Query("SELECT * FROM Nowhere");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: 1 no such table: Nowhere"), std::string::npos) << r.err;
    std::filesystem::remove(dir / "emlRepository.pvd");
    // SELECT 1 needs no table, so the failure can come only from opening the removed file.
    r = Query("SELECT 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("14 unable to open database file pvSetConnection"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pv::test
