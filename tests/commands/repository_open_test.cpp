// Opening, switching, emptying and classifying repositories through real encrypted files.

#include <filesystem>
#include <functional>

#include "app/session.h"
#include "app/settings.h"
#include "commands/repository_commands.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "platform/err.h"
#include "repository/repository_fixture.h"
#include "repository/schema.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using namespace pv::jet;

std::string One(Connection& c, const std::string& sql) {
    Recordset rs;
    rs.Open(sql, c);
    return rs.Eof() ? std::string("<none>") : rs.Get(0).AsText();
}

// Adds a way to make further repositories to the program folder that ProgramFolderTest sets up for
// each test.
class RepositoryOpen : public ProgramFolderTest {
protected:
    // A second repository folder (with a quote in its name) holding a copy of the template.
    std::string MakeRepositoryFolder(const std::string& name = "it's mine") {
        // The slash at the end belongs to the folder: file names are appended to it directly, and
        // the tests compare it with RepositoryFolder, which has the slash too. The quote in the
        // default name would break an SQL text that took the path in without escaping it.
        const std::string folder = dir / (name + "/");
        fs::create_directories(folder);
        fs::copy_file(dir / "emlTemplate.pvd", folder + "emlRepository.pvd");
        return folder;
    }
};

// Writes through the kept recordsets, closes everything and opens again, so the values checked at
// the end must have come from the file.
TEST_F(RepositoryOpen, RoundTripThroughTheEncryptedFile) {
    ASSERT_TRUE(dbOpenRepository());
    EXPECT_EQ(AppState().RepositoryFolder, dir.path());
    // A reference to the program's own recordsets and not a copy, so k can still be used after
    // they have been closed and opened again.
    KeptRecordsets& k = Kept();
    k.rsEmail.AddNew();
    k.rsEmail.Set("Subject", "kept");
    k.rsEmail.Set("ReceivedTime", Variant::FromDate(DateSerial(2010, 5, 6)));
    k.rsEmail.Update();
    // The ID is read after Update, when the database has given the new row its number.
    const long long id = k.rsEmail.Get("ID").AsLong();
    EXPECT_GT(id, 0);
    k.rsMeContact.AddNew();
    k.rsMeContact.Set("Name", "Ann");
    k.rsMeContact.Update();
    EXPECT_EQ(One(RepositoryConnection(), "PRAGMA journal_mode"), "wal");
    dbCloseAll();
    EXPECT_FALSE(RepositoryConnection().IsOpen());
    EXPECT_FALSE(ParameterConnection().IsOpen());
    EXPECT_FALSE(k.rsEmail.IsOpen());

    ASSERT_TRUE(dbOpenRepository());
    EXPECT_EQ(One(RepositoryConnection(), "SELECT Subject FROM Email WHERE ID = " + std::to_string(id)),
              "kept");
    // The query is run again so that the row is read from the file just opened.
    k.rsMeContact.Requery();
    // The name was stored as 'Ann', so finding it by 'ann' shows that the comparison ignores
    // letter case.
    k.rsMeContact.Find("Name = 'ann'");
    EXPECT_FALSE(k.rsMeContact.Eof());
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(RepositoryOpen, OpenEmptiesTheWorkingFolderAndObjectList) {
    WriteFileBytes(AppState().EmailFileFolder + "old.txt", "x");
    {
        // The connection lives in a block of its own, so it is gone before the program opens the
        // same file.
        Connection c;
        c.Open(dir / "emlRepository.pvd", DefaultDatabasePassword());
        c.Execute("INSERT INTO ObjectList (ID) VALUES (5)");
    }
    ASSERT_TRUE(dbOpenRepository());
    EXPECT_FALSE(fs::exists(AppState().EmailFileFolder + "old.txt"));
    EXPECT_EQ(One(RepositoryConnection(), "SELECT Count(*) FROM ObjectList"), "0");
}

// Damages one data file in each case and expects start-up to stop after a single message, with no
// main window and nothing left open.
TEST_F(RepositoryOpen, BadDataFilesEndStartUpAfterOneBox) {
    struct Case {
        const char* name;
        const char* file;
        // Receives the path of the file to be damaged, after good copies of all the data files
        // have been put in place.
        std::function<void(const std::string&)> spoil;
        const char* box;
    } cases[] = {
        {"settings missing", "emlParameter.pvd", [](const std::string& p) { fs::remove(p); },
         "Error: 14 unable to open database file pvSetConnection"},
        {"settings no database", "emlParameter.pvd",
         [](const std::string& p) { WriteFileBytes(p, std::string(8192, 'z')); },
         "Error: 26 file is encrypted or is not a database pvSetConnection"},
        {"repository with another password", "emlRepository.pvd",
         [](const std::string& p) {
             fs::remove(p);
             CreateDataFile(p, "not ours", RepositorySchema());
         },
         "Error: 26 file is encrypted or is not a database pvSetConnection"},
        {"repository without its tables", "emlRepository.pvd",
         [](const std::string& p) {
             fs::remove(p);
             CreateDataFile(p, DefaultDatabasePassword(), {"CREATE TABLE Other (x)"});
         },
         "Error: 1 no such table: ObjectList"},
    };
    // The error numbers tell the stages apart: 14 when the file cannot be opened, 26 when its
    // content cannot be read with the password, and 1 when it opens but ObjectList, which is
    // emptied on opening, is not there.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case has a fresh folder, so the damage of one cannot reach the next.
        TempDir d;
        UseProgramFolder(d);
        AppState().UserName = "o'neil";
        CopyDataFiles(d);
        row.spoil(d / row.file);
        // The user interface is shared by the cases, so its record is cleared before each one.
        ui.boxes.clear();
        ui.startMainWindowCount = 0;
        EXPECT_FALSE(InitRepository());
        EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{row.box});
        EXPECT_EQ(ui.startMainWindowCount, 0);
        // The settings file is sound in the last two cases, so opening has got some way before it
        // fails. Even then the repository must not stay open.
        EXPECT_FALSE(RepositoryConnection().IsOpen());
        EXPECT_FALSE(Kept().rsEmail.IsOpen());
        if (std::string(row.name) == "settings missing") {
            EXPECT_FALSE(fs::exists(d / "emlParameter.pvd")) << "a missing file is never made";
        }
    }
}

