// The search for old Windows installations and the mail sources it gives, on trees built in
// a temporary folder: a home folder with two Wine prefixes, an XP-style and a 7-style
// Windows tree with two users each (and the system's own profiles beside them), a folder
// of .dbx files alone, a folder with one .pst file, and a mount table written by the test.
// Each gives its registry file, drive map and stores, and the load that follows (as
// postvault --windows DIR starts it) stores that source's messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "commands/windows_sources.h"
#include "import/load_from_mailer.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "platform/startup_settings.h"
#include "platform/windows/environment.h"
#include "platform/windows/registry.h"
#include "platform/windows/windows_finder.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/dbx_writer.h"
#include "support/hive_builder.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"
#include "support/windows_trees.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Both SetUp and TearDown unset this list, and so does the load loop after a case. A value left
// over from the shell or from an earlier case would otherwise decide where the next start looks
// for its registry, drives and stores.
const char* const kVariables[] = {"POSTVAULT_REGISTRY",       "POSTVAULT_DRIVES",  "POSTVAULT_OE_FOLDER",
                                  "POSTVAULT_OUTLOOK_STORES", "POSTVAULT_WINDOWS", "WINEPREFIX"};

// The Wine trees are built under users/<login>, and the expected profiles use the same name, so
// the tests hold for whichever account runs them. LoginName hands the name back through its
// argument.
std::string Login() {
    std::string name;
    win::LoginName(name);
    return name;
}

