// A disk that fills up during a first load: the load stops at the first write that fails,
// says so in one box, keeps what was committed, and a load after space was freed ends with
// the repository a load on a roomy disk makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/write_fault.h"
#include "support/dbx_writer.h"
#include "support/load_process.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// The lines of standard error that report a failure.
std::vector<std::string> Reports(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find('\n', p);
        const std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (line.starts_with("Error: ") || line.find("cannot write") != std::string::npos)
            out.push_back(line);
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return out;
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 250 messages: three commits of the load's batches.
        const std::string store = dir / "profile/drive_c/store/";
        fs::create_directories(store);
        std::vector<test::DbxMessage> inbox;
        for (int i = 0; i < 250; ++i) {
            test::DbxMessage m;
            m.subject = "Message " + std::to_string(i);
            m.text = "From: Ann <ann@x.example>\r\nTo: <sam@sample.example>\r\nSubject: " + m.subject +
                     "\r\nDate: Mon, 1 Mar 2004 10:00:00 +0000\r\n\r\n" + std::string(3000, 'a' + i % 26) +
                     "\r\n";
            m.time = test::MakeFileTime(2004, 3, 1, 10, 0, 0) + static_cast<std::uint64_t>(i) * 10000000ULL;
            inbox.push_back(m);
        }
        test::WriteMailbox(store + "Inbox.dbx", inbox);
        test::WriteMailbox(store + "Sent Items.dbx", {});
        test::WriteFolders(store + "Folders.dbx",
                           {{2, 0, "Inbox", "Inbox.dbx"}, {4, 0, "Sent Items", "Sent Items.dbx"}});
        test::WriteOeRegistry(dir / "profile/user.reg", {{"{A}", "Main Identity", "C:\\store"}});
    }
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

TEST_F(FullDiskTest, StopsOnceClearlyAndTheNextLoadFinishes) {
    test::LoadProcess clean = Program("clean");
    ASSERT_EQ(clean.Run(), 0);
    const auto want = test::RepositoryRows(clean.programFolder + "emlRepository.pvd");

    int stopped = 0, stoppedWithSomeArchived = 0;
    for (long n : {40L, 150L, 400L, 700L, 1000L, 1500L}) {
        SCOPED_TRACE("page writes before the disk is full: " + std::to_string(n));
        test::LoadProcess p = Program("run" + std::to_string(n));
        p.prepare = [n] { jet::FailWritesAfter(n); };
        const std::string err = dir / ("err" + std::to_string(n));
        const int status = p.Run(err);
        const auto reports = Reports(test::ReadFileBytes(err));
        if (status == 1) {
            ++stopped;
            // One line: the box; no report of each failed write, no cry about the log.
            ASSERT_EQ(reports.size(), 1u) << test::ReadFileBytes(err);
            EXPECT_TRUE(reports[0].starts_with("Error: The disk is full: the load stopped. ")) << reports[0];
            EXPECT_TRUE(
                reports[0].ends_with(" archived. Free some disk space and load again to archive the rest."));
            if (!reports[0].starts_with("Error: The disk is full: the load stopped. 0 messages"))
                ++stoppedWithSomeArchived;
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(reports.empty());
        }
        // Space freed: the next load finishes the job.
        p.prepare = nullptr;
        ASSERT_EQ(p.Run(), 0);
        EXPECT_EQ(test::RepositoryRows(p.programFolder + "emlRepository.pvd"), want);
    }
    EXPECT_GE(stopped, 3);
    EXPECT_GE(stoppedWithSomeArchived, 1);
}

}  // namespace
}  // namespace pv