TEST_F(RepositoryOpen, LockedRepositoryIsReported) {
    Connection holder;
    holder.Open(dir / "emlRepository.pvd", DefaultDatabasePassword());
    // The holder keeps the file locked until its ROLLBACK at the end, so the program's attempt
    // meets error 5, with which SQLite reports a busy database.
    holder.Execute("BEGIN EXCLUSIVE");
    holder.Execute("INSERT INTO UserList (User) VALUES ('x')");
    EXPECT_FALSE(dbOpenRepository());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Error: 5 database is locked pvSetConnection");
    holder.Execute("ROLLBACK");
}

// Starts the program three times on the same files. Closing in between makes each start read its
// settings and the state of the repository again.
TEST_F(RepositoryOpen, InitRepositoryReadsFirstLoadAndTheSwitches) {
    ASSERT_TRUE(InitRepository());
    EXPECT_TRUE(ProgramSession().Loads().FirstLoad);
    EXPECT_FALSE(SourcesOf(ProgramSession()).IsChosen("OutlookExpress"));
    EXPECT_FALSE(SourcesOf(ProgramSession()).IsChosen("MSOutlook"));
    EXPECT_FALSE(AppState().ShowEmailText);
    EXPECT_EQ(ui.startMainWindowCount, 1);
    // The three values test the rule for switches: 1 is on, while 0 and also 2 are off.
    SetParameter("OutlookExpress", "1", "ParameterAmount", 1);
    SetParameter("MSOutlook", "1", "ParameterAmount", 2);
    SetParameter("ShowEmailText", "1", "ParameterAmount", 0);
    // The doubled quote in the SQL text stands for one, so the row belongs to the user o'neil.
    // With this message in the repository the next start is no longer a first load.
    RepositoryConnection().Execute("INSERT INTO Email (UserName) VALUES ('o''neil')");
    dbCloseAll();
    ASSERT_TRUE(InitRepository());
    EXPECT_FALSE(ProgramSession().Loads().FirstLoad);
    EXPECT_TRUE(SourcesOf(ProgramSession()).IsChosen("OutlookExpress"));
    EXPECT_FALSE(SourcesOf(ProgramSession()).IsChosen("MSOutlook")) << "only 1 is on";
    EXPECT_FALSE(AppState().ShowEmailText);
    // A first load that began and did not end makes the next load a first load again,
    // whatever the repository holds by now.
    SetFirstLoadUnfinished(true);
    dbCloseAll();
    ASSERT_TRUE(InitRepository());
    EXPECT_TRUE(ProgramSession().Loads().FirstLoad);
}

