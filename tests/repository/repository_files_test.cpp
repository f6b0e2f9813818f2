// Backup, restore, export and import of repository files: what each writes, that a failure
// at any table leaves no partial file and an unchanged repository, and that files the
// commands must not take are refused before anything changes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/err.h"
#include "platform/jet/page_copy.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "repository/search_index.h"
#include "store_fixture.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RepositoryTest;
using test::WriteFileBytes;

// Runs backup, restore, export and import on real encrypted files and compares whole contents, not
// single values. Dump turns the copied tables into text, so a state before and a state after are
// compared as strings. Seed fills the repository; a test then changes it, damages a file or makes
// a step fail through a hook of the session, and checks both the data and the boxes shown.
// Questions are answered from ui.yesNoAnswers, prepared before each call. MergeTest goes one step
// on and imports an export into an emptied repository.
constexpr std::size_t kPiece = 32767;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // The loop takes unsigned bytes on purpose: a negative char shifted right would index
        // before the digits. 0x4F gives '4' and then 'f'.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every row of every copied table, field by field, in row order.
std::string Dump(jet::Connection& c) {
    std::string out;
    for (const std::string& table : BackupTables()) {
        out += "[" + table + "]\n";
        jet::Recordset rs;
        // Asks for the fields by name, so two files compare equal even if their tables declare the
        // columns in another order. Sorting by rowid makes the text the same on each run.
        rs.Open("SELECT " + TableFields(table) + " FROM " + table + " ORDER BY rowid", c);
        for (; !rs.Eof(); rs.MoveNext()) {
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const jet::Variant v = rs.Get(i);
                // Null is written differently from empty text, so a copy that turned one into the
                // other is noticed. Raw bytes go out as hex, since they may hold the separators.
                out += v.IsNull()                                 ? "<null>"
                       : v.GetType() == jet::Variant::Type::Bytes ? Hex(v.Raw())
                                                                  : v.AsText();
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

// Reads the file through a connection of its own with the program's password, so it also shows
// that the file opens with it.
std::string DumpFile(const std::string& file) {
    jet::Connection c;
    c.Open(file, GetDatabasePassword());
    return Dump(c);
}

// For statements that give one number in one row; the first field of that row is returned.
long long FileCount(const std::string& file, const std::string& sql) {
    jet::Connection c;
    c.Open(file, GetDatabasePassword());
    jet::Recordset rs;
    rs.Open(sql, c);
    return rs.Get(0).AsLong();
}

// Raw bytes of three full pieces, every byte value among them.
std::string ThreePieces() {
    // 3 * 32767 = 98301 bytes. Since 7 is odd, any 256 bytes in a row within a piece take each
    // value once. Adding the piece's number shifts the pattern, so the three pieces begin with 0,
    // 250 and 244, and pieces joined in the wrong order do not compare equal.
    std::string s(3 * kPiece, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / kPiece) & 0xFF);
    return s;
}

// Base of the tests here. Backups and exports go to the folder out, apart from the program's own
// files in dir, and the table copy hook is cleared around each test.
class RepositoryFilesTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        ProgramSession().Faults().tableCopy = nullptr;
    }
    void TearDown() override {
        // The hooks set in the tests refer to local variables by reference, so none may be left in
        // the session once a test is over.
        ProgramSession().Faults().tableCopy = nullptr;
        RepositoryTest::TearDown();
    }

    // Three messages with correspondents, recipients, attachments and projects, one with a
    // raw copy of three full pieces; the user's own address, a rejected sender, a user and
    // an ignored message.
    void Seed() {
        // The first and the third message come from the same person, whose name has an apostrophe.
        // One contact must serve both, and each statement built with the name must quote it.
        MessageRecord a = Incoming("Ann O'Neil", "ann@example.org", "ann_1");
        a.FilesNum = 2;
        a.AttachFiles[0] = "report.pdf";
        a.AttachFiles[1] = "figures.xls";
        a.Notes = "a comment";
        a.Importance = "HIGH";
        AddCc(a, "Bob", "bob@example.org");
        dbSaveMesage(MessageFile(ThreePieces()), a, "Outlook Express", true);
        MessageRecord b = Outgoing("out_2");
        AddTo(b, "Cyril", "cyril@example.org");
        AddTo(b, "Dora", "dora@example.org");
        dbSaveMesage(MessageFile("From: me\r\n\r\nsent text\r\n"), b, "Outlook", true);
        MessageRecord c = Incoming("Ann O'Neil", "ann@example.org", "ann_3");
        c.HTMLBody = "<p>html</p>";
        dbSaveMesage(MessageFile("From: ann\r\n\r\nthird\r\n"), c, "Outlook Express", true);
        dbSaveMeAddress({"Me", "me@example.org"}, "Outlook Express");
        RepositoryConnection().Execute(
            "INSERT INTO RejectSender (Address, SenderName, UserName) VALUES "
            "('spam@example.org', 'Spam', 'tester')");
        RepositoryConnection().Execute("INSERT INTO UserList ([User]) VALUES ('Main Identity')");
        AddIgnored("never_4");
        ASSERT_EQ(Rows("Email"), 3);
        // The raw copy of the first message fills three pieces exactly, the case in which a split
        // by size could go wrong at the end.
        ASSERT_EQ(Count("SELECT Count(*) FROM FileRepository WHERE Length(FileBody) = 32767"), 3);
    }
    std::vector<long long> Ids() {
        std::vector<long long> ids;
        jet::Recordset rs;
        // In the order of saving: after Seed, ids[0] is ann_1, ids[1] is out_2 and ids[2] is
        // ann_3. The tests below count on this.
        rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
        return ids;
    }
    // Joins the pieces of one message in the order of their IDs. A message without pieces gives an
    // empty string.
    std::string Raw(long long id) {
        jet::Recordset rs;
        rs.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + std::to_string(id) + " ORDER BY ID",
                RepositoryConnection());
        std::string raw;
        for (; !rs.Eof(); rs.MoveNext()) raw += rs.Get(0).Raw();
        return raw;
    }
    // The repository file replaced by a fresh copy of the template, reopened.
    void FreshRepository() {
        // The connections are closed before the file is replaced; an open one would go on with the
        // file that was removed.
        dbCloseAll();
        fs::remove(dir / "emlRepository.pvd");
        fs::copy_file(dir / "emlTemplate.pvd", dir / "emlRepository.pvd");
        ASSERT_TRUE(dbOpenRepository());
    }
    // Names in the folder other than the program's own files.
    std::vector<std::string> FolderEntries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static int Mode(const std::string& file) {
        struct stat st;
        // Keeps the permission bits only. A missing file gives -1, which no real mode equals.
        return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    std::string Errors() {
        std::string all;
        for (const auto& t : ui.BoxTexts(BoxKind::Error)) all += t + "\n";
        return all;
    }

    // Holds nothing of the program's own, so a listing shows exactly what a command has left
    // there.
    test::TempDir out;
};

