// What a load says at its end, over the repository's own store: the tally of archived,
// known, refused and unreadable mail, the one summary box, and the exit status of --load.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/import_tally.h"
#include "app/session.h"
#include "commands/command_line.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/dbx_reader.h"
#include "oe/oe_fixture.h"
#include "oe/oe_load.h"
#include "parse/message_info.h"
#include "repository/message_store_db.h"
#include "support/dbx_writer.h"
#include "support/load_process.h"
#include "support/oe_sample_profile.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

std::string Mail(const std::string& from, const std::string& subject, int day) {
    return "From: " + from + "\r\nTo: <sam@sample.example>\r\nSubject: " + subject + "\r\nDate: Mon, " +
           std::to_string(day) + " Mar 2004 10:00:00 +0000\r\n\r\nText of " + subject + "\r\n";
}

test::DbxMessage Dbx(const std::string& from, const std::string& subject, int day) {
    test::DbxMessage m;
    m.text = Mail(from, subject, day);
    m.subject = subject;
    m.time = test::MakeFileTime(2004, 3, day, 10, 0, 0);
    return m;
}

class LoadSummaryTest : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        OeRepositoryTest::SetUp();
        SetMessageStore(&RepositoryStore());
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
        // Inbox: a message from a known sender, one from a stranger and one whose info
        // object is damaged; a top folder whose mailbox file is a FIFO.
        store = dir / "drive_c/store/";
        fs::create_directories(store);
        test::DbxBuilder b(false);
        const auto layout = test::BuildMailbox(
            b,
            {Dbx("Ann <ann@x.example>", "Kept", 1), Dbx("Stranger <s@y.example>", "Refused", 2),
             Dbx("Ann <ann@x.example>", "Damaged", 3)},
            test::BalancedTree(3));
        b.PutWord(layout.infoOffsets[2], 1);
        b.Save(store + "Inbox.dbx");
        ASSERT_EQ(::mkfifo((store + "Pipe.dbx").c_str(), 0600), 0);
        test::WriteFolders(store + "Folders.dbx", {{2, 0, "Inbox", "Inbox.dbx"}, {3, 0, "Pipe", "Pipe.dbx"}});
        Registry({{"{A}", "Main Identity", "C:\\store"}});
        RepositoryConnection().Execute("INSERT INTO MeContact (Name) VALUES ('Ann')");
        RepositoryConnection().Execute(
            "INSERT INTO ContactEmail (ContactID, Address) SELECT ID, 'ann@x.example' FROM MeContact");
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        OeRepositoryTest::TearDown();
    }
    std::string store;
};

TEST_F(LoadSummaryTest, CountsWhatTheLoadDidAndSaysItInOneBox) {
    ui.senderAnswers = {SenderAnswer::Ignore};  // Ann is a known correspondent: no dialog
    ImportTally tally;
    EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_EQ(tally.stored, 1);
    EXPECT_EQ(tally.skipped, 1);
    EXPECT_EQ(tally.known, 0);
    EXPECT_EQ(tally.unreadableMessages, 1);
    EXPECT_EQ(tally.unreadableFolders, 1);
    EXPECT_FALSE(tally.diskFull);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              (std::vector<std::string>{
                  "1 message archived; 1 message and 1 folder (Pipe) could not be read. See the event log " +
                  AppState().LogFile + "."}));
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(
        log.find(
            "Load = 1 message archived, 0 already in the repository, 1 not archived by the answer, 1 message "
            "and 1 folder could not be read"),
        std::string::npos)
        << log;

    // Again: the archived and the ignored message are known; the damage is still counted.
    ui.boxes.clear();
    EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_EQ(tally.stored, 0);
    EXPECT_EQ(tally.known, 2);
    EXPECT_EQ(tally.unreadableMessages, 1);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info).size(), 1u) << "the summary, not also \"There isn't new message.\"";
}

TEST_F(LoadSummaryTest, EverythingReadEndsAsBefore) {
    fs::remove(store + "Pipe.dbx");
    test::WriteMailbox(store + "Inbox.dbx", {Dbx("Ann <ann@x.example>", "Kept", 1)});
    ImportTally tally;
    EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_TRUE(tally.AllRead());
    EXPECT_EQ(tally.stored, 1);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_EQ(ui.BoxTexts(), (std::vector<std::string>{"There isn't new message."}));
}

// The exit status of postvault --load: 0 all read, 2 some mail could not be read, 1 failed.
TEST(LoadCommandStatus, TwoWhenSomethingCouldNotBeRead) {
    test::TempDir dir;
    test::WriteSampleProfile(dir / "profile");
    test::LoadProcess p;
    p.programFolder = dir / "program/";
    p.registry = dir / "profile/user.reg";
    p.drives = "C=" + dir / "profile/drive_c";
    p.Install();
    // One message of the sample's inbox loses the end of its chain.
    std::string inbox;
    for (const auto& e : fs::recursive_directory_iterator(dir / "profile/drive_c"))
        if (e.path().filename() == "Inbox.dbx" && inbox.empty()) inbox = e.path().string();
    ASSERT_FALSE(inbox.empty());
    std::string bytes = test::ReadFileBytes(inbox);
    const std::uint32_t rootAt =
        static_cast<unsigned char>(bytes[0xe4]) | static_cast<unsigned char>(bytes[0xe5]) << 8 |
        static_cast<unsigned char>(bytes[0xe6]) << 16 | static_cast<unsigned char>(bytes[0xe7]) << 24;
    const std::uint32_t firstObject = static_cast<unsigned char>(bytes[rootAt + 0x18]) |
                                      static_cast<unsigned char>(bytes[rootAt + 0x19]) << 8 |
                                      static_cast<unsigned char>(bytes[rootAt + 0x1a]) << 16;
    bytes[firstObject] ^= 0x01;  // the first message's info object fails its self check
    test::WriteFileBytes(inbox, bytes);

    const std::string err = dir / "stderr.txt";
    EXPECT_EQ(p.Run(err), 2);
    const std::string text = test::ReadFileBytes(err);
    EXPECT_NE(text.find("Info: "), std::string::npos);
    EXPECT_NE(text.find(" archived; 1 message could not be read. See the event log "), std::string::npos)
        << text;
    EXPECT_EQ(p.Run(err), 2) << "the damage stays; nothing else is new";
    fs::remove(p.programFolder + "emlParameter.pvd");
    EXPECT_EQ(p.Run(err), 1);
}

}  // namespace
}  // namespace pv
