// Connection and Recordset against real encrypted database files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "jet/jet_test_util.h"
#include "platform/err.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Exercises Connection and Recordset together on a new encrypted file for every test. The fixture
// creates the file with this schema through one connection and opens it again through another,
// which the tests then share with their recordsets. Results are often checked a second way, by a
// separate query with Rows, so that a value held only in the recordset does not pass for a stored
// one. Expected errors are compared by number: small ones such as 1, 14, 25 and 26 are SQLite's
// result codes, while those from 3001 up follow ADO.
const std::vector<std::string> kSchema = {
    "CREATE TABLE Contact (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE, Seen DATETIME, "
    "Amount NUMERIC)",
    "CREATE INDEX ContactName ON Contact (Name)",
    "CREATE TABLE Piece (FileID INTEGER, Body BLOB)",
};

// Gives 0 when f returns normally, so a check for "not 0" means that some Failure was thrown.
// Exceptions of other types pass through and fail the test.
long FailureNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.Number();
    }
    return 0;
}

// MakeDatabase closes its own connection before c opens the file. Members are destroyed in reverse
// order, so the connection goes before the directory that holds its file.
class RecordsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "data.pvd";
        MakeDatabase(path, kSchema);
        c.Open(path, kTestPassword);
    }
    // Names count from 0 and IDs from 1, so in a fresh table n0 has ID 1 and n1 has ID 2; many
    // expected IDs below rest on this. The single transaction spares a commit for every row, which
    // matters with thousands of them.
    void AddContacts(int n, const std::string& prefix = "n") {
        Transaction t(c);
        for (int i = 0; i < n; ++i)
            c.Execute("INSERT INTO Contact (Name) VALUES (?)", {prefix + std::to_string(i)});
        t.Commit();
    }
    TempDir dir;
    std::string path;
    Connection c;
};

TEST_F(RecordsetTest, EncryptedRoundTripAndWrongPassword) {
    {
        Recordset rs;
        rs.Open("Contact", c, adOpenKeyset, adLockPessimistic, adCmdTable);
        rs.AddNew();
        rs.Set("Name", "Zoë O'Brien");
        rs.Set("Seen", Variant::FromDate(DateSerial(2004, 1, 2) + TimeSerial(10, 5, 0)));
        rs.Update();
        EXPECT_EQ(rs.Get("ID").AsLong(), 1);  // the autonumber at once
    }
    c.Close();
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.find("O'Brien"), std::string::npos) << "the file must be encrypted";
    // An unencrypted SQLite file begins with this text, so its absence shows that the header is
    // encrypted along with the rows.
    EXPECT_EQ(bytes.find("SQLite format"), std::string::npos);

    c.Open(path, kTestPassword);
    Recordset rs;
    rs.Open("SELECT * FROM Contact", c, adOpenKeyset, adLockReadOnly);
    ASSERT_FALSE(rs.Eof());
    // The column is called Name; asking for "name" checks that fields are found whatever the
    // letter case.
    EXPECT_EQ(rs.Get("name").AsText(), "Zoë O'Brien");
    ASSERT_EQ(rs.Get("Seen").GetType(), Variant::Type::Date);
    EXPECT_EQ(FormatIsoDate(*rs.Get("Seen").AsDate()), "2004-01-02 10:05:00");
    // typeof is evaluated inside SQLite and sees what is stored, whereas Get has already turned
    // the value into a Date.
    EXPECT_EQ(Rows(c, "SELECT Seen FROM Contact WHERE typeof(Seen) = 'text'").empty(), false)
        << "date-times are stored as ISO text";
    rs.Close();
    c.Close();

    Connection wrong;
    try {
        wrong.Open(path, "other");
        FAIL() << "opened with a wrong password";
    } catch (const Failure& e) {
        // SQLite's code for a file that is not a database. With the wrong key the content cannot
        // be recognised, so the error is the same as for a foreign file.
        EXPECT_EQ(e.Number(), 26);
        EXPECT_EQ(e.Description(), "file is encrypted or is not a database");
    }
}

