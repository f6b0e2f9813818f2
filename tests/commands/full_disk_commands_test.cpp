// A disk that fills up during the load of message files or the import of an export file:
// the command stops at the first write that fails, says so in one box with what was done
// and what to do, reports failure, and what it says was stored is what the repository holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "platform/jet/jet.h"
#include "platform/jet/write_fault.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Runs the program's commands inside the test process against a repository whose page writes fail
// after a set number, and checks the box, the returned result and the rows stored. SetUp makes 250
// message files and starts the program with a scripted user interface; Reopen puts a write budget
// in force, and Stored counts what was committed. A budget stays in force until it is lifted, so
// the tests lift it before they close and reopen the repository to count.
class FullDiskCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
        fs::create_directories(dir / "in");
        for (int i = 0; i < 250; ++i) {
            files.push_back(dir / ("in/" + std::to_string(1000 + i) + ".eml"));
            test::WriteFileBytes(
                files.back(),
                "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Message " + std::to_string(i) +
                    "\r\nDate: Mon, 1 Mar 2004 10:00:00 +0000\r\n"
                    "Message-ID: <" +
                    std::to_string(i) + "@example.org>\r\n\r\n" + std::string(2000, 'a' + i % 26) + "\r\n");
        }
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    void TearDown() override {
        // A test that ended at a failed ASSERT may have left a budget behind; it is lifted first
        // so that closing can still write.
        jet::FailWritesAfter(-1);
        dbCloseAll();
        ResetAppState();
    }
    // The repository opened again with the write budget in force (or none).
    void Reopen(long budget) {
        // The close comes before the new budget, so its writes use up none of it. An older budget
        // would still apply to them, which is why the tests lift it before they call this.
        dbCloseAll();
        jet::FailWritesAfter(budget);
        ASSERT_TRUE(dbOpenRepository());
    }
    static long long Stored() {
        jet::Recordset rs;
        rs.Open("SELECT Count(*) FROM Email", RepositoryConnection());
        return rs.Get(0).AsLong();
    }
    test::TempDir dir;
    // Declared after dir because its value is made from dir, and members are initialized in the
    // order of their declaration.
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
    std::vector<std::string> files;
};

TEST_F(FullDiskCommands, TheLoadOfMessageFilesStopsOnceAndTellsWhatWasStored) {
    int stopped = 0, someStored = 0;
    for (long budget : {30L, 200L, 600L}) {
        SCOPED_TRACE("page writes before the disk is full: " + std::to_string(budget));
        Reopen(-1);
        dbDeleteAll();
        Reopen(budget);
        ui.boxes.clear();
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        const TextFileLoadResult r = LoadTextFiles(files, ProgramSession());
        jet::FailWritesAfter(-1);
        Reopen(-1);
        if (!r.diskFull) {
            EXPECT_EQ(r.stored, 250);
            continue;
        }
        ++stopped;
        const auto errors = ui.BoxTexts(BoxKind::Error);
        ASSERT_EQ(errors.size(), 1u) << "one box, no report of each failed write";
        EXPECT_TRUE(errors[0].starts_with("Error: The disk is full: the load stopped. " +
                                          std::to_string(r.stored) +
                                          " messages were archived. Free some disk space"))
            << errors[0];
        EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty()) << "no summary that says the load was cancelled";
        EXPECT_EQ(Stored(), r.stored) << "what the box says is what was committed";
        if (r.stored > 0) ++someStored;
        // Space freed: loading the files again stores the rest.
        ui.boxes.clear();
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        const TextFileLoadResult again = LoadTextFiles(files, ProgramSession());
        EXPECT_FALSE(again.diskFull);
        // 250 and not 250 + r.stored: the files that the stopped load had already stored are not
        // stored a second time.
        EXPECT_EQ(Stored(), 250);
    }
    // Of the three budgets at least two must run out, and one of them after a commit; otherwise
    // the checks in the loop could be skipped and the test would still pass.
    EXPECT_GE(stopped, 2);
    EXPECT_GE(someStored, 1);
}

TEST_F(FullDiskCommands, TheImportOfAnExportStopsOnceAndSaysSo) {
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_EQ(LoadTextFiles(files, ProgramSession()).stored, 250);
    std::vector<long long> ids;
    {
        // The inner block destroys the recordset before the repository is emptied and closed.
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
    }
    const std::string exported = dir / "all.pve";
    ASSERT_TRUE(ExportList(exported, ids));
    // Emptied while writes are still unlimited, so that the budget of 150 is left for the opening
    // and the import.
    dbDeleteAll();
    Reopen(150);
    ui.boxes.clear();
    EXPECT_FALSE(pvMakeMarge(exported, ProgramSession()));
    jet::FailWritesAfter(-1);
    const auto errors = ui.BoxTexts(BoxKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Error: The disk is full: the import stopped. ")) << errors[0];
    EXPECT_TRUE(errors[0].ends_with("Free some disk space and import the file again to import the rest."))
        << errors[0];
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty()) << "no \"Import is done.\"";
    Reopen(-1);
    EXPECT_LT(Stored(), 250);
}

}  // namespace
}  // namespace pv
