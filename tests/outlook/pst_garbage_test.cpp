// Damaged store files: each is refused with a reason or read as far as it goes; reading
// every folder, item and property and writing every item's .msg never crashes or hangs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "platform/err.h"
#include "platform/outlook/pff_model.h"
#include "support/temp_program.h"

namespace pv {
namespace {

// Returns the file's bytes in a string, which each row can then cut or patch without touching the
// file on disk.
std::string Real(const char* name) {
    return test::ReadFileBytes(std::string(PV_TEST_DATA_DIR) + "/pst/" + name);
}

// Reads everything reachable; returns the number of items read whole.
int ReadAll(ol::Folder& f, std::set<std::string>& seen, const std::string& msg, int depth = 0) {
    // A damaged tree can lead back to a folder already visited, which the set of keys stops. The
    // depth limit ends a long chain of folders whose keys all differ.
    if (depth > 64 || !seen.insert(f.Key()).second) return 0;
    int read = 0;
    // If the items cannot be counted or the subfolders listed, only this folder ends early; what
    // was read so far still counts.
    try {
        for (int i = 1; i <= f.ItemCount(); ++i) {
            // A bad item is skipped and the next one tried. Only an item that gets through SaveAs
            // is counted.
            try {
                auto item = f.ItemAt(i);
                (void)item->Subject();
                (void)item->Body();
                (void)item->HTMLBody();
                (void)item->Recipients();
                (void)item->Sender();
                (void)item->ReceivedTime();
                // A name that cannot be read does not spoil the item, which must still be written.
                for (int a = 1; a <= item->AttachmentCount(); ++a) {
                    try {
                        (void)item->AttachmentFileName(a);
                    } catch (const Failure&) {
                    }
                }
                item->SaveAs(msg);
                ++read;
            } catch (const Failure&) {
            }
        }
        for (const auto& sub : f.Folders()) read += ReadAll(*sub, seen, msg, depth + 1);
    } catch (const Failure&) {
    }
    return read;
}

TEST(PstGarbage, DamagedFilesAreRefusedOrReadSafely) {
    const std::string unicode = Real("sample1.pst"), ansi = Real("sample2.pst");
    // Overwrites bytes without changing the length, so all other offsets in the store still hold.
    // A patch that would run past the end is not applied.
    auto with = [](std::string s, std::size_t at, const std::string& bytes) {
        if (at + bytes.size() <= s.size()) s.replace(at, bytes.size(), bytes);
        return s;
    };
    // With refused set, exactly one problem is required. Without it the store may open or be
    // refused, but must do one of the two.
    const struct {
        const char* name;
        std::string bytes;
        bool refused;  // must not open at all
    } rows[] = {
        {"empty", "", true},
        {"zero-filled", std::string(271360, '\0'), true},
        {"text", "This is no Outlook data file.\r\n", true},
        {"header only", unicode.substr(0, 512), true},
        {"cut after the header", unicode.substr(0, 4096), true},
        {"cut in the middle", unicode.substr(0, unicode.size() / 2), false},
        {"cut near the end", unicode.substr(0, unicode.size() - 1000), false},
        {"unknown encryption, Unicode", with(unicode, 0x201, "\x10"), true},
        {"unknown encryption, ANSI", with(ansi, 0x1CD, "\x10"), true},
        {"zeroed block in the middle", with(unicode, 0x20000, std::string(0x4000, '\0')), false},
        {"ones in the middle", with(ansi, 0x10000, std::string(0x8000, '\xff')), false},
        {"shifted by one byte", unicode.substr(1), true},
        {"fuzz: opens, then fails", Real("fuzz/opens-then-fails.pst"), false},
        {"fuzz: one item, then fails", Real("fuzz/one-item-then-fails.pst"), false},
    };
    test::TempDir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        test::WriteFileBytes(dir / "store.pst", r.bytes);
        auto ns = ol::OpenStoreFiles({dir / "store.pst"})->GetNamespace("MAPI");
        const auto problems = ns->StoreProblems();
        if (r.refused) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_FALSE(problems[0].description.empty());
        }
        const auto stores = ns->Folders();
        EXPECT_EQ(stores.size() + problems.size(), 1u) << "each store is either listed or refused";
        // New for each row, as the rows are variants of the same stores and their folder keys can
        // repeat.
        std::set<std::string> seen;
        // The count is not checked. The test is that the call returns, and that nothing but
        // Failure is thrown, since ReadAll catches nothing else.
        for (const auto& s : stores) ReadAll(*s, seen, dir / "item.msg");
    }
}

TEST(PstTimes, LocalTimeFollowsTheZoneRulesOfItsDate) {
    const char* old = std::getenv("TZ");
    // Copied at once because setenv may invalidate the pointer from getenv; later on, old only
    // tells whether TZ was set.
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // FILETIME of a UTC time: seconds since 1601 in 100 ns units.
    auto ft = [](int y, int mo, int d, int h) {
        // DateSerial counts in days, so one day after 1 January 1601 gives 86400 seconds, or
        // 864000000000 units. The 0.5 rounds to the nearest unit before the cast cuts off the
        // fraction.
        const double days = DateSerial(y, mo, d) - DateSerial(1601, 1, 1);
        return static_cast<std::uint64_t>((days * 86400.0 + h * 3600.0) * 1e7 + 0.5);
    };
    const struct {
        const char* name;
        std::uint64_t fileTime;
        OptDate local;
    } rows[] = {
        {"winter", ft(2004, 1, 15, 12), DateSerial(2004, 1, 15) + TimeSerial(13, 0, 0)},
        {"summer", ft(2004, 7, 15, 12), DateSerial(2004, 7, 15) + TimeSerial(14, 0, 0)},
        {"summer after 2049", ft(2061, 7, 15, 12), DateSerial(2061, 7, 15) + TimeSerial(14, 0, 0)},
        {"no time", 0, std::nullopt},
        {"past the year 9999", ~std::uint64_t{0}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const OptDate got = ol::FileTimeToLocal(r.fileTime);
        // Asserted first because both values are dereferenced below.
        ASSERT_EQ(got.has_value(), r.local.has_value());
        if (got) {
            // Dates are fractions of a day, so this allows half a second for rounding.
            EXPECT_NEAR(*got, *r.local, 0.5 / 86400);
        }
    }
    // An unset TZ and an empty one mean different things to the C library, hence the two branches.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored zone for the tests that follow.
    tzset();
}

}  // namespace
}  // namespace pv