TEST_F(RecordsetTest, OpenRefusesMissingAndForeignFiles) {
    Connection other;
    const std::string missing = dir / "missing.pvd";
    // SQLite's code for a file it cannot open. Only createNew, as set in MakeDatabase, lets Open
    // make one.
    EXPECT_EQ(FailureNumber([&] { other.Open(missing, kTestPassword); }), 14);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "opening never makes a file";
    const std::string text = dir / "text.pvd";
    WriteFileBytes(text, std::string(5000, 'x'));
    EXPECT_EQ(FailureNumber([&] { other.Open(text, kTestPassword); }), 26);
    // After a failed Open the connection counts as closed, not half open.
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(RecordsetTest, EofBofAndMoves) {
    Recordset rs;
    rs.Open("SELECT * FROM Contact ", c, adOpenKeyset, adLockPessimistic);
    // An empty result is at both ends at once, and a move on it fails with 3021.
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_EQ(FailureNumber([&] { rs.MoveNext(); }), 3021);

    AddContacts(3);
    // The rows were added through the connection, not the recordset. Requery reads the result
    // again and leaves the first row current.
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Get("Name").AsText(), "n0");
    EXPECT_EQ(rs.AbsolutePosition(), 1);
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_EQ(rs.Get("Name").AsText(), "n2");
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
    EXPECT_FALSE(rs.Bof());
    // Past the end, one step back leads to the last row, not to the one before it.
    rs.MovePrevious();
    EXPECT_EQ(rs.Get("Name").AsText(), "n2");
    rs.MoveFirst();
    rs.MovePrevious();
    EXPECT_TRUE(rs.Bof());
    rs.MoveLast();
    EXPECT_EQ(rs.AbsolutePosition(), 3);
    rs.SetAbsolutePosition(2);
    EXPECT_EQ(rs.Get("Name").AsText(), "n1");
    // Places run from 1 to the number of rows, here 3, so 4 is refused.
    EXPECT_EQ(FailureNumber([&] { rs.SetAbsolutePosition(4); }), 3001);
}

TEST_F(RecordsetTest, FindSearchesForwardFromTheCurrentRow) {
    AddContacts(5);
    c.Execute("INSERT INTO Contact (Name) VALUES ('n1')");  // a second n1, ID 6
    c.Execute("INSERT INTO Contact (Name) VALUES ('it''s')");
    struct Source {
        const char* name;
        const char* text;
        CommandType kind;
    };
    // The same searches must find the same IDs whichever way the rows are read. The DISTINCT
    // select is of a kind that AnalyzeSelect refuses, so it cannot be read by rowid.
    const Source sources[] = {{"rowid order", "SELECT * FROM Contact ", adCmdText},
                              {"table", "Contact", adCmdTable},
                              {"ordered", "SELECT * FROM Contact ORDER BY ID", adCmdText},
                              {"general", "SELECT DISTINCT ID, Name FROM Contact", adCmdText}};
    for (const Source& src : sources) {
        SCOPED_TRACE(src.name);
        Recordset rs;
        rs.Open(src.text, c, adOpenKeyset, adLockPessimistic, src.kind);
        rs.Find("Name = 'n1'");
        ASSERT_FALSE(rs.Eof());
        EXPECT_EQ(rs.Get("ID").AsLong(), 2);
        rs.Find("Name = 'n1'");  // the current row matches: it stays
        EXPECT_EQ(rs.Get("ID").AsLong(), 2);
        // Find begins with the current row, so without this step the second n1 would never be
        // reached.
        rs.MoveNext();
        rs.Find("Name = 'N1'");  // letter case does not count, as in Jet
        ASSERT_FALSE(rs.Eof());
        EXPECT_EQ(rs.Get("ID").AsLong(), 6);
        rs.MoveNext();
        rs.Find("Name = 'n1'");
        // A search without a hit leaves the recordset at its end, which is why MoveFirst comes
        // before the next one.
        EXPECT_TRUE(rs.Eof());
        rs.MoveFirst();
        rs.Find("Name ='it''s'");
        ASSERT_FALSE(rs.Eof());
        EXPECT_EQ(rs.Get("ID").AsLong(), 7);
        rs.MoveFirst();
        rs.Find("[Name] = 'nobody'");
        EXPECT_TRUE(rs.Eof());
        rs.MoveFirst();
        EXPECT_EQ(FailureNumber([&] { rs.Find("Name = unquoted text"); }), 3001);
        // This criterion can be read, but its column is not in the result, so the number differs
        // from that of an unreadable one.
        EXPECT_EQ(FailureNumber([&] { rs.Find("NoSuchField = 'x'"); }), 3265);
    }
}

