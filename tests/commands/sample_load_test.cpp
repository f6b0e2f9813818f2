// End to end: the bundled sample profile loaded into a fresh repository through start-up
// and "Load from Mailer", every stored raw message compared with its source byte for byte;
// and the headless command postvault --load on the same profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "platform/windows/registry.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/oe_sample_profile.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

class SampleProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        program = dir / "program/";
        fs::create_directories(program);
        test::CopyDataFiles(program);
        messages = test::WriteSampleProfile(dir / "profile");
        setenv("POSTVAULT_APP_FOLDER", program.c_str(), 1);
        setenv("POSTVAULT_REGISTRY", (dir / "profile/user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "profile/drive_c").c_str(), 1);
        unsetenv("POSTVAULT_DB_PASSWORD");
        win::ReloadRegistry();
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        dbCloseAll();
        for (const char* v : {"POSTVAULT_APP_FOLDER", "POSTVAULT_REGISTRY", "POSTVAULT_DRIVES"}) unsetenv(v);
        win::ReloadRegistry();
        ResetAppState();
    }

    static bool Excluded(const test::SampleMessage& m) {
        for (const char* x : {"Drafts", "Deleted Items", "Outbox"})
            if (m.folder == x || m.path.find(x) != std::string::npos) return true;
        return false;
    }

    // Folder name and raw text of every stored message, read back from the repository.
    std::multimap<std::string, std::string> Stored() {
        std::multimap<std::string, std::string> out;
        jet::Recordset email;
        email.Open("SELECT ID, Folder FROM Email ORDER BY ID", RepositoryConnection());
        for (; !email.Eof(); email.MoveNext()) {
            jet::Recordset pieces;
            pieces.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + email.Get("ID").AsText() +
                            " ORDER BY ID",
                        RepositoryConnection());
            std::string raw;
            for (; !pieces.Eof(); pieces.MoveNext()) raw += pieces.Get(0).Raw();
            out.emplace(email.Get("Folder").AsText(), raw);
        }
        return out;
    }

    test::TempDir dir;
    std::string program;
    std::vector<test::SampleMessage> messages;
};

TEST_F(SampleProfileTest, EveryMessageStoredByteForByte) {
    test::ScriptedUserInterface ui;
    ASSERT_TRUE(Main());
    ASSERT_TRUE(ProgramSession().Loads().FirstLoad);  // an empty repository
    SetMessageStore(&RepositoryStore());
    ui.yesNoAnswers = {true, false};  // Outlook Express yes, Outlook no
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();

    std::multimap<std::string, std::string> want;
    for (const auto& m : messages) {
        if (Excluded(m)) continue;
        const std::string user = m.identity == "Main Identity" ? AppState().UserName : m.identity;
        want.emplace(user + "_" + m.folder, m.text);
    }
    ASSERT_GE(want.size(), 25u);
    const auto got = Stored();
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [folder, text] : want) {
        SCOPED_TRACE(folder + ": " + text.substr(0, text.find("\r\nTo:")));
        bool found = false;
        auto range = got.equal_range(folder);
        for (auto it = range.first; it != range.second; ++it) found = found || it->second == text;
        EXPECT_TRUE(found);
    }

    // A repeat in the same session finds nothing new and stores nothing twice: the answer
    // to the first-load question is in force at once.
    ui.boxes.clear();
    EXPECT_TRUE(SourcesOf(ProgramSession()).IsChosen("OutlookExpress"));
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), (std::vector<std::string>{"There isn't new message."}));
    EXPECT_EQ(Stored().size(), want.size());
}

TEST_F(SampleProfileTest, HeadlessLoadCommand) {
    CommandLine cl;
    cl.mode = CommandLine::Mode::Load;
    cl.yes = true;
    cl.senders = SenderAnswer::AcceptAll;
    testing::internal::CaptureStderr();
    const int status = RunLoadCommand(cl);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Question: Would you like to load email from Outlook Express to Repository? -> Yes"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Status: Last loaded on "), std::string::npos) << err;
    dbCloseAll();

    // Again: nothing new, still a load that ran.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadCommand(cl), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Info: There isn't new message."),
              std::string::npos);
    dbCloseAll();

    // Start-up failing (no data files in the program folder) exits with 1.
    fs::remove(program + "emlParameter.pvd");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadCommand(cl), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: "), std::string::npos);
}

}  // namespace
}  // namespace pv
