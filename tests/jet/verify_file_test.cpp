// The check of a whole data file (VerifyFile) and its two halves: every page authentic in
// SQLCipher 3's format as the library writes it (each page, each region of a page, the page
// count), every page that holds rows or index entries read through SQLite (the last
// overflow page of a long value too), a file whose pages are each authentic but do not hold
// together, and the files the halves leave to SQLite's quick_check.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jet_test_util.h"
#include "platform/err.h"
#include "platform/jet/page_auth.h"
#include "platform/jet/page_copy.h"
#include "support/temp_program.h"

namespace pv {
namespace {

using jet::CipherPage;
using test::kTestPassword;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr std::size_t kPage = CipherPage::kSize;

// A repository in little: rows with long raw values (overflow chains, the last page of each
// partly filled), an index whose longest entry overflows too, a table whose only index is
// the one of its UNIQUE constraint, and the autonumber counters.
void MakeSmallRepository(const std::string& path, const std::string& password = kTestPassword,
                         const std::vector<std::string>& more = {}) {
    test::MakeDatabase(
        path,
        {"CREATE TABLE Email (ID INTEGER PRIMARY KEY AUTOINCREMENT, Subject TEXT COLLATE NOCASE, Body TEXT)",
         "CREATE INDEX EmailSubject ON Email (Subject)",
         "CREATE TABLE FileRepository (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileID INTEGER, FileBody BLOB)",
         "CREATE INDEX FileRepositoryFileID ON FileRepository (FileID)",
         "CREATE TABLE Contact (Address TEXT COLLATE NOCASE, Name TEXT, UNIQUE (Address))"},
        password);
    jet::Connection c;
    c.Open(path, password);
    jet::Transaction t(c);
    for (int i = 1; i <= 40; ++i)
        c.Execute("INSERT INTO Email (Subject, Body) VALUES (?, ?)",
                  {i == 7 ? std::string(1500, 's') : "subject " + std::to_string(i),
                   std::string(150, static_cast<char>('a' + i % 26))});
    for (int i = 1; i <= 3; ++i) {
        std::string raw(9000, '\0');
        for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<char>((k * 31 + i) & 0xFF);
        c.Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (?, ?)",
                  {i, jet::Variant::FromBytes(raw)});
    }
    for (int i = 1; i <= 30; ++i)
        c.Execute("INSERT INTO Contact (Address, Name) VALUES (?, ?)",
                  {"person" + std::to_string(i) + "@example.org", "Person " + std::to_string(i)});
    for (const std::string& sql : more) c.Execute(sql);
    t.Commit();
}

long long Number(const std::string& file, const std::string& sql) {
    jet::Connection c;
    c.Open(file, kTestPassword);
    jet::Recordset rs;
    rs.Open(sql, c);
    return rs.Get(0).AsLong();
}

std::string WithPage(std::string bytes, std::size_t number, const std::string& page) {
    bytes.replace((number - 1) * kPage, kPage, page);
    return bytes;
}

std::string Page(const std::string& bytes, std::size_t number) {
    return bytes.substr((number - 1) * kPage, kPage);
}

// A verdict, or what the check raised.
template <class Check>
std::string Verdict(Check&& check) {
    try {
        return check();
    } catch (const Failure& f) {
        return "raised " + std::to_string(f.Number()) + " " + f.Description();
    }
}

std::string QuickCheck(const std::string& file, const std::string& password) {
    jet::Connection c;
    c.Open(file, password);
    jet::Recordset rs;
    rs.Open("PRAGMA quick_check", c);
    return rs.Get(0).AsText();
}

class VerifyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeSmallRepository(good);
        bytes = ReadFileBytes(good);
        ASSERT_EQ(bytes.size() % kPage, 0u);
        pages = bytes.size() / kPage;
        ASSERT_GT(pages, 15u);
        // Every page holds rows or index entries: none is free.
        ASSERT_EQ(Number(good, "PRAGMA freelist_count"), 0);
    }
    // The bytes written to a file of their own, checked.
    std::string Check(const std::string& content,
                      std::string (*check)(const std::string&, const std::string&) = jet::VerifyFile,
                      const std::string& password = kTestPassword) {
        const std::string file = dir / "checked.pvd";
        WriteFileBytes(file, content);
        return Verdict([&] { return check(file, password); });
    }

    TempDir dir;
    const std::string good = dir / "good.pvd";
    std::string bytes;
    std::size_t pages = 0;
};