TEST_F(RecordsetTest, AddNewUpdateEditAndDelete) {
    Recordset rs;
    rs.Open("SELECT * FROM Contact ", c, adOpenKeyset, adLockPessimistic);
    for (int i = 1; i <= 3; ++i) {
        rs.AddNew();
        EXPECT_TRUE(rs.Get("ID").IsNull()) << "no ID before Update";
        rs.Set("Name", "p" + std::to_string(i));
        rs.Set("Amount", i * 10);
        rs.Update();
        // After Update the new row is the current one, and its ID can be read without a move or a
        // Requery.
        EXPECT_EQ(rs.Get("ID").AsLong(), i);
        EXPECT_EQ(rs.Get("Name").AsText(), "p" + std::to_string(i));
    }
    EXPECT_EQ(rs.RecordCount(), 3);
    // A second Update on the row just added writes to the same row.
    rs.Set("Amount", 99);
    rs.Update();
    EXPECT_EQ(Rows(c, "SELECT ID, Amount FROM Contact WHERE ID = 3"), "3|99\n");
    // Writing null clears a field; an empty field reads as empty.
    rs.MoveFirst();
    rs.Set("Amount", nullptr);
    rs.Update();
    EXPECT_TRUE(rs.Get("Amount").IsNull());
    // As text, a null and an empty string look the same; only IsNull tells them apart.
    EXPECT_EQ(rs.Get("Amount").AsText(), "");
    EXPECT_EQ(rs.Get("Seen").AsText(), "");
    // Moving away saves a pending edit, as ADO does.
    rs.Set("Name", "first");
    rs.MoveNext();
    EXPECT_EQ(Rows(c, "SELECT Name FROM Contact WHERE ID = 1"), "first\n");
    // Delete the current row; MoveNext goes on with the next one.
    rs.Delete();
    // The deleted row stays the current place but can no longer be read. The next move starts from
    // there and reaches ID 3.
    EXPECT_EQ(FailureNumber([&] { rs.Get("Name"); }), 3021);
    rs.MoveNext();
    EXPECT_EQ(rs.Get("ID").AsLong(), 3);
    EXPECT_EQ(rs.RecordCount(), 2);
    // Autonumbers are not reused.
    rs.AddNew();
    rs.Set("Name", "p4");
    rs.Update();
    EXPECT_EQ(rs.Get("ID").AsLong(), 4);
}

TEST_F(RecordsetTest, ReadOnlyAndGeneralRecordsetsRefuseWrites) {
    AddContacts(2);
    Recordset ro;
    ro.Open("SELECT * FROM Contact", c, adOpenForwardOnly, adLockReadOnly);
    EXPECT_EQ(FailureNumber([&] { ro.AddNew(); }), 3251);
    EXPECT_EQ(FailureNumber([&] { ro.Set("Name", "x"); }), 3251);
    Recordset joined;
    joined.Open("SELECT DISTINCT Name FROM Contact", c, adOpenKeyset, adLockOptimistic);
    // The lock type would allow changes; it is DISTINCT that forbids them, since one row of the
    // result may stand for several rows of the table.
    EXPECT_EQ(FailureNumber([&] { joined.AddNew(); }), 3251);
    Recordset expr;
    expr.Open("SELECT Name, ID * 2 AS Twice FROM Contact", c, adOpenKeyset, adLockOptimistic);
    // Twice is computed and has no table column to write to. The refusal concerns this field
    // alone, as the write to Name below shows.
    EXPECT_EQ(FailureNumber([&] { expr.Set("Twice", 3); }), 3251);
    expr.Set("Name", "renamed");  // a plain field of a one-table select can be written
    expr.Update();
    EXPECT_EQ(Rows(c, "SELECT Name FROM Contact WHERE ID = 1"), "renamed\n");
}

TEST_F(RecordsetTest, BytesAreKeptExactly) {
    std::string raw;
    // All 256 byte values, among them the zero byte and bytes that are not valid UTF-8. Handling
    // them as text anywhere on the way could cut or alter the value.
    for (int i = 0; i < 256; ++i) raw += static_cast<char>(i);
    Recordset rs;
    rs.Open("Piece", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    rs.AddNew();
    rs.Set("FileID", 1);
    rs.Set("Body", Variant::FromBytes(raw));
    rs.Update();
    Recordset back;
    back.Open("SELECT Body FROM Piece WHERE FileID=1", c);
    // No move is needed first: after Open the first row is already current.
    EXPECT_EQ(back.Get("Body").GetType(), Variant::Type::Bytes);
    EXPECT_EQ(back.Get("Body").Raw(), raw);
}

TEST_F(RecordsetTest, LargeGeneralResultReadsAcrossPages) {
    AddContacts(3000);
    Recordset rs;
    rs.Open("SELECT DISTINCT ID, Name FROM Contact ORDER BY ID DESC", c, adOpenKeyset, adLockOptimistic);
    EXPECT_EQ(rs.RecordCount(), 3000);
    // IDs run down from 3000 to 1, so place p holds ID 3001 - p: 2500 gives 501, and 10 gives
    // 2991. Going far ahead and then back shows that places need not be visited in order.
    rs.SetAbsolutePosition(2500);
    EXPECT_EQ(rs.Get("ID").AsLong(), 501);
    rs.SetAbsolutePosition(10);
    EXPECT_EQ(rs.Get("ID").AsLong(), 2991);
    long long n = 0, last = 0;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        last = rs.Get(0).AsLong();
        ++n;
    }
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(last, 1);
    rs.MovePrevious();
    EXPECT_EQ(rs.AbsolutePosition(), 3000);
}

