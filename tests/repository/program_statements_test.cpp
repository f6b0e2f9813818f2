// Every statement the program runs, in the form its routines build it, on the data files
// the build made: each one must translate and run, and the main list must find what it
// should.

#include <filesystem>

#include "app/services.h"
#include "platform/err.h"
#include "platform/windows/locale.h"
#include "repository/repository_fixture.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using namespace pv::jet;

// Runs the program's SQL, written in the Jet dialect, on the data files the build made. SetUp
// opens the repository, stores two messages with their contacts, attachments and raw pieces, and
// makes two copies of the template that serve as backup and export targets. AllRun sends each
// statement through the shared connections, reads first, then writes in an order where later ones
// depend on earlier ones. MainListFilters runs the main list query with different clauses and
// compares the IDs found, in order.
class ProgramStatements : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Fixes how 'Short Date' is written, on which the expected 3/1/2004 further down depends.
        win::SetLocale("en-US");
        ASSERT_TRUE(dbOpenRepository());
        Connection& r = RepositoryConnection();
        r.Execute("INSERT INTO MeContact (ID, Name) VALUES (1, 'Ann O''Hara'), (2, 'Борис')");
        r.Execute("INSERT INTO tblProject (ID, ProjectName) VALUES (1, 'Inbox')");
        // The two messages differ in each thing a filter asks about: the first is incoming, marked
        // '+' and has two files, the second is outgoing, has a null mark and no files. FromTo
        // points to the contacts 1 and 2, and both messages belong to project 1.
        r.Execute(
            "INSERT INTO Email (ID, Subject, Body, Direction, ReceivedTime, CreationTime, FromTo, FilesNum, "
            "ProjectID, EntryID, Active) VALUES "
            "(1, 'Quarterly REPORT', 'see the attached figures', 'In', '2004-03-01 09:30:00', '2004-03-01 "
            "09:00:00', "
            "1, 2, 1, 'e1', '+'), "
            "(2, 'Обед', 'Привет', 'Out', '2004-03-02 12:00:00', '2004-03-02 11:59:00', 2, 0, 1, 'e2', "
            "NULL)");
        // Two attachments on one message make the main list's join give that message twice, which
        // its DISTINCT must fold into one row.
        r.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (1, 'figures.xls'), (1, 'notes.txt')");
        r.Execute("INSERT INTO ToRecipient (EmailID, Address, Name) VALUES (2, 'b@x', 'Борис')");
        r.Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (1, x'4142'), (1, x'43')");
        // The apostrophe in both names would end the SQL text early, so each statement with a file
        // path works only if the path is quoted properly.
        backup_ = dir / "it's backup.pvb";
        export_ = dir / "it's export.pvb";
        // A copy of the template already has the tables that the INSERT ... IN statements write
        // to.
        fs::copy_file(dir / "emlTemplate.pvd", backup_);
        fs::copy_file(dir / "emlTemplate.pvd", export_);
    }
    std::string backup_, export_;
};

// The main list statement of the list query, with the clause of a filter.
std::string MainList(const std::string& where, const std::string& orderBy) {
    // The left joins keep messages that have no contact or no attachment. DISTINCT works because
    // no attachment column is selected, so the rows of one message are equal. ReceivedTime is
    // there a second time as a plain date, because the formatted text would sort by its first
    // digits.
    return "SELECT DISTINCT Format$(Email.ReceivedTime, 'Short Date') & ' ' & Format$(Email.ReceivedTime, "
           "'hh:mm')"
           " As Received, Email.Subject, MeContact.Name AS FromTo, Email.Direction, Email.Active, Email.ID, "
           "Email.EmailImportance, Email.Application, Email.ReceivedTime \r\nFROM (Email LEFT JOIN MeContact "
           "ON "
           "Email.FromTo = MeContact.ID)\r\nLEFT JOIN Attachment ON Email.ID = Attachment.EmailID\r\n" +
           where + "\r\n" + orderBy;
}

// Date literals stand between # signs with the month first, so 12/31/2030 is the last day of that
// year.
const std::string kAllDates = "WHERE ReceivedTime BETWEEN #01/01/1990 00:00:00# AND #12/31/2030 23:59:59#";