TEST_F(VerifyFileTest, AGoodFileIsOkToBothHalves) {
    EXPECT_EQ(jet::VerifyFile(good, kTestPassword), "ok");
    EXPECT_EQ(jet::VerifyPages(good, kTestPassword), "ok");
    EXPECT_EQ(jet::VerifyTrees(good, kTestPassword), "ok");
    EXPECT_EQ(ReadFileBytes(good), bytes) << "a check changes nothing";
}

TEST_F(VerifyFileTest, TheLayoutIsTheLibrarysOwn) {
    // Keys derived from the passphrase and the file's salt authenticate every page the
    // library wrote, and page 1 decrypts to SQLite's header.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const jet::CipherKeys keys(kTestPassword, data);
    jet::PageAuthenticator auth(keys);
    for (std::size_t p = 1; p <= pages; ++p) EXPECT_TRUE(auth.Authentic(data + (p - 1) * kPage, p)) << p;
    jet::CipherKeys::Header header;
    ASSERT_TRUE(keys.DecryptHeader(data, header));
    EXPECT_EQ(header.pageSize, kPage);
    EXPECT_EQ(header.reserved, CipherPage::kReserve);
    EXPECT_EQ(header.pages, pages);
    EXPECT_EQ(header.validFor, header.changeCounter);
    // Another passphrase's keys authenticate none.
    const jet::CipherKeys other("another one", data);
    jet::PageAuthenticator wrong(other);
    for (std::size_t p = 1; p <= pages; ++p) EXPECT_FALSE(wrong.Authentic(data + (p - 1) * kPage, p)) << p;
}

TEST_F(VerifyFileTest, EveryRegionOfEveryPageIsAuthenticated) {
    // One changed byte in the encrypted data (page 1's after the salt), the IV or the HMAC
    // fails its page, and that page alone; the padding after the HMAC is covered by
    // nothing, and SQLite never reads it.
    const struct {
        const char* name;
        std::size_t at;
        bool fails;
    } regions[] = {
        {"data at the page's start", CipherPage::kSalt, true}, {"data in the middle", kPage / 2, true},
        {"the data's last byte", CipherPage::kIvAt - 1, true}, {"the IV", CipherPage::kIvAt + 5, true},
        {"the HMAC", CipherPage::kHmacAt + 19, true},          {"the padding", kPage - 1, false},
    };
    const jet::CipherKeys keys(kTestPassword, reinterpret_cast<const unsigned char*>(bytes.data()));
    jet::PageAuthenticator auth(keys);
    for (const auto& region : regions) {
        SCOPED_TRACE(region.name);
        for (std::size_t p = 1; p <= pages; ++p) {
            std::string page = Page(bytes, p);
            page[region.at] = static_cast<char>(page[region.at] ^ 0x01);
            EXPECT_EQ(auth.Authentic(reinterpret_cast<const unsigned char*>(page.data()), p), !region.fails)
                << "page " << p;
        }
    }
}

TEST_F(VerifyFileTest, EachDamagedPageOfTheFileIsNamed) {
    // Each page of the file damaged in turn (the region taken in turn too): the check of
    // the pages names that page, on whichever thread's range it falls.
    const std::size_t regions[] = {kPage / 3, CipherPage::kIvAt + 2, CipherPage::kHmacAt + 7};
    for (std::size_t p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        std::string damaged = bytes;
        const std::size_t at = (p - 1) * kPage + regions[p % 3];
        damaged[at] = static_cast<char>(damaged[at] ^ 0x80);
        const std::string verdict = Check(damaged, jet::VerifyPages);
        if (p == 1)
            EXPECT_EQ(verdict.rfind("raised 26 ", 0), 0u) << verdict << " (page 1 is the first read of any)";
        else
            EXPECT_EQ(verdict, "Page " + std::to_string(p) + " is damaged: its HMAC does not match.");
    }
}