// Each test gets its own set of trees, built in SetUp below one temporary folder, and the fields
// keep their paths. Tests that start the program add a separate program folder, pass the chosen
// tree in through environment variables and then call Main(). Since the environment and the
// application state belong to the whole process, SetUp and TearDown both reset them.
class MailSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two tests point HOME at a folder that does not exist, so the real value is kept here for
        // TearDown to put back.
        if (const char* h = std::getenv("HOME")) realHome = h;
        ResetAppState();
        for (const char* v : kVariables) unsetenv(v);
        unsetenv("USERPROFILE");
        unsetenv("POSTVAULT_DB_PASSWORD");
        win::ReloadRegistry();
        home = dir / "home";
        // Both disk folders have a blank in their names, so a search through the mount table finds
        // them only if it turns \040 back into a blank.
        xp = dir / "disks/old xp";
        seven = dir / "disks/Windows 7";
        // One prefix has the usual .wine name, the other lies three folders deep under an ordinary
        // name, so finding both takes a search of the home folder and not just a look at the
        // standard place.
        MakeWine(home + "/.wine", "{W1}", {"wine one", "wine two"});
        MakeWine(home + "/Games/Office97/prefix", "{W2}", {"games prefix"});
        MakeXp();
        MakeSeven();
        dbxOnly = dir / "just dbx";
        WriteStore(dbxOnly, {"dbx alone one", "dbx alone two", "dbx alone three"});
        pstOnly = dir / "just pst";
        fs::create_directories(pstOnly);
        fs::copy_file(std::string(PV_TEST_DATA_DIR) + "/pst/sample1.pst", pstOnly + "/backup.pst");
        mounts = dir / "mounts";
        // Fields are device, mount point, file system type, options and two numbers. The proc and
        // / lines must be left out of MountPoints(). The last line is a mount that holds no
        // Windows: MountPoints() lists it, but FindWindowsProfiles() gives no profile for it.
        test::WriteFileBytes(mounts,
                             "proc /proc proc rw 0 0\n"
                             "/dev/sda1 / ext4 rw 0 0\n"
                             "/dev/sdb1 " +
                                 Escaped(xp) +
                                 " ntfs3 ro 0 0\n"
                                 "/dev/sdb2 " +
                                 Escaped(seven) +
                                 " ntfs3 ro 0 0\n"
                                 "/dev/sdc1 " +
                                 (dir / "disks/empty") + " vfat rw 0 0\n");
        fs::create_directories(dir / "disks/empty");
    }
    void TearDown() override {
        // The message store is detached before the databases are closed, the same order that the
        // load loop uses between its cases.
        SetMessageStore(nullptr);
        dbCloseAll();
        for (const char* v : kVariables) unsetenv(v);
        unsetenv("POSTVAULT_APP_FOLDER");
        setenv("HOME", realHome.c_str(), 1);
        win::ReloadRegistry();
        ResetAppState();
    }

    // The mount table's way of writing a blank.
    static std::string Escaped(std::string path) {
        // The search goes on at p + 4, just past the four characters that replaced the blank: "old
        // xp" becomes "old\040xp" and the next look starts at the "x".
        for (std::size_t p = path.find(' '); p != std::string::npos; p = path.find(' ', p + 4))
            path.replace(p, 1, "\\040");
        return path;
    }

    static void WriteStore(const std::string& folder, const std::vector<std::string>& subjects) {
        test::WriteOeStore(folder, subjects);
    }

    void MakeWine(const std::string& prefix, const std::string& id,
                  const std::vector<std::string>& subjects) {
        const std::string store =
            "users/" + Login() + "/Application Data/Identities/" + id + "/Microsoft/Outlook Express";
        WriteStore(prefix + "/drive_c/" + store, subjects);
        // A second folder beside the user's own. The expected results have one profile per prefix,
        // so Public must not be taken for a user.
        fs::create_directories(prefix + "/drive_c/users/Public");
        std::string windows = store;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        test::WriteOeRegistry(prefix + "/user.reg", {{id, "Main Identity", "C:\\" + windows}});
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded, with the hive's path.
    static void WriteHive(const std::string& path, const std::string& id, const std::string& storeRoot) {
        ASSERT_TRUE(test::WriteOeHive(path, id, storeRoot)) << path;
    }

    // Two users whose registries name their stores in different ways, so that both ways of
    // reaching a folder on the mounted disk are covered.
    void MakeXp() {
        const std::string profiles = xp + "/Documents and Settings/";
        // ann's store root goes through %UserProfile%, bob's names drive C: itself.
        ASSERT_TRUE(test::WriteXpProfile(xp, "ann", "{A}", {"ann one", "ann two"}));
        // The folder on disk is "bob" while the hive below says "Bob". Finding this store on a
        // case-sensitive file system therefore takes a match that ignores case.
        WriteStore(profiles + "bob/Local Settings/Application Data/Identities/{B}/Microsoft/Outlook Express",
                   {"bob one"});
        // The value is escaped twice. C++ takes away one level, which leaves a quoted text with
        // doubled backslashes: "C:\\Documents and Settings\\Bob\\...".
        WriteHive(profiles + "bob/NTUSER.DAT", "{B}",
                  "\"C:\\\\Documents and Settings\\\\Bob\\\\Local Settings\\\\Application "
                  "Data\\\\Identities\\\\{B}\\\\Microsoft\\\\Outlook Express\"");
        // The system's profiles get hives too, so a search that took every folder with an
        // NTUSER.DAT for a user would list four profiles here and not two.
        for (const char* system : {"All Users", "Default User"}) {
            fs::create_directories(profiles + system);
            test::WriteMinimalHive(profiles + system + "/NTUSER.DAT");
        }
    }

    // Two users again, one for each mail program, so that a source with Outlook items and no
    // identity can be told from one with an identity and no Outlook items.
    void MakeSeven() {
        const std::string users = seven + "/Users/";
        // cat keeps Outlook's data file in its standard folder; dan an Outlook Express store.
        fs::create_directories(users + "cat/AppData/Local/Microsoft/Outlook");
        fs::copy_file(std::string(PV_TEST_DATA_DIR) + "/pst/sample1.pst",
                      users + "cat/AppData/Local/Microsoft/Outlook/cat.pst");
        // This hive names no store. The data file of cat has to be found by its standard folder
        // alone, which WhatEachSourceHolds checks with one item and no identities.
        test::WriteMinimalHive(users + "cat/NTUSER.DAT");
        WriteStore(users + "dan/AppData/Local/Identities/{D}/Microsoft/Outlook Express",
                   {"dan one", "dan two"});
        WriteHive(
            users + "dan/NTUSER.DAT", "{D}",
            "\"C:\\\\Users\\\\dan\\\\AppData\\\\Local\\\\Identities\\\\{D}\\\\Microsoft\\\\Outlook Express\"");
        for (const char* system : {"Public", "Default"}) {
            fs::create_directories(users + system);
            // Default has a hive and Public has none; neither may appear among the profiles found.
            if (std::string(system) == "Default") test::WriteMinimalHive(users + system + "/NTUSER.DAT");
        }
    }

    // Confines the search to the test's own home folder and mount table, so that a Windows disk or
    // Wine prefix on the machine running the tests cannot change the results.
    win::WindowsSearchPlaces Places() const {
        win::WindowsSearchPlaces p;
        p.home = home;
        p.mountTable = mounts;
        return p;
    }

    // Subjects of the repository's messages, sorted.
    std::vector<std::string> StoredSubjects() {
        std::vector<std::string> out;
        jet::Recordset rs;
        // The order is by subject and not by place in the store, so expected lists must be
        // alphabetical: "dbx alone three" comes before "dbx alone two".
        rs.Open("SELECT Subject FROM Email ORDER BY Subject", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) out.push_back(rs.Get("Subject").AsText());
        return out;
    }

    test::TempDir dir;
    std::string home, xp, seven, dbxOnly, pstOnly, mounts, realHome;
};

