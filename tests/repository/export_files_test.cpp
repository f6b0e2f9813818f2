// The folder writer of exports and saved attachments on its own: names never reused, links
// never followed, whole files only on a full disk, and a folder the user may not write.
#include "repository/export_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/session.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExportFolder, NumbersNamesAndLeavesNoPartialFile) {
    test::TempDir dir;
    ExportFolder f;
    ASSERT_TRUE(f.Open(dir.path()));
    EXPECT_EQ(f.Write("a", ".eml", "1"), "a.eml");
    EXPECT_EQ(f.Write("a", ".eml", "2"), "a (2).eml");
    ASSERT_EQ(::mkdir((dir / "a (3).eml").c_str(), 0700), 0);  // a folder of that name counts too
    EXPECT_EQ(f.Write("a", ".eml", "3"), "a (4).eml");
    ProgramSession().Faults().exportBytesBeforeFull = 2;
    EXPECT_EQ(f.Write("b", "", "too long"), "");
    ProgramSession().Faults().exportBytesBeforeFull = -1;
    EXPECT_TRUE(f.DiskFull());
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a (2).eml", "a (3).eml", "a (4).eml", "a.eml"}));
    EXPECT_EQ(test::ReadFileBytes(dir / "a (2).eml"), "2");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.eml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WholeFileWriter, ReplacesOnlyWhenComplete) {
    test::TempDir dir;
    const std::string path = dir / "x.mbox";
    test::WriteFileBytes(path, "old");
    {
        WholeFileWriter w;
        ASSERT_TRUE(w.Begin(path));
        EXPECT_TRUE(w.Append("new "));
        // Not committed: the old file stays, the temporary one goes.
    }
    EXPECT_EQ(test::ReadFileBytes(path), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.mbox"});
    WholeFileWriter w;
    ASSERT_TRUE(w.Begin(path));
    EXPECT_TRUE(w.Append("new"));
    EXPECT_TRUE(w.Commit());
    EXPECT_EQ(test::ReadFileBytes(path), "new");
}

// As a user without the right to write there (a child process that gives up root when the
// tests run as root): the folder is refused before anything is written.
TEST(ExportFolder, AFolderTheUserMayNotWrite) {
    test::TempDir dir;
    const std::string folder = dir / "locked";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the other user reaches the folder
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        ExportFolder f;
        const bool opened = f.Open(folder);
        const bool named =
            f.Error().rfind("You may not write into the folder (Permission denied): " + folder, 0) == 0;
        ::_exit(!opened && named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace pv