TEST_F(VerifyFileTest, EveryPageInUseIsReadByTheTreeHalf) {
    // The tree half alone, a byte of each page changed in turn: every page that holds rows,
    // index entries or a part of a long value (the last page of each overflow chain
    // included) is read through SQLite, whose cipher then refuses it.
    for (std::size_t p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        std::string damaged = bytes;
        const std::size_t at = (p - 1) * kPage + 200;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        EXPECT_NE(Check(damaged, jet::VerifyTrees), "ok");
    }
}

TEST_F(VerifyFileTest, APageOfZerosIsRefusedWhereSQLiteReadsNoFault) {
    // SQLCipher takes a page of zeros for one never written and reads it as zeros without
    // a fault: the last page of an overflow chain zeroed reads as a value whose end is
    // zeros, and quick_check (like the tree half) finds nothing. The page half refuses
    // every such page.
    int missedBySQLite = 0;
    for (std::size_t p = 2; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::string zeroed = WithPage(bytes, p, std::string(kPage, '\0'));
        EXPECT_EQ(Check(zeroed), "Page " + std::to_string(p) + " is damaged: its HMAC does not match.");
        if (Check(zeroed, QuickCheck) == "ok") {
            ++missedBySQLite;
            EXPECT_EQ(Check(zeroed, jet::VerifyTrees), "ok");
        }
    }
    EXPECT_GT(missedBySQLite, 0);
}

TEST_F(VerifyFileTest, RefusesFilesThatAreNotWholeOrNotThisOnes) {
    std::string swapped = WithPage(WithPage(bytes, 5, Page(bytes, 6)), 6, Page(bytes, 5));
    TempDir otherDir;
    const std::string other = otherDir / "other.pvd";
    MakeSmallRepository(other);
    // Page 4 of another file of the same password: another salt, other keys.
    const std::string foreign = WithPage(bytes, 4, Page(ReadFileBytes(other), 4));
    const std::string all = std::to_string(pages);
    const struct {
        const char* name;
        std::string content;
        std::string verdict;
    } rows[] = {
        // SQLite itself refuses to open a file shorter than its header's count.
        {"cut at a page's end", bytes.substr(0, (pages - 2) * kPage),
         "raised 11 database disk image is malformed"},
        {"cut inside a page", bytes.substr(0, bytes.size() - 100),
         "The file's size, " + std::to_string(bytes.size() - 100) + " bytes, is no whole number of pages."},
        {"a page of zeros appended", bytes + std::string(kPage, '\0'),
         "The file holds " + std::to_string(pages + 1) + " pages; its header counts " + all + "."},
        {"two pages swapped", swapped, "Page 5 is damaged: its HMAC does not match."},
        {"a page of another file", foreign, "Page 4 is damaged: its HMAC does not match."},
        {"the last page zeroed", bytes.substr(0, (pages - 1) * kPage) + std::string(kPage, '\0'),
         "Page " + all + " is damaged: its HMAC does not match."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check(row.content), row.verdict);
    }
    // A wrong password, or no data file at all, does not open.
    EXPECT_EQ(Check(bytes, jet::VerifyFile, "wrong").rfind("raised 26 ", 0), 0u);
    EXPECT_EQ(Check(std::string(3 * kPage, 'x')).rfind("raised 26 ", 0), 0u);
}