// The order is checked along with the contents: Wine prefixes first, then the mounted disks in the
// order of the mount table, with the users of a disk by name. Results are compared index by index,
// so a change of order fails here.
TEST_F(MailSourcesTest, FindsTheWinePrefixesAndTheMountedWindows) {
    const auto found = win::FindWindowsProfiles(Places());
    struct Want {
        win::WindowsKind kind;
        std::string user, registry, root, windowsPath;
    };
    const std::vector<Want> want = {
        {win::WindowsKind::WinePrefix, Login(), home + "/.wine/user.reg", home + "/.wine/drive_c",
         "C:\\users\\" + Login()},
        {win::WindowsKind::WinePrefix, Login(), home + "/Games/Office97/prefix/user.reg",
         home + "/Games/Office97/prefix/drive_c", "C:\\users\\" + Login()},
        {win::WindowsKind::Xp, "ann", xp + "/Documents and Settings/ann/NTUSER.DAT", xp,
         "C:\\Documents and Settings\\ann"},
        {win::WindowsKind::Xp, "bob", xp + "/Documents and Settings/bob/NTUSER.DAT", xp,
         "C:\\Documents and Settings\\bob"},
        {win::WindowsKind::Vista, "cat", seven + "/Users/cat/NTUSER.DAT", seven, "C:\\Users\\cat"},
        {win::WindowsKind::Vista, "dan", seven + "/Users/dan/NTUSER.DAT", seven, "C:\\Users\\dan"},
    };
    // Stops the test on a different size, because the loop below indexes found by the positions of
    // want.
    ASSERT_EQ(found.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].registry);
        EXPECT_EQ(found[i].kind, want[i].kind);
        EXPECT_EQ(found[i].user, want[i].user);
        EXPECT_EQ(found[i].registryFile, want[i].registry);
        EXPECT_EQ(found[i].windowsRoot, want[i].root);
        EXPECT_EQ(found[i].windowsPath, want[i].windowsPath);
    }
    // The sources the assistant lists: the registry and the Windows root as drive C:.
    const auto sources = FindMailSources(Places());
    // Sources run parallel to the profiles, so index 2 is ann in both lists.
    ASSERT_EQ(sources.size(), want.size());
    EXPECT_EQ(sources[2].registry, want[2].registry);
    EXPECT_EQ(sources[2].drives, "C=" + xp);
    EXPECT_EQ(sources[2].label, "ann - Windows XP at " + xp);

    // The mount table alone: the system's mount points are left out, blanks unescaped.
    EXPECT_EQ(win::MountPoints(mounts), (std::vector<std::string>{xp, seven, dir / "disks/empty"}));
    EXPECT_TRUE(win::MountPoints(dir / "no such table").empty());
    // $WINEPREFIX outside the home folder is found too, once.
    auto places = Places();
    // With the home folder and the mount table emptied, the prefix is the one place left to
    // search. It is given with a trailing slash and still has to yield exactly one profile.
    places.home.clear();
    places.winePrefix = home + "/Games/Office97/prefix/";
    places.mountTable.clear();
    ASSERT_EQ(win::FindWindowsProfiles(places).size(), 1u);
}

