// mbox files through the message-file load (File > Load Text File, postvault --load-files):
// each message stored as "Text" with its raw bytes, a Thunderbird profile's folder files as
// they are, messages that are no messages, and the command line's exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "import/run/message_store.h"
#include "parse/message_info.h"
#include "platform/jet/jet.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "repository/repository.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::WriteFileBytes;

// A message with bare line feeds and without a From_ line. The tests put the From_ lines in front
// themselves, so the return value can also serve as the stored copy they expect.
std::string Mail(const std::string& subject, const std::string& body) {
    return "From: Ann <ann@example.org>\nTo: me@example.com\nSubject: " + subject +
           "\nDate: Tue, 2 Mar 2004 09:00:00 +0000\n\n" + body;
}

// Gives each test a program folder with fresh data files. SetUp stops short of start-up: tests
// that call LoadTextFiles run Start() first, while the headless test leaves the whole job to
// RunLoadFilesCommand.
class MboxLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ASSERT_TRUE(win::SetLocale("en-US"));
        win::SetAnsiCodePage(1252);
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
    }
    // The databases are closed while dir, which holds their files, still exists: members are
    // destroyed after TearDown.
    void TearDown() override {
        dbCloseAll();
        SetMessageStore(nullptr);
        ResetAppState();
    }
    void Start() {
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    // The values of one Email column in ID order, which the tests take as the order of storing.
    // The column name goes into the SQL as it stands. The repository is opened here if need be,
    // because the headless test doesn't open it itself.
    static Strings Stored(const std::string& field) {
        if (!RepositoryConnection().IsOpen()) dbOpenRepository();
        Strings out;
        jet::Recordset rs;
        rs.Open("SELECT " + field + " FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) out.push_back(rs.Get(0).AsText());
        return out;
    }
    // Puts the raw copies back together. A copy may span several rows with the same FileID; a
    // change of FileID begins a new string, and the -1 makes the first row begin one too. Rows (1,
    // "ab"), (1, "cd"), (2, "x") give {"abcd", "x"}.
    static Strings Copies() {
        Strings out;
        jet::Recordset rs;
        rs.Open("SELECT FileID, FileBody FROM FileRepository ORDER BY FileID, ID", RepositoryConnection());
        long long last = -1;
        for (; !rs.Eof(); rs.MoveNext()) {
            if (rs.Get(0).AsLong() != last) out.emplace_back();
            last = rs.Get(0).AsLong();
            out.back() += rs.Get(1).Raw();
        }
        return out;
    }

    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
};

// A profile's "Local Folders": mbox files without an extension beside Thunderbird's .msf
// index files, a From_ line of "From - ", X-Mozilla headers, a quoted and an unquoted
// "From " in bodies.
TEST_F(MboxLoad, AThunderbirdFolderLoadsAsItIs) {
    Start();
    const std::string local = dir / "profile/Mail/Local Folders/";
    fs::create_directories(local);
    // The unquoted From line has neither an empty line before it nor a date after it, and must
    // stay part of the body instead of starting a message.
    const std::string a = Mail("First", "Hello.\n>From the quoted line\nFrom an unquoted line\n");
    const std::string b = Mail("Second", "Bye.\n");
    // Two messages in one file. The empty line before the second From_ line and the one at the end
    // are separators and must not turn up in the stored copies.
    WriteFileBytes(local + "Inbox", "From - Tue Mar  2 09:00:00 2004\nX-Mozilla-Status: 0001\n" + a +
                                        "\nFrom - Tue Mar  2 09:01:00 2004\n" + b + "\n");
    WriteFileBytes(local + "Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    WriteFileBytes(local + "Trash", "");
    // A subfolder of Inbox, and one below it.
    fs::create_directories(local + "Inbox.sbd/Work.sbd");
    WriteFileBytes(local + "Inbox.sbd/Work", "From - Tue Mar  2 09:02:00 2004\n" + Mail("Third", "Work.\n"));
    WriteFileBytes(local + "Inbox.sbd/Work.sbd/Old",
                   "From - Tue Mar  2 09:03:00 2004\n" + Mail("Fourth", "Old.\n"));
    // The link leads back to the folder itself, so following it would list the same files again,
    // level under level.
    ASSERT_EQ(::symlink(local.c_str(), (local + "Loop.sbd").c_str()), 0);  // never followed
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    const Strings files = ExpandMessageFiles({local});
    // A folder file comes before those of its subfolder, and the stored order First to Fourth
    // below rests on that.
    EXPECT_EQ(files, (Strings{local + "Inbox", local + "Inbox.sbd/Work", local + "Inbox.sbd/Work.sbd/Old"}));
    const TextFileLoadResult r = LoadTextFiles(files, ProgramSession());
    EXPECT_EQ(r.files, 3);  // the .msf index and the empty Trash are no mbox files
    EXPECT_EQ(r.mboxMessages, 4);
    EXPECT_EQ(r.stored, 4);
    EXPECT_EQ(Stored("Subject"), (Strings{"First", "Second", "Third", "Fourth"}));
    EXPECT_EQ(Stored("Application"), (Strings{"Text", "Text", "Text", "Text"}));
    // The copies leave out the From_ line but keep the X-Mozilla header after it, and the quoted
    // body line has lost its ">".
    EXPECT_EQ(Copies(), (Strings{"X-Mozilla-Status: 0001\n" +
                                     Mail("First", "Hello.\nFrom the quoted line\nFrom an unquoted line\n"),
                                 b, Mail("Third", "Work.\n"), Mail("Fourth", "Old.\n")}));
    // A folder loaded again stores nothing twice.
    ui.boxes.clear();
    const TextFileLoadResult again = LoadTextFiles({local + "Inbox"}, ProgramSession());
    EXPECT_EQ(again.known, 2);
    EXPECT_EQ(ui.BoxTexts(),
              Strings{"Messages stored: 0 of 1 files.\r\nMessages read from mbox files: 2.\r\nIn the "
                      "repository already: 2."});
}

TEST_F(MboxLoad, MessagesThatAreNoMessagesAreCountedAndTheRestStored) {
    Start();
    const std::string path = dir / "bad.mbox";
    WriteFileBytes(path,
                   "From a@x Mon Jan  1 00:00:00 2024\nno header at all, only a body line\n\n"
                   "From b@x Mon Jan  1 00:00:00 2024\n\n"
                   "From c@x Mon Jan  1 00:00:00 2024\n" +
                       Mail("Good", "body\n") + "\n");
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    const TextFileLoadResult r = LoadTextFiles({path}, ProgramSession());
    EXPECT_EQ(r.mboxMessages, 3);
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(r.unreadable, 2);
    EXPECT_EQ(Stored("Subject"), Strings{"Good"});
    const Strings boxes = ui.BoxTexts();
    // One box for each of the two bad messages, then the summary.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "Message format is invalid.");
    EXPECT_EQ(boxes[1], "Message format is invalid.");
    EXPECT_EQ(boxes[2],
              "Messages stored: 1 of 1 files.\r\nMessages read from mbox files: 3.\r\nNot read or not a "
              "message: 2.\r\n" +
                  path + " (the message at byte 0)\r\n" + path + " (the message at byte 70)");
}

TEST_F(MboxLoad, HeadlessExitStatus) {
    const std::string good = dir / "good.mbox", bad = dir / "bad.mbox";
    WriteFileBytes(good, "From a@x Mon Jan  1 00:00:00 2024\n" + Mail("One", "1\n") +
                             "\nFrom b@x Mon Jan  1 00:00:00 2024\n" + Mail("Two", "2\n"));
    WriteFileBytes(bad, "From a@x Mon Jan  1 00:00:00 2024\nbody only\n");
    CommandLine cl;
    cl.mode = CommandLine::Mode::LoadFiles;
    // Takes the place of the sender dialog's answer, which the other tests script through
    // ui.senderAnswers.
    cl.senders = SenderAnswer::AcceptAll;
    cl.files = {good};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadFilesCommand(cl), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // On stderr the line breaks of the box become " | ", so the whole summary stays on one line.
    EXPECT_NE(err.find("Info: Messages stored: 2 of 1 files. | Messages read from mbox files: 2."),
              std::string::npos)
        << err;
    cl.files = {bad};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadFilesCommand(cl), 2);
    err = testing::internal::GetCapturedStderr();
    // Still the two messages of the good file: the bad one added nothing.
    EXPECT_EQ(Stored("Subject"), (Strings{"One", "Two"}));
}

}  // namespace
}  // namespace pv
