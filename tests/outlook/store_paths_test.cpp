// Which files are Outlook's stores: the registry profile's data files, the standard data
// folders, POSTVAULT_OUTLOOK_STORES, each file once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/outlook/stores.h"
#include "platform/windows/registry.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Gives the bytes of a REGEDIT4 hex value: UTF-16LE with its two-byte terminator, as lower-case
// pairs split by commas. "A" becomes 41,00,00,00.
std::string HexUtf16(const std::string& text) {
    std::string out;
    char b[8];
    // The unsigned loop variable keeps bytes above 7f from being sign-extended, which would print
    // more than two digits and overrun the pair format.
    for (unsigned char c : win::Utf8ToUtf16Le(text) + std::string(2, '\0')) {
        std::snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : ",", c);
        out += b;
    }
    return out;
}

// Maps drive C to the c folder of a temporary directory, so Windows paths in the registry text
// resolve to real files there.
class StorePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "c/Users/sam/AppData/Local/Microsoft/Outlook");
        fs::create_directories(dir / "c/mail");
        setenv("POSTVAULT_REGISTRY", (dir / "user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "c").c_str(), 1);
        setenv("LOCALAPPDATA", "C:\\Users\\sam\\AppData\\Local", 1);
        unsetenv("POSTVAULT_OUTLOOK_STORES");
        // A file with only its header stands for a machine without a profile. It must be written
        // before the reload that reads it.
        test::WriteFileBytes(dir / "user.reg", "REGEDIT4\r\n\r\n");
        win::ReloadRegistry();
    }
    void TearDown() override {
        for (const char* v :
             {"POSTVAULT_REGISTRY", "POSTVAULT_DRIVES", "LOCALAPPDATA", "POSTVAULT_OUTLOOK_STORES"})
            unsetenv(v);
        // Reloading comes after the unsetting, so that it no longer runs under this test's
        // POSTVAULT_REGISTRY.
        win::ReloadRegistry();
    }
    // Rewrites the whole registry file, so a second call replaces the first profile. Each path
    // gets its own numbered section, in the order given.
    void Profile(const std::vector<std::string>& windowsPaths) {
        const std::string key =
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
            "Subsystem\\Profiles";
        std::string reg = "REGEDIT4\r\n\r\n[" + key + "]\r\n\"DefaultProfile\"=\"Outlook\"\r\n\r\n";
        reg += "[" + key + "\\Outlook]\r\n\r\n";
        int n = 0;
        for (const auto& p : windowsPaths) {
            reg += "[" + key + "\\Outlook\\0a0d020000000000c000000000000046" + std::to_string(n++) + "]\r\n";
            reg += "\"001f6700\"=hex:" + HexUtf16(p) + "\r\n\r\n";
        }
        // A section without the 001f6700 value shows that such sections are passed over.
        reg += "[" + key +
               "\\Outlook\\ffffffffffffffffffffffffffffffff]\r\n\"001e3001\"=\"no data file here\"\r\n\r\n";
        test::WriteFileBytes(dir / "user.reg", reg);
        win::ReloadRegistry();
    }
    test::TempDir dir;
};

TEST_F(StorePathsTest, ProfileDataFilesComeFirst) {
    test::WriteFileBytes(dir / "c/mail/Archive.pst", "x");
    test::WriteFileBytes(dir / "c/mail/Outlook.ost", "x");
    test::WriteFileBytes(dir / "c/Users/sam/AppData/Local/Microsoft/Outlook/Other.pst", "x");
    // The third path repeats the second in other letter case and must not add an entry. Results
    // keep the profile's order but the spelling on disk, and Other.pst stays out because the
    // profile names files.
    Profile({"C:\\Mail\\outlook.OST", "C:\\MAIL\\Archive.pst", "C:\\mail\\archive.pst"});
    EXPECT_EQ(ol::OutlookStorePaths(),
              (std::vector<std::string>{dir / "c/mail/Outlook.ost", dir / "c/mail/Archive.pst"}));
}

TEST_F(StorePathsTest, WithoutAProfileTheStandardFoldersPstFiles) {
    const std::string folder = dir / "c/Users/sam/AppData/Local/Microsoft/Outlook/";
    // Created out of order and in mixed case: the extension matches in either case, the result is
    // sorted, and the .ost is left out.
    for (const char* f : {"b.pst", "A.PST", "notes.txt", "c.ost"}) test::WriteFileBytes(folder + f, "x");
    EXPECT_EQ(ol::OutlookStorePaths(), (std::vector<std::string>{folder + "A.PST", folder + "b.pst"}));
}

TEST_F(StorePathsTest, TheSettingReplacesOrAdds) {
    test::WriteFileBytes(dir / "c/mail/Archive.pst", "x");
    test::WriteFileBytes(dir / "one.pst", "x");
    fs::create_symlink(dir / "one.pst", dir / "link.pst");
    Profile({"C:\\mail\\Archive.pst"});
    // In the last row the empty entry between the two colons is skipped, and the repeated missing
    // path is still listed once. For the symlink, the name given first is the one kept.
    const struct {
        const char* name;
        std::string value;
        std::vector<std::string> paths;
    } rows[] = {
        {"replaces", dir / "one.pst", {dir / "one.pst"}},
        {"adds with a leading colon", ":" + dir / "one.pst", {dir / "c/mail/Archive.pst", dir / "one.pst"}},
        {"one file under two names is one store", dir / "one.pst:" + dir / "link.pst", {dir / "one.pst"}},
        {"a missing file is kept for its report", dir / "gone.pst::" + dir / "gone.pst", {dir / "gone.pst"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        setenv("POSTVAULT_OUTLOOK_STORES", r.value.c_str(), 1);
        EXPECT_EQ(ol::OutlookStorePaths(), r.paths);
    }
}

}  // namespace
}  // namespace pv