TEST_F(RecordsetTest, TransactionsRollBackUnlessCommitted) {
    {
        // Never committed, so leaving the block undoes the insert.
        Transaction t(c);
        c.Execute("INSERT INTO Contact (Name) VALUES ('gone')");
    }
    EXPECT_EQ(Rows(c, "SELECT Count(*) FROM Contact"), "0\n");
    {
        Transaction outer(c);
        c.Execute("INSERT INTO Contact (Name) VALUES ('kept')");
        {
            // Ends without a commit inside a transaction that is still open. Only its own insert
            // is undone; 'kept' stays and is committed by the outer one.
            Transaction inner(c);
            c.Execute("INSERT INTO Contact (Name) VALUES ('inner')");
        }
        outer.Commit();
    }
    EXPECT_EQ(Rows(c, "SELECT Name FROM Contact"), "kept\n");
    EXPECT_FALSE(c.InTransaction());
}

TEST_F(RecordsetTest, RowsAddedInARolledBackTransactionLeaveTheRecordset) {
    AddContacts(2);
    Recordset rs;
    rs.Open("SELECT * FROM Contact ", c, adOpenKeyset, adLockPessimistic);
    EXPECT_EQ(rs.RecordCount(), 2);
    {
        Transaction t(c);
        rs.AddNew();
        rs.Set("Name", "undone");
        rs.Update();
        // The recordset reads through the same connection and so counts the row before it is
        // committed.
        EXPECT_EQ(rs.RecordCount(), 3);
    }
    // The rollback happens outside the recordset, yet the count drops to 2 with no Requery. The
    // row that was current is gone, so MoveLast finds a valid one again.
    EXPECT_EQ(rs.RecordCount(), 2);
    rs.MoveLast();
    EXPECT_EQ(rs.Get("Name").AsText(), "n1");
    EXPECT_EQ(rs.AbsolutePosition(), 2);
}

TEST_F(RecordsetTest, ExecuteReportsSqliteFailures) {
    try {
        c.Execute("INSERT INTO NoSuchTable VALUES (1)");
        FAIL();
    } catch (const Failure& e) {
        EXPECT_EQ(e.Number(), 1);
        EXPECT_EQ(e.Description(), "no such table: NoSuchTable");
    }
    // One statement only: a second one is never run.
    EXPECT_NE(FailureNumber([&] { c.Execute("DELETE FROM Contact; DROP TABLE Contact"); }), 0);
    // Asks the schema table itself whether Contact still exists, which shows that the DROP was not
    // run.
    EXPECT_EQ(Rows(c, "SELECT Count(*) FROM sqlite_master WHERE name = 'Contact'"), "1\n");
    // SQLite's code for a parameter out of range: the statement has one placeholder and the list
    // has no value for it.
    EXPECT_EQ(FailureNumber([&] { c.Execute("INSERT INTO Contact (Name) VALUES (?)", {}); }), 25);
}

TEST_F(RecordsetTest, HasRowTakesBoundValuesAndReadsOnly) {
    AddContacts(2);
    // The value is bound, so a quote in it is data, and the comparison ignores letter case.
    c.Execute("INSERT INTO Contact (Name) VALUES (?)", {"O'Brien"});
    EXPECT_TRUE(c.HasRow("SELECT ID FROM Contact WHERE Name = ?", {"o'brien"}));
    EXPECT_TRUE(c.HasRow("SELECT ID FROM Contact WHERE Name = ?", {"N1"}));
    // The whole string is compared with the names as one value. If it were pasted into the
    // statement, its OR part would be true for every row.
    EXPECT_FALSE(c.HasRow("SELECT ID FROM Contact WHERE Name = ?", {"n1' OR '1'='1"}));
    EXPECT_EQ(FailureNumber([&] { c.HasRow("SELECT ID FROM Contact WHERE Name = ?", {}); }), 25);
    EXPECT_NE(FailureNumber([&] { c.HasRow("DELETE FROM Contact WHERE Name = ?", {"n1"}); }), 0);
    // The row n1 is still there, so the DELETE was refused before it changed anything.
    EXPECT_TRUE(c.HasRow("SELECT ID FROM Contact WHERE Name = ?", {"n1"}));
}

