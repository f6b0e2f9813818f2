/*
 * Reads HKEY_CURRENT_USER out of a file named by the POSTVAULT_REGISTRY variable and checks what
 * the key and value calls return. Tests write a hive, a regedit export or a Wine registry file
 * into a temporary directory, and the fixture's Use() points the variable at it and reloads.
 * RegKey and RegValue, directly or through the Value() and SubKeys() helpers, then show what was
 * read. Later tests cover damaged input, very large input, and files that change while a key is
 * open. The last test checks the UTF-16 conversion by itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/registry.h"
#include "support/hive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_program.h"

namespace pv::win {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// Sets an environment variable for one test and puts back what was there.
std::string Utf16File(const std::string& text) {
    // The two leading bytes are the UTF-16LE byte order mark, which marks the encoding of the text
    // that follows.
    return "\xFF\xFE" + Utf8ToUtf16Le(text);
}

// Gives a value as text, so that one comparison covers strings and numbers: a dword comes back in
// decimal, 0x2a as "42". If the open fails the query is skipped and rc receives the open's result,
// otherwise the query's. Each call opens a new key, so it shows the registry as it stands at that
// moment.
std::string Value(const char* key, const char* name, long* rc = nullptr) {
    RegKey k;
    long r = k.Open(HKEY_CURRENT_USER, key);
    RegValue v;
    if (r == kErrorSuccess) r = k.QueryValue(name, v);
    if (rc) *rc = r;
    return r == kErrorSuccess ? (v.type == REG_DWORD ? std::to_string(v.Dword()) : v.Text()) : "<missing>";
}

// Collects names from index 0 until EnumKey stops succeeding, then checks their number against
// QueryInfo, so each use also tests that the two agree. A key that can't be opened gives the
// single entry "<missing>", while a key with no subkeys gives an empty list.
std::vector<std::string> SubKeys(const char* key) {
    RegKey k;
    std::vector<std::string> names;
    if (k.Open(HKEY_CURRENT_USER, key) != kErrorSuccess) return {"<missing>"};
    RegKeyInfo info;
    EXPECT_EQ(k.QueryInfo(info), kErrorSuccess);
    std::string n;
    for (std::uint32_t i = 0; k.EnumKey(i, n) == kErrorSuccess; ++i) names.push_back(n);
    EXPECT_EQ(info.subKeys, names.size());
    return names;
}

class RegistryFile : public ::testing::Test {
protected:
    void Use(const std::string& path) {
        // emplace destroys the previous ScopedEnv before it builds the next one, so in a test that
        // calls Use() repeatedly the settings follow one another and never nest.
        env_.emplace("POSTVAULT_REGISTRY", path);
        // The reload has to come after the variable is set, so that it is the new path that
        // counts.
        ReloadRegistry();
    }
    void TearDown() override { ReloadRegistry(); }
    TempDir dir_;
    std::optional<ScopedEnv> env_;
};

constexpr const char* kIdentity = "Identities\\{F00D-0001}";
constexpr const char* kOeKey = "Identities\\{F00D-0001}\\Software\\Microsoft\\Outlook Express\\5.0";

TEST_F(RegistryFile, HiveMergedByHivexregedit) {
    // The input covers a string, a dword, an expandable string and a value whose type number,
    // a40002, lies outside the usual ones. Every ancestor of the deep key gets a section of its
    // own, parents first.
    const std::string hive = dir_ / "NTUSER.DAT";
    const std::string reg =
        std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
        "[HKEY_CURRENT_USER\\Identities]\r\n\"Default User ID\"=\"{F00D-0001}\"\r\n\r\n" +
        "[HKEY_CURRENT_USER\\Identities\\{F00D-0001}]\r\n\"UserName\"=\"Main Identity\"\r\n"
        "\"Count\"=dword:0000002a\r\n\"Odd type\"=hex(a40002):01,02\r\n\r\n" +
        "[HKEY_CURRENT_USER\\Identities\\{F00D-0002}]\r\n\"UserName\"=\"Ann\"\r\n\r\n" +
        "[HKEY_CURRENT_USER\\Identities\\{F00D-0001}\\Software]\r\n\r\n" +
        "[HKEY_CURRENT_USER\\Identities\\{F00D-0001}\\Software\\Microsoft]\r\n\r\n" +
        "[HKEY_CURRENT_USER\\Identities\\{F00D-0001}\\Software\\Microsoft\\Outlook Express]\r\n\r\n" +
        "[HKEY_CURRENT_USER\\" + kOeKey + "]\r\n\"Store Root\"=" +
        test::Hex2("%UserProfile%\\Local Settings\\Application Data\\Identities\\{F00D-0001}") + "\r\n";
    // ASSERT stops the test here, since without a hive each later check would fail for the same
    // reason.
    ASSERT_TRUE(test::MakeHive(hive, reg));
    Use(hive);

    EXPECT_EQ(Value(kIdentity, "UserName"), "Main Identity");
    EXPECT_EQ(Value("IDENTITIES\\{f00d-0001}", "username"), "Main Identity");  // case is ignored
    EXPECT_EQ(Value(kIdentity, "Count"), "42");
    EXPECT_EQ(Value("Identities", "Default User ID"), "{F00D-0001}");

    RegKey k;
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, kOeKey), kErrorSuccess);
    RegValue v;
    ASSERT_EQ(k.QueryValue("Store Root", v), kErrorSuccess);
    EXPECT_EQ(v.type, REG_EXPAND_SZ);
    // The text comes back as stored: %UserProfile% is not expanded by the query.
    EXPECT_EQ(v.Text(), "%UserProfile%\\Local Settings\\Application Data\\Identities\\{F00D-0001}");

    // The same RegKey is opened again while it still holds the deeper key. From here on it must
    // answer for the new one.
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, kIdentity), kErrorSuccess);
    ASSERT_EQ(k.QueryValue("odd TYPE", v), kErrorSuccess);  // a type no enum names
    EXPECT_EQ(v.type, 0xA40002u);
    // data holds the raw bytes whatever the type is, while Text() stays empty for a type that is
    // not a string.
    EXPECT_EQ(v.data, "\x01\x02");
    EXPECT_EQ(v.Text(), "");

    EXPECT_EQ(SubKeys("Identities"), (std::vector<std::string>{"{F00D-0001}", "{F00D-0002}"}));
    long rc = 0;
    // A missing key and a missing value yield the same code, but the first comes from Open and the
    // second from QueryValue on a key that did open.
    EXPECT_EQ(Value("Identities\\{F00D-0003}", "UserName", &rc), "<missing>");
    EXPECT_EQ(rc, kErrorFileNotFound);
    EXPECT_EQ(Value(kIdentity, "NoSuchValue", &rc), "<missing>");
    EXPECT_EQ(rc, kErrorFileNotFound);
    // Only HKEY_CURRENT_USER is in the view.
    EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "Identities"), kErrorFileNotFound);
}

// Covers the escapes of quoted strings, the default value, and hex data that runs over two lines.
// A trailing backslash continues the list, and the indent of the next line is not part of it. In
// this format hex(2) holds UTF-16LE, so 25,00,55,00 is "%U", and the closing 00,00 is the
// terminator that Text() leaves out.
TEST_F(RegistryFile, RegeditExportInUtf16WithContinuedHexLines) {
    const std::string reg =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Identities]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Identities\\{F00D-0001}]\r\n"
        "\"UserName\"=\"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \\\"Q\\\" C:\\\\x\"\r\n"  // Иван "Q" C:\x
        "@=\"default\"\r\n"
        "\"Odd\"=\"a\\qb\"\r\n"
        "[HKEY_CURRENT_USER\\" +
        std::string(kOeKey) +
        "]\r\n"
        "\"Store Root\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,\\\r\n"
        "  49,00,4c,00,45,00,25,00,5c,00,4f,00,45,00,00,00\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"UserName\"=\"not ours\"\r\n";
    WriteFileBytes(dir_ / "export.reg", Utf16File(reg));
    Use(dir_ / "export.reg");
    EXPECT_EQ(Value(kIdentity, "UserName"), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \"Q\" C:\\x");
    // The value written as @ is the key's default value and is asked for by the empty name.
    EXPECT_EQ(Value(kIdentity, ""), "default");
    EXPECT_EQ(Value(kIdentity, "Odd"), "a\\qb");  // an escape regedit does not know stays as written
    EXPECT_EQ(Value(kOeKey, "Store Root"), "%USERPROFILE%\\OE");
    // An empty path opens the root of HKEY_CURRENT_USER. Only Identities is there, so the
    // HKEY_LOCAL_MACHINE section has added no Software key beside it.
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{"Identities"}));
    EXPECT_EQ(SubKeys("Software"), (std::vector<std::string>{"<missing>"}));
}

TEST_F(RegistryFile, Regedit4InAnsiCodePage) {
    // REGEDIT4 files are ANSI; hex(2) data of REGEDIT4 is ANSI bytes too.
    const std::string reg =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Identities\\{F00D-0001}]\r\n"
        "\"UserName\"=\"Ren\xE9\"\r\n"
        "\"Path\"=hex(2):25,54,45,4d,50,25,00\r\n";
    // The bytes are written as they are, without a byte order mark. The expected é, C3 A9 in
    // UTF-8, holds for a code page that has it at E9, such as 1252; this test selects none itself.
    WriteFileBytes(dir_ / "old.reg", reg);
    Use(dir_ / "old.reg");
    EXPECT_EQ(Value(kIdentity, "UserName"), "Ren\xC3\xA9");
    // One byte per character here: 25,54,45,4d,50,25 is "%TEMP%" and the last 00 is the
    // terminator.
    EXPECT_EQ(Value(kIdentity, "Path"), "%TEMP%");
}

// In Wine's format the section names carry no HKEY_CURRENT_USER prefix, double their backslashes
// and are followed by a time. Lines starting with # or ;; must not turn into values. str(2) is a
// quoted string with the type number of REG_EXPAND_SZ.
TEST_F(RegistryFile, WineUserReg) {
    const std::string reg =
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
        "#arch=win32\n\n"
        "[Identities] 1293840000\n"
        "#time=1d0a1b2c3d4e5f6\n"
        "\"Last User ID\"=\"{F00D-0001}\"\n\n"
        "[Identities\\\\{F00D-0001}] 1293840000\n"
        "#time=1d0a1b2c3d4e5f6\n"
        "\"UserName\"=\"Ann\\x00e9e\\ttab\"\n"
        "\"Flags\"=dword:00000010\n\n"
        "[Identities\\\\{F00D-0001}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1293840000\n"
        "\"Store Root\"=str(2):\"%USERPROFILE%\\\\Mail\"\n"
        "\"Bin\"=hex:01,02,\\\n  03\n";
    WriteFileBytes(dir_ / "user.reg", reg);
    Use(dir_ / "user.reg");
    // The file has \x00e9 followed by a plain e, so the escape must end after four hex digits or
    // it would swallow that letter. The literal is split for the same reason: a C++ \x escape
    // takes in every hex digit that follows it.
    EXPECT_EQ(Value(kIdentity, "UserName"),
              "Ann\xC3\xA9"
              "e\ttab");
    EXPECT_EQ(Value(kIdentity, "Flags"), "16");
    EXPECT_EQ(Value("identities", "last user id"), "{F00D-0001}");
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, kOeKey), kErrorSuccess);
    RegValue v;
    ASSERT_EQ(k.QueryValue("Store Root", v), kErrorSuccess);
    EXPECT_EQ(v.type, REG_EXPAND_SZ);
    EXPECT_EQ(v.Text(), "%USERPROFILE%\\Mail");
    ASSERT_EQ(k.QueryValue("Bin", v), kErrorSuccess);
    EXPECT_EQ(v.type, REG_BINARY);
    EXPECT_EQ(v.data, std::string("\x01\x02\x03"));
    // Ancestors named only inside a deeper section exist as keys.
    EXPECT_EQ(SubKeys("Identities\\{F00D-0001}\\Software"), (std::vector<std::string>{"Microsoft"}));
}

TEST_F(RegistryFile, EnumerationFollowsUpperCaseNameOrder) {
    WriteFileBytes(
        dir_ / "o.reg",
        "REGEDIT4\n[HKEY_CURRENT_USER\\K\\beta]\n[HKEY_CURRENT_USER\\K\\Alpha]\n"
        "[HKEY_CURRENT_USER\\K\\_x]\n[HKEY_CURRENT_USER\\K\\Gamma]\n[-HKEY_CURRENT_USER\\K\\Gamma]\n");
    Use(dir_ / "o.reg");
    // Compared in upper case, the names are ALPHA, BETA and _X. The underscore (5F) sorts after Z
    // (5A) but before a (61), so a lower-case comparison would put _x first. Gamma is gone because
    // the section with the leading minus removes it.
    EXPECT_EQ(SubKeys("K"), (std::vector<std::string>{"Alpha", "beta", "_x"}));
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "K"), kErrorSuccess);
    std::string name;
    // Three keys take the indexes 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(k.EnumKey(3, name), kErrorNoMoreItems);
    RegKeyInfo info;
    ASSERT_EQ(k.QueryInfo(info), kErrorSuccess);
    // The longest name left is "Alpha", with five characters.
    EXPECT_EQ(info.maxSubKeyLen, 5u);
}

TEST_F(RegistryFile, BadFilesGiveAnEmptyViewWithoutCrashing) {
    test::WriteMinimalHive(dir_ / "good.dat");
    const std::string hive = test::ReadFileBytes(dir_ / "good.dat");
    std::string badSum = hive;
    // The regf checksum covers the first 508 bytes of the file. Changing one of them and leaving
    // the stored sum alone makes the two disagree.
    badSum[0x30] = 'x';
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The cuts fall at different depths: 0x1000 bytes keep just the base block, and 0x1800 add
    // half of a 0x1000-byte bin. The garbage row has a well-formed [Identities] line, which must
    // not count without a known header before it.
    const Row rows[] = {
        {"empty-file", ""},
        {"garbage", "\x01\x02 this is no registry at all\n[Identities]\n"},
        {"hive-cut-in-its-hbin", hive.substr(0, 0x1800)},
        {"hive-base-block-only", hive.substr(0, 0x1000)},
        {"hive-magic-only", "regf"},
        {"hive-bad-checksum", badSum},
        {"text-cut-in-header", "Windows Registry Ed"},
        {"utf16-odd-byte", "\xFF\xFE\x57"},
        {"binary-noise", std::string(5000, '\xC7')},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir_ / (std::string(r.name) + ".dat");
        WriteFileBytes(path, r.bytes);
        Use(path);
        RegKey k;
        EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Identities"), kErrorFileNotFound);
        // Even the root can't be opened when the file is rejected, unlike the root of a readable
        // file.
        EXPECT_EQ(k.Open(HKEY_CURRENT_USER, ""), kErrorFileNotFound);
        EXPECT_FALSE(k.IsOpen());
    }
    // Paths that are no regular file: one that doesn't exist, a device that never reaches an end,
    // and a directory. Reading the device until end of file would never return.
    for (const std::string& path : {dir_ / "does-not-exist.reg", std::string("/dev/zero"), dir_.path()}) {
        SCOPED_TRACE(path);
        Use(path);
        RegKey k;
        EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Identities"), kErrorFileNotFound);
    }
}

TEST_F(RegistryFile, HiveRewrittenSmallerWhileAKeyIsOpen) {
    const std::string hive = dir_ / "NTUSER.DAT";
    // 400 values of 200 characters take at least 160,000 bytes as UTF-16, so the hive is far
    // larger than the minimal one that replaces it.
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Big]\r\n";
    for (int i = 0; i < 400; ++i)
        reg += "\"v" + std::to_string(i) + "\"=\"" + std::string(200, 'x') + "\"\r\n";
    ASSERT_TRUE(test::MakeHive(hive, reg));
    Use(hive);
    RegKey big;
    ASSERT_EQ(big.Open(HKEY_CURRENT_USER, "Big"), kErrorSuccess);
    // Rewritten in place and much shorter, as a tool writing the hive back would leave it.
    WriteFileBytes(hive, test::MinimalHive());
    RegValue v;
    // The open key must still deliver the last value written, although the file has shrunk beneath
    // it. A key reading through a mapping of the file would touch pages past the new end here.
    ASSERT_EQ(big.QueryValue("v399", v), kErrorSuccess);
    EXPECT_EQ(v.Text(), std::string(200, 'x'));
    // No Use() in between: opening a key is enough to notice the changed file.
    RegKey k;
    EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Big"), kErrorFileNotFound);  // the new file is read
}

TEST_F(RegistryFile, AbsurdlyDeepKeysAreLeftOut) {
    std::string deep = "REGEDIT4\n[HKEY_CURRENT_USER\\Ok]\n\"V\"=\"1\"\n[HKEY_CURRENT_USER";
    // Builds a path of 200,000 levels, at which code that recursed once per level could run out of
    // stack.
    for (int i = 0; i < 200000; ++i) deep += "\\k";
    deep += "]\n\"V\"=\"2\"\n";
    WriteFileBytes(dir_ / "deep.reg", deep);
    Use(dir_ / "deep.reg");
    EXPECT_EQ(Value("Ok", "V"), "1");
    // The deep path is dropped as a whole. Not even its first level, k, appears under the root,
    // and the section before it is kept.
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{"Ok"}));
}

// Reading must stay linear in the file: with a lookup per value or a renumbering per
// removed key, this file would take minutes.
TEST_F(RegistryFile, ManyValuesKeysAndRemovals) {
    // n is even, so the loop below that removes every second key takes out exactly n / 2 of them.
    const int n = 100000;
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Values]\n";
    for (int i = 0; i < n; ++i)
        text += "\"v" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
    // Removes v17 under another spelling, which leaves n - 1 values. The key removals below write
    // K for k in the same way.
    text += "\"V17\"=-\n";
    for (int i = 0; i < n; ++i) text += "[HKEY_CURRENT_USER\\Keys\\k" + std::to_string(i) + "]\n";
    for (int i = 0; i < n; i += 2) text += "[-HKEY_CURRENT_USER\\Keys\\K" + std::to_string(i) + "]\n";
    // 99999 is odd, so this key outlived the removals. Naming it again must add to it and not
    // create a second one, or the count of subkeys would be off.
    text += "[HKEY_CURRENT_USER\\Keys\\k99999]\n\"Long\"=hex:00";
    // One byte per continued line: the first 00 and n times 01 make n + 1 bytes.
    for (int i = 0; i < n; ++i) text += ",\\\n  01";
    text += "\n";
    WriteFileBytes(dir_ / "big.reg", text);
    Use(dir_ / "big.reg");
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "Values"), kErrorSuccess);
    RegKeyInfo info;
    ASSERT_EQ(k.QueryInfo(info), kErrorSuccess);
    EXPECT_EQ(info.values, static_cast<std::uint32_t>(n - 1));
    EXPECT_EQ(Value("Values", "v99999"), "9");
    EXPECT_EQ(Value("Values", "v17"), "<missing>");
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "Keys"), kErrorSuccess);
    ASSERT_EQ(k.QueryInfo(info), kErrorSuccess);
    EXPECT_EQ(info.subKeys, static_cast<std::uint32_t>(n / 2));
    std::string first;
    ASSERT_EQ(k.EnumKey(0, first), kErrorSuccess);
    // k0 was removed, and k1 sorts before k11 and the other names that begin with it.
    EXPECT_EQ(first, "k1");
    RegKey last;
    ASSERT_EQ(last.Open(HKEY_CURRENT_USER, "Keys\\k99999"), kErrorSuccess);
    RegValue v;
    ASSERT_EQ(last.QueryValue("Long", v), kErrorSuccess);
    EXPECT_EQ(v.data.size(), static_cast<std::size_t>(n + 1));
}

TEST_F(RegistryFile, TextCutMidwayKeepsWhatWasComplete) {
    // The file breaks off in two ways: "X" has no closing quote, and the hex list of "W" ends in a
    // continuation with no line after it.
    WriteFileBytes(dir_ / "cut.reg",
                   "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"V\"=\"one\"\r\n"
                   "\"X\"=\"unterminated\r\n\"W\"=hex(2):41,00,\\\r\n");
    Use(dir_ / "cut.reg");
    EXPECT_EQ(Value("A", "V"), "one");
    // The bytes read before the break are kept: 41 is "A" and 00 ends it. That W is found at all
    // shows that the open quote of X did not run on into the next line.
    EXPECT_EQ(Value("A", "W"), "A");
    EXPECT_EQ(Value("A", "X"), "<missing>");
}

TEST_F(RegistryFile, ChangedFileIsReadAgainAndOpenKeysKeepTheirView) {
    const std::string path = dir_ / "user.reg";
    WriteFileBytes(path, "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"V\"=\"first\"\n");
    Use(path);
    RegKey old;
    ASSERT_EQ(old.Open(HKEY_CURRENT_USER, "A"), kErrorSuccess);
    // The second text is longer, so the files differ in size as well as in content.
    WriteFileBytes(path, "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"V\"=\"second, longer\"\n");
    // Value() opens a fresh key and sees the new text without a reload, while the key opened
    // earlier still answers "first" below.
    EXPECT_EQ(Value("A", "V"), "second, longer");
    RegValue v;
    ASSERT_EQ(old.QueryValue("V", v), kErrorSuccess);
    EXPECT_EQ(v.Text(), "first");
}

TEST(Utf16, SurrogatesAndBrokenUnits) {
    // U+1F600 lies above U+FFFF, so it passes through UTF-16 as the pair D83D DE00 and must come
    // back as one four-byte character.
    EXPECT_EQ(Utf16LeToUtf8(Utf8ToUtf16Le("a\xF0\x9F\x98\x80z")), "a\xF0\x9F\x98\x80z");
    // The length is given because the text contains a zero byte. D83D is followed by an ordinary
    // 0061 and not by a low surrogate, so it alone becomes U+FFFD and the "a" survives.
    EXPECT_EQ(Utf16LeToUtf8(std::string("\x3D\xD8"
                                        "a\x00",
                                        4)),
              "\xEF\xBF\xBD"
              "a");                                                       // lone high surrogate
    EXPECT_EQ(Utf16LeToUtf8(std::string("a\x00q", 3)), "a\xEF\xBF\xBD");  // odd last byte
}

}  // namespace
}  // namespace pv::win
