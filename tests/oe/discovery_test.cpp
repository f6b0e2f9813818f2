// Store discovery over a Wine registry file and a drive map into a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

#include "app/app_state.h"
#include "import/run/import_run.h"
#include "oe/oe_discovery.h"
#include "oe/oe_fixture.h"
#include "oe/oe_folders.h"
#include "platform/windows/registry.h"
#include "support/dbx_writer.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::DbxFolder;
using test::OeIdentity;

// Runs store discovery end to end on a made-up Windows installation: store folders are written
// below drive_c in the temporary folder, a registry text names them, and oeFindStores turns both
// into OeTables. The folders and the registry have to exist before oeFindStores runs, since it
// reads them from disk. Results are checked in four places: the tables, the UserList table of the
// database, the log file and the message boxes. The last test needs none of this and calls the
// path conversion directly.
class DiscoveryTest : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        OeRepositoryTest::SetUp();
        // The name expected for an identity called "Main Identity". Identities with another name,
        // such as Ann or Bob, are expected under their own.
        AppState().UserName = "winuser";
    }
    std::vector<std::string> UserList() { return Column("SELECT [User] FROM UserList ORDER BY [User]"); }
    // A store folder below drive C: (local path given relative to drive_c) with a folders
    // file and an empty mailbox per folder.
    std::string Store(const std::string& local, const std::vector<DbxFolder>& folders) {
        // The final slash matters: file names are appended by plain concatenation, and callers get
        // the path back in that form.
        const std::string folder = dir / ("drive_c/" + local + "/");
        fs::create_directories(folder);
        // An entry without a file name, like the root of kTwoFolders, gets no mailbox; the joined
        // path would be the folder itself.
        for (const auto& f : folders)
            if (!f.file.empty()) test::WriteMailbox(folder + f.file, {});
        test::WriteFolders(folder + "Folders.dbx", folders);
        return folder;
    }
    // Returns each match of start up to the next line end. Matches are not tied to the beginning
    // of a line. If start itself spans two lines, only its first line is returned, so such a call
    // is good for counting matches. A last line without a line end is returned whole, as substr
    // clamps the length.
    std::vector<std::string> Logged(const std::string& start) {
        std::vector<std::string> out;
        const std::string log = test::ReadFileBytes(AppState().LogFile);
        for (std::size_t p = log.find(start); p != std::string::npos; p = log.find(start, p + 1))
            out.push_back(log.substr(p, log.find("\r\n", p) - p));
        return out;
    }

    // Stores and folders are numbered from 1, and a folder is addressed by its store first:
    // Folder(2, 1) is the first folder of the second store.
    OeTables tables;
};

// Three entries but two folders: the root has no mailbox file and is not counted by FolderCount.
// Lists gives 2, the Inbox, as its parent, which makes its path "Inbox.Lists".
const std::vector<DbxFolder> kTwoFolders = {
    {0, 0xffffffff, "Outlook Express", ""}, {2, 0, "Inbox", "Inbox.dbx"}, {3, 2, "Lists", "Lists.dbx"}};

TEST_F(DiscoveryTest, MainIdentityCarriesTheWindowsUser) {
    // The store folder's case differs from the registry's, and the value has no final "\".
    Store(
        "documents and settings/WinUser/Local Settings/Application Data/Identities/{A}/Microsoft/Outlook "
        "Express",
        kTwoFolders);
    Registry({{"{A}", "Main Identity",
               "C:\\Documents and Settings\\winuser\\Local Settings\\Application "
               "Data\\Identities\\{A}\\Microsoft\\Outlook Express"}});
    ASSERT_TRUE(oeFindStores(tables));
    ASSERT_EQ(tables.StoreCount(), 1);
    EXPECT_EQ(tables.Store(1).UserName, "winuser");
    EXPECT_TRUE(tables.Store(1).StoreFolder.ends_with("Outlook Express/"));
    ASSERT_EQ(tables.FolderCount(1), 2);
    EXPECT_EQ(tables.Folder(1, 1).UserName, "winuser");
    // A top folder keeps an empty path; its child gets "top.child".
    EXPECT_EQ(tables.Folder(1, 1).Path, "");
    EXPECT_EQ(tables.Folder(1, 2).Path, "Inbox.Lists");
    EXPECT_EQ(UserList(), (std::vector<std::string>{"winuser"}));
    EXPECT_TRUE(ui.boxes.empty());
}