// A user may point at different levels of the same tree. The root and its Documents and Settings
// must give the same two sources, a profile folder just its own, and a prefix the same source as
// its drive_c; the drive map leads to the root in each of these cases.
TEST_F(MailSourcesTest, TheSourcesOfAChosenFolder) {
    struct Case {
        const char* name;
        std::string folder;
        // An entry of "" stands for a source without a registry, as for bare .dbx or .pst files.
        // An empty list means that the folder gives no source.
        std::vector<std::string> registries;  // one per source
        std::string drives;                   // of the first source
        std::string oeFolder, outlookStores;
    };
    const std::string ann = xp + "/Documents and Settings/ann/NTUSER.DAT";
    const std::string bob = xp + "/Documents and Settings/bob/NTUSER.DAT";
    const Case cases[] = {
        {"a Windows XP root", xp, {ann, bob}, "C=" + xp, "", ""},
        {"its Documents and Settings", xp + "/Documents and Settings/", {ann, bob}, "C=" + xp, "", ""},
        {"a profile folder", xp + "/Documents and Settings/bob", {bob}, "C=" + xp, "", ""},
        {"a Windows 7 root",
         seven,
         {seven + "/Users/cat/NTUSER.DAT", seven + "/Users/dan/NTUSER.DAT"},
         "C=" + seven,
         "",
         ""},
        {"a Wine prefix",
         home + "/.wine",
         {home + "/.wine/user.reg"},
         "C=" + home + "/.wine/drive_c",
         "",
         ""},
        {"a Wine prefix's drive_c",
         home + "/.wine/drive_c",
         {home + "/.wine/user.reg"},
         "C=" + home + "/.wine/drive_c",
         "",
         ""},
        {"a folder of .dbx files", dbxOnly, {""}, "", dbxOnly, ""},
        {"a folder with a .pst file", pstOnly, {""}, "", "", pstOnly + "/backup.pst"},
        {"a folder with no mail", dir / "disks/empty", {}, "", "", ""},
        {"no folder", dir / "nowhere", {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = MailSourcesInFolder(c.folder);
        std::vector<std::string> registries;
        for (const auto& s : found) registries.push_back(s.registry);
        EXPECT_EQ(registries, c.registries);
        // The two folders without mail end here; found[0] below needs at least one source.
        if (found.empty()) continue;
        EXPECT_EQ(found[0].drives, c.drives);
        EXPECT_EQ(found[0].oeFolder, c.oeFolder);
        EXPECT_EQ(found[0].outlookStores, c.outlookStores);
    }
}

// Summarises sources of different kinds and compares the counts with what the fixture wrote, for
// example 2 for ann's two subjects and 3 for the folder of .dbx files.
TEST_F(MailSourcesTest, WhatEachSourceHolds) {
    struct Case {
        const char* name;
        WindowsSource source;
        std::vector<long long> identityMessages;  // -1: the store is not on this machine
        std::vector<long long> outlookItems;
    };
    // at(0) throws if a folder gives no source, which fails the test at once instead of reading
    // past an empty list.
    const auto profile = [&](const std::string& folder) { return MailSourcesInFolder(folder).at(0); };
    // Keeps bob's registry but maps C: to an empty folder. The identity is still known from the
    // hive while its store cannot be reached, so the count expected for it is -1.
    WindowsSource wrongDrive = profile(xp + "/Documents and Settings/bob");
    wrongDrive.drives = "C=" + (dir / "disks/empty");
    const Case cases[] = {
        {"XP, a store root through %UserProfile%", profile(xp + "/Documents and Settings/ann"), {2}, {}},
        {"XP, a store root on drive C:", profile(xp + "/Documents and Settings/bob"), {1}, {}},
        {"7, Outlook's data file in its standard folder", profile(seven + "/Users/cat"), {}, {1}},
        {"7, an Outlook Express store", profile(seven + "/Users/dan"), {2}, {}},
        {"Wine", profile(home + "/.wine"), {2}, {}},
        {"a folder of .dbx files", profile(dbxOnly), {3}, {}},
        {"a .pst file", profile(pstOnly), {}, {1}},
        {"the drive map points elsewhere", wrongDrive, {-1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MailSourceSummary s = SummariseMailSource(c.source);
        std::vector<long long> messages, items;
        // Using -1 for a store not found keeps it apart from a store that was found and holds 0
        // messages.
        for (const auto& i : s.identities) messages.push_back(i.found ? i.messages : -1);
        for (const auto& o : s.outlookStores) items.push_back(o.opened ? o.items : -1);
        EXPECT_EQ(messages, c.identityMessages);
        EXPECT_EQ(items, c.outlookItems);
        EXPECT_FALSE(MailSourceSummaryText(s).empty());
        // The run's settings are as they were.
        EXPECT_EQ(ProgramSettings().Get("POSTVAULT_REGISTRY"), "");
    }
    // The text must give both sides of the failure: the Windows path as the registry spells it,
    // with a capital B in Bob, and the folder on this machine where the mapped drive led.
    const std::string missing = MailSourceSummaryText(SummariseMailSource(wrongDrive));
    EXPECT_NE(missing.find("C:\\Documents and Settings\\Bob\\Local Settings"), std::string::npos) << missing;
    EXPECT_NE(missing.find("not on this machine (looked for " + (dir / "disks/empty")), std::string::npos)
        << missing;
}

// Takes each kind of source through a whole start and load, and then reads the subjects back from
// the repository.
TEST_F(MailSourcesTest, TheLoadThatFollowsStoresThatSourcesMessages) {
    struct Case {
        const char* name;
        std::string windows;       // --windows DIR
        std::deque<bool> answers;  // Outlook Express? Outlook?
        std::vector<std::string> subjects;
    };
    const Case cases[] = {
        {"an XP profile", xp + "/Documents and Settings/ann", {true, false}, {"ann one", "ann two"}},
        {"an XP profile on drive C:", xp + "/Documents and Settings/bob", {true, false}, {"bob one"}},
        {"a 7 profile", seven + "/Users/dan", {true, false}, {"dan one", "dan two"}},
        {"a Wine prefix", home + "/.wine", {true, false}, {"wine one", "wine two"}},
        {"a folder of .dbx files",
         dbxOnly,
         {true, false},
         {"dbx alone one", "dbx alone three", "dbx alone two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new program folder for each case means a new repository, so the subjects read at the
        // end can come from this case's source alone.
        test::TempDir program;
        test::CopyDataFiles(program);
        setenv("POSTVAULT_APP_FOLDER", (program / "").c_str(), 1);
        // The folder has to be in the environment before Main() runs, since it is during the start
        // that the source is chosen.
        setenv("POSTVAULT_WINDOWS", c.windows.c_str(), 1);
        ResetAppState();
        test::ScriptedUserInterface ui;
        ASSERT_TRUE(Main());
        SetMessageStore(&RepositoryStore());
        ui.yesNoAnswers = c.answers;
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();
        EXPECT_EQ(StoredSubjects(), c.subjects);
        // The store is detached and the databases closed while the program folder still exists; it
        // goes out of scope at the end of this pass.
        SetMessageStore(nullptr);
        dbCloseAll();
        for (const char* v : kVariables) unsetenv(v);
        win::ReloadRegistry();
    }
}

// HOME names a folder that was not created, so there is no .wine/user.reg to fall back on.
TEST_F(MailSourcesTest, AnOutlookDataFileAloneLoadsWithoutARegistry) {
    test::TempDir program;
    test::CopyDataFiles(program);
    setenv("POSTVAULT_APP_FOLDER", (program / "").c_str(), 1);
    setenv("HOME", (dir / "fresh home").c_str(), 1);
    setenv("POSTVAULT_WINDOWS", pstOnly.c_str(), 1);
    test::ScriptedUserInterface ui;
    ASSERT_TRUE(Main());
    SetMessageStore(&RepositoryStore());
    // Both mail programs are answered with Yes, although the source has only a .pst file. The
    // Outlook Express half must pass without an error box and leave the Outlook half to store its
    // message.
    ui.yesNoAnswers = {true, true};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    // No registry box: the registry is not what this source needs.
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();
    EXPECT_EQ(StoredSubjects().size(), 1u);
}

// Main() must return false with one error box when a folder does not lead to exactly one profile.
// The box has to help the user choose: it names the folder, and where there are two profiles it
// gives the count and lists both.
TEST_F(MailSourcesTest, AFolderOfSeveralProfilesOrNoneIsRefusedByName) {
    struct Case {
        const char* name;
        std::string windows;
        std::vector<std::string> inBox;
    };
    const Case cases[] = {
        {"two profiles", xp, {xp + " holds 2 user profiles", "ann - Windows XP", "bob - Windows XP"}},
        {"nothing", dir / "disks/empty", {"No old Windows", dir / "disks/empty"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir program;
        test::CopyDataFiles(program);
        setenv("POSTVAULT_APP_FOLDER", (program / "").c_str(), 1);
        setenv("POSTVAULT_WINDOWS", c.windows.c_str(), 1);
        ResetAppState();
        test::ScriptedUserInterface ui;
        EXPECT_FALSE(Main());
        ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
        for (const auto& part : c.inBox)
            EXPECT_NE(ui.BoxTexts(BoxKind::Error)[0].find(part), std::string::npos)
                << ui.BoxTexts(BoxKind::Error)[0];
        dbCloseAll();
    }
}

// Four starts on one program folder show which setting wins. The first saves ann's source, the
// second finds it again with nothing in the environment, the third has WINEPREFIX set, and the
// fourth names a registry outright.
TEST_F(MailSourcesTest, AChosenSourceIsKeptForTheNextStart) {
    test::TempDir program;
    test::CopyDataFiles(program);
    setenv("POSTVAULT_APP_FOLDER", (program / "").c_str(), 1);
    {
        // The block ends the first scripted front end before the second one is made.
        test::ScriptedUserInterface ui;
        ASSERT_TRUE(Main());
        const WindowsSource chosen = MailSourcesInFolder(xp + "/Documents and Settings/ann").at(0);
        SaveMailSource(chosen);
        dbCloseAll();
    }
    ResetAppState();
    test::ScriptedUserInterface ui;
    ASSERT_TRUE(Main());
    EXPECT_EQ(CurrentMailSource().registry, xp + "/Documents and Settings/ann/NTUSER.DAT");
    EXPECT_EQ(CurrentMailSource().drives, "C=" + xp);
    EXPECT_EQ(win::RegistryFilePath(), xp + "/Documents and Settings/ann/NTUSER.DAT");
    dbCloseAll();
    // A Wine prefix named in the environment wins over the kept source.
    setenv("WINEPREFIX", (home + "/.wine").c_str(), 1);
    // Takes away the registry and drive settings, so that WINEPREFIX is weighed against the saved
    // source and not against variables from the start before.
    for (const char* v : {"POSTVAULT_REGISTRY", "POSTVAULT_DRIVES"}) unsetenv(v);
    ResetAppState();
    ASSERT_TRUE(Main());
    EXPECT_EQ(win::RegistryFilePath(), home + "/.wine/user.reg");
    dbCloseAll();
    unsetenv("WINEPREFIX");
    // A registry given on the command line wins over the kept one.
    for (const char* v : kVariables) unsetenv(v);
    setenv("POSTVAULT_REGISTRY", (home + "/.wine/user.reg").c_str(), 1);
    ResetAppState();
    ASSERT_TRUE(Main());
    EXPECT_EQ(win::RegistryFilePath(), home + "/.wine/user.reg");
    // The kept source's drive map must not be joined to a registry from elsewhere: "C=" plus the
    // XP root would send the Wine registry's paths to the wrong disk.
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_DRIVES"), "");
}

// Runs the load command itself, with its questions answered by yes, and expects exit code 1 and a
// message that names the registry file looked for and the way to choose another source.
TEST_F(MailSourcesTest, ALoadWithNowhereToReadFromSaysSoOnce) {
    test::TempDir program;
    test::CopyDataFiles(program);
    setenv("POSTVAULT_APP_FOLDER", (program / "").c_str(), 1);
    setenv("HOME", (dir / "fresh home").c_str(), 1);
    CommandLine cl;
    cl.mode = CommandLine::Mode::Load;
    cl.yes = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadCommand(cl), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: There is nothing to load from: the registry file " +
                       (dir / "fresh home/.wine/user.reg")),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Mail Sources..."), std::string::npos) << err;
    // One box, no question.
    EXPECT_EQ(err.find("Question:"), std::string::npos) << err;
    // The first and the last "Error: " are at the same position only if there is just one; that
    // there is one at all was checked above.
    EXPECT_EQ(err.find("Error: "), err.rfind("Error: ")) << err;
}

}  // namespace
}  // namespace pv
