// Show Email and Help Topics hand a file to the desktop's opener; when the opener is missing
// or reports a failure, the user is told which file and which command, in the error box.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_state.h"
#include "board_fixture.h"
#include "platform/windows/locale.h"
#include "support/scoped_env.h"
#include "ui/help_topics.h"
#include "ui/main_board.h"

namespace pv::ui {
namespace {

namespace fs = std::filesystem;
using test::BoardFixture;
using test::ScopedEnv;
using test::TestMessage;

class OpeningFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetLocale("en-US")); }

    // An opener that writes the file it was given to `args`, then ends with `status`.
    std::string Opener(int status) {
        const std::string path = fx.dir / ("opener" + std::to_string(status) + ".sh");
        test::WriteFileBytes(path, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + Args() + ".tmp\"\nmv \"" + Args() +
                                       ".tmp\" \"" + Args() + "\"\nexit " + std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string Args() const { return fx.dir / "args"; }
    // The file the opener was handed, once it has written it.
    std::string Opened() const {
        for (int i = 0; i < 300 && !fs::exists(Args()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(Args()) ? test::ReadFileBytes(Args()) : "";
    }
    std::vector<std::string> Errors() const { return fx.ui.BoxTexts(BoxKind::Error); }

    BoardFixture fx;
};

TEST_F(OpeningFiles, ShowEmailTellsWhenTheOpenerFailsOrIsMissing) {
    fx.AddMessage(TestMessage("Hello", DateSerial(2005, 3, 1)).Source("Subject: Hello\r\n\r\nHi\r\n"));
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    b->ShowAll_Click();
    struct Row {
        const char* name;
        std::string command;  // POSTVAULT_OPEN_COMMAND
        const char* why;      // in the box; "" when there is no box
    };
    const Row rows[] = {
        {"the opener takes the file", Opener(0), ""},
        {"no program for .eml files", Opener(3), "ended with exit status 3"},
        {"no such opener", fx.dir / "no-such-opener", "could not be started (No such file or directory)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(Args());
        fx.ui.boxes.clear();
        // The copies of earlier rows (named by the second) would stand beside this row's.
        for (const auto& e : fs::directory_iterator(AppState().EmailFileFolder)) {
            if (e.path().filename().string().rfind("Temp", 0) == 0) fs::remove(e.path());
        }
        ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", row.command);
        b->ShowEmail->click();
        std::string written;
        for (const auto& e : fs::directory_iterator(AppState().EmailFileFolder)) {
            if (e.path().filename().string().rfind("Temp", 0) == 0) written = e.path().string();
        }
        ASSERT_FALSE(written.empty());
        if (!*row.why) {
            EXPECT_TRUE(fx.ui.boxes.empty());
            EXPECT_EQ(Opened(), written);
            continue;
        }
        ASSERT_EQ(Errors().size(), 1u);
        const std::string box = Errors()[0];
        EXPECT_EQ(box.rfind("Error: The file " + written + " could not be opened.\r\n", 0), 0u) << box;
        EXPECT_NE(box.find(row.why), std::string::npos) << box;
        EXPECT_NE(box.find("\r\nCommand: " + row.command + " " + written + "\r\n"), std::string::npos) << box;
        // Logged too, like every error box.
        EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find(box), std::string::npos);
    }
}

TEST_F(OpeningFiles, HelpTopicsOpensTheHelpFileElseTheUserGuide) {
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", Opener(0));
    const std::string chm = AppState().AppFolder + kHelpFile, guide = AppState().AppFolder + kUserGuide;

    // Neither file: the box names the guide's place beside the program.
    b->mnReadMe->trigger();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("could not be opened.\r\nThe file does not exist."), std::string::npos)
        << Errors()[0];
    EXPECT_NE(Errors()[0].find(std::string("/") + kUserGuide + " could not be opened"), std::string::npos);
    fx.ui.boxes.clear();

    // The guide the build puts beside the program.
    fs::copy_file(test::ProgramDir() + kUserGuide, guide);
    b->mnReadMe->trigger();
    EXPECT_EQ(Opened(), guide);
    fs::remove(Args());

    // A help file of the Windows program's name comes first.
    test::WriteFileBytes(chm, "ITSF");
    b->mnReadMe->trigger();
    EXPECT_EQ(Opened(), chm);
    EXPECT_TRUE(fx.ui.boxes.empty());
}

TEST(UserGuide, TheBuildPutsItBesideTheProgramAndItCoversWhatANewUserNeeds) {
    const std::string guide = test::ReadFileBytes(test::ProgramDir() + kUserGuide);
    ASSERT_FALSE(guide.empty());
    EXPECT_EQ(guide.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* topic :
         {"WINEPREFIX", "NTUSER.DAT", "--drives", "Load from Mailer", "Show All", "Subject",
          "POSTVAULT_DB_PASSWORD", "Backup", "Restore", "--load", "--query", "--senders"}) {
        EXPECT_NE(guide.find(topic), std::string::npos) << topic;
    }
}

}  // namespace
}  // namespace pv::ui
