// Checkpoints beside the writer: the log is copied by the thread, stays bounded, and every
// committed row is in the file once the connection closes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "jet_test_util.h"
#include "support/temp_program.h"

namespace pv {
namespace {

using test::kTestPassword;
using test::TempDir;

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(BackgroundCheckpoints, TheThreadCopiesTheLogWhichStaysBoundedAndNothingIsLost) {
    TempDir dir;
    const std::string file = dir / "wal.pvd";
    test::MakeDatabase(file, {"CREATE TABLE T (ID INTEGER PRIMARY KEY, Body BLOB)"});
    jet::Connection c;
    c.Open(file, kTestPassword);
    c.Execute("PRAGMA journal_mode = WAL");
    c.Execute("PRAGMA synchronous = NORMAL");
    c.SetBackgroundCheckpoints(true, 100, 400);
    long long largest = 0;
    for (int batch = 0; batch < 60; ++batch) {
        jet::Transaction t(c);
        for (int i = 0; i < 10; ++i)
            c.Execute("INSERT INTO T (Body) VALUES (?)", {jet::Variant::FromBytes(std::string(6000, 'x'))});
        t.Commit();
        largest = std::max(largest, FileSize(file + "-wal"));
    }
    // 600 rows of 6 KB are some 1,200 pages: without checkpoints the log would hold them all.
    EXPECT_GT(c.BackgroundCheckpoints(), 0);
    EXPECT_LE(largest, (400 + 40) * 4144LL) << "the log stays below its cap and a transaction";
    c.SetBackgroundCheckpoints(false);
    EXPECT_EQ(c.BackgroundCheckpoints(), 0);
    c.Close();
    jet::Connection d;
    d.Open(file, kTestPassword);
    EXPECT_EQ(test::Rows(d, "SELECT Count(*), Sum(Length(Body)) FROM T"), "600|3600000\n");
}

}  // namespace
}  // namespace pv
