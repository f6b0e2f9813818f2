// Each construct of the Jet dialect that the program's statements use, run on a real file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "jet/jet_test_util.h"
#include "platform/err.h"
#include "platform/jet/dialect.h"
#include "platform/windows/locale.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Other tests pick statements by position: 0 makes Email and 2 makes Attachment, so new ones
// belong at the end. Ids count from 1 in the order of the rows. Email 1 has two attachments, 2 has
// one and 3 has none, and the third email's FromTo of 0 matches no contact, which gives the joins
// their empty sides.
const std::vector<std::string> kSchema = {
    "CREATE TABLE Email (ID INTEGER PRIMARY KEY AUTOINCREMENT, Subject TEXT COLLATE NOCASE, Body TEXT, "
    "Direction TEXT COLLATE NOCASE, ReceivedTime DATETIME, CreationTime DATETIME, FromTo INTEGER, Active "
    "TEXT)",
    "CREATE TABLE MeContact (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE)",
    "CREATE TABLE Attachment (ID INTEGER PRIMARY KEY AUTOINCREMENT, EmailID INTEGER, FileName TEXT COLLATE "
    "NOCASE)",
    "CREATE TABLE ObjectList (ID INTEGER)",
    "CREATE VIEW EmailOne AS SELECT '' AS Subject, '' AS Direction, '' AS Active, 0 AS ID",
    "INSERT INTO MeContact (Name) VALUES ('Anna Smith'), ('Борис Петров')",
    "INSERT INTO Email (Subject, Body, Direction, ReceivedTime, CreationTime, FromTo) VALUES "
    "('Hello World', 'first BODY text', 'In', '2004-01-02 10:05:00', '2004-01-02 09:00:00', 1), "
    "('Отчёт за май', 'Привет, МИР', 'Out', '2004-02-03 23:59:00', '1989-05-05 00:00:00', 2), "
    "('no contact', 'it''s & more', 'In', '2005-12-31 00:00:00', '2005-12-30 12:00:00', 0)",
    "INSERT INTO Attachment (EmailID, FileName) VALUES (1, 'a.txt'), (1, 'B.DOC'), (2, 'отчёт.xls')",
};

class DialectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short Date and ddddd follow the locale, so it is fixed for the expected month-first
        // dates to hold on every machine.
        win::SetLocale("en-US");
        path = dir / "dialect.pvd";
        MakeDatabase(path, kSchema);
        c.Open(path, kTestPassword);
    }
    TempDir dir;
    std::string path;
    Connection c;
};

// A statement in the Jet dialect and the text it must give: columns are parted by a bar, each row
// ends with a line break, and a null reads as nothing.
struct QueryCase {
    const char* name;
    const char* jet;
    const char* rows;
};