TEST_F(RepositoryOpen, TheRememberedFolderIsOpenedAndFallsBack) {
    const std::string folder = MakeRepositoryFolder();
    // The folder is remembered in the settings, so they have to be open before SetRepositoryFolder
    // is called.
    ASSERT_TRUE(dbOpenRepository());
    SetRepositoryFolder(folder);
    dbCloseAll();
    ASSERT_TRUE(dbOpenRepository());
    EXPECT_EQ(AppState().RepositoryFolder, folder);
    EXPECT_EQ(RepositoryConnection().DataSource(), folder + "emlRepository.pvd");
    dbCloseAll();
    fs::remove(folder + "emlRepository.pvd");
    // The remembered folder is still there but its repository file is gone. Opening succeeds all
    // the same, with the repository of the program folder.
    ASSERT_TRUE(dbOpenRepository());
    EXPECT_EQ(AppState().RepositoryFolder, dir.path());
    EXPECT_EQ(GetParameter("Repository", "o'neil", "ParameterText").AsText(), folder) << "the row stays";
}

// Calls the command four times: three calls must leave the program as it was, and the last one
// must create a repository and switch to it.
TEST_F(RepositoryOpen, CreateRepository) {
    ASSERT_TRUE(InitRepository());
    const std::string app = AppState().AppFolder;
    const std::string fresh = dir / "new one";
    fs::create_directories(fresh);
    const std::string existing = MakeRepositoryFolder("has one");
    // One answer for each call, in this order. The missing value is a cancelled dialog. The
    // program folder is given without its slash at the end, so it must still be recognised in that
    // form.
    ui.folderAnswers = {std::nullopt, app.substr(0, app.size() - 1), existing, fresh};
    CreateRepositoryCommand();  // cancelled: nothing happens
    CreateRepositoryCommand();  // the program folder
    CreateRepositoryCommand();  // a folder with a repository
    // Only two boxes for three calls, since cancelling says nothing.
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              (std::vector<std::string>{
                  "You have selected an application folder. You select other folder.",
                  "Selected folder contain repository file " + existing + "emlRepository.pvd"}));
    EXPECT_EQ(AppState().RepositoryFolder, app);
    // The one start counted here is that of InitRepository; the refused calls did not start the
    // main window again.
    EXPECT_EQ(ui.startMainWindowCount, 1);

    CreateRepositoryCommand();
    const std::string folder = fresh + "/";
    EXPECT_EQ(AppState().RepositoryFolder, folder);
    EXPECT_TRUE(fs::exists(folder + "emlRepository.pvd"));
    // The new folder is also stored for the user, with the slash at the end, so the next start
    // will open it.
    EXPECT_EQ(GetParameter("Repository", "o'neil", "ParameterText").AsText(), folder);
    EXPECT_EQ(ui.startMainWindowCount, 2);
    EXPECT_EQ(ui.showAllCount, 1);
    EXPECT_EQ(One(RepositoryConnection(), "SELECT Count(*) FROM Email"), "0");
    EXPECT_EQ(ui.BoxTexts(BoxKind::Error), std::vector<std::string>{});
}