TEST_F(RepositoryFilesTest, BackupCopiesEveryTableIntoAPrivateCopyOfTheTemplate) {
    Seed();
    ::chmod((dir / "emlTemplate.pvd").c_str(), 0644);
    const std::string file = out / "Email_20240305.pvb";
    // The template was just made readable for others, yet the backup must come out as 0600: its
    // mode may not be taken over from the file it is copied from.
    ASSERT_TRUE(MakeBackup(file));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"Backup is done."});
    EXPECT_TRUE(ui.questions.empty()) << "no file was there to delete";
    EXPECT_EQ(Mode(file), 0600);
    // 0 stands for a full backup; an export gives 1, as its own test shows.
    EXPECT_EQ(IsItFullBackup(file), 0);
    EXPECT_EQ(DumpFile(file), Dump(RepositoryConnection()));
    // The backup is alone in the folder, so no working file was left beside it.
    EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string>{"Email_20240305.pvb"});
}

TEST_F(RepositoryFilesTest, BackupOverAnExistingFileAsksFirst) {
    Seed();
    const std::string file = out / "old's backup.pvb";
    WriteFileBytes(file, "an older backup");
    // With No the call gives false, the old file keeps its bytes and no "done" box appears. The
    // apostrophe in the name must come through unharmed in the question and in the copy.
    ui.yesNoAnswers = {false};
    EXPECT_FALSE(MakeBackup(file));
    EXPECT_EQ(ui.questions, std::vector<std::string>{"Do you want to delete file " + file + "?"});
    EXPECT_EQ(ReadFileBytes(file), "an older backup");
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty());

    ui.yesNoAnswers = {true};
    EXPECT_TRUE(MakeBackup(file));
    EXPECT_EQ(DumpFile(file), Dump(RepositoryConnection()));
    EXPECT_EQ(Mode(file), 0600);
}

TEST_F(RepositoryFilesTest, BackupFailingAtAnyTableLeavesTheOldBackupAndNoPartialFile) {
    Seed();
    const std::string file = out / "Email_20240305.pvb";
    WriteFileBytes(file, "an older backup");
    // Fails at each table in turn, so the copy is broken off at the very start, in the middle and
    // at the last table.
    for (const std::string& failing : BackupTables()) {
        SCOPED_TRACE(failing);
        ui.boxes.clear();
        // Called with the name of the table being copied. It raises the error at the chosen one
        // and lets the others pass.
        ProgramSession().Faults().tableCopy = [&](const std::string& table) {
            if (table == failing) Raise(3026, "Not enough space on disk.");
        };
        // The user agrees to delete the old backup, and it is still there after the failure: the
        // new file has to be complete before the old one goes.
        ui.yesNoAnswers = {true};
        EXPECT_FALSE(MakeBackup(file));
        EXPECT_EQ(ReadFileBytes(file), "an older backup");
        EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string>{"Email_20240305.pvb"});
        EXPECT_EQ(Errors(),
                  "Error: MakeBackup\r\n3026 Not enough space on disk.\r\nNo backup is written; the file " +
                      file + " is as it was.\n");
        EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty());
        // A transaction left open here would make the next pass, and the good backup at the end,
        // start inside it.
        EXPECT_FALSE(RepositoryConnection().InTransaction());
    }
    // The connection is usable afterwards: the same backup succeeds.
    ProgramSession().Faults().tableCopy = nullptr;
    ui.yesNoAnswers = {true};
    EXPECT_TRUE(MakeBackup(file));
    EXPECT_EQ(DumpFile(file), Dump(RepositoryConnection()));
}

TEST_F(RepositoryFilesTest, RestoreReplacesEverythingAndKeepsTheIds) {
    Seed();
    // Apostrophe, blanks and a letter outside ASCII in the name, as the path has to pass through
    // SQL and the file system.
    const std::string file = out / "it's a Sicherung über alles.pvb";
    ASSERT_TRUE(MakeBackup(file));
    const std::string backedUp = Dump(RepositoryConnection());
    const std::vector<long long> ids = Ids();
    // Changes after the backup: one message gone, one more, a new contact.
    RepositoryConnection().Execute("DELETE * FROM Email WHERE ID=" + std::to_string(ids[1]));
    MessageRecord d = Incoming("Eve", "eve@example.org", "eve_5");
    dbSaveMesage(MessageFile("eve"), d, "Outlook Express", true);
    // Makes sure that the changes show in the dump; otherwise a restore that did nothing would
    // pass the checks below.
    ASSERT_NE(Dump(RepositoryConnection()), backedUp);

    ui.boxes.clear();
    // One answer for deleting the current data and one for the date of the backup.
    ui.yesNoAnswers = {true, true};
    std::string seenByList;
    // The callback dumps the repository at the moment the list is emptied. It must still find the
    // later state, with Eve's message in it.
    ASSERT_TRUE(RestoreBackup(file, [&] { seenByList = Dump(RepositoryConnection()); }));
    EXPECT_NE(seenByList, backedUp) << "the list is emptied before the repository changes";
    EXPECT_EQ(ui.doEventsCount, 1);
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0], "Current information will be deleted. Do you want to continue?");
    // Only the beginning and the end of this question are compared, because the time between them
    // changes with each run.
    EXPECT_EQ(ui.questions[1].rfind("Backup file was created at ", 0), 0u);
    EXPECT_NE(ui.questions[1].find(". Do you want to continue?"), std::string::npos);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"Restore is done."});
    EXPECT_EQ(ui.showAllCount, 1) << "the list is refreshed";
    EXPECT_EQ(Dump(RepositoryConnection()), backedUp);
    EXPECT_EQ(Ids(), ids);
    EXPECT_EQ(Raw(ids[0]), ThreePieces());
    // The kept recordsets go on working on the restored rows.
    MessageRecord f = Incoming("Fay", "fay@example.org", "fay_6");
    dbSaveMesage(MessageFile("fay"), f, "Outlook Express", true);
    // The connection was replaced or its rows were, and saving still works and gives an ID above
    // the restored ones.
    EXPECT_GT(Count("SELECT Max(ID) FROM Email"), ids.back());
    EXPECT_EQ(Errors(), "");
}