TEST_F(RecordsetTest, ForEachRowStepsThroughTheResultOnce) {
    AddContacts(600);  // more than a page of a recordset's rows
    c.Execute("UPDATE Contact SET Seen = ? WHERE ID = 2", {Variant::FromDate(DateSerial(2004, 1, 2))});
    std::vector<long long> ids;
    std::vector<std::string> names;
    // Of 600 rows ID > 1 leaves 599, from 600 down to 2. The last one, ID 2, is n1 and the only
    // row with a date.
    c.ForEachRow("SELECT ID, Name, Seen FROM Contact WHERE ID > ? ORDER BY ID DESC", {1},
                 [&](const std::vector<Variant>& row) {
                     EXPECT_EQ(row.size(), 3u);
                     ids.push_back(row[0].AsLong());
                     names.push_back(row[1].AsText());
                     if (row[0].AsLong() == 2) {
                         EXPECT_EQ(row[2].GetType(), Variant::Type::Date);
                         EXPECT_EQ(row[2].AsDate(), DateSerial(2004, 1, 2));
                     }
                     // True asks for the next row; false ends the walk.
                     return true;
                 });
    ASSERT_EQ(ids.size(), 599u);
    EXPECT_EQ(ids.front(), 600);
    EXPECT_EQ(ids.back(), 2);
    EXPECT_EQ(names.back(), "n1");
    // Stopped by its callback; blobs come byte for byte.
    c.Execute("INSERT INTO Piece (FileID, Body) VALUES (1, ?)",
              {Variant::FromBytes(std::string("a\0b\xff", 4))});
    int seen = 0;
    std::vector<std::string> columns;
    c.ForEachRow(
        "SELECT ID, Name AS Who FROM Contact", {}, [&](const std::vector<Variant>&) { return ++seen < 3; },
        &columns);
    // The callback returned true, true and then false, so the walk ended at the third of 600 rows.
    // The column names are still filled in, with the alias Who in place of Name.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(columns, (std::vector<std::string>{"ID", "Who"}));
    std::string body;
    c.ForEachRow("SELECT Body FROM Piece", {}, [&](const std::vector<Variant>& row) {
        body = row[0].Raw();
        return true;
    });
    // The length 4 has to be given, because a string built from the bare literal would end at its
    // zero byte.
    EXPECT_EQ(body, std::string("a\0b\xff", 4));
    // Reads only, and takes its values bound.
    EXPECT_NE(
        FailureNumber([&] { c.ForEachRow("DELETE FROM Contact", {}, [](const auto&) { return true; }); }), 0);
    EXPECT_EQ(FailureNumber([&] {
                  c.ForEachRow("SELECT ID FROM Contact WHERE ID = ?", {}, [](const auto&) { return true; });
              }),
              25);
    // Row 1 outlived the refused DELETE.
    EXPECT_TRUE(c.HasRow("SELECT ID FROM Contact WHERE ID = ?", {1}));
}

TEST_F(RecordsetTest, ClosingTheConnectionClosesItsRecordsets) {
    AddContacts(1);
    Recordset rs;
    rs.Open("Contact", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    c.Close();
    // The recordset was never closed by the test itself; closing its connection did it. A later
    // move then fails with 3704 instead of reaching for a database that is gone.
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(FailureNumber([&] { rs.MoveNext(); }), 3704);
}

TEST_F(RecordsetTest, ReadOnlyQueryTest) {
    EXPECT_TRUE(c.IsReadOnlyQuery("SELECT * FROM Contact"));
    EXPECT_FALSE(c.IsReadOnlyQuery("DELETE * FROM Contact"));
    // It begins as a select, but the second statement is enough to make the answer false.
    EXPECT_FALSE(c.IsReadOnlyQuery("SELECT 1; DELETE FROM Contact"));
    // Starting with SELECT is not enough either: a select that names another database file is
    // turned down.
    EXPECT_FALSE(c.IsReadOnlyQuery("SELECT * FROM Contact IN '/tmp/x.pvd'"));
}

}  // namespace
}  // namespace pv::test