TEST_F(VerifyFileTest, ATornFileOfAuthenticPagesIsRefusedByTheTreeHalf) {
    // The same file after a change (a longer value: a new overflow chain at the file's
    // end); one page of the later file put into the earlier one is authentic (the same
    // keys, its own place) but the file no longer holds together.
    const std::string later = dir / "later.pvd";
    WriteFileBytes(later, bytes);
    {
        jet::Connection c;
        c.Open(later, kTestPassword);
        c.Execute("UPDATE FileRepository SET FileBody = ? WHERE FileID = 2",
                  {jet::Variant::FromBytes(std::string(30000, 'n'))});
    }
    const std::string changed = ReadFileBytes(later);
    ASSERT_GT(changed.size(), bytes.size());
    int refusedByTrees = 0, differing = 0;
    for (std::size_t p = 1; p <= pages; ++p) {
        if (Page(changed, p) == Page(bytes, p)) continue;
        ++differing;
        SCOPED_TRACE("page " + std::to_string(p) + " of the later file");
        const std::string torn = WithPage(bytes, p, Page(changed, p));
        const std::string verdict = Check(torn);
        // What quick_check finds, the check finds (a page whose change only alters a
        // value's bytes reads as a sound file to both).
        if (Check(torn, QuickCheck) != "ok") {
            EXPECT_NE(verdict, "ok");
        }
        if (Check(torn, jet::VerifyPages) == "ok" && verdict != "ok") {
            ++refusedByTrees;
            EXPECT_EQ(verdict, Check(torn, jet::VerifyTrees));
            EXPECT_EQ(verdict.rfind("Table FileRepository, rows ", 0), 0u) << verdict;
        }
    }
    EXPECT_GT(differing, 0);
    EXPECT_GT(refusedByTrees, 0) << "pages that only the tree half can refuse";
}

TEST_F(VerifyFileTest, TheFreePageListIsWalked) {
    // Free pages (a raw value and rows deleted), then more of them in a later state of the
    // same file: a page of the later state put into the earlier one is authentic, and where
    // it is the header or a page of the free-page list, the tree half reads nothing wrong.
    const std::string freed = dir / "freed.pvd", later = dir / "later.pvd";
    auto remove = [&](const std::string& file, const std::string& sql) {
        jet::Connection c;
        c.Open(file, kTestPassword);
        c.Execute(sql);
    };
    WriteFileBytes(freed, bytes);
    remove(freed, "DELETE FROM FileRepository WHERE FileID = 2");
    ASSERT_GT(Number(freed, "PRAGMA freelist_count"), 0);
    EXPECT_EQ(jet::VerifyFile(freed, kTestPassword), "ok");
    const std::string before = ReadFileBytes(freed);
    WriteFileBytes(later, before);
    remove(later, "DELETE FROM FileRepository WHERE FileID = 3");
    const std::string after = ReadFileBytes(later);
    ASSERT_EQ(after.size(), before.size());
    int onlyTheList = 0;
    for (std::size_t p = 1; p <= before.size() / kPage; ++p) {
        if (Page(after, p) == Page(before, p)) continue;
        SCOPED_TRACE("page " + std::to_string(p) + " of the later state");
        const std::string torn = WithPage(before, p, Page(after, p));
        const std::string verdict = Check(torn);
        // What quick_check finds wrong with the free-page list, the walk finds. (A page that
        // is then on no list and in no tree, "never used" to quick_check, is not counted.)
        if (Check(torn, QuickCheck).find("freelist") != std::string::npos) {
            EXPECT_NE(verdict, "ok");
        }
        if (Check(torn, jet::VerifyTrees) == "ok" && verdict != "ok") {
            ++onlyTheList;
            EXPECT_EQ(verdict.rfind("The free-page list holds ", 0), 0u) << verdict;
        }
    }
    EXPECT_GT(onlyTheList, 0) << "a torn free-page list that only its walk finds";
}

TEST_F(VerifyFileTest, FilesTheHalvesDoNotCoverGoToQuickCheck) {
    // Each is a sound file that the halves would refuse or could not read whole; SQLite's
    // quick_check says ok.
    const struct {
        const char* name;
        std::string password;
        std::vector<std::string> more;
    } rows[] = {
        {"a raw key instead of a passphrase",
         "x'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'",
         {}},
        {"a partial index", kTestPassword, {"CREATE INDEX Named ON Contact (Name) WHERE Name LIKE 'P%'"}},
        {"an index of an expression", kTestPassword, {"CREATE INDEX Lower ON Contact (lower(Name))"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir d;
        const std::string file = d / "file.pvd";
        MakeSmallRepository(file, row.password, row.more);
        EXPECT_EQ(Verdict([&] { return jet::VerifyFile(file, row.password); }), "ok");
    }
}

}  // namespace
}  // namespace pv