TEST_F(RepositoryFilesTest, RestoreFailingAtAnyTableLeavesTheRepositoryAsItWas) {
    Seed();
    const std::string file = out / "backup.pvb";
    ASSERT_TRUE(MakeBackup(file));
    // Saved after the backup, so the repository differs from it. A restore that was only partly
    // undone would then show in the dump.
    MessageRecord d = Incoming("Eve", "eve@example.org", "eve_5");
    dbSaveMesage(MessageFile("eve's raw"), d, "Outlook Express", true);
    const std::string before = Dump(RepositoryConnection());
    for (const std::string& failing : BackupTables()) {
        SCOPED_TRACE(failing);
        ui.boxes.clear();
        ProgramSession().Faults().tableCopy = [&](const std::string& table) {
            if (table == failing) Raise(3026, "Not enough space on disk.");
        };
        // Each pass asks both questions again, since the failed restore before it has used up its
        // answers.
        ui.yesNoAnswers = {true, true};
        EXPECT_FALSE(RestoreBackup(file));
        // Tables copied before the failing one must be taken back too, so the whole dump is
        // compared and not just the failing table.
        EXPECT_EQ(Dump(RepositoryConnection()), before);
        EXPECT_EQ(
            Errors(),
            "Error: RestoreBackup\r\n3026 Not enough space on disk.\r\nNothing is restored: the repository "
            "is unchanged.\n");
        EXPECT_FALSE(RepositoryConnection().InTransaction());
    }
}

TEST_F(RepositoryFilesTest, RestoreRefusesBadFilesBeforeAnythingChanges) {
    Seed();
    const std::string full = out / "full.pvb";
    ASSERT_TRUE(MakeBackup(full));
    const std::string partial = out / "partial.pvb";
    ASSERT_TRUE(ExportList(partial, Ids()));
    const std::string bytes = ReadFileBytes(full);

    // A backup whose Email table lacks a field.
    const std::string lacking = out / "lacking field.pvb";
    fs::copy_file(full, lacking);
    {
        jet::Connection c;
        c.Open(lacking, GetDatabasePassword());
        c.Execute("DROP INDEX EmailList");
        c.Execute("DROP TABLE Email");
        // The table exists under its right name with a row in it, but lacks most fields, so
        // looking for the table alone would not find the fault.
        c.Execute("CREATE TABLE Email (ID INTEGER PRIMARY KEY, Subject TEXT)");
        c.Execute("INSERT INTO Email (ID, Subject) VALUES (1, 'x')");
    }
    const std::string other = out / "other password.pvb";
    {
        fs::copy_file(full, other);
        jet::Connection c;
        c.Open(other, GetDatabasePassword());
        // Opened with the program's password and then given another, so it is a sound data file
        // that the program cannot open.
        c.ChangePassword("another one");
    }
    const std::string truncated = out / "truncated.pvb";
    // Ends inside a page: the size is a multiple of 4096, so half of it plus 1000 never is.
    WriteFileBytes(truncated, bytes.substr(0, bytes.size() / 2 + 1000));
    const std::string text = out / "notes.pvb";
    WriteFileBytes(text, "just some text, no data file\n");

    const std::string before = Dump(RepositoryConnection());
    // The number of answers says how far a case gets: none means it is refused before the first
    // question, two means that the file is examined after both. The check below that no answer is
    // left holds each case to that.
    struct Case {
        const char* name;
        std::string file;
        std::vector<bool> answers;
        std::string error;  // the error box that names the refusal ("" for none)
        std::string info;
    } cases[] = {
        {"missing file", out / "nowhere.pvb", {}, "", "There is not file " + (out / "nowhere.pvb")},
        {"first question answered No", full, {false}, "", ""},
        {"second question answered No", full, {true, false}, "", ""},
        {"partial file",
         partial,
         {true, true},
         "Error: You should use full backup file in this function.",
         ""},
        {"no data file", text, {true, true}, "Error: Invalid file format.", ""},
        {"another password", other, {true, true}, "was made with another password", ""},
        {"truncated mid-page", truncated, {true, true}, "Error: Invalid file format.", ""},
        {"a table lacking fields",
         lacking,
         {true, true},
         "Nothing is restored: the repository is unchanged.",
         ""},
        {"the open repository", dir / "emlRepository.pvd", {}, "is a data file of the program itself", ""},
        {"the template", dir / "emlTemplate.pvd", {}, "is a data file of the program itself", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ui.boxes.clear();
        ui.questions.clear();
        ui.showAllCount = 0;
        ui.yesNoAnswers.assign(row.answers.begin(), row.answers.end());
        // Set by the callback, to tell a refusal before the list is emptied from one after it.
        bool emptied = false;
        EXPECT_FALSE(RestoreBackup(row.file, [&] { emptied = true; }));
        EXPECT_TRUE(ui.yesNoAnswers.empty());
        EXPECT_EQ(Dump(RepositoryConnection()), before);
        if (row.error.empty())
            EXPECT_EQ(Errors(), "");
        else
            EXPECT_NE(Errors().find(row.error), std::string::npos) << Errors();
        EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
                  row.info.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.info});
        // Only a restore that began its transaction emptied the list (and shows it again).
        EXPECT_EQ(emptied, row.error.find("unchanged") != std::string::npos);
    }
    // The refused restores, among them the two answered with No, have not written to the backup
    // itself.
    EXPECT_EQ(ReadFileBytes(full), bytes);
}

// The first 16 bytes of a data file: SQLCipher's salt, new in every file SQLite makes,
// equal in two files only when one is a byte copy of the other.
std::string Salt(const std::string& file) {
    return ReadFileBytes(file).substr(0, 16);
}