TEST_F(RepositoryOpen, CreateRepositoryInAFolderThatDiffersOnlyInLetterCase) {
    // The comparison with the program folder is exact.
    const std::string app = dir / "prog/";
    fs::create_directories(app);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        fs::copy_file(dir / f, app + f);
    // Moves the program to a subfolder, so that a second folder with the same name in other
    // letters can lie beside it.
    AppState().AppFolder = app;
    ASSERT_TRUE(InitRepository());
    // This needs a file system that distinguishes letter case. On one that does not, prog and Prog
    // would be the same directory, and it would already hold a repository.
    fs::create_directories(dir / "Prog");
    ui.folderAnswers = {dir / "Prog"};
    CreateRepositoryCommand();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(AppState().RepositoryFolder, dir / "Prog/");
    EXPECT_TRUE(fs::exists(dir / "Prog/emlRepository.pvd"));
}

TEST_F(RepositoryOpen, OpenRepository) {
    ASSERT_TRUE(InitRepository());
    const std::string empty = dir / "empty";
    fs::create_directories(empty);
    const std::string folder = MakeRepositoryFolder();
    // One answer for each of the three calls: a folder without a repository, one with a
    // repository, and the program folder.
    ui.folderAnswers = {empty, folder, AppState().AppFolder};
    OpenRepositoryCommand();
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{"Selected folder does not contain repository file " + empty +
                                       "/emlRepository.pvd"});
    // The refused folder changes nothing, so the main window has still been started only by
    // InitRepository.
    EXPECT_EQ(ui.startMainWindowCount, 1);
    OpenRepositoryCommand();
    EXPECT_EQ(AppState().RepositoryFolder, folder);
    EXPECT_EQ(ui.startMainWindowCount, 2);
    OpenRepositoryCommand();  // the program folder itself may be opened
    EXPECT_EQ(AppState().RepositoryFolder, AppState().AppFolder);
    EXPECT_EQ(GetParameter("Repository", "o'neil", "ParameterText").AsText(), AppState().AppFolder);
    // The two successful switches count, the refused one does not.
    EXPECT_EQ(ui.showAllCount, 2);
}