// Most expectations follow from the three emails. The date #02/03/2004# is 3 February, so it finds
// email 2. Counting the creation times after 1990 gives 2, since email 2 was created in 1989.
// INSTR counts characters from 1, not bytes: in the Cyrillic subject five letters and a space come
// before the match, hence 7. With a start of 3 the position is still counted from the beginning of
// the text, hence 4.
TEST_F(DialectTest, Queries) {
    // A date column read directly comes back as a date in the locale's form, also through a join,
    // while Min of such a column comes back as the stored text. The constant True is -1, but a
    // comparison yields 1.
    const QueryCase cases[] = {
        {"date literal with time",
         "SELECT ID FROM Email WHERE ReceivedTime > #01/02/2004 10:00:00# ORDER BY ID", "1\n2\n3\n"},
        {"date literal month first",
         "SELECT ID FROM Email WHERE ReceivedTime < #02/03/2004 23:59:01# AND "
         "ReceivedTime >= #02/03/2004 23:59:00#",
         "2\n"},
        {"between two date literals",
         "SELECT ID FROM Email WHERE ReceivedTime BETWEEN #01/01/2004 00:00:00# AND "
         "#12/31/2004 23:59:59# ORDER BY ID",
         "1\n2\n"},
        {"ampersand joins texts", "SELECT Subject & ' / ' & Direction FROM Email WHERE ID = 1",
         "Hello World / In\n"},
        {"ampersand inside a literal stays", "SELECT 'a & b' & 'c'", "a & bc\n"},
        {"double quotes are a text", "SELECT ID FROM Email WHERE Direction = \"Out\"", "2\n"},
        {"Format$ Short Date and hh:mm",
         "SELECT Format$(ReceivedTime, 'Short Date') & ' ' & Format$(ReceivedTime, 'hh:mm') FROM Email ORDER "
         "BY ID",
         "1/2/2004 10:05\n2/3/2004 23:59\n12/31/2005 00:00\n"},
        {"Format ddddd hh:mm", "SELECT Format(ReceivedTime, 'ddddd hh:mm') FROM Email WHERE ID = 2",
         "2/3/2004 23:59\n"},
        {"Format custom picture", "SELECT Format(ReceivedTime, 'yyyymmddhhnnss') FROM Email WHERE ID = 1",
         "20040102100500\n"},
        {"Format of null is empty", "SELECT Format(NULL, 'Short Date') & 'x'", "x\n"},
        {"INSTR ignores letter case", "SELECT ID FROM Email WHERE INSTR(Email.Subject, 'WORLD') <> 0", "1\n"},
        {"INSTR on Cyrillic", "SELECT INSTR(Subject, 'ЗА') FROM Email WHERE ID = 2", "7\n"},
        {"INSTR with a start", "SELECT INSTR(3, 'abcabc', 'A')", "4\n"},
        {"Like ignores letter case", "SELECT ID FROM Email WHERE Email.Body Like '%body%'", "1\n"},
        {"Like on Cyrillic", "SELECT ID FROM Email WHERE Body Like '%мир%'", "2\n"},
        {"Like single character", "SELECT ID FROM Email WHERE Body Like 'it_s%'", "3\n"},
        {"Date() is today", "SELECT Format(Date(), 'hh:mm') = '00:00' AND Date() > #01/01/2020#", "1\n"},
        {"Count and Min",
         "SELECT Count(*), Min(CreationTime) AS MinDate FROM Email WHERE "
         "CreationTime>#01/01/1990 00:00:00#",
         "2|2004-01-02 09:00:00\n"},
        {"DISTINCT", "SELECT DISTINCT EmailID FROM Attachment ORDER BY EmailID", "1\n2\n"},
        {"nested LEFT JOIN",
         "SELECT DISTINCT Email.ID, MeContact.Name AS FromTo\r\nFROM (Email LEFT JOIN MeContact ON "
         "Email.FromTo = "
         "MeContact.ID)\r\nLEFT JOIN Attachment ON Email.ID = Attachment.EmailID\r\nWHERE "
         "Attachment.FileName Like "
         "'%%' OR Attachment.FileName IS NULL\r\nORDER BY Email.ID",
         "1|Anna Smith\n2|Борис Петров\n3|\n"},
        {"INNER JOIN",
         "SELECT Email.ID, Attachment.FileName FROM Email INNER JOIN Attachment ON Email.ID = "
         "Attachment.EmailID WHERE Email.ID = 2",
         "2|отчёт.xls\n"},
        {"sub-select after IN",
         "SELECT ID FROM Email WHERE ID IN (SELECT EmailID FROM Attachment) ORDER BY ID", "1\n2\n"},
        {"list after IN", "SELECT ID FROM Email WHERE ID IN (1, 3) ORDER BY ID", "1\n3\n"},
        {"bracketed names", "SELECT [Email].[Subject] FROM [Email] WHERE [ID] = 1", "Hello World\n"},
        {"True and False", "SELECT True, False", "-1|0\n"},
        {"text equality ignores letter case", "SELECT ID FROM MeContact WHERE Name = 'БОРИС ПЕТРОВ'", "2\n"},
        {"date fields read as dates through joins",
         "SELECT DISTINCT Email.ReceivedTime FROM Email LEFT JOIN "
         "Attachment ON Email.ID = Attachment.EmailID WHERE Email.ID = 1",
         "1/2/2004 10:05:00 AM\n"},
        {"stored query EmailOne",
         "SELECT Format(Date(), 'ddddd hh:mm') <> '' As Sent, Email.Subject, ' ' AS FromTo, "
         "Email.ID\r\nFROM EmailOne AS Email ",
         "1|| |0\n"},
    };
    for (const QueryCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Caught inside the loop, so a statement that throws is reported under its own name and
        // the remaining cases still run.
        try {
            EXPECT_EQ(Rows(c, row.jet), row.rows);
        } catch (const Failure& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The cases run in turn on the same data, so their order matters: of three attachments the first
// statement removes the two of email 1, which leaves one for the second.
TEST_F(DialectTest, DeleteStar) {
    struct Case {
        const char* name;
        const char* statement;
        long long changed;
        const char* left;
    } cases[] = {
        {"with WHERE", "DELETE * FROM Attachment WHERE EmailID = 1", 2, "1\n"},
        {"without WHERE", "DELETE * FROM Attachment", 1, "0\n"},
        {"plain DELETE FROM", "DELETE FROM Email WHERE ID=3", 1, "0\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.Execute(row.statement), row.changed);
    }
    EXPECT_EQ(Rows(c, "SELECT Count(*) FROM Attachment"), "0\n");
}

TEST_F(DialectTest, SecondDatabaseNamedWithIn) {
    // A folder with a quote in its name, quoted as the program quotes paths.
    std::filesystem::create_directories(dir / "it's");
    const std::string other = dir / "it's/other.pvd";
    // Only the two tables that are copied below are made; the second file needs no others.
    MakeDatabase(other, {kSchema[0], kSchema[2]});
    std::string quoted;
    // Doubles each single quote, so that it's becomes it''s and the path does not end early inside
    // the statement.
    for (char ch : other) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);

    // The path belongs to the target table alone: the SELECT reads the connection's own Email, and
    // the result is the number of rows inserted.
    EXPECT_EQ(c.Execute("INSERT INTO Email IN '" + quoted + "' SELECT * FROM Email WHERE ID IN (1, 2)"), 2);
    // The line break between the path and the SELECT is deliberate, as the clause must also be
    // recognised when a new line follows it.
    EXPECT_EQ(c.Execute("INSERT INTO Attachment IN '" + quoted + "'\r\nSELECT * FROM Attachment"), 3);
    EXPECT_EQ(Rows(c, "SELECT ID, Subject FROM Email IN '" + quoted + "' ORDER BY ID"),
              "1|Hello World\n2|Отчёт за май\n");
    // Back the other way, with new rows in the second file.
    c.Execute("DELETE * FROM Email");
    // The rows come with their ids, because SELECT * copies every column. With the old rows still
    // in place, ids 1 and 2 would clash with the primary key.
    EXPECT_EQ(c.Execute("INSERT INTO Email SELECT * FROM Email IN '" + quoted + "'"), 2);
    EXPECT_EQ(Rows(c, "SELECT Count(*) FROM Email"), "2\n");
    // The file keeps its own password-protected copy and opens on its own.
    Connection direct;
    direct.Open(other, kTestPassword);
    EXPECT_EQ(Rows(direct, "SELECT Count(*) FROM Attachment"), "3\n");

    // A missing file is an error, never a new file.
    try {
        c.Execute("INSERT INTO Email IN '" + (dir / "nope.pvd") + "' SELECT * FROM Email");
        // FAIL returns from the test and throws nothing, so the handler below sees only failures
        // of the statement.
        FAIL();
    } catch (const Failure& e) {
        EXPECT_EQ(e.Number(), 3024);
    }
    // Plain SQLite opening creates a file that is missing, so its absence is checked as well as
    // the error.
    EXPECT_FALSE(std::filesystem::exists(dir / "nope.pvd"));
    // A file with another password is refused.
    const std::string foreign = dir / "foreign.pvd";
    MakeDatabase(foreign, {kSchema[0]}, "another");
    try {
        c.Execute("INSERT INTO Email IN '" + foreign + "' SELECT * FROM Email");
        FAIL();
    } catch (const Failure& e) {
        // 26 is SQLite's code for a file that is not a database, which is how a file looks when it
        // is read with the wrong key.
        EXPECT_EQ(e.Number(), 26);
    }
}

TEST_F(DialectTest, SecondDatabaseInsideATransaction) {
    const std::string other = dir / "restore.pvd";
    MakeDatabase(other, {kSchema[0]});
    // Outside a transaction the statement can attach the file by itself, and this fills it with
    // the three emails used below.
    c.Execute("INSERT INTO Email IN '" + other + "' SELECT * FROM Email");
    // SQLite attaches no file inside a transaction: attach it first.
    {
        Transaction t(c);
        // The same form of statement that works outside a transaction must fail here, because it
        // would have to attach the file first.
        EXPECT_THROW(c.Execute("INSERT INTO Email SELECT * FROM Email IN '" + other + "'"), Failure);
    }
    // An explicit attachment outlasts single statements, so those inside the transactions below
    // find the file already attached under its path.
    c.AttachDatabase(other);
    {
        Transaction t(c);
        c.Execute("DELETE * FROM Email");
        // All three rows return with their old ids, which are free again because of the delete
        // before it in the same transaction.
        EXPECT_EQ(c.Execute("INSERT INTO Email SELECT * FROM Email IN '" + other + "'"), 3);
        // Not committed: the restore is undone as a whole.
    }
    EXPECT_EQ(Rows(c, "SELECT Count(*) FROM Email"), "3\n");
    {
        Transaction t(c);
        c.Execute("DELETE * FROM Email WHERE ID = 1");
        c.Execute("INSERT INTO Email SELECT * FROM Email IN '" + other + "' WHERE ID = 1");
        // Without this call the end of the block would roll back both the delete and the insert.
        t.Commit();
    }
    // Detached only after both transactions have ended and their blocks are left.
    c.DetachDatabase(other);
    EXPECT_EQ(Rows(c, "SELECT Count(*) FROM Email"), "3\n");
    const std::string schemas = Rows(c, "PRAGMA database_list");
    EXPECT_EQ(std::count(schemas.begin(), schemas.end(), '\n'), 1) << schemas;
}

TEST_F(DialectTest, AnAttachedFileTakesPragmasOfItsOwn) {
    const std::string other = dir / "backup.pvd";
    MakeDatabase(other, {kSchema[0]});
    EXPECT_THROW(c.AttachedSchema(other), Failure) << "not attached yet";
    c.AttachDatabase(other);
    const std::string schema = c.AttachedSchema(other);
    c.Execute("PRAGMA " + schema + ".journal_mode = OFF");
    EXPECT_EQ(Rows(c, "PRAGMA " + schema + ".journal_mode"), "off\n");
    // A journal mode set with a schema prefix applies to that file alone, so the main file must
    // not report off.
    EXPECT_NE(Rows(c, "PRAGMA main.journal_mode"), "off\n") << "the connection's own file keeps its journal";
    c.DetachDatabase(other);
    EXPECT_THROW(c.AttachedSchema(other), Failure);
}

// Works on text alone, without a connection or a file. The expected strings keep the spaces
// exactly: the ampersand turns into an operator with its own spaces beside those already there,
// and removing an IN clause leaves the spaces from both its sides.
TEST(DialectTranslation, LiteralsAreNeverRewritten) {
    // For a path the clause disappears and its table gets a schema prefix, even when a field list
    // stands between the two. IN before a bracket is an ordinary list and stays. A word such as
    // True is left alone after a dot or inside a longer name.
    struct Case {
        const char* name;
        const char* jet;
        const char* sqlite;
    } cases[] = {
        {"ampersand", "a & b", "a  ||  b"},
        {"inside literal", "'x & #1/1/2000# DELETE * IN ''p'''", "'x & #1/1/2000# DELETE * IN ''p'''"},
        {"date", "#1/2/2004#", "'2004-01-02 00:00:00'"},
        {"date with PM", "#12/31/1999 11:30 PM#", "'1999-12-31 23:30:00'"},
        {"Format$", "Format$(x, 'hh')", "Format(x, 'hh')"},
        {"delete star", "DELETE  *  FROM T", "DELETE  FROM T"},
        {"true in a name", "SELECT T.True, IsTrue FROM T", "SELECT T.True, IsTrue FROM T"},
        {"IN list", "x IN ('a', 'b')", "x IN ('a', 'b')"},
        {"IN path", "FROM Email IN 'c:\\a.pvb' WHERE", "FROM pv_ext1.Email  WHERE"},
        {"IN path after a field list", "INSERT INTO T (a, b) IN 'x.pvd' SELECT a, Format(b) FROM T",
         "INSERT INTO pv_ext1.T (a, b)  SELECT a, Format(b) FROM T"},
        {"double quotes", "\"it's\"", "'it''s'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TranslateJetSql(row.jet).sql, row.sqlite);
    }
    // The paths taken out of the statement are returned beside it, so the caller knows which files
    // to attach.
    EXPECT_EQ(TranslateJetSql("SELECT * FROM T IN 'a.pvd'").databases, std::vector<std::string>{"a.pvd"});
    // Month 13, 30 February and hour 25 are refused, not rolled over into a later date, and a date
    // or text without its closing mark throws as well.
    for (const char* bad : {"#13/01/2004#", "#02/30/2004#", "#1/2/2004 25:00#", "#never", "'open"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TranslateJetSql(bad), Failure);
    }
}

TEST(DialectFunctions, FormatLikeInstr) {
    win::SetLocale("en-US");
    // A Sunday, 7 March 2004 at 15:04:05. Month, day, hour, minute and second all differ, so a
    // mixed-up part shows in the result.
    const Date d = DateSerial(2004, 3, 7) + TimeSerial(15, 4, 5);
    // The meaning of mm depends on its place: after hh it is the minutes, 04, and between dd and
    // yy the month, 03. AM/PM turns hour 15 into 3, and text in double quotes is copied as it
    // stands.
    struct F {
        const char* format;
        const char* text;
    } formats[] = {
        {"Short Date", "3/7/2004"},
        {"hh:mm", "15:04"},
        {"ddddd hh:mm", "3/7/2004 15:04"},
        {"h:mm AM/PM", "3:04 PM"},
        {"dd.mm.yy", "07.03.04"},
        {"mmmm d, yyyy", "March 7, 2004"},
        {"ddd", "Sun"},
        {"\"at\" h", "at 15"},
        {"Long Time", "3:04:05 PM"},
    };
    for (const F& f : formats) {
        SCOPED_TRACE(f.format);
        EXPECT_EQ(FormatJetDate(d, f.format), f.text);
    }
    EXPECT_TRUE(JetLike("%a%b%", "xxAyyBzz"));
    // Without the last percent sign the text would have to end in b, but zz follows it.
    EXPECT_FALSE(JetLike("%a%b", "xxAyyBzz"));
    // The pattern is a, backslash, percent. The escape makes the percent sign an ordinary
    // character, so it matches A% but not Ab.
    EXPECT_TRUE(JetLike("a\\%", "A%", U'\\'));
    EXPECT_FALSE(JetLike("a\\%", "Ab", U'\\'));
    EXPECT_TRUE(JetLike("", ""));
    // The underscore needs exactly one character, so unlike the percent sign it cannot match an
    // empty text.
    EXPECT_FALSE(JetLike("_", ""));
    EXPECT_EQ(JetInstr(1, "", "a"), 0);
    // A start beyond the end of the text gives 0, the same as not found, and no error.
    EXPECT_EQ(JetInstr(9, "abc", "a"), 0);
    // Counted in characters: each of these letters takes two bytes in UTF-8, so counting bytes
    // would give 5.
    EXPECT_EQ(JetInstr(1, "ÄÖÜ", "ü"), 3);
}

}  // namespace
}  // namespace pv::test