ino_t Inode(const std::string& file) {
    struct stat st;
    // Gives 0 for a missing file. A different number under the same name means that another file
    // was put in its place.
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string JournalMode(const std::string& file) {
    jet::Connection c;
    c.Open(file, GetDatabasePassword());
    jet::Recordset rs;
    rs.Open("PRAGMA journal_mode", c);
    return rs.Get(0).AsText();
}

TEST_F(RepositoryFilesTest, BackupIsTheRepositorysFileOrItsRowsInATemplateCopy) {
    // Two ways lead to a backup, and the salt tells them apart. If the repository has the
    // template's schema, its file is copied as bytes and the salt stays. If it has an index of its
    // own, the rows go into a template copy, which has another salt.
    const struct {
        const char* name;
        const char* change;  // made to the repository's schema before the backup
        bool byteCopy;
    } rows[] = {
        {"the template's schema: the file's bytes", nullptr, true},
        {"an index of its own: the rows", "CREATE INDEX EmailSubjectOwn ON Email (Subject)", false},
    };
    Seed();
    // A working row of the session, which no backup carries.
    RepositoryConnection().Execute("INSERT INTO ObjectList (ID) VALUES (1)");
    const std::string repository = dir / "emlRepository.pvd";
    const std::vector<std::string> templ = jet::SchemaOf(dir / "emlTemplate.pvd", GetDatabasePassword());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The index stays in the repository after its row, so the row that changes the schema has
        // to be the last one.
        if (row.change) RepositoryConnection().Execute(row.change);
        const std::string file = out / (std::string(row.name) + ".pvb");
        ASSERT_TRUE(MakeBackup(file)) << Errors();
        // Compares the way that was taken, not only the result, which would look the same either
        // way.
        EXPECT_EQ(Salt(file) == Salt(repository), row.byteCopy);
        // The search index comes with the file when the bytes are copied.
        EXPECT_EQ(WithoutSearchIndex(jet::SchemaOf(file, GetDatabasePassword())), WithoutSearchIndex(templ));
        EXPECT_EQ(DumpFile(file), Dump(RepositoryConnection()));
        // The byte copy brings the session's working row along, so it has to be cleared in the
        // backup, and the repository must keep its own, as the last check shows.
        EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM ObjectList"), 0);
        EXPECT_EQ(JournalMode(file), "delete") << "no log beside a backup";
        EXPECT_EQ(Mode(file), 0600);
        EXPECT_EQ(IsItFullBackup(file), 0);
    }
    EXPECT_EQ(Count("SELECT Count(*) FROM ObjectList"), 1) << "the repository keeps its own";
}

TEST_F(RepositoryFilesTest, RestoreTakesTheBackupsFileOrCopiesItsRows) {
    // A backup's file may take the place of the repository's only when nothing else depends on the
    // old file. One recordset beside the kept ones is allowed, for the main list opens its own
    // again. A second one, another connection, a second name of the file or a different schema
    // each force the copy of the rows.
    const struct {
        const char* name;
        bool otherConnection;  // another connection has the repository open
        int recordsets;        // open on the repository beside the kept ones
        bool linked;           // the repository's file has a second name
        const char* change;    // made to the backup's schema
        bool swapped;
    } rows[] = {
        {"the repository's schema: the file takes its place", false, 0, false, nullptr, true},
        {"the main list's recordset open: the file takes its place", false, 1, false, nullptr, true},
        {"a window's recordset open too: the rows", false, 2, false, nullptr, false},
        {"another connection on the repository: the rows", true, 0, false, nullptr, false},
        {"a second name of the repository's file: the rows", false, 0, true, nullptr, false},
        {"a backup with an index of its own: the rows", false, 0, false,
         "CREATE INDEX EmailSubjectOwn ON Email (Subject)", false},
    };
    Seed();
    const std::string repository = dir / "emlRepository.pvd";
    const std::vector<std::string> schema = jet::SchemaOf(repository, GetDatabasePassword());
    // Differs from the 0600 of a backup, so a repository that took over the backup's mode would be
    // noticed.
    const int mode = 0640;
    ::chmod(repository.c_str(), mode);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = out / "backup.pvb";
        // Without the file of the row before, MakeBackup has no question to ask, and no answer is
        // prepared for one.
        fs::remove(file);
        ASSERT_TRUE(MakeBackup(file));
        if (row.change) {
            jet::Connection c;
            c.Open(file, GetDatabasePassword());
            c.Execute(row.change);
        }
        const std::string backedUp = Dump(RepositoryConnection());
        const std::vector<long long> ids = Ids();
        // One message goes and one comes, so both kinds of difference have to be undone by the
        // restore.
        RepositoryConnection().Execute("DELETE * FROM Email WHERE ID=" + std::to_string(ids[0]));
        MessageRecord later = Incoming("Eve", "eve@example.org", "eve_5");
        dbSaveMesage(MessageFile("later"), later, "Outlook Express", true);
        // The highest ID given out so far. The restore removes its message, but the ID must not be
        // used again.
        const long long laterId = Count("SELECT Max(ID) FROM Email");
        const ino_t inode = Inode(repository);
        jet::Connection other;
        if (row.otherConnection) other.Open(repository, GetDatabasePassword());
        const std::string secondName = out / "second name.pvd";
        if (row.linked) {
            // A hard link: both names lead to the same file. Putting a new file under one of them
            // would leave the other with the old data.
            ASSERT_EQ(::link(repository.c_str(), secondName.c_str()), 0);
        }
        // Opened before the restore and kept until after it, so that they are in use while it
        // decides which way to go.
        std::vector<jet::Recordset> open(static_cast<std::size_t>(row.recordsets));
        for (jet::Recordset& rs : open)
            rs.Open("SELECT Name FROM MeContact ORDER BY Name", RepositoryConnection());

        ui.boxes.clear();
        ui.yesNoAnswers = {true, true};
        ASSERT_TRUE(RestoreBackup(file)) << Errors();
        EXPECT_EQ(Dump(RepositoryConnection()), backedUp);
        EXPECT_EQ(Ids(), ids);
        EXPECT_EQ(Raw(ids[0]), ThreePieces());
        // A new inode means that the backup's file took the place. The same one means that the
        // rows were written into the old file.
        EXPECT_EQ(Inode(repository) != inode, row.swapped);
        EXPECT_EQ(jet::SchemaOf(repository, GetDatabasePassword()), schema)
            << "the repository's schema stays";
        if (row.otherConnection) {
            // This connection was opened before the restore and must see the new rows without
            // being opened again.
            EXPECT_EQ(Dump(other), backedUp) << "the other connection reads the restore";
        }
        other.Close();
        // Where the rows were copied, the recordsets stay open; a file put in place closes
        // them with the connection (the main list opens its own again).
        for (const jet::Recordset& rs : open) EXPECT_EQ(rs.IsOpen(), !row.swapped);
        if (row.linked) {
            EXPECT_EQ(Inode(secondName), Inode(repository)) << "both names keep one file";
            fs::remove(secondName);
        }
        EXPECT_EQ(Mode(repository), mode) << "a restore keeps the repository's mode";
        // A restore prepares its file beside the repository under such a name, and none may stay
        // behind, whichever way was taken.
        for (const std::string& name : FolderEntries(dir.path()))
            EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
        // The kept recordsets work on the restored repository.
        MessageRecord fay = Incoming("Fay", "fay@example.org", "fay_6");
        dbSaveMesage(MessageFile("fay"), fay, "Outlook Express", true);
        EXPECT_EQ(Rows("Email"), static_cast<long long>(ids.size()) + 1);
        EXPECT_GT(Count("SELECT Max(ID) FROM Email"), laterId)
            << "a message saved after the restore never takes the ID of one the restore removed";
        // Takes the repository back to the three seeded messages, so the next row starts from the
        // same state.
        RepositoryConnection().Execute("DELETE * FROM Email WHERE EntryID = 'fay_6'");
    }
}

