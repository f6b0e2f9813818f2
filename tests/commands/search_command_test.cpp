// postvault --search through Main on a real program folder whose repository an earlier
// version made (no search index): the first search makes and fills the index.

#include "commands/command_line.h"
#include "repository/repository_fixture.h"
#include "support/captured_output.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Runs postvault's search command in-process and checks its exit status and its two output
// streams. SetUp puts one contact, two messages and an attachment into the repository by plain
// SQL, so the search sees rows that did not pass through an import. Search then captures what
// RunSearchCommand prints, and the tests compare it: status 0 with hits, 1 without, 2 for a query
// that cannot be read.
Captured Search(const std::string& query) {
    return CaptureOutput([&] { return RunSearchCommand(query); });
}

class SearchCommand : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        Connection c;
        c.Open(dir / "emlRepository.pvd", DefaultDatabasePassword());
        c.Execute("INSERT INTO MeContact (ID, Name) VALUES (3, 'Ann O''Neil')");
        // The subject holds a real tab. The results are tab-separated, so the expected line shows
        // a space there, "Quarterly report", and keeps its four fields.
        c.Execute(
            "INSERT INTO Email (ID, Subject, Body, ReceivedTime, FromTo, NameFrom, AddressFrom) VALUES "
            "(7, 'Quarterly\treport', 'the numbers', '2004-01-02 03:04:05', 3, 'Ann O''Neil', 'ann@example.org')");
        c.Execute(
            "INSERT INTO Email (ID, Subject, Body, ReceivedTime, FromToName) VALUES "
            "(9, 'Über uns', 'more numbers', '2006-05-06 07:08:09', 'Zoë')");
        c.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (9, 'Numbers.xls')");
    }
    ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path()};
};

TEST_F(SearchCommand, PrintsOneLinePerMessageNewestFirstAndExitsByHits) {
    // Both bodies contain "numbers", so that word lists 9 (2006) before 7 (2004). "UBER" must find
    // "Über", and "date:2005.." is open at its end and drops the 2004 message.
    const struct {
        const char* query;
        int status;
        const char* out;
    } rows[] = {
        {"numbers", 0,
         "2006-05-06 07:08:09\tZoë\tÜber uns\t9\n2004-01-02 03:04:05\tAnn O'Neil\tQuarterly report\t7\n"},
        {"UBER", 0, "2006-05-06 07:08:09\tZoë\tÜber uns\t9\n"},
        {"from:ann@example.org", 0, "2004-01-02 03:04:05\tAnn O'Neil\tQuarterly report\t7\n"},
        {"file:numbers date:2006", 0, "2006-05-06 07:08:09\tZoë\tÜber uns\t9\n"},
        {"numbers date:2005..", 0, "2006-05-06 07:08:09\tZoë\tÜber uns\t9\n"},
        {"nowhere", 1, ""},
        {"?!", 1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        const Captured r = Search(row.query);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

TEST_F(SearchCommand, AQueryThatCannotBeReadIsNamed) {
    const Captured r = Search("date:yesterday");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("date:yesterday"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pv::test