TEST_F(RepositoryOpen, DeleteAllEmptiesTheDataTables) {
    ASSERT_TRUE(dbOpenRepository());
    Connection& r = RepositoryConnection();
    // Each entry names a table and one column, so that the same VALUES (1) completes the statement
    // for all of them.
    for (const char* t :
         {"Attachment (EmailID)", "FileRepository (FileID)", "MeContact (ID)", "MeAddress (Address)",
          "RejectSender (Address)", "ccRecipient (EmailID)", "ToRecipient (EmailID)", "tblProject (ID)",
          "UserList (User)", "ContactEmail (ID)", "IgnoredEmail (ID)", "ObjectList (ID)", "Email (ID)"})
        r.Execute(std::string("INSERT INTO ") + t + " VALUES (1)");
    dbDeleteAll();
    for (const char* t :
         {"Email", "Attachment", "FileRepository", "MeContact", "MeAddress", "RejectSender", "ccRecipient",
          "ToRecipient", "tblProject", "UserList", "ContactEmail", "IgnoredEmail"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(One(r, std::string("SELECT Count(*) FROM ") + t), "0");
    }
    // ObjectList is given a row as well but must keep it: dbDeleteAll leaves this table alone, and
    // it is emptied when a repository is opened.
    EXPECT_EQ(One(r, "SELECT Count(*) FROM ObjectList"), "1");
}

TEST_F(RepositoryOpen, IsItFullBackupTellsTheKindOfFile) {
    // Makes a data file from the template and adds the given rows. The connection ends with the
    // call, so the file is closed before it is classified.
    auto file = [&](const std::string& name, const std::vector<std::string>& rows) {
        const std::string p = dir / name;
        fs::copy_file(dir / "emlTemplate.pvd", p);
        Connection c;
        c.Open(p, DefaultDatabasePassword());
        for (const auto& s : rows) c.Execute(s);
        return p;
    };
    const std::string raw = "INSERT INTO FileRepository (FileID, FileBody) VALUES (1, x'41')";
    const std::string contact = "INSERT INTO MeContact (Name) VALUES ('Ann')";
    struct Case {
        const char* name;
        std::string path;
        int code;
    } cases[] = {
        {"empty", file("empty.pvb", {}), 0},
        {"contacts only", file("contacts.pvb", {contact}), 0},
        {"export", file("export.pvb", {raw}), 1},
        {"full backup", file("full.pvb", {raw, contact}), 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsItFullBackup(row.path), row.code);
    }
    EXPECT_TRUE(ui.boxes.empty());
    const std::string text = dir / "note.pvb";
    WriteFileBytes(text, "just text");
    // A file that cannot be opened as a database gives 2 and a box, unlike the readable files
    // above, which were classified without a message.
    EXPECT_EQ(IsItFullBackup(text), 2);
    EXPECT_EQ(ui.BoxTexts(),
              std::vector<std::string>{"Error: 26 file is encrypted or is not a database pvSetConnection"});
    ui.boxes.clear();
    // A data file with tables of its own (the settings file): refused before it is read.
    const std::string settings = dir / "emlParameter.pvd";
    EXPECT_EQ(IsItFullBackup(settings), 3);
    ASSERT_EQ(ui.BoxTexts().size(), 1u);
    // The text is checked up to the name of the table, so the test does not depend on which of the
    // settings tables is named.
    EXPECT_TRUE(ui.BoxTexts()[0].starts_with("Error: The file " + settings + " holds the table "))
        << ui.BoxTexts()[0];
}

TEST_F(RepositoryOpen, DeletingAMessageDeletesItsSatellites) {
    ASSERT_TRUE(dbOpenRepository());
    Connection& r = RepositoryConnection();
    // The second message is there as a control: its rows must survive when the first one is
    // deleted.
    r.Execute("INSERT INTO Email (ID, Subject) VALUES (1, 'a'), (2, 'b')");
    for (int id : {1, 2}) {
        const std::string v = std::to_string(id);
        r.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (" + v + ", 'f')");
        r.Execute("INSERT INTO ToRecipient (EmailID) VALUES (" + v + ")");
        r.Execute("INSERT INTO ccRecipient (EmailID) VALUES (" + v + ")");
        r.Execute("INSERT INTO FileRepository (FileID) VALUES (" + v + ")");
    }
    // This is the Jet form of DELETE with a star, which SQLite itself does not accept, so the
    // connection has to translate it.
    r.Execute("DELETE * FROM Email WHERE ID=1");
    for (const char* q : {"SELECT Count(*) FROM Attachment WHERE EmailID = 1",
                          "SELECT Count(*) FROM ToRecipient WHERE EmailID = 1",
                          "SELECT Count(*) FROM ccRecipient WHERE EmailID = 1",
                          "SELECT Count(*) FROM FileRepository WHERE FileID = 1"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(One(r, q), "0");
    }
    // One row was made for each message, so the one that is left belongs to message 2.
    EXPECT_EQ(One(r, "SELECT Count(*) FROM Attachment"), "1");
    EXPECT_EQ(One(r, "SELECT Count(*) FROM FileRepository"), "1");
}

TEST_F(RepositoryOpen, PasswordSettingReKeysTheProgramsOwnFiles) {
    const std::string backup = dir / "old.pvb";
    // Copied before the password is set, so the backup is under the default password and can show
    // later that it was not touched.
    fs::copy_file(dir / "emlTemplate.pvd", backup);
    {
        // The setting holds for this block only. The checks after the block run without it.
        ScopedEnv setting("POSTVAULT_DB_PASSWORD", std::string("my own secret"));
        EXPECT_EQ(GetDatabasePassword(), "my own secret");
        ASSERT_TRUE(dbOpenRepository());
        EXPECT_TRUE(ui.boxes.empty());
        dbCloseAll();
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
            SCOPED_TRACE(f);
            Connection c;
            // For each of the three files the old password must fail and the new one must work;
            // testing only the new one would not show that the old one is no longer accepted.
            EXPECT_THROW(c.Open(dir / f, DefaultDatabasePassword()), Failure);
            EXPECT_NO_THROW(c.Open(dir / f, "my own secret"));
        }
        ASSERT_TRUE(dbOpenRepository()) << "a second start finds them keyed already";
        const std::string log = ReadFileBytes(AppState().LogFile);
        EXPECT_EQ(log.find("my own secret"), std::string::npos) << "the password is never logged";
        dbCloseAll();
    }
    // Other files (an old backup) keep their key.
    Connection c;
    EXPECT_NO_THROW(c.Open(backup, DefaultDatabasePassword()));
    EXPECT_EQ(GetDatabasePassword(), DefaultDatabasePassword());
}

TEST_F(RepositoryOpen, PasswordSettingReKeysARepositoryInUse) {
    // A repository used with the default password is in write-ahead-log mode.
    ASSERT_TRUE(dbOpenRepository());
    RepositoryConnection().Execute("INSERT INTO MeContact (Name) VALUES ('kept')");
    dbCloseAll();
    ScopedEnv setting("POSTVAULT_DB_PASSWORD", std::string("later choice"));
    ASSERT_TRUE(dbOpenRepository());
    // The row was written under the default password, so reading it here shows that the content
    // survived the change of key.
    EXPECT_EQ(One(RepositoryConnection(), "SELECT Name FROM MeContact"), "kept");
    // The repository must be back in write-ahead-log mode after its key was changed.
    EXPECT_EQ(One(RepositoryConnection(), "PRAGMA journal_mode"), "wal");
    dbCloseAll();
    Connection c;
    EXPECT_THROW(c.Open(dir / "emlRepository.pvd", DefaultDatabasePassword()), Failure);
}

TEST(DatabasePassword, DefaultIsNineCharacters) {
    // Both variables are unset first, so that settings of the machine running the test have no
    // effect on the default.
    ScopedEnv none("POSTVAULT_DB_PASSWORD", std::nullopt);
    ScopedEnv noFile("POSTVAULT_DB_PASSWORD_FILE", std::nullopt);
    EXPECT_EQ(DefaultDatabasePassword().size(), 9u);
    EXPECT_EQ(GetDatabasePassword(), DefaultDatabasePassword());
    ScopedEnv empty("POSTVAULT_DB_PASSWORD", std::string());
    EXPECT_EQ(GetDatabasePassword(), DefaultDatabasePassword()) << "an empty key would mean no encryption";
    TempDir d;
    WriteFileBytes(d / "secret", "from a file\r\nsecond line");
    // The other variable is still set but empty at this point, so an empty value must not hide the
    // file. Only the first line of the file is the password, without its CR LF.
    ScopedEnv file("POSTVAULT_DB_PASSWORD_FILE", d / "secret");
    EXPECT_EQ(GetDatabasePassword(), "from a file");
    ScopedEnv direct("POSTVAULT_DB_PASSWORD", std::string("direct"));
    EXPECT_EQ(GetDatabasePassword(), "direct") << "the variable comes first";
}

}  // namespace
}  // namespace pv::test