TEST_F(RepositoryFilesTest, RestoreFromADamagedBackupChangesNothing) {
    Seed();
    const std::string full = out / "full.pvb";
    ASSERT_TRUE(MakeBackup(full));
    const std::string bytes = ReadFileBytes(full);
    const std::size_t page = 4096, pages = bytes.size() / page;
    // Guards the choice of pages below: with a very small file the middle page might not belong to
    // the raw pieces.
    ASSERT_GT(pages, 20u);
    // The raw pieces are most of the file: a page in the middle is one of theirs.
    const std::size_t middle = pages / 2 * page;
    std::string flipped = bytes, zeroed = bytes;
    for (std::size_t i = 100; i < 108; ++i)
        flipped[middle + i] = static_cast<char>(flipped[middle + i] ^ 0x5A);
    std::fill(zeroed.begin() + static_cast<long>(middle), zeroed.begin() + static_cast<long>(middle + page),
              '\0');
    // Three kinds of damage: wrong bytes in a page, a page with nothing in it, and a file that
    // lacks its last three pages. The last one still ends at a page boundary, so its size alone
    // does not look odd.
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"a page with changed bytes", flipped},
        {"a page of zeros", zeroed},
        {"cut at a page's end", bytes.substr(0, (pages - 3) * page)},
    };
    MessageRecord d = Incoming("Eve", "eve@example.org", "eve_5");
    dbSaveMesage(MessageFile("eve's raw"), d, "Outlook Express", true);
    const std::string before = Dump(RepositoryConnection());
    // Listed before the restores, so a working file left in the program's folder after a refusal
    // would show.
    const std::vector<std::string> entries = FolderEntries(dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = out / "damaged.pvb";
        WriteFileBytes(file, row.bytes);
        ui.boxes.clear();
        ui.yesNoAnswers = {true, true};
        EXPECT_FALSE(RestoreBackup(file));
        // The wording may differ with the kind of damage, so the test asks only that some error is
        // shown.
        EXPECT_NE(Errors(), "");
        EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty());
        EXPECT_EQ(Dump(RepositoryConnection()), before);
        EXPECT_EQ(FolderEntries(dir.path()), entries);
        EXPECT_FALSE(RepositoryConnection().InTransaction());
    }
}

TEST_F(RepositoryFilesTest, RestoreRefusesAZeroedPageThatSQLiteReadsAsSound) {
    // SQLCipher reads a page of zeros as one never written, without a fault: the last page
    // of a raw piece's overflow chain zeroed passes SQLite's quick_check, and restored, the
    // piece would end in zeros. The restore's check refuses the page.
    Seed();
    const std::string full = out / "full.pvb";
    ASSERT_TRUE(MakeBackup(full));
    const std::string bytes = ReadFileBytes(full);
    const std::size_t page = 4096, pages = bytes.size() / page;
    const std::string file = out / "zeroed.pvb";
    // Pages are counted from 1, as SQLite does: page 2 is the bytes from 4096 up to 8191.
    auto zeroed = [&](std::size_t p) {
        std::string z = bytes;
        std::fill(z.begin() + static_cast<long>((p - 1) * page), z.begin() + static_cast<long>(p * page),
                  '\0');
        return z;
    };
    std::size_t found = 0;
    // Searches from the end for a page that can be zeroed without quick_check noticing, and stops
    // at the first one. Page 1 is left out, since it holds the salt and the file's header.
    for (std::size_t p = pages; p >= 2 && !found; --p) {
        WriteFileBytes(file, zeroed(p));
        // For many pages the damage makes opening or checking raise an error. Such a page is not
        // the one wanted, so the error is dropped and the search goes on.
        try {
            jet::Connection c;
            c.Open(file, GetDatabasePassword());
            jet::Recordset rs;
            rs.Open("PRAGMA quick_check", c);
            if (rs.Get(0).AsText() == "ok") found = p;
        } catch (const Failure&) {
        }
    }
    ASSERT_NE(found, 0u) << "a zeroed page that quick_check passes";
    WriteFileBytes(file, zeroed(found));
    MessageRecord d = Incoming("Eve", "eve@example.org", "eve_5");
    dbSaveMesage(MessageFile("eve's raw"), d, "Outlook Express", true);
    const std::string before = Dump(RepositoryConnection());
    ui.boxes.clear();
    ui.yesNoAnswers = {true, true};
    EXPECT_FALSE(RestoreBackup(file));
    // The error must name the very page that was zeroed, which shows that the restore found this
    // damage and did not fail over something else.
    EXPECT_NE(Errors().find("Page " + std::to_string(found) + " is damaged: its HMAC does not match."),
              std::string::npos)
        << Errors();
    EXPECT_EQ(Dump(RepositoryConnection()), before);
}

TEST_F(RepositoryFilesTest, ExportWritesTheListedMessagesAsAPartialFile) {
    Seed();
    const std::vector<long long> ids = Ids();
    const std::string file = out / "O'Brien's Ёлка export.pvb";
    // The IDs are given out of order and leave out the middle one, so the export must follow the
    // list and not a range.
    ASSERT_TRUE(ExportList(file, {ids[2], ids[0]}));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"Export is done.2 Email(s) is exported."});
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(IsItFullBackup(file), 1);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM Email"), 2);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM Email WHERE ID = " + std::to_string(ids[1])), 0);
    // The counts from here on are those of ann_1 and ann_3 together; what belongs to out_2 must be
    // missing.
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM tblProject"), 1) << "both messages are of Inbox";
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM Attachment"), 2);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM ccRecipient"), 1);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM toRecipient"), 2);
    // Three full pieces of ann_1 and one of ann_3, so the raw copy that ends exactly at a piece's
    // end has no empty fourth piece.
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM FileRepository"), 4);
    {
        jet::Connection c;
        c.Open(file, GetDatabasePassword());
        jet::Recordset rs;
        rs.Open(
            "SELECT FileBody FROM FileRepository WHERE FileID = " + std::to_string(ids[0]) + " ORDER BY ID",
            c);
        std::string raw;
        for (; !rs.Eof(); rs.MoveNext()) raw += rs.Get(0).Raw();
        EXPECT_EQ(raw, ThreePieces());
    }
    // An export carries messages with their parts and projects. The contacts, addresses and lists
    // of the user stay empty, and this makes it a partial file.
    for (const char* empty :
         {"MeContact", "ContactEmail", "MeAddress", "RejectSender", "UserList", "IgnoredEmail"})
        EXPECT_EQ(FileCount(file, std::string("SELECT Count(*) FROM ") + empty), 0) << empty;
    EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string>{"O'Brien's Ёлка export.pvb"});
}