// One store folder gives two stores, each with its own folder list carrying its own user name, so
// that mail can be told apart by identity.
TEST_F(DiscoveryTest, TwoIdentitiesSharingOneStoreFolder) {
    Store("store", kTwoFolders);
    Registry({{"{A}", "Ann", "C:\\store\\"}, {"{B}", "Bob", "C:\\store"}});
    ASSERT_TRUE(oeFindStores(tables));
    ASSERT_EQ(tables.StoreCount(), 2);
    // Sorted before comparing, so the test does not depend on the order in which identities are
    // found.
    std::vector<std::string> users = {tables.Store(1).UserName, tables.Store(2).UserName};
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"Ann", "Bob"}));
    // One registry value ends in a backslash and the other does not; both must come to the same
    // path.
    EXPECT_EQ(tables.Store(1).FoldersFilePath, tables.Store(2).FoldersFilePath);
    EXPECT_EQ(tables.FolderCount(1), 2);
    EXPECT_EQ(tables.FolderCount(2), 2);
    EXPECT_EQ(tables.Folder(2, 1).UserName, tables.Store(2).UserName);
    // Each user name is listed once, however often discovery runs.
    ASSERT_TRUE(oeFindStores(tables));
    EXPECT_EQ(UserList(), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(DiscoveryTest, UserNamesWithQuotes) {
    AddUserName("O'Brien");
    AddUserName("O'Brien");
    // Pasted into a quoted SQL condition, this name would make it true for every row and so pass
    // for a name already listed. It must arrive as a row of its own.
    AddUserName("x' OR '1'='1");
    EXPECT_EQ(UserList(), (std::vector<std::string>{"O'Brien", "x' OR '1'='1"}));
}

TEST_F(DiscoveryTest, StoreFolderWithOneFoldersFileAndThreeMailboxes) {
    Store("s", {{2, 0, "Inbox", "Inbox.dbx"}, {3, 0, "Work", "Work.dbx"}, {4, 0, "Old", "Old.dbx"}});
    test::WriteFileBytes(dir / "drive_c/s/notes.txt", "not a mailbox");
    Registry({{"{A}", "Ann", "%SystemDrive%\\s"}});
    // Set after the registry is written, so the variable has to be expanded during discovery:
    // %SystemDrive%\s becomes C:\s.
    setenv("SystemDrive", "C:", 1);
    ASSERT_TRUE(oeFindStores(tables));
    unsetenv("SystemDrive");
    EXPECT_EQ(tables.StoreCount(), 1);
    EXPECT_EQ(Logged("FolderFile = "), (std::vector<std::string>{"FolderFile = Folders.dbx"}));
    // Three mailboxes only: Folders.dbx is logged as the folder file, and notes.txt is not logged
    // as a mailbox.
    EXPECT_EQ(Logged("EmailFile = ").size(), 3u);
    EXPECT_EQ(Logged("Identities = "), (std::vector<std::string>{"Identities = 1 {A}"}));
}

TEST_F(DiscoveryTest, RegistryProblems) {
    struct Case {
        const char* name;
        std::vector<OeIdentity> ids;
        bool withKey;
        std::vector<std::string> boxes;
    };
    std::vector<OeIdentity> many;
    // Numbers 0 to 20 make 21 identities, one more than the limit.
    for (int i = 0; i < 21; ++i)
        many.push_back({"{" + std::to_string(i) + "}", "U" + std::to_string(i), "C:\\s"});
    const Case cases[] = {
        {"no Identities key",
         {},
         false,
         {"Error: Could not open Registry Key. RegOpenKeyEx: the registry file " + (dir / "user.reg") +
          " holds no Outlook Express identities (Identities). Tools, Mail Sources... finds the registry of "
          "your old Windows."}},
        {"21 identities", many, true, {"Identtities are great than 20 .Program takes only ."}},
        {"no identity", {}, true, {}},
    };
    Store("s", kTwoFolders);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        Registry(c.ids, c.withKey);
        EXPECT_FALSE(oeFindStores(tables));
        EXPECT_EQ(ui.BoxTexts(), c.boxes);
        // No folders file has been read.
        for (int s = 1; s <= tables.StoreCount(); ++s) EXPECT_EQ(tables.FolderCount(s), 0);
    }
}

