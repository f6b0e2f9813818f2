/*
 * Checks the helper services the rest of the program leans on: building SQL text, time zone
 * offsets, file existence, registry lookups, the login name and the external opener. Most cases
 * are tables of inputs with exact results. The registry tests write their own registry file, name
 * it through an environment variable and reload before each lookup, then look at the returned
 * text, the success flag, the log and the recorded boxes. Locale and environment variables are
 * shared by the process, so the tests set them back or hold them in scoped objects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/app_state.h"
#include "app/services.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "support/hive_builder.h"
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

TEST(SqlText, QuoteSafeTextAndDateLiterals) {
    // Quoting doubles each single quote and leaves double quotes alone, so two quotes become four.
    EXPECT_EQ(SqlQuote("O'Brien"), "O''Brien");
    EXPECT_EQ(SqlQuote("''"), "''''");
    EXPECT_EQ(SqlQuote("no quotes \"here\""), "no quotes \"here\"");
    // The safe form replaces either kind of quote with an underscore, so the text can stand
    // between quotes but no longer equals the original.
    EXPECT_EQ(SqlSafeText("O'Brien"), "O_Brien");
    EXPECT_EQ(SqlSafeText("say \"hi\" 'x'"), "say _hi_ _x_");
    EXPECT_EQ(SqlSafeText(std::string(300, 'a')), std::string(255, 'a'));
    // 255 characters, never a cut inside one: 300 Cyrillic letters of two bytes each.
    std::string cyr;
    for (int i = 0; i < 300; ++i) cyr += "\xD0\x96";
    // The limit counts characters, not bytes: 255 letters of two bytes each make 510.
    EXPECT_EQ(SqlSafeText(cyr).size(), 510u);

    // These locales write dates in different orders and with different separators, while the
    // literal must stay month/day/year with slashes in all of them.
    for (const char* locale : {"en-US", "de-DE", "ru-RU", "pl-PL"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(win::SetLocale(locale));
        EXPECT_EQ(SqlDateLiteral(DateSerial(2005, 3, 1), true), "#03/01/2005 00:00:00#");
        // The flag picks the start or the end of the day, and the time of the argument is dropped:
        // 10:30:00 becomes 23:59:59.
        EXPECT_EQ(SqlDateLiteral(DateSerial(2004, 12, 31) + TimeSerial(10, 30, 0), false),
                  "#12/31/2004 23:59:59#");
    }
    // The locale stays set after this test, so it is put back for whatever runs next.
    win::SetLocale("en-US");
}

TEST(TimeZoneHours, BiasRoundsHalfToEven) {
    struct Row {
        long bias;
        int hours;
    };
    // The bias is minutes to add to local time to reach UTC, so the sign flips. Halves go to the
    // even hour: -330 is 5.5 and gives 6, -270 is 4.5 and gives 4, -750 is 12.5 and gives 12,
    // while 30 gives 0. A bias of -345 is 5.75 and rounds to 6 in the ordinary way.
    const Row rows[] = {
        {0, 0},   {-180, 3}, {300, -5}, {-330, 6}, {210, -4},  {-345, 6},  {-270, 4},
        {-90, 2}, {-30, 0},  {30, 0},   {90, -2},  {-570, 10}, {-600, 10}, {-750, 12},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("bias " + std::to_string(r.bias));
        EXPECT_EQ(TimeZoneHoursFromBias(r.bias), r.hours);
    }
    struct Zone {
        const char* tz;
        int hours;
    };
    // The expected hours hold on any date the test runs, so daylight saving must not enter: New
    // York is -5 in July too, and St. John's is -3.5, rounded to -4.
    const Zone zones[] = {{"UTC", 0},
                          {"Asia/Kolkata", 6},
                          {"America/St_Johns", -4},
                          {"America/New_York", -5},
                          {"Asia/Kathmandu", 6}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        // Lives for one pass of the loop, so each zone starts from the original setting.
        ScopedEnv tz("TZ", std::string(z.tz));
        EXPECT_EQ(GetTimeZoneHours(), z.hours);
    }
}

TEST(FileTest, NormalFilesOnly) {
    TempDir d;
    WriteFileBytes(d / "file.txt", "x");
    WriteFileBytes(d / ".hidden", "x");
    fs::create_directories(d / "folder");
    fs::create_symlink(d / "file.txt", d / "link.txt");
    ::mkfifo((d / "fifo").c_str(), 0600);
    struct Row {
        const char* name;
        std::string path;
        bool exists;
    };
    // A link counts as what it points to, and a name with a leading dot counts as hidden.
    // Wildcards ignore case and skip hidden files, so "*.TXT" finds file.txt but ".hid*" finds
    // nothing.
    const Row rows[] = {
        {"normal-file", d / "file.txt", true},
        {"folder", d / "folder", false},
        {"folder-with-separator", d / "folder/", false},
        {"hidden-file", d / ".hidden", false},
        {"missing", d / "none.txt", false},
        {"below-a-missing-folder", d / "none/file.txt", false},
        {"link-to-a-file", d / "link.txt", true},
        {"fifo", d / "fifo", false},
        {"wildcard-match", d / "*.TXT", true},
        {"wildcard-no-match", d / "*.pvd", false},
        {"wildcard-skips-hidden", d / ".hid*", false},
        {"empty", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FileExists(r.path), r.exists);
    }
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { test::UseProgramFolder(dir_); }
    void TearDown() override { win::ReloadRegistry(); }
    // The variable has to be set before the reload, which then reads the file it names. A second
    // call replaces the earlier setting, which lets one test go through several files.
    void Use(const std::string& file) {
        reg_.emplace("POSTVAULT_REGISTRY", file);
        win::ReloadRegistry();
    }
    std::string Log() const { return ReadFileBytes(AppState().LogFile); }
    TempDir dir_;
    // Optional because the file's name is known only inside each test, after the fixture has been
    // built.
    std::optional<ScopedEnv> reg_;
    ScriptedUserInterface ui_;
};

TEST_F(Registry, GetKeyValueReadsTextExpandsAndReportsMissingSilently) {
    fs::create_directories(dir_ / "profile");
    const std::string file = dir_ / "profile/user.reg";
    WriteFileBytes(
        file,
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Identities\\{ID}]\r\n\"UserName\"=\"Main Identity\"\r\n"
        "\"Number\"=dword:00000100\r\n\"Blob\"=hex:01,02\r\n"
        "[HKEY_CURRENT_USER\\Identities\\{ID}\\Software\\Microsoft\\Outlook Express\\5.0]\r\n"
        "\"Store Root\"=hex(2):25,55,53,45,52,50,52,4f,46,49,4c,45,25,5c,4f,45,00\r\n");
    // With the variable unset, the profile folder can only be derived from where the registry file
    // lies.
    ScopedEnv profile("USERPROFILE", std::nullopt);
    Use(file);
    bool ok = false;
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "Identities\\{ID}", "UserName", ok), "Main Identity");
    EXPECT_TRUE(ok);
    // The variable expands to the folder holding user.reg, and the rest of the value keeps its
    // backslash.
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER,
                          "Identities\\{ID}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root", ok),
              dir_.path() + "profile\\OE");
    EXPECT_TRUE(ok);
    // A number comes back as decimal text: hexadecimal 100 is 256.
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "Identities\\{ID}", "Number", ok), "256");
    EXPECT_TRUE(ok);
    // Binary data has no text form here, so the result is empty, yet the flag stays true because
    // the value exists. Callers must use the flag to tell this from a missing value.
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "Identities\\{ID}", "Blob", ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Log(), "");

    // Set to true first, so that false afterwards proves the call wrote it.
    ok = true;
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "Identities\\{ID}", "Missing", ok), "");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ui_.boxes.empty());
    const std::string log = Log();
    const std::string entry =
        "\r\nError: Could not open Registry Key. GetKeyValue Identities\\{ID}\\Missing\r\n\r\n";
    // Keeps the subtraction below from wrapping around when the log is shorter than the expected
    // entry.
    ASSERT_GE(log.size(), entry.size());
    EXPECT_EQ(log.substr(log.size() - entry.size()), entry);
    EXPECT_EQ(log.find("\r\n"), log.size() - entry.size());  // one entry: date line, text, blank line
}

TEST_F(Registry, GetKeyValueFromAHiveExpandsTheProfileFolder) {
    // An NTUSER.DAT lies in its user's profile folder, which %USERPROFILE% then names.
    fs::create_directories(dir_ / "Documents and Settings/Bob");
    const std::string hive = dir_ / "Documents and Settings/Bob/NTUSER.DAT";
    const std::string oe = "Identities\\{ID}\\Software\\Microsoft\\Outlook Express\\5.0";
    std::string reg =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Identities]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Identities\\{ID}]\r\n\"UserName\"=\"Bob\"\r\n\r\n";
    std::string key = "Identities\\{ID}";
    // Every level gets a section of its own, so each parent key exists before its child when the
    // hive is built.
    for (const char* part : {"Software", "Microsoft", "Outlook Express", "5.0"}) {
        key += std::string("\\") + part;
        reg += "[HKEY_CURRENT_USER\\" + key + "]\r\n\r\n";
    }
    // Cuts the last line end, leaving the section header with one, so the value appended next
    // belongs to that key.
    reg.resize(reg.size() - 2);  // the values follow the last section at once
    reg +=
        "\"Store Root\"=" + test::Hex2("%UserProfile%\\Local Settings\\Application Data\\Identities\\{ID}") +
        "\r\n";
    ASSERT_TRUE(test::MakeHive(hive, reg));
    ScopedEnv profile("USERPROFILE", std::nullopt);
    Use(hive);
    bool ok = false;
    // The variable matches in any letter case. Its replacement keeps the host's forward slashes,
    // while the rest of the value keeps backslashes.
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, oe, "Store Root", ok),
              dir_.path() + "Documents and Settings/Bob\\Local Settings\\Application Data\\Identities\\{ID}");
    EXPECT_TRUE(ok);
    // Key and value names are found whatever their letter case.
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "identities\\{id}", "USERNAME", ok), "Bob");
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "Identities\\{Other}", "UserName", ok), "");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(Registry, MissingTruncatedOrGarbageFileFailsLikeAMissingKey) {
    const std::string hive = dir_ / "NTUSER.DAT";
    test::WriteMinimalHive(hive);
    WriteFileBytes(hive, ReadFileBytes(hive).substr(0, 5000));
    WriteFileBytes(dir_ / "garbage.reg", "MZ\x90\x00 not a registry");
    const std::string files[] = {dir_ / "missing.reg", hive, dir_ / "garbage.reg"};
    // A file that is absent or cannot be parsed must look to the caller like a missing key: empty
    // text, a false flag, one silent log entry and no exception.
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        Use(f);
        fs::remove(AppState().LogFile);
        bool ok = true;
        EXPECT_EQ(GetKeyValue(win::HKEY_CURRENT_USER, "Identities", "Default User ID", ok), "");
        EXPECT_FALSE(ok);
        EXPECT_NE(
            Log().find("Error: Could not open Registry Key. GetKeyValue Identities\\Default User ID\r\n\r\n"),
            std::string::npos);
    }
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST(UserName, LoginNameAndPlatform) {
    ScriptedUserInterface ui;
    const std::string name = GetWindowsUserName();
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(ui.boxes.empty());
}

TEST(ShellOpen, StartsTheOpenerOnlyForOpen) {
    TempDir d;
    WriteFileBytes(d / "m.eml", "x");
    // The standard "true" command succeeds without doing anything, so no real viewer starts.
    ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", "true");
    EXPECT_TRUE(ShellOpen(d / "m.eml", "open"));
    EXPECT_TRUE(ShellOpen(d / "m.eml", "OPEN"));
    // Refused for its verb alone, since the opener set here would have succeeded.
    EXPECT_FALSE(ShellOpen(d / "m.eml", "print"));
    // Shadows the first setting until the end of the test. The two are undone in reverse order, so
    // the original value comes back last.
    ScopedEnv bad("POSTVAULT_OPEN_COMMAND", d / "missing-opener");
    EXPECT_FALSE(ShellOpen(d / "m.eml", "open"));
}

}  // namespace
}  // namespace pv