TEST_F(RepositoryFilesTest, ExportOfNothingWritesNothing) {
    Seed();
    const std::string file = out / "export.pvb";
    // An empty list is no error: the result is false, without a file and without a box.
    EXPECT_FALSE(ExportList(file, {}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ui.boxes.empty());
    // An existing file: No keeps it, Yes deletes it and puts nothing in its place.
    WriteFileBytes(file, "older");
    ui.yesNoAnswers = {false};
    EXPECT_FALSE(ExportList(file, Ids()));
    EXPECT_EQ(ReadFileBytes(file), "older");
    // The question is answered before the empty list ends the export, so the old file is gone
    // although nothing follows it.
    ui.yesNoAnswers = {true};
    EXPECT_FALSE(ExportList(file, {}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty());
}

TEST_F(RepositoryFilesTest, ExportFailingAtAnyTableLeavesNoPartialFile) {
    Seed();
    const std::string file = out / "export.pvb";
    WriteFileBytes(file, "older");
    // The six tables an export writes; the other six of a backup are not copied and so cannot fail
    // here.
    for (const char* failing :
         {"FileRepository", "Email", "Attachment", "toRecipient", "ccRecipient", "tblProject"}) {
        SCOPED_TRACE(failing);
        ui.boxes.clear();
        ProgramSession().Faults().tableCopy = [&](const std::string& table) {
            if (table == failing) Raise(3026, "Not enough space on disk.");
        };
        ui.yesNoAnswers = {true};
        EXPECT_FALSE(ExportList(file, Ids()));
        // Yes was given to deleting this file, but it may go only once the new one is complete.
        EXPECT_EQ(ReadFileBytes(file), "older");
        EXPECT_EQ(FolderEntries(out.path()), std::vector<std::string>{"export.pvb"});
        EXPECT_NE(Errors().find("Error: ExportList\r\n3026 Not enough space on disk.\r\nNothing is exported"),
                  std::string::npos);
    }
}

TEST_F(RepositoryFilesTest, ExportSplitsLongListsAcrossStatements) {
    // More messages than one statement lists, in two projects.
    jet::Connection& db = RepositoryConnection();
    db.Execute("INSERT INTO tblProject (ID, ProjectName) VALUES (1, 'Inbox')");
    db.Execute("INSERT INTO tblProject (ID, ProjectName) VALUES (2, 'Sent')");
    std::vector<long long> ids;
    {
        // One transaction around the 2468 inserts; otherwise SQLite would commit each of them by
        // itself, which is slow.
        jet::Transaction t(db);
        for (int i = 1; i <= 1234; ++i) {
            // Odd numbers go to project 2 and even ones to project 1, so both projects are spread
            // over the whole list and may still be exported only once each.
            db.Execute("INSERT INTO Email (ID, Subject, ProjectID) VALUES (?, 's', ?)", {i, 1 + i % 2});
            db.Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (?, x'41')", {i});
            ids.push_back(i);
        }
        t.Commit();
    }
    ids.push_back(7);  // listed twice: exported once
    // The list now has 1235 entries for 1234 messages, with the two sevens far apart. A repeat
    // must be found across the whole list, not only within one statement.
    const std::string file = out / "export.pvb";
    ASSERT_TRUE(ExportList(file, ids));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{"Export is done.1234 Email(s) is exported."});
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM Email"), 1234);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM FileRepository"), 1234);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM tblProject"), 2);
}

TEST(RepositoryFileTables, EveryCopiedTableNamesItsFieldsWhateverTheCase) {
    ASSERT_EQ(BackupTables().size(), 12u);
    for (const std::string& table : BackupTables()) EXPECT_FALSE(TableFields(table).empty()) << table;
    // The spelling of the name must not matter, since the program writes this table both ways.
    EXPECT_EQ(TableFields("ToRecipient"), TableFields("toRecipient"));
    EXPECT_THROW(TableFields("ObjectList"), Failure) << "never copied";
}

// Adds what an import is compared with: the IDs and raw copies the messages had before the
// repository was emptied, and Carried, which writes one message with its parts as text.
class MergeTest : public RepositoryFilesTest {
protected:
    // An export of the seeded messages, and the repository made empty again.
    std::string ExportAndEmpty() {
        Seed();
        const std::string file = out / "export.pvb";
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(ExportList(file, Ids()));
        // The IDs and raw copies must be read now, for the next step replaces the repository they
        // are in.
        exported = Ids();
        for (long long id : exported) raws.push_back(Raw(id));
        FreshRepository();
        ui.boxes.clear();
        return file;
    }
    // The fields a merge carries, for one message.
    std::string Carried(jet::Connection& c, const std::string& entryId) {
        jet::Recordset rs;
        rs.Open(
            "SELECT Subject, Body, HTMLBody, Direction, CreationTime, ReceivedTime, gwTimeShift, EntryID, "
            "Application, Identity, Folder, Parent, NameFrom, AddressFrom, FromToName, FromToAddress, "
            "CountMailTo, CountCC, FilesNum, EmailImportance, Notes, Charset, Encoding, ID, ProjectID FROM "
            "Email WHERE EntryID = '" +
                entryId + "'",
            c);
        std::string s;
        // Takes the first 23 fields and stops before ID and ProjectID, which an import gives anew.
        for (int i = 0; i < 23; ++i) s += rs.Get(i).AsText() + "|";
        const std::string id = rs.Get("ID").AsText();
        // Adds the fields of each row and then one line end, even when there are no rows. An empty
        // list so keeps its place and cannot be mistaken for the next one.
        auto rows = [&](const std::string& sql) {
            jet::Recordset r;
            r.Open(sql, c);
            for (; !r.Eof(); r.MoveNext())
                for (int i = 0; i < r.FieldCount(); ++i) s += r.Get(i).AsText() + "|";
            s += "\n";
        };
        // The project is compared by its name, because its number may differ in the second
        // repository.
        rows("SELECT ProjectName FROM tblProject WHERE ID = " + rs.Get("ProjectID").AsText());
        rows("SELECT FileName FROM Attachment WHERE EmailID = " + id + " ORDER BY ID");
        rows("SELECT Name, Address FROM ToRecipient WHERE EmailID = " + id + " ORDER BY rowid");
        rows("SELECT Name, Address FROM ccRecipient WHERE EmailID = " + id + " ORDER BY rowid");
        return s;
    }
    std::vector<long long> exported;
    std::vector<std::string> raws;
};

