/*
 * Checks the layer that stands in for Windows on a POSIX system: drive letters and paths mapped to
 * local folders, wildcards, environment variables, starting the opener and composer, locale
 * formats and the zone offset. The tests steer the code through environment variables set with
 * ScopedEnv and through files in a temporary folder, so they depend on process-wide state. The
 * shell tests start small scripts that record their arguments or end in a chosen way. The locale
 * is shared by the whole program too, so a test that changes it has to put en-US back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/oledate.h"
#include "platform/windows/environment.h"
#include "platform/windows/locale.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"
#include "platform/windows/shell.h"
#include "platform/windows/system_info.h"
#include "support/scoped_env.h"
#include "support/temp_program.h"

namespace pv::win {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Makes the parent folders first, so a deep path can be given in one call.
void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFileBytes(path, "x");
}

TEST(DriveMap, SettingAndWinePrefixLinks) {
    TempDir d;
    {
        // Entries are split at commas and trimmed; the letter is raised to upper case, and a colon
        // after it or a slash at the folder's end is dropped. The last three entries are skipped:
        // no equals sign, a digit for a letter, and no folder. The braces limit the setting to
        // this part.
        ScopedEnv drives("POSTVAULT_DRIVES", " c=/mnt/old/ , D:=/media/d,bad,1=/x,E=");
        const auto map = DriveMap();
        ASSERT_EQ(map.size(), 2u);
        EXPECT_EQ(map[0].letter, 'C');
        EXPECT_EQ(map[0].folder, "/mnt/old");
        EXPECT_EQ(map[1].letter, 'D');
        EXPECT_EQ(map[1].folder, "/media/d");
        EXPECT_FALSE(DriveFolder('e').has_value());
    }
    // Without the setting: the Wine prefix's dosdevices links.
    fs::create_directories(d / "prefix/drive_c");
    fs::create_directories(d / "prefix/dosdevices");
    // A relative link target is resolved from the link's own folder, so this leads from dosdevices
    // to the drive_c beside it.
    fs::create_symlink("../drive_c", d / "prefix/dosdevices/c:");
    fs::create_symlink("/nonexistent-target", d / "prefix/dosdevices/q:");
    ScopedEnv drives("POSTVAULT_DRIVES", std::nullopt);
    // The registry setting can name a Wine prefix as well, so it is removed to leave WINEPREFIX as
    // the one source.
    ScopedEnv reg("POSTVAULT_REGISTRY", std::nullopt);
    ScopedEnv prefix("WINEPREFIX", d / "prefix");
    ASSERT_TRUE(DriveFolder('C').has_value());
    // The drive's folder is the link itself, not the drive_c it resolves to.
    EXPECT_EQ(*DriveFolder('C'), d / "prefix/dosdevices/c:");
    EXPECT_FALSE(DriveFolder('Q').has_value());  // a dangling link is no drive
}

TEST(WindowsPath, NamesMatchWithoutRegardToCase) {
    TempDir d;
    Touch(d /
          "old/Documents and Settings/bob/Local Settings/Application Data/Identities/{A}/Microsoft/Outlook "
          "Express/Inbox.DBX");
    // Two folders that differ only in case, for the row where the exact name must win. This needs
    // a file system that tells case apart.
    fs::create_directories(d / "old/Exact");
    fs::create_directories(d / "old/exact");
    ScopedEnv drives("POSTVAULT_DRIVES", "C=" + d.path() + "old");
    const std::string root = d.path() + "old";
    struct Row {
        const char* name;
        std::string windows;
        // Without a value the mapping must fail.
        std::optional<std::string> local;
    };
    const Row rows[] = {
        {"mixed-case-folders", "c:\\DOCUMENTS AND SETTINGS\\Bob\\local settings\\APPLICATION DATA",
         root + "/Documents and Settings/bob/Local Settings/Application Data"},
        {"trailing-separator-kept", "C:\\Documents and Settings\\BOB\\",
         root + "/Documents and Settings/bob/"},
        {"file-name-too",
         "C:\\Documents and Settings\\bob\\Local Settings\\Application "
         "Data\\Identities\\{a}\\Microsoft\\Outlook Express\\inbox.dbx",
         root + "/Documents and Settings/bob/Local Settings/Application "
                "Data/Identities/{A}/Microsoft/Outlook Express/Inbox.DBX"},
        {"missing-names-kept-as-written", "C:\\Documents and Settings\\bob\\New Folder\\X.txt",
         root + "/Documents and Settings/bob/New Folder/X.txt"},
        {"exact-name-wins", "C:\\exact", root + "/exact"},
        {"dot-dot-stays-on-drive", "C:\\..\\..\\..\\Documents and Settings\\.\\bob",
         root + "/Documents and Settings/bob"},
        {"drive-root", "C:\\", root + "/"},
        {"forward-slashes", "C:/documents and settings/BOB", root + "/Documents and Settings/bob"},
        {"local-path-with-windows-tail", root + "/Documents and Settings/BOB\\local settings",
         root + "/Documents and Settings/bob/Local Settings"},
        {"unknown-drive", "Z:\\x", std::nullopt},
        {"unc", "\\\\server\\share\\x", std::nullopt},
        {"relative", "Documents\\x", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A marker value, so the comparison below also proves that a failed mapping leaves the
        // output alone.
        std::string local = "untouched";
        const bool ok = MapWindowsPath(r.windows, local);
        EXPECT_EQ(ok, r.local.has_value());
        EXPECT_EQ(local, r.local.value_or("untouched"));
    }
}

TEST(WindowsPath, WildcardsIgnoreCase) {
    struct Row {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The pattern has to cover the whole name, so a.dbx.bak does not match *.dbx. For abcabc and
    // *abc, stopping at the first abc would leave abc over; the matcher has to back up and let the
    // star take the first three letters.
    const Row rows[] = {
        {"Inbox.DBX", "*.dbx", true},
        {"Folders.dbx", "*.DBX", true},
        {"a.dbx.bak", "*.dbx", false},
        {"x", "?", true},
        {"xy", "?", false},
        {"abcabc", "*abc", true},
        {"\xD0\x9F.txt", "\xD0\xBF.*", true},  // П.txt / п.*
        {"", "*", true},
        {"abc", "a*b*c*", true},
        {"abd", "a*c", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " ~ " + r.pattern);
        EXPECT_EQ(WildcardMatchNoCase(r.name, r.pattern), r.match);
    }
}

TEST(Environment, ExpansionRules) {
    ScopedEnv a("PV_TEST_VAR", "value");
    // Set but empty is different from not set: the first is replaced by nothing, the second stays
    // in the text with its percent signs.
    ScopedEnv b("PV_EMPTY_VAR", "");
    struct Row {
        const char* name;
        const char* text;
        const char* expanded;
    };
    // In the last row the percent sign that closes the first name must not also open the next one,
    // or the second variable would be missed.
    const Row rows[] = {
        {"plain", "no variables", "no variables"},
        {"defined", "a %PV_TEST_VAR% b", "a value b"},
        {"name-case-ignored", "%pv_test_var%", "value"},
        {"undefined-kept", "%PV_NOT_SET_ANYWHERE%\\x", "%PV_NOT_SET_ANYWHERE%\\x"},
        {"empty-value", "[%PV_EMPTY_VAR%]", "[]"},
        {"lone-percent", "100% sure", "100% sure"},
        {"double-percent", "%%", "%%"},
        {"two-in-a-row", "%PV_TEST_VAR%%PV_TEST_VAR%", "valuevalue"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ExpandEnvironmentStrings(r.text), r.expanded);
    }
}

TEST(Environment, ProfileVariablesFollowTheRegistryFile) {
    TempDir d;
    std::string user;
    ASSERT_TRUE(LoginName(user));
    // The environment takes precedence over the profile worked out from the registry file, so
    // these four are removed before the lookups below.
    ScopedEnv up("USERPROFILE", std::nullopt);
    ScopedEnv ad("APPDATA", std::nullopt);
    ScopedEnv lad("LOCALAPPDATA", std::nullopt);
    ScopedEnv un("USERNAME", std::nullopt);
    {
        // An NTUSER.DAT lies in its profile folder (here an XP one).
        fs::create_directories(d / "Bob/Local Settings/Application Data");
        // No NTUSER.DAT is written; its path alone leads to the profile folder.
        ScopedEnv reg("POSTVAULT_REGISTRY", d / "Bob/NTUSER.DAT");
        // Only the variable is replaced; the backslash after it stays, as expansion does not map
        // paths.
        EXPECT_EQ(ExpandEnvironmentStrings("%USERPROFILE%\\Local Settings"), d / "Bob\\Local Settings");
        EXPECT_EQ(ExpandEnvironmentStrings("%LocalAppData%"), d / "Bob/Local Settings/Application Data");
        // This folder was not created: the path is given whether or not it exists.
        EXPECT_EQ(ExpandEnvironmentStrings("%APPDATA%"), d / "Bob/Application Data");
        // The name is that of the logged-in user, not of the profile folder Bob.
        EXPECT_EQ(ExpandEnvironmentStrings("%USERNAME%"), user);
    }
    {
        // A Wine prefix: the user's folder below drive_c/users, matched without case.
        std::string upper = user;
        // The cast matters because toupper is undefined for negative values, which a plain char
        // may hold.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The folder is spelled in upper case while the login name keeps its own case, so a lookup
        // by exact name would miss it.
        const std::string profile = d.path() + "wine/drive_c/users/" + upper;
        fs::create_directories(profile + "/AppData/Roaming");
        ScopedEnv reg("POSTVAULT_REGISTRY", d / "wine/user.reg");
        EXPECT_EQ(ExpandEnvironmentStrings("%USERPROFILE%"), profile);
        EXPECT_EQ(ExpandEnvironmentStrings("%APPDATA%"), profile + "/AppData/Roaming");
        EXPECT_EQ(ExpandEnvironmentStrings("%SystemRoot%"), d / "wine/drive_c/windows");
        EXPECT_EQ(WinePrefix(), d.path() + "wine");
    }
    ScopedEnv set("USERPROFILE", "C:\\Users\\Set");
    EXPECT_EQ(ExpandEnvironmentStrings("%UserProfile%"), "C:\\Users\\Set");  // the environment wins
}

TEST(Shell, CommandWords) {
    struct Row {
        const char* name;
        const char* command;
        std::vector<std::string> words;
    };
    // Quotes group and a backslash keeps the next character, but nothing else has a meaning: a
    // semicolon stays part of its word, and $HOME and backquotes are not expanded. An empty pair
    // of quotes is a word, whereas blanks alone give none.
    const Row rows[] = {
        {"one-word", "xdg-open", {"xdg-open"}},
        {"blanks", "  gio   open ", {"gio", "open"}},
        {"quotes-group",
         "\"/opt/My Viewer/view\" --new-window 'a b'",
         {"/opt/My Viewer/view", "--new-window", "a b"}},
        {"backslash", "a\\ b c\\\"d", {"a b", "c\"d"}},
        {"no-shell-meaning", "open; rm -rf $HOME `x` | y", {"open;", "rm", "-rf", "$HOME", "`x`", "|", "y"}},
        {"empty-quotes-are-a-word", "x ''", {"x", ""}},
        {"empty", "   ", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SplitCommandWords(r.command), r.words);
    }
}

// Waits for a file the started opener writes.
std::string WaitForFile(const std::string& path) {
    // At most 500 waits of 10 ms, about five seconds. On a timeout the empty result makes the
    // caller's comparison fail instead of hanging the test.
    for (int i = 0; i < 500; ++i) {
        struct stat st;
        // An empty file counts as not yet written.
        if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return test::ReadFileBytes(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(Shell, OpenerGetsTheFileAsOneArgument) {
    TempDir d;
    // The opener writes its arguments, one a line, then renames the file into place.
    const std::string script = d / "opener.sh";
    test::WriteFileBytes(script,
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.tmp\"\nmv "
                         "\"$OUT.tmp\" \"$OUT\"\n");
    ::chmod(script.c_str(), 0755);
    // The quote, the $(...), the semicolon and the blanks would change or split this name if it
    // passed through a shell or a word splitter.
    const std::string file = d.path() + "it's a $(file); rm -rf x.txt";
    test::WriteFileBytes(file, "message");
    // The script learns its output path from this variable, which it inherits from the test.
    ScopedEnv out("OUT", d / "args");
    // The script's path is quoted so that it stays one word whatever the temporary folder is
    // called. The configured words come first, then the file.
    ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", "'" + script + "' --flag");
    ASSERT_TRUE(ShellOpenFile(file));
    EXPECT_EQ(WaitForFile(d / "args"), "--flag\n" + file + "\n");

    EXPECT_FALSE(ShellOpenFile(d / "no-such-file.eml"));
    // Replaces the command set above, so the same existing file now fails because of the program
    // alone.
    ScopedEnv missing("POSTVAULT_OPEN_COMMAND", d / "no-such-program");
    EXPECT_FALSE(ShellOpenFile(file));
}

TEST(Shell, ComposerGetsOnlyAMailtoUrlAsOneArgument) {
    TempDir d;
    const std::string script = d / "composer.sh";
    test::WriteFileBytes(script,
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.tmp\"\nmv "
                         "\"$OUT.tmp\" \"$OUT\"\n");
    ::chmod(script.c_str(), 0755);
    ScopedEnv out("OUT", d / "args");
    ScopedEnv cmd("POSTVAULT_COMPOSE_COMMAND", "'" + script + "' --new");
    // Text without the mailto: scheme is refused; this one would otherwise reach the composer as
    // an option.
    EXPECT_FALSE(StartMailComposer("--help"));
    EXPECT_FALSE(StartMailComposer("a@x.org"));
    ASSERT_TRUE(StartMailComposer("mailto:a%20b@x.org,c@x.org"));
    // The URL arrives unchanged, with %20 not decoded and the comma not splitting the two
    // addresses.
    EXPECT_EQ(WaitForFile(d / "args"), "--new\nmailto:a%20b@x.org,c@x.org\n");
    ScopedEnv missing("POSTVAULT_COMPOSE_COMMAND", d / "no-such-program");
    EXPECT_FALSE(StartMailComposer("mailto:c@x.org"));
    // With no words there is no program to start, which is reported as a failure.
    EXPECT_FALSE(StartDetached({}));
}

TEST(Shell, TheOpenersOwnOutcomeIsReported) {
    TempDir d;
    const std::string file = d / "m.eml";
    test::WriteFileBytes(file, "message");
    // Writes the script at once and returns its path, so the scripts exist before the loop below
    // starts. A mode without the execute bit gives an opener that is present but cannot be run.
    auto script = [&](const std::string& name, const std::string& body, mode_t mode = 0755) {
        test::WriteFileBytes(d / name, "#!/bin/sh\n" + body + "\n");
        ::chmod((d / name).c_str(), mode);
        return d / name;
    };
    using Kind = OpenOutcome::Kind;
    struct Row {
        const char* name;
        std::string command;
        std::string path;
        Kind kind;
        // What the number means depends on the kind: the exit status for Failed, or 128 plus the
        // signal if the opener was killed; errno for NotStarted and NoFile; 0 for Started.
        int code;
    };
    // kill -9 $$ makes the script kill its own shell, giving 128 + 9 = 137. The sleeping script
    // outlasts the watch, and an opener still running at that point counts as started.
    const Row rows[] = {
        {"the opener takes the file", script("ok.sh", "exit 0"), file, Kind::Started, 0},
        {"no program for the file type", script("none.sh", "echo 'no method' >&2; exit 3"), file,
         Kind::Failed, 3},
        {"the opener is killed", script("killed.sh", "kill -9 $$"), file, Kind::Failed, 128 + 9},
        {"the opener runs on past the watch", script("runs.sh", "sleep 1"), file, Kind::Started, 0},
        {"no such opener", d / "no-such-opener", file, Kind::NotStarted, ENOENT},
        {"an opener that cannot be run", script("plain.sh", "exit 0", 0644), file, Kind::NotStarted, EACCES},
        {"no such file", script("ok2.sh", "exit 0"), d / "gone.eml", Kind::NoFile, ENOENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", "'" + row.command + "'");
        const OpenOutcome o = OpenWithOpener(row.path, 200);
        EXPECT_EQ(o.kind, row.kind);
        EXPECT_EQ(o.code, row.code);
        // The command is filled in for failures too, even when nothing was started. The plain sum
        // works because these paths hold nothing that needs quoting.
        EXPECT_EQ(o.command, row.command + " " + row.path);
    }
    // A failure the opener reports is no success of ShellOpenFile either.
    ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", d / "none.sh");
    EXPECT_FALSE(ShellOpenFile(file));
}

TEST(Shell, TheCommandIsShownAsAShellReadsItBack) {
    TempDir d;
    const std::string file = d / "it's a $(file).eml";
    test::WriteFileBytes(file, "message");
    ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", "true --flag \"two words\"");
    const OpenOutcome o = OpenWithOpener(file, 200);
    EXPECT_EQ(o.kind, OpenOutcome::Kind::Started);
    // Words a shell reads unchanged stay bare, the others get single quotes. A single quote cannot
    // stand inside those, so it is written as '\'': close, an escaped quote, open again.
    EXPECT_EQ(o.command, "true --flag 'two words' '" + d.path() + "it'\\''s a $(file).eml'");
    // A file name beginning with "-" is handed over as a path, never as an option.
    EXPECT_EQ(OpenWithOpener("-x.eml", 200).command, "true --flag 'two words' ./-x.eml");
}

TEST(Locale, WindowsDefaultFormats) {
    // A one-digit day and month show which locales pad with zeros (1/1/2004 against 01/01/2004),
    // and an afternoon hour shows who uses a 12-hour clock (3:04:05 PM against 15:04:05).
    const Date d = DateSerial(2004, 1, 1) + TimeSerial(15, 4, 5);
    struct Row {
        const char* locale;
        const char* shortDate;
        const char* longDate;
        const char* longTime;
    };
    const Row rows[] = {
        {"en-US", "1/1/2004", "Thursday, January 1, 2004", "3:04:05 PM"},
        {"en-GB", "01/01/2004", "01 January 2004", "15:04:05"},
        {"de-DE", "01.01.2004", "Donnerstag, 1. Januar 2004", "15:04:05"},
        {"fr-FR", "01/01/2004", "jeudi 1 janvier 2004", "15:04:05"},
        {"ru-RU", "01.01.2004", "1 \xD1\x8F\xD0\xBD\xD0\xB2\xD0\xB0\xD1\x80\xD1\x8F 2004 \xD0\xB3.",
         "15:04:05"},
        {"uk-UA", "01.01.2004", "1 \xD1\x81\xD1\x96\xD1\x87\xD0\xBD\xD1\x8F 2004 \xD1\x80.", "15:04:05"},
        {"pl-PL", "2004-01-01", "1 stycznia 2004", "15:04:05"},
        {"es-ES", "01/01/2004", "jueves, 01 de enero de 2004", "15:04:05"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.locale);
        // The formatters take no locale argument but read the current one, so it has to be set
        // before them.
        ASSERT_TRUE(SetLocale(r.locale));
        EXPECT_EQ(FormatShortDate(d), r.shortDate);
        EXPECT_EQ(FormatLongDate(d), r.longDate);
        EXPECT_EQ(FormatLongTime(d), r.longTime);
        EXPECT_EQ(FormatGeneralDate(d), std::string(r.shortDate) + " " + r.longTime);
    }
    // Without the day number the month stays in the nominative.
    ASSERT_TRUE(SetLocale("ru-RU"));
    EXPECT_EQ(FormatDatePicture(d, "MMMM yyyy"), "\xD0\xAF\xD0\xBD\xD0\xB2\xD0\xB0\xD1\x80\xD1\x8C 2004");
    // dddd is the weekday's name and not a day number, so the month keeps the same form as in the
    // check before.
    EXPECT_EQ(FormatDatePicture(d, "dddd MMMM"),
              "\xD1\x87\xD0\xB5\xD1\x82\xD0\xB2\xD0\xB5\xD1\x80\xD0\xB3 "
              "\xD0\xAF\xD0\xBD\xD0\xB2\xD0\xB0\xD1\x80\xD1\x8C");
    // Puts back the locale that the next test expects to find.
    ASSERT_TRUE(SetLocale("en-US"));
}

TEST(Locale, NamesOfTheEnvironment) {
    struct Row {
        const char* name;
        const char* locale;  // null: not known
    };
    // The encoding after the dot and the modifier after @ are ignored, as are letter case and the
    // choice of _ or -. A region that is not known falls back on its language, so de_AT gives
    // de-DE, and a bare uk gives uk-UA.
    const Row rows[] = {
        {"ru_RU.UTF-8", "ru-RU"}, {"de_AT.UTF-8", "de-DE"}, {"EN-gb", "en-GB"}, {"uk", "uk-UA"},
        {"pl_PL@euro", "pl-PL"},  {"C.UTF-8", nullptr},     {"xx-YY", nullptr}, {"", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const LocaleFormats* l = FindLocale(r.name);
        if (!r.locale)
            EXPECT_EQ(l, nullptr);
        else {
            // Has to stop the test on null, as the next line reads through the pointer.
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->name, r.locale);
        }
    }
    EXPECT_FALSE(SetLocale("xx-YY"));
    // The refused name must leave the current locale in place, which is en-US here.
    EXPECT_EQ(Locale().name, "en-US");
}

TEST(TimeZone, StandardOffsetIgnoresDaylightSaving) {
    struct Row {
        const char* zone;
        // Minutes east of UTC, negative to the west: 330 is 5 h 30 min ahead, -210 is 3 h 30 min
        // behind.
        long minutes;
    };
    // Berlin has to give 60 and Sydney 600 in any season; an offset with daylight saving would be
    // 120 or 660 for part of the year. In the last row, a POSIX zone string, the sign counts
    // westward, so -5:45 means 5 * 60 + 45 = 345 minutes east.
    const Row rows[] = {
        {"UTC", 0},
        {"Asia/Kolkata", 330},
        {"America/St_Johns", -210},
        {"America/New_York", -300},
        {"Europe/Berlin", 60},
        {"Australia/Sydney", 600},
        {"Europe/Dublin", 0},  // the TZ database calls its winter time the daylight one
        {"Europe/London", 0},
        {"America/Sao_Paulo", -180},
        {"<+0545>-5:45", 345},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.zone);
        ScopedEnv tz("TZ", std::string(r.zone));
        // No zone has this offset, so a call that reports success without writing a result is
        // noticed.
        long m = 9999;
        ASSERT_TRUE(StandardUtcOffsetMinutes(m));
        EXPECT_EQ(m, r.minutes);
    }
    ::tzset();
}

}  // namespace
}  // namespace pv::win