TEST_F(ProgramStatements, AllRun) {
    const std::string q = SqlQuote(backup_), e = SqlQuote(export_);
    // Some names are spelled here in another case than in the reads below, toRecipient against
    // ToRecipient; table names match whatever the case.
    const char* tables[] = {"MeAddress",  "MeContact",   "RejectSender", "UserList",
                            "Attachment", "ccRecipient", "Email",        "FileRepository",
                            "tblProject", "toRecipient", "IgnoredEmail", "ContactEmail"};
    std::vector<std::string> repositoryReads = {
        "SELECT Email.UserName From Email",
        "SELECT * FROM MeContact ",
        "SELECT ID FROM Email WHERE EntryID='e1'",
        "SELECT ID FROM IgnoredEmail WHERE MessageID='k'",
        "SELECT AddressFrom, NameFrom, gwTimeShift \r\nFrom Email Where Direction = 'Out' ORDER BY "
        "CreationTime DESC",
        "SELECT Min(CreationTime) AS MinDate \r\nFROM Email\r\nWHERE CreationTime>" +
            SqlDateLiteral(DateSerial(1990, 1, 1), true),
        "SELECT * From Email ORDER BY ID",
        "SELECT * From tblProject WHERE ID=1",
        "SELECT * From Attachment WHERE EmailID=1",
        "SELECT * From ToRecipient WHERE EmailID=1",
        "SELECT * From ccRecipient WHERE EmailID=1",
        "SELECT FileBody FROM FileRepository WHERE FileID=1\r\nORDER BY ID",
        "SELECT DISTINCT Name From MeContact ORDER BY Name",
        "SELECT DISTINCT FileName From Attachment ORDER BY FileName",
        "SELECT Active FROM Email WHERE ID=1",
        "SELECT * FROM Email Where ID = 1",
        "SELECT * From Email",
        "SELECT Name, PostAddress as Address, PhoneHome As Home, PhoneBuisness AS Buisness, PhoneMobiler As "
        "Mobilers, Remark As Notes, ID\r\nFROM MeContact ",
        "SELECT Name, PostAddress, PhoneHome, PhoneBuisness, PhoneMobiler, Remark, ID\r\nFrom MeContact "
        "WHERE ID=1",
        "SELECT Address, ID From ContactEmail WHERE ContactID=1",
        "SELECT * FROM RejectSender WHERE Address='" + SqlQuote("o'x@y") + "'",
        "SELECT * FROM RejectSender WHERE SenderName='" + SqlQuote("O'X") + "'",
        "SELECT * FROM MeContact WHERE Name='" + SqlQuote("Ann O'Hara") + "'",
        "SELECT * FROM ContactEmail WHERE Address = '" + SqlQuote("a'b@c") + "' AND ContactID = 1",
        MainList(kAllDates, "ORDER BY Email.ReceivedTime DESC"),
        "SELECT Format(Date(), 'ddddd hh:mm') As Sent, Email.Subject, ' ' AS FromTo, Email.Direction, "
        "Email.Active, Email.ID, Email.EmailImportance, Email.Application \r\nFROM EmailOne AS Email ",
        "SELECT Count(*) AS Incoming FROM (SELECT DISTINCT Email.ID FROM (Email LEFT JOIN MeContact ON "
        "Email.FromTo = MeContact.ID) LEFT JOIN Attachment ON Email.ID = Attachment.EmailID " +
            kAllDates + " AND Direction = 'In')",
    };
    for (const std::string& s : repositoryReads) {
        SCOPED_TRACE(s);
        // A new recordset for each statement, so one that fails to open has no effect on the next.
        Recordset rs;
        EXPECT_NO_THROW(rs.Open(s, RepositoryConnection(), adOpenKeyset, adLockPessimistic, adCmdText));
    }
    // These run in the order they are added. The two inserts and the update come before the
    // backup, so the backup holds their rows too.
    std::vector<std::string> repositoryWrites = {
        "INSERT INTO Attachment (EmailID, FileName) VALUES (2, '" + SqlQuote("it's.doc") + "')",
        "INSERT INTO IgnoredEmail (MessageID) VALUES ('" + SqlQuote("k'") + "')",
        "UPDATE Email SET Body = HTMLBody WHERE Body Is Null",
    };
    // Backup and restore of every table; export of the listed messages.
    for (const char* t : tables)
        repositoryWrites.push_back(std::string("INSERT INTO ") + t + " IN '" + q + "' SELECT * FROM " + t);
    // Pairs each table with the field that holds the message's ID: FileID for the raw pieces, ID
    // for the message itself, EmailID for what hangs on it.
    for (const auto& [table, field] :
         std::vector<std::pair<const char*, const char*>>{{"FileRepository", "FileID"},
                                                          {"Email", "ID"},
                                                          {"Attachment", "EmailID"},
                                                          {"toRecipient", "EmailID"},
                                                          {"ccRecipient", "EmailID"}})
        repositoryWrites.push_back(std::string("INSERT INTO ") + table + " IN '" + e + "'\r\nSELECT * FROM " +
                                   table + " WHERE " + field + " IN (1, 2)");
    // Both messages are of project 1, so the join gives that project twice. Without DISTINCT the
    // second row would bring the same ID again.
    repositoryWrites.push_back(
        "INSERT INTO tblProject (ProjectName, ProjectNote, ID) IN '" + e +
        "' SELECT DISTINCT tblProject.ProjectName, tblProject.ProjectNote, tblProject.ID FROM "
        "Email INNER JOIN tblProject ON Email.ProjectID = tblProject.ID WHERE Email.ID IN (1, 2)");
    repositoryWrites.push_back("DELETE FROM ObjectList");
    // The tables are emptied only after they were copied to the backup file. The loop below fills
    // them again from it, and with the old rows still there the same IDs would come in twice.
    for (const char* t : tables) repositoryWrites.push_back(std::string("DELETE * FROM ") + t);
    for (const char* t : tables)
        repositoryWrites.push_back(std::string("INSERT INTO ") + t + " SELECT * FROM " + t + " IN '" + q +
                                   "'");
    // These come after the restore, so they find rows to delete: message 2 and contact 2 are back
    // by then.
    for (const char* s :
         {"DELETE * FROM Email WHERE ID=2", "DELETE * FROM MeContact WHERE ID=2",
          "DELETE * FROM Email WHERE FromTo=2", "DELETE * FROM ContactEmail WHERE ContactID=2",
          "DELETE * FROM ContactEmail WHERE ID=2"})
        repositoryWrites.push_back(s);
    for (const std::string& s : repositoryWrites) {
        SCOPED_TRACE(s);
        // A failure is noted together with its statement and the loop goes on, so one run shows
        // each statement that does not work.
        try {
            RepositoryConnection().Execute(s);
        } catch (const Failure& f) {
            ADD_FAILURE() << f.what();
        }
    }
    Recordset back;
    back.Open("SELECT Count(*) FROM Email", RepositoryConnection());
    EXPECT_EQ(back.Get(0).AsLong(), 1) << "restored both, then deleted one";
    back.Open("SELECT Count(*) FROM tblProject IN '" + e + "'", RepositoryConnection());
    // The template copy starts without projects, so the one row is the project shared by both
    // exported messages.
    EXPECT_EQ(back.Get(0).AsLong(), 1);

    for (const char* s : {"DELETE * FROM Parameter WHERE ParameterGroup = 'EmailGrid'",
                          "DELETE * FROM Parameter WHERE ParameterGroup = 'frmContacts'"}) {
        SCOPED_TRACE(s);
        EXPECT_NO_THROW(ParameterConnection().Execute(s));
    }
    // The rows of these groups were just deleted, so the test asks only that the statements open,
    // not that they find something.
    for (const char* s :
         {"SELECT * FROM Parameter WHERE ParameterGroup = 'EmailGrid' ORDER BY ParameterID",
          "SELECT * FROM Parameter WHERE ParameterGroup = 'frmContacts' ORDER BY ParameterID"}) {
        SCOPED_TRACE(s);
        Recordset rs;
        EXPECT_NO_THROW(rs.Open(s, ParameterConnection()));
    }
    Recordset filter;
    // Opened by table name, not by a statement, and written through the recordset: the row reaches
    // the table at Update. A null date must be accepted.
    filter.Open("Filter", ParameterConnection(), adOpenDynamic, adLockPessimistic, adCmdTable);
    filter.AddNew();
    filter.Set("DateFrom", nullptr);
    filter.Set("SortBy", 1);
    filter.Update();
}