TEST_F(MergeTest, ExportThenImportRoundTripsEveryField) {
    Seed();
    std::vector<std::string> want;
    // Read while the messages are still in the first repository; it is replaced before the import.
    for (const char* e : {"ann_1", "out_2", "ann_3"}) want.push_back(Carried(RepositoryConnection(), e));
    const std::string file = out / "O'Neil's export, ёлка.pvb";
    ASSERT_TRUE(ExportList(file, Ids()));
    const std::vector<long long> oldIds = Ids();
    const std::vector<std::string> oldRaws = {Raw(oldIds[0]), Raw(oldIds[1]), Raw(oldIds[2])};
    FreshRepository();
    // A message already in the second repository, so that every ID there differs.
    MessageRecord z = Incoming("Zed", "zed@example.org", "zed_0");
    dbSaveMesage(MessageFile("zed"), z, "Outlook Express", true);
    // Takes a project number as well, so an import that kept the old ProjectID would lead to the
    // wrong project.
    RepositoryConnection().Execute("INSERT INTO tblProject (ProjectName) VALUES ('Other')");
    ui.boxes.clear();

    ImportRun earlier(ProgramSession());  // cancelled in its sender dialog, and still the current run
    // An earlier run that was cancelled must not make the next import stop at once.
    earlier.Cancel();
    ASSERT_TRUE(pvMakeMarge(file, ProgramSession())) << Errors();
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{
                  "Import is done. \r\n0 email(s) is ignored.\r\n3 email(s) is imported.\r\n"});
    EXPECT_EQ(ui.showAllCount, 1);
    EXPECT_EQ(Errors(), "");
    // The message already there and the three imported ones.
    EXPECT_EQ(Rows("Email"), 4);
    const char* entries[] = {"ann_1", "out_2", "ann_3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(entries[i]);
        const std::string got = Carried(RepositoryConnection(), entries[i]);
        // Equal up to the IDs (the last two fields of the first line).
        auto cut = [](const std::string& s) { return s.substr(s.find('\n')); };
        auto head = [](const std::string& s) {
            std::string first = s.substr(0, s.find('\n'));
            for (int k = 0; k < 2; ++k) first = first.substr(0, first.rfind('|', first.size() - 2) + 1);
            return first;
        };
        EXPECT_EQ(head(got), head(want[static_cast<std::size_t>(i)]));
        EXPECT_EQ(cut(got), cut(want[static_cast<std::size_t>(i)]));
        const long long id = Count("SELECT ID FROM Email WHERE EntryID = '" + std::string(entries[i]) + "'");
        EXPECT_NE(id, oldIds[static_cast<std::size_t>(i)]) << "new IDs after an import";
        EXPECT_EQ(Raw(id), oldRaws[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(Raw(Count("SELECT ID FROM Email WHERE EntryID = 'ann_1'")), ThreePieces());
    // Two of the messages come from Ann O'Neil, and the import must make one contact for both.
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE Name = 'Ann O''Neil'"), 1);
}

TEST_F(MergeTest, DuplicatesAnsweredNoAreCountedAsIgnored) {
    Seed();
    const std::string file = out / "export.pvb";
    ASSERT_TRUE(ExportList(file, Ids()));
    const std::string before = Dump(RepositoryConnection());
    ui.boxes.clear();
    // The messages are all still in the repository, so each one brings its own question and uses
    // one answer.
    ui.yesNoAnswers = {false, false, false};
    ASSERT_TRUE(pvMakeMarge(file, ProgramSession()));
    ASSERT_EQ(ui.questions.size(), 3u);
    EXPECT_EQ(ui.questions[0],
              "Subject of ann_1 3/5/2024\r\nThis message is exist. Do you want to continue?");
    // The call still gives true when each message was refused: being told No is not a failure.
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{
                  "Import is done. \r\n3 email(s) is ignored.\r\n0 email(s) is imported.\r\n"});
    EXPECT_EQ(Dump(RepositoryConnection()), before);

    // Yes to the second: stored again, under a new ID.
    ui.boxes.clear();
    // The answers go by the order of the messages in the file, so the Yes belongs to out_2.
    ui.yesNoAnswers = {false, true, false};
    ASSERT_TRUE(pvMakeMarge(file, ProgramSession()));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{
                  "Import is done. \r\n2 email(s) is ignored.\r\n1 email(s) is imported.\r\n"});
    EXPECT_EQ(Count("SELECT Count(*) FROM Email WHERE EntryID = 'out_2'"), 2);
}

TEST_F(MergeTest, MessageWithoutRawPiecesGetsNoRawCopy) {
    const std::string file = ExportAndEmpty();
    {
        jet::Connection c;
        c.Open(file, GetDatabasePassword());
        // Takes the pieces from the message in the middle. If the raw copy of the one before were
        // still around during the import, it would be stored under out_2 as well.
        c.Execute("DELETE FROM FileRepository WHERE FileID = " + std::to_string(exported[1]));
    }
    ASSERT_TRUE(pvMakeMarge(file, ProgramSession())) << Errors();
    EXPECT_EQ(Raw(Count("SELECT ID FROM Email WHERE EntryID = 'ann_1'")), raws[0]);
    EXPECT_EQ(Raw(Count("SELECT ID FROM Email WHERE EntryID = 'out_2'")), "") << "not the message before's";
    EXPECT_EQ(Raw(Count("SELECT ID FROM Email WHERE EntryID = 'ann_3'")), raws[2]);
}