TEST_F(DiscoveryTest, IdentitiesWithoutAUsableStoreRootAreSkipped) {
    Store("s", kTwoFolders);
    test::WriteFileBytes(dir / "drive_c/a file", "x");
    struct Case {
        const char* name;
        std::string storeRoot;  // of the second identity; empty: no Store Root value
    };
    const Case cases[] = {
        {"never ran the mail program: no Store Root", ""},
        {"an empty Store Root", "\"\""},
        {"a missing folder", "C:\\nowhere"},
        {"a file", "C:\\a file"},
        {"an undefined variable", "%PV_UNDEFINED_VARIABLE%\\Outlook Express"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = test::OeRegistryText({{"{A}", "Ann", "C:\\s"}, {"{B}", "Bob", c.storeRoot}});
        // An empty storeRoot leaves the value out altogether, so a value that is present but empty
        // is made by editing the text: the two escaped quotes are cut from between the outer ones.
        if (c.storeRoot == "\"\"") {
            const std::string v = "\"Store Root\"=str(2):\"\\\"\\\"\"";
            text.replace(text.find(v), v.size(), "\"Store Root\"=str(2):\"\"");
        }
        test::WriteFileBytes(dir / "user.reg", text);
        // The file was written here without Registry(), so it has to be loaded anew before
        // discovery.
        win::ReloadRegistry();
        ASSERT_TRUE(oeFindStores(tables));
        ASSERT_EQ(tables.StoreCount(), 1);
        EXPECT_EQ(tables.Store(1).UserName, "Ann");
        EXPECT_EQ(tables.FolderCount(1), 2);
        // The pattern spans two log lines: the skipped identity is still logged as number 2,
        // directly followed by its Store Root line.
        EXPECT_EQ(Logged("Identities = 2 {B}\r\nStore Root = ").size(), 1u);
        EXPECT_TRUE(ui.boxes.empty());
        // Without this the next case would also count this case's entry and find two.
        fs::remove(AppState().LogFile);
    }
}

TEST_F(DiscoveryTest, OddEntriesNamedLikeMailboxesArePassedOver) {
    // A directory, a FIFO, a device, a broken link and a link loop named *.dbx: none is
    // opened (a FIFO would block), each gets a log line, the store is found whole.
    const std::string folder = Store("s", kTwoFolders);
    fs::create_directory(folder + "Folder.dbx");
    ASSERT_EQ(::mkfifo((folder + "Pipe.dbx").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", folder + "Device.dbx");
    fs::create_symlink(folder + "gone", folder + "Dangling.dbx");
    fs::create_symlink(folder + "Loop.dbx", folder + "Loop.dbx");
    Registry({{"{A}", "Ann", "C:\\s"}});
    ASSERT_TRUE(oeFindStores(tables));
    ASSERT_EQ(tables.StoreCount(), 1);
    EXPECT_EQ(tables.FolderCount(1), 2);
    auto skipped = Logged("EmailFile = ");
    std::sort(skipped.begin(), skipped.end());
    // Five odd entries and the two real mailboxes. Sorted, because a directory lists its entries
    // in no fixed order.
    EXPECT_EQ(skipped, (std::vector<std::string>{"EmailFile = Dangling.dbx", "EmailFile = Device.dbx",
                                                 "EmailFile = Folder.dbx", "EmailFile = Inbox.dbx",
                                                 "EmailFile = Lists.dbx", "EmailFile = Loop.dbx",
                                                 "EmailFile = Pipe.dbx"}));
    EXPECT_NE(
        test::ReadFileBytes(AppState().LogFile).find("EmailFile = Pipe.dbx\r\nno regular file: skipped"),
        std::string::npos);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DiscoveryTest, EachSourceKeepsTheTablesOfItsOwnOpen) {
    Store("a", kTwoFolders);
    Store("b", {{2, 0, "Inbox", "Inbox.dbx"}});
    ImportRun run{ProgramSession()};
    Registry({{"{A}", "Ann", "C:\\a"}});
    ASSERT_TRUE(oe.Open(run));
    // Replaces the registry the first source was opened with. The stores differ in user and folder
    // count, 2 against 1, so tables shared between the sources would show.
    Registry({{"{B}", "Bob", "C:\\b"}});
    OeMailSource other;
    ASSERT_TRUE(other.Open(run));
    // The second source's discovery leaves the first one's tables as its own Open made them.
    ASSERT_EQ(oe.Tables().StoreCount(), 1);
    EXPECT_EQ(oe.Tables().Store(1).UserName, "Ann");
    EXPECT_EQ(oe.Tables().FolderCount(1), 2);
    ASSERT_EQ(other.Tables().StoreCount(), 1);
    EXPECT_EQ(other.Tables().Store(1).UserName, "Bob");
    EXPECT_EQ(other.Tables().FolderCount(1), 1);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DiscoveryTest, InitializeReportsWhatEscapes) {
    Store("s", kTwoFolders);
    Registry({{"{A}", "Ann", "C:\\s"}});
    dbCloseAll();  // the user list cannot be written
    oeInitialize(tables);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // Only the beginning is compared: procedure name and error number; the description after them
    // is left open.
    EXPECT_TRUE(ui.boxes[0].text.starts_with("Error: oeInitialize 3709 ")) << ui.boxes[0].text;
}

// A final separator is added when missing and not doubled when present.
TEST(StoreFolderTest, FromRegistryValues) {
    struct Case {
        const char* value;
        const char* local;
    };
    const Case cases[] = {
        {"/home/u/oe", "/home/u/oe/"},
        {"/home/u/oe/", "/home/u/oe/"},
        {"\\\\server\\share\\oe", "//server/share/oe/"},  // no drive: kept, separators made local
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(StoreFolderFromRegistry(c.value), c.local);
    }
}

}  // namespace
}  // namespace pv