TEST_F(ProgramStatements, MainListFilters) {
    // The IDs are listed latest first: message 2 came on 2 March and message 1 on 1 March, so no
    // filter gives "2,1". INSTR ignores case, for Cyrillic too, but takes its text literally: the
    // underscore in 'ann o_hara' does not stand for the apostrophe, so that row finds nothing.
    struct Case {
        const char* name;
        std::string where;
        const char* ids;
    } cases[] = {
        {"all", kAllDates, "2,1"},
        {"date range", "WHERE ReceivedTime BETWEEN #03/02/2004 00:00:00# AND #03/02/2004 23:59:59#", "2"},
        {"incoming", kAllDates + " AND Direction = 'In'", "1"},
        {"hot", kAllDates + " AND Active = '+'", "1"},
        {"correspondent, any case", kAllDates + " AND INSTR(MeContact.Name, 'ann o_hara') <> 0 ", ""},
        {"correspondent", kAllDates + " AND INSTR(MeContact.Name, 'БОР') <> 0 ", "2"},
        {"attachment name", kAllDates + " AND Attachment.FileName Like '%FIGURES%'", "1"},
        {"subject", kAllDates + " AND INSTR(Email.Subject, 'report') <> 0", "1"},
        {"body", kAllDates + " AND Email.Body Like '%привет%'", "2"},
        {"with attachments", kAllDates + " AND FilesNum <> 0", "1"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Recordset rs;
        rs.Open(MainList(row.where, "ORDER BY Email.ReceivedTime DESC"), RepositoryConnection(), adOpenKeyset,
                adLockOptimistic, adCmdText);
        std::string ids;
        // Joins the IDs with commas, so a wrong order or a repeated message fails as well as a
        // missing one.
        for (; !rs.Eof(); rs.MoveNext()) ids += (ids.empty() ? "" : ",") + rs.Get("ID").AsText();
        EXPECT_EQ(ids, row.ids);
    }
    Recordset rs;
    rs.Open(MainList(kAllDates, "ORDER BY Email.ReceivedTime"), RepositoryConnection(), adOpenKeyset,
            adLockOptimistic, adCmdText);
    // The joins give three rows here, two for message 1 and one for message 2.
    EXPECT_EQ(rs.RecordCount(), 2) << "one row per message, whatever its attachments";
    // Sorted by rising date this time, so the first row is message 1.
    EXPECT_EQ(rs.Get("Received").AsText(), "3/1/2004 09:30");
    EXPECT_EQ(rs.Get("FromTo").AsText(), "Ann O'Hara");
}

}  // namespace
}  // namespace pv::test