TEST_F(MergeTest, CountsOnlyMessagesStored) {
    const std::string file = ExportAndEmpty();
    int saves = 0;
    ProgramSession().SaveStepProbe() = [&](int step) {
        // Step 12 is passed once in each save, so the second message fails there while the first
        // and the third go through.
        if (step == 12 && ++saves == 2) Raise(3026, "Not enough space on disk.");
    };
    ASSERT_TRUE(pvMakeMarge(file, ProgramSession()));
    // The hook counts in a local variable of this test, so it has to go before the test ends.
    ProgramSession().SaveStepProbe() = nullptr;
    EXPECT_EQ(Rows("Email"), 2);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{
                  "Import is done. \r\n0 email(s) is ignored.\r\n2 email(s) is imported.\r\n"});
    // The import goes on after the failure, and the message that failed is in neither count. The
    // error box is the only place that tells of it.
    EXPECT_NE(Errors().find("dbSaveMesage12"), std::string::npos) << Errors();
}

TEST_F(MergeTest, RefusesFilesItCannotImportWhole) {
    const std::string file = ExportAndEmpty();
    const std::string bytes = ReadFileBytes(file);
    const std::string full = out / "full.pvb";
    ASSERT_TRUE(MakeBackup(full));  // of the empty repository: no raw rows, a full backup
    const std::string lacking = out / "lacking.pvb";
    fs::copy_file(file, lacking);
    {
        jet::Connection c;
        c.Open(lacking, GetDatabasePassword());
        c.Execute("DROP TABLE ccRecipient");
        // The table is there but has no Name field, which is the column the expected error names.
        c.Execute("CREATE TABLE ccRecipient (EmailID INTEGER, Address TEXT)");
    }
    const std::string crowded = out / "crowded.pvb";
    fs::copy_file(file, crowded);
    {
        jet::Connection c;
        c.Open(crowded, GetDatabasePassword());
        // One message with 21 attachments, more than a message record can take. It is the last one
        // in the file, so an import that checked as it went would already have stored the two
        // before it, and the dump would show them.
        for (int i = 0; i < 21; ++i)
            c.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (?, 'f')", {exported[2]});
    }
    const std::string truncated = out / "truncated.pvb";
    // Less than one page of 4096 bytes is cut off, so the file ends inside its last page.
    WriteFileBytes(truncated, bytes.substr(0, bytes.size() - 3000));
    const std::string other = out / "other.pvb";
    fs::copy_file(file, other);
    {
        jet::Connection c;
        c.Open(other, GetDatabasePassword());
        c.ChangePassword("another one");
    }
    const std::string text = out / "text.pvb";
    // Any text will do, as it cannot be opened as a data file.
    WriteFileBytes(text, "no data file");

    const std::string before = Dump(RepositoryConnection());
    ui.boxes.clear();
    struct Case {
        const char* name;
        std::string file;
        std::string box;
    } cases[] = {
        {"missing", out / "nowhere.pvb", "Info: There is not file " + (out / "nowhere.pvb")},
        {"full backup", full,
         "Error: This is a full backup file. You should use export file in this function."},
        {"no data file", text, "Error: Invalid file format."},
        {"another password", other, "was made with another password"},
        {"a table lacking a field", lacking, "no such column: Name pvMakeMarge"},
        {"too many attachments", crowded, "Error: 9 Subscript out of range pvMakeMarge"},
        {"truncated", truncated, " pvMakeMarge"},
        {"the settings file", dir / "emlParameter.pvd", "is a data file of the program itself"},
        {"the open repository", dir / "emlRepository.pvd", "is a data file of the program itself"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ui.boxes.clear();
        EXPECT_FALSE(pvMakeMarge(row.file, ProgramSession()));
        std::string all;
        // The kind goes in front of the text, so that a row can ask for an info box or an error
        // box.
        for (const auto& b : ui.boxes) all += std::string(BoxKindName(b.kind)) + ": " + b.text + "\n";
        EXPECT_NE(all.find(row.box), std::string::npos) << all;
        EXPECT_EQ(Dump(RepositoryConnection()), before);
    }
}

TEST_F(RepositoryFilesTest, ProgramDataFilesAreRefusedByEveryWriter) {
    Seed();
    // A hard link has a harmless name and no trace of the other one, so comparing paths would not
    // show that it is the repository. The symbolic link below does the same for the settings.
    const std::string link = out / "looks like a backup.pvb";
    ASSERT_EQ(::link((dir / "emlRepository.pvd").c_str(), link.c_str()), 0);
    const std::string symlink = out / "points at settings.pvb";
    fs::create_symlink(dir / "emlParameter.pvd", symlink);
    const std::string repository = Dump(RepositoryConnection());
    for (const std::string& own : {dir / "emlRepository.pvd", dir / "emlParameter.pvd",
                                   dir / "emlTemplate.pvd", dir / "emlRepository.pvd-wal", link, symlink}) {
        SCOPED_TRACE(own);
        // Read again for each name, so that a change is put down to the writer that made it.
        const std::string settings = ReadFileBytes(dir / "emlParameter.pvd");
        const std::string templ = ReadFileBytes(dir / "emlTemplate.pvd");
        // The three commands that take a file name from the user, called through one shape so that
        // the same checks serve for each.
        const std::vector<std::function<bool()>> writers = {
            [&] { return MakeBackup(own); }, [&] { return ExportList(own, Ids()); },
            [&] { return pvMakeMarge(own, ProgramSession()); }};
        for (const auto& write : writers) {
            ui.boxes.clear();
            EXPECT_FALSE(write());
            // The one box is the refusal itself. No answers are prepared, so a question asked
            // first would be a failure as well.
            EXPECT_EQ(ui.boxes.size(), 1u) << "no question before the refusal";
            EXPECT_EQ(Errors(), "Error: The file " + own +
                                    " is a data file of the program itself. Please, select other file.\n");
            EXPECT_EQ(ReadFileBytes(dir / "emlParameter.pvd"), settings);
            EXPECT_EQ(ReadFileBytes(dir / "emlTemplate.pvd"), templ);
            EXPECT_EQ(Dump(RepositoryConnection()), repository);
        }
    }
}

TEST_F(RepositoryFilesTest, TemporaryRawFileIsNeverMatchedByPattern) {
    // A backup named with wildcard characters asks about that one file only.
    Seed();
    WriteFileBytes(out / "a1.pvb", "keep");
    // As a pattern this name would also match a1.pvb. No file has the name itself, so there is
    // nothing to ask about or to delete.
    const std::string file = out / "a?.pvb";
    EXPECT_TRUE(MakeBackup(file));
    EXPECT_TRUE(ui.questions.empty());
    // The neighbour keeps its bytes, and the backup lies under the name with the question mark in
    // it.
    EXPECT_EQ(ReadFileBytes(out / "a1.pvb"), "keep");
    EXPECT_EQ(IsItFullBackup(file), 0);
}

}  // namespace
}  // namespace pv
