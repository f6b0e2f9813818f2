/*
 * Runs start-up, Main(), against a throwaway program folder and checks what it leaves behind: the
 * application state, the folders with their modes, the log with its one predecessor, and the boxes
 * shown. The fixture names a folder prog through POSTVAULT_APP_FOLDER but doesn't make it, so a
 * test lays out what start-up finds there before it calls Main: data files, folders of an earlier
 * run, or a plain file. Application state and locale belong to the whole process, so the fixture
 * sets both afresh before each test. The month-name test leaves Main out and calls FillMonthNames
 * under one locale after another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/app_state.h"
#include "app/session.h"
#include "commands/startup.h"
#include "platform/windows/environment.h"
#include "platform/windows/locale.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {

namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::ScriptedUserInterface;
using test::TempDir;
using test::WriteFileBytes;

const char* const kStartup = "************ Startup *************";

// The mask keeps the nine permission bits. A missing path reports perms::unknown, 0xFFFF, which
// comes out as 0777, so it can't pass for the 0700 or 0600 the tests expect.
unsigned ModeOf(const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        win::SetLocale("en-US");
    }
    void TearDown() override { ResetAppState(); }
    // The log holds exactly one entry: the general-date line and the start-up text.
    static void ExpectOnlyStartupEntry(const std::string& log) {
        // The first line is the time of the run, so it is looked for but not compared. From its
        // line end on, the text must match to the last byte, which a second entry would break.
        const std::size_t eol = log.find("\r\n");
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(log.substr(eol), std::string("\r\n") + kStartup + "\r\n\r\n");
    }
    TempDir dir_;
    // Declared after dir_ because its value is built from dir_.path(): members are initialised in
    // order of declaration and destroyed in reverse.
    ScopedEnv folder_{"POSTVAULT_APP_FOLDER", dir_.path() + "prog"};
    ScriptedUserInterface ui_;
    // The data files the build made, so that start-up opens a real repository.
    void InstallDataFiles() {
        fs::create_directories(dir_ / "prog");
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            fs::copy_file(test::DataFilesDir() + f, dir_ / (std::string("prog/") + f));
    }
};

TEST_F(Startup, FirstRunMakesTheFoldersAndAFreshLog) {
    InstallDataFiles();
    // Kolkata is 5 hours 30 minutes ahead of UTC, and the state holds whole hours. The 6 expected
    // in TimeZoneHours shows that the half hour is rounded up, not cut off to 5.
    ScopedEnv tz("TZ", std::string("Asia/Kolkata"));
    ASSERT_TRUE(Main());
    const auto& s = AppState();
    const std::string prog = dir_.path() + "prog/";
    EXPECT_EQ(s.AppFolder, prog);
    EXPECT_EQ(s.EmailFileFolder, prog + "EmailFile/");
    EXPECT_EQ(s.LogFolder, prog + "LogEvent/");
    EXPECT_EQ(s.LogFile, prog + "LogEvent/Postvault.log");
    EXPECT_EQ(s.TempMessageFile, prog + "EmailFile/oeTempMessage.msg");
    EXPECT_TRUE(fs::is_directory(s.LogFolder));
    EXPECT_TRUE(fs::is_directory(s.EmailFileFolder));
    // Private mail: the folders and the log are the user's alone.
    EXPECT_EQ(ModeOf(s.LogFolder), 0700);
    EXPECT_EQ(ModeOf(s.EmailFileFolder), 0700);
    EXPECT_EQ(ModeOf(s.LogFile), 0600);
    EXPECT_TRUE(s.LogEnabled);
    EXPECT_EQ(ProgramSession().Loads().SavedCount, 0);
    EXPECT_EQ(ProgramSession().Loads().IncomingCount, 0);
    EXPECT_EQ(s.TimeZoneHours, 6);
    std::string user;
    ASSERT_TRUE(win::LoginName(user));
    EXPECT_EQ(s.UserName, user);
    EXPECT_EQ(s.MonthNames[0], "January");
    EXPECT_EQ(s.MonthNames[11], "December");
    EXPECT_EQ(s.RepositoryFolder, prog);
    EXPECT_EQ(ui_.startMainWindowCount, 1);
    EXPECT_TRUE(ui_.boxes.empty());
    ExpectOnlyStartupEntry(ReadFileBytes(s.LogFile));
}

TEST_F(Startup, SecondRunKeepsThePreviousLogBesideTheNewOne) {
    InstallDataFiles();
    fs::create_directories(dir_ / "prog/LogEvent");
    fs::create_directories(dir_ / "prog/EmailFile");
    const std::string previous = "1/1/2004 1:00:00 AM\r\nthe last run's entry\r\n\r\n";
    // This text must not survive: it is replaced when the log of the last run becomes
    // Postvault.log.1, so one older log is kept and not a growing row of them.
    WriteFileBytes(dir_ / "prog/LogEvent/Postvault.log.1", "the run before that");
    WriteFileBytes(dir_ / "prog/LogEvent/Postvault.log", previous);
    WriteFileBytes(dir_ / "prog/EmailFile/keep.txt", "x");
    // Set explicitly, since modes given at creation pass through the umask. Both are wider than
    // the 0700 expected after Main.
    fs::permissions(dir_ / "prog/LogEvent", fs::perms(0755));
    fs::permissions(dir_ / "prog/EmailFile", fs::perms(0777));
    ASSERT_TRUE(Main());
    ExpectOnlyStartupEntry(ReadFileBytes(dir_ / "prog/LogEvent/Postvault.log"));
    EXPECT_EQ(ReadFileBytes(dir_ / "prog/LogEvent/Postvault.log.1"), previous);
    EXPECT_EQ(ModeOf(dir_ / "prog/LogEvent"), 0700) << "folders made by older versions are narrowed";
    EXPECT_EQ(ModeOf(dir_ / "prog/EmailFile"), 0700);
    EXPECT_FALSE(fs::exists(dir_ / "prog/EmailFile/keep.txt"));  // emptied when the repository opens
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(Startup, TheRawMessageOfAKilledLoadIsRemoved) {
    // Even when the repository cannot be opened (no data files here).
    fs::create_directories(dir_ / "prog/EmailFile");
    WriteFileBytes(dir_ / "prog/EmailFile/oeTempMessage.msg", "From: a private message");
    // Main returns false for want of data files, yet the message file must be gone, so its removal
    // can't depend on the repository opening.
    EXPECT_FALSE(Main());
    EXPECT_FALSE(fs::exists(dir_ / "prog/EmailFile/oeTempMessage.msg"));
}

TEST_F(Startup, HandOverFailureEndsStartUp) {
    InstallDataFiles();
    ui_.startMainWindowResult = false;
    EXPECT_FALSE(Main());
    EXPECT_EQ(ui_.startMainWindowCount, 1);
}

TEST_F(Startup, ProgramFolderThatCannotHoldTheLogIsReportedOnce) {
    // A program folder that is a file is named before anything is written; a log folder
    // that cannot be made shows when the first entry fails.
    WriteFileBytes(dir_ / "prog", "a file, not a folder");
    EXPECT_FALSE(Main());
    EXPECT_EQ(ui_.startMainWindowCount, 0);
    // Comparing the whole list also proves that a single box was shown.
    EXPECT_EQ(ui_.BoxTexts(),
              std::vector<std::string>{"Error: The program folder " + dir_.path() + "prog/ is no folder."});

    ui_.boxes.clear();
    fs::remove(dir_ / "prog");
    InstallDataFiles();
    WriteFileBytes(dir_ / "prog/LogEvent", "a file where the log folder belongs");
    EXPECT_FALSE(Main());
    EXPECT_EQ(ui_.startMainWindowCount, 0);
    EXPECT_EQ(ui_.BoxTexts(), std::vector<std::string>{"Error: 75 Path/File access error Main"});
}

TEST_F(Startup, ProgramFolderDefaultsToTheProgramsOwnFolder) {
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    // Noted before Main runs, so that the clean-up below removes just the folders this run made
    // and leaves those that stood there before.
    const bool hadLog = fs::exists(exeDir / "LogEvent"), hadEmail = fs::exists(exeDir / "EmailFile");
    {
        ScopedEnv unset("POSTVAULT_APP_FOLDER", std::nullopt);
        Main();  // the test programs' folder holds no data files: only the folder counts here
    }
    EXPECT_EQ(AppState().AppFolder, exeDir.string() + "/");
    if (!hadLog) fs::remove_all(exeDir / "LogEvent");
    if (!hadEmail) fs::remove_all(exeDir / "EmailFile");
}

// The month names a date may be written with are the locale's own, never a word of the
// long date that happens to be the day ("jeudi 1 janvier 2004").
TEST_F(Startup, MonthNamesAreTheLocalesOwn) {
    struct Row {
        const char* locale;
        const char* january;
        const char* december;
    };
    // The French December is split into two literals because a hex escape takes in the hex digits
    // that follow it: the c and e of "cembre" would become part of \xA9.
    const Row rows[] = {
        {"en-US", "January", "December"},
        {"en-GB", "January", "December"},
        {"ru-RU", "\xD0\xAF\xD0\xBD\xD0\xB2\xD0\xB0\xD1\x80\xD1\x8C",
         "\xD0\x94\xD0\xB5\xD0\xBA\xD0\xB0\xD0\xB1\xD1\x80\xD1\x8C"},
        {"pl-PL", "stycze\xC5\x84", "grudzie\xC5\x84"},
        {"de-DE", "Januar", "Dezember"},
        {"fr-FR", "janvier",
         "d\xC3\xA9"
         "cembre"},
        {"it-IT", "gennaio", "dicembre"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.locale);
        ASSERT_TRUE(win::SetLocale(r.locale));
        FillMonthNames();
        EXPECT_EQ(AppState().MonthNames[0], r.january);
        EXPECT_EQ(AppState().MonthNames[11], r.december);
    }
    // The loop ends on it-IT, and the locale outlives the test.
    win::SetLocale("en-US");
}

}  // namespace
}  // namespace pv
