// A first load killed at many points and run again ends with the repository a load that
// was never interrupted makes, row for row.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/load_process.h"
#include "support/oe_sample_profile.h"
#include "support/temp_program.h"

namespace pv {
namespace {

class InterruptedLoadTest : public ::testing::Test {
protected:
    void SetUp() override { test::WriteSampleProfile(dir / "profile"); }
    test::LoadProcess Program(const std::string& name) {
        test::LoadProcess p;
        p.programFolder = dir / name + "/";
        p.registry = dir / "profile/user.reg";
        p.drives = "C=" + dir / "profile/drive_c";
        p.Install();
        return p;
    }
    test::TempDir dir;
};

TEST_F(InterruptedLoadTest, KilledAtTheNthSaveStepAndRunAgain) {
    test::LoadProcess clean = Program("clean");
    ASSERT_EQ(clean.Run(), 0);
    const std::vector<std::string> want = test::RepositoryRows(clean.programFolder + "emlRepository.pvd");
    ASSERT_GT(want.size(), 100u);

    // Every 19th step call of the saves (about 420 in all), until a load is no longer reached by its kill.
    int kills = 0;
    for (long n = 1;; n += 19) {
        SCOPED_TRACE("killed at save step call " + std::to_string(n));
        test::LoadProcess p = Program("run" + std::to_string(n));
        p.prepare = [n] { test::KillAtSaveStep(n); };
        const int status = p.Run();
        if (status == 0) break;
        ASSERT_EQ(status, -SIGKILL);
        ++kills;
        p.prepare = nullptr;
        ASSERT_EQ(p.Run(), 0);
        EXPECT_EQ(test::RepositoryRows(p.programFolder + "emlRepository.pvd"), want);
        EXPECT_FALSE(std::filesystem::exists(p.programFolder + "EmailFile/oeTempMessage.msg"));
        if (HasFailure()) break;
    }
    EXPECT_GT(kills, 15);
}

// The repository file copied alone, without its write-ahead log, holds every message the
// load archived: the load closes the repository at its end.
TEST_F(InterruptedLoadTest, RepositoryFileAloneHoldsEveryMessage) {
    test::LoadProcess p = Program("program");
    ASSERT_EQ(p.Run(), 0);
    EXPECT_FALSE(std::filesystem::exists(p.programFolder + "emlRepository.pvd-wal"));
    std::filesystem::create_directories(dir / "copy");
    std::filesystem::copy_file(p.programFolder + "emlRepository.pvd", dir / "copy/emlRepository.pvd");
    const auto rows = test::RepositoryRows(dir / "copy/emlRepository.pvd");
    EXPECT_EQ(rows, test::RepositoryRows(p.programFolder + "emlRepository.pvd"));
    EXPECT_GT(
        std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.starts_with("Email|"); }),
        25);
}

}  // namespace
}  // namespace pv
