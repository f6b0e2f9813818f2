// What a load tells stays readable: a notice that comes for message after message is shown
// and logged a few times and then counted, once, with its number; and the end-of-load
// reports of the last loads are kept apart from the event log, which every start renews.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/messages.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "repository/repository.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class LoadNotices : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        fs::create_directories(dir / "prog");
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            fs::copy_file(test::DataFilesDir() + f, dir / (std::string("prog/") + f));
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    void TearDown() override {
        dbCloseAll();
        ResetAppState();
    }
    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
};

TEST_F(LoadNotices, ANoticeOfEveryMessageIsCountedNotRepeated) {
    // An mbox of 400 empty messages and one real one.
    std::string mbox;
    for (int i = 0; i < 400; ++i) mbox += "From nobody Mon Mar  1 10:00:00 2004\n\n";
    mbox += "From ann@example.org Mon Mar  1 10:00:00 2004\nFrom: ann@example.org\nSubject: real\n\nHi\n";
    const std::string file = dir / "empty.mbox";
    test::WriteFileBytes(file, mbox);
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    const TextFileLoadResult r = LoadTextFiles({file}, ProgramSession());
    EXPECT_EQ(r.stored, 1);
    const auto infos = ui.BoxTexts(BoxKind::Info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Message format is invalid."), kRepeatsShown);
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_EQ(Occurrences(log, "Repeated = "), 1u) << log.substr(0, 2000);
    EXPECT_NE(
        log.find(
            "Repeated = 400 times in this load, the first 3 shown and logged:\r\nMessage format is invalid."),
        std::string::npos)
        << log.substr(0, 4000);
    // The next load counts afresh.
    ui.boxes.clear();
    LoadTextFiles({file}, ProgramSession());
    const auto again = ui.BoxTexts(BoxKind::Info);
    EXPECT_EQ(std::count(again.begin(), again.end(), "Message format is invalid."), kRepeatsShown);
}

TEST_F(LoadNotices, TheReportsOfTheLastLoadsAreKept) {
    const std::string missing = dir / "nothing-here.eml";
    const std::string loads = AppState().LogFolder + "Loads.log";
    for (int i = 0; i < kLoadReportsKept + 5; ++i) {
        ui.boxes.clear();
        // Two names: one file that is not there, one message.
        const std::string mail = dir / ("m" + std::to_string(i) + ".eml");
        test::WriteFileBytes(mail, "From: ann@example.org\r\nSubject: load " + std::to_string(i) +
                                       "\r\nMessage-ID: <" + std::to_string(i) + "@x>\r\n\r\nHi\r\n");
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        LoadTextFiles({missing, mail}, ProgramSession());
    }
    // A new start (a new event log) keeps them.
    dbCloseAll();
    ASSERT_TRUE(Main());
    const std::string kept = test::ReadFileBytes(loads);
    EXPECT_EQ(Occurrences(kept, "Message files: Messages stored: 1 of 2 files."),
              std::size_t(kLoadReportsKept));
    EXPECT_EQ(Occurrences(kept, "\r\n----\r\n"), std::size_t(kLoadReportsKept));
    // Each names what it could not read.
    EXPECT_EQ(Occurrences(kept, missing), std::size_t(kLoadReportsKept) * 2) << kept.substr(0, 1500);
    EXPECT_EQ(kept.find("load 0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace pv
