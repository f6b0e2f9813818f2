// The import of message files (File > Load Text File, postvault --load-files) run headless
// into a real repository: what is stored, the boxes, the bad input, the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "import/run/import_run.h"
#include "import/run/message_store.h"
#include "parse/message_info.h"
#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "repository/repository.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Writes message files into a temporary folder, loads them into a real repository and reads back
// the tables, the boxes and the counts in the result. Message builds the text, File saves it, and
// LoadTextFiles takes the path. Tests that call it must call Start first, because SetUp only
// prepares folders and settings and Start is what runs Main. The headless test goes through
// RunLoadFilesCommand without Start, and Count then reopens the repository that the command
// closed. Count gives 0 when a query returns no row.
long long Count(const std::string& sql) {
    // A headless command closes the repository when it ends: open it again to look.
    if (!RepositoryConnection().IsOpen()) dbOpenRepository();
    jet::Recordset rs;
    rs.Open(sql, RepositoryConnection());
    return rs.Eof() ? 0 : rs.Get(0).AsLong();
}

// Gives the same bytes for the same arguments, which the tests for already stored messages depend
// on. An empty date leaves out the whole Date line rather than writing an empty header.
std::string Message(const std::string& subject, const std::string& lineEnd = "\r\n",
                    const std::string& date = "Date: Sun, 13 Mar 2005 10:20:30 +0000",
                    const std::string& from = "Anna Berg <anna@example.org>") {
    std::string m = "From: " + from + "\nTo: me@example.com\nSubject: " + subject + "\n" +
                    (date.empty() ? "" : date + "\n") + "\nFirst line of the body.\nSecond line.\n";
    std::string out;
    // The text is composed with plain LF and translated here in one pass, so headers, the blank
    // separator line and the body share one line end. With "\r\n" one LF becomes two characters;
    // with "\r" no LF remains.
    for (char c : m) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
}

class TextFileLoad : public ::testing::Test {
protected:
    // Locale and code page are fixed so that dates and text do not depend on the machine's
    // settings. The environment variable is already set at this point, because the fixture's
    // members are constructed before SetUp runs.
    void SetUp() override {
        ResetAppState();
        ASSERT_TRUE(win::SetLocale("en-US"));
        win::SetAnsiCodePage(1252);
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
        fs::create_directories(dir / "mail");
    }
    // Runs before the fixture's members are destroyed, so the repository is closed while its
    // temporary folder and the environment variable still exist.
    void TearDown() override {
        dbCloseAll();
        SetMessageStore(nullptr);
        ResetAppState();
    }
    // The scripted interface is installed before Main, so that anything start-up shows reaches ui
    // and not a real dialog.
    void Start(test::ScriptedUserInterface& ui) {
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    // The name is relative to the mail folder that SetUp made. The full path comes back, ready for
    // LoadTextFiles or for comparing with a box text.
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = dir / ("mail/" + name);
        WriteFileBytes(path, bytes);
        return path;
    }

    // Must stay declared before folder: members are initialised in declaration order, and folder's
    // initialiser reads dir.path().
    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
};

TEST_F(TextFileLoad, SameFileTwiceIsStoredOnceWithItsWholeText) {
    test::ScriptedUserInterface ui;
    Start(ui);
    const std::string path = File("hello.txt", Message("Hello"));
    ui.senderAnswers = {SenderAnswer::Accept};
    const TextFileLoadResult first = LoadTextFiles({path}, ProgramSession());
    EXPECT_EQ(first.stored, 1);
    EXPECT_EQ(first.lastSubject, "Hello");
    // The streamed front() is evaluated only when the expectation fails, that is when there is at
    // least one box, so an empty list is not read.
    EXPECT_TRUE(ui.BoxTexts().empty()) << ui.BoxTexts().front();
    EXPECT_EQ(ui.LastStatus(1), "");  // the status panel is cleared at the end
    jet::Recordset rs;
    rs.Open("SELECT Application, Direction, Identity, Folder, Parent, ID FROM Email", RepositoryConnection());
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Get(0).AsText(), "Text");
    EXPECT_EQ(rs.Get(1).AsText(), "In");
    EXPECT_EQ(rs.Get(2).AsText(), "none");
    EXPECT_EQ(rs.Get(3).AsText(), "none");
    EXPECT_EQ(rs.Get(4).AsText(), "none");
    const long long id = rs.Get(5).AsLong();
    rs.Close();
    std::string stored;
    // The raw message may be spread over several FileRepository rows. Joined in ID order they must
    // give the file's exact bytes, line ends and headers included.
    rs.Open("SELECT FileBody FROM FileRepository WHERE FileID = " + std::to_string(id) + " ORDER BY ID",
            RepositoryConnection());
    for (; !rs.Eof(); rs.MoveNext()) stored += rs.Get(0).Raw();
    rs.Close();
    EXPECT_EQ(stored, ReadFileBytes(path));

    const TextFileLoadResult second = LoadTextFiles({path}, ProgramSession());
    EXPECT_EQ(second.stored, 0);
    EXPECT_EQ(second.known, 1);
    // A load of one file names the reason in its own box; the counting box belongs to loads of
    // several files.
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"This email is in the repository."});
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 1);
}

TEST_F(TextFileLoad, EveryLineEndReadsTheSame) {
    test::ScriptedUserInterface ui;
    Start(ui);
    struct Row {
        const char* name;
        const char* lineEnd;
    };
    const Row rows[] = {{"CR LF", "\r\n"}, {"LF (saved on Linux)", "\n"}, {"CR", "\r"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.senderAnswers = {SenderAnswer::Accept};
        // A subject of its own makes each row a different message and lets the query below pick it
        // out. The names contain no apostrophe, so the subject can stand in the SQL string
        // unescaped.
        const std::string subject = std::string("Line ends ") + row.name;
        const TextFileLoadResult r = LoadTextFiles(
            {File(std::string(row.name) + ".eml", Message(subject, row.lineEnd))}, ProgramSession());
        EXPECT_EQ(r.stored, 1);
        jet::Recordset rs;
        rs.Open("SELECT Body, NameFrom, ReceivedTime FROM Email WHERE Subject = '" + subject + "'",
                RepositoryConnection());
        ASSERT_FALSE(rs.Eof());
        // 23 is the length of "First line of the body.", so the comparison stops before the line
        // end, whose stored form is not checked here.
        EXPECT_EQ(rs.Get(0).AsText().substr(0, 23), "First line of the body.");
        EXPECT_EQ(rs.Get(1).AsText(), "Anna Berg");
        EXPECT_EQ(rs.Get(2).AsDate(), DateSerial(2005, 3, 13) + TimeSerial(10, 20, 30));
    }
    EXPECT_TRUE(ui.BoxTexts().empty()) << ui.BoxTexts().front();
}

TEST_F(TextFileLoad, WithoutDateTheMessageIsDatedByItsImport) {
    test::ScriptedUserInterface ui;
    Start(ui);
    ui.senderAnswers = {SenderAnswer::Accept};
    // The clock is read on both sides of the load, so the stored times must fall between the two
    // readings whatever the load takes.
    const Date before = NowLocal();
    const TextFileLoadResult r =
        LoadTextFiles({File("nodate.eml", Message("No date", "\n", ""))}, ProgramSession());
    const Date after = NowLocal();
    ASSERT_EQ(r.stored, 1);
    jet::Recordset rs;
    rs.Open("SELECT CreationTime, ReceivedTime FROM Email", RepositoryConnection());
    ASSERT_FALSE(rs.Eof());
    // Date counts in days, so one second is 1/86400. This slack allows for a stored time that has
    // lost its fraction of a second.
    const double second = 1.0 / 86400;
    for (int f = 0; f < 2; ++f) {
        // A missing date turns into 0, which lies far below the lower bound and fails the test
        // instead of passing unnoticed.
        const Date d = rs.Get(f).AsDate().value_or(0);
        EXPECT_GE(d, before - second);
        EXPECT_LE(d, after + second);
    }
    // The list starts from the day of the load.
    EXPECT_EQ(r.loadDate, TodayLocal());
}

// A Cancel in the sender dialog ends that load only: the next one asks and stores again,
// and an "Accept All" of an earlier load does not accept for this one.
TEST_F(TextFileLoad, ALoadAfterACancelInTheSenderDialogStores) {
    test::ScriptedUserInterface ui;
    Start(ui);
    ui.senderAnswers = {SenderAnswer::Cancel};
    const TextFileLoadResult cancelled = LoadTextFiles({File("one.txt", Message("One"))}, ProgramSession());
    EXPECT_EQ(cancelled.stored, 0);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(CurrentImportRun(), nullptr);  // the cancelled run ended with its load
    {
        // A run cancelled in its sender dialog, still current while these files load.
        ImportRun earlier(ProgramSession());
        earlier.Cancel();
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        EXPECT_EQ(LoadTextFiles({File("two.txt", Message("Two"))}, ProgramSession()).stored, 1);
    }
    {
        // A run with a standing Accept All, and cancelled: this load asks again.
        ImportRun earlier(ProgramSession());
        earlier.senderDecision = SenderDecision::AcceptAll;
        earlier.Cancel();
        ui.senderAnswers = {SenderAnswer::Accept};
        // Bob is a sender that no earlier load in this test has accepted, and the empty date
        // leaves this message without a Date line.
        const TextFileLoadResult after = LoadTextFiles(
            {File("three.txt", Message("Three", "\r\n", "", "Bob <bob@example.org>"))}, ProgramSession());
        EXPECT_EQ(after.stored, 1);
    }
    // Three loads, three dialogs: neither the Cancel nor the Accept All of an earlier run answered
    // for a later one. Of the three messages "One" was cancelled, which leaves two in the table.
    EXPECT_EQ(ui.senderDialogs.size(), 3u);
    EXPECT_TRUE(ui.BoxTexts().empty()) << ui.BoxTexts().front();
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 2);
}

TEST_F(TextFileLoad, BadInputGetsAClearBoxAndStoresNothing) {
    test::ScriptedUserInterface ui;
    Start(ui);
    // Opening a FIFO for reading waits until a writer appears, and /dev/zero has no end. The load
    // has to look at the kind of file before reading, or this test would hang.
    const std::string fifo = dir / "mail/pipe.eml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folderFile = dir / "mail/a folder.eml";
    fs::create_directories(folderFile);
    struct Row {
        const char* name;
        std::string path;
        std::string box;  // the one box, whole or (ending in "*") its beginning
    };
    // Repeatable bytes rather than random ones. 7919 is odd, so 256 successive steps produce all
    // 256 byte values, NUL included; the first two are 13 and 252.
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage += char((i * 7919 + 13) % 256);
    const Row rows[] = {
        {"an empty file", File("empty.eml", ""), "Message format is invalid."},
        {"a binary file", File("binary.eml", garbage), "Message format is invalid."},
        {"a file without any header", File("body.txt", "Dear Anna,\r\nthanks.\r\n"),
         "Message format is invalid."},
        {"a FIFO", fifo, "Error: This is no file of a message (only regular files are read):\r\n" + fifo},
        {"a device", "/dev/zero",
         "Error: This is no file of a message (only regular files are read):\r\n/dev/zero"},
        {"a folder", folderFile,
         "Error: This is no file of a message (only regular files are read):\r\n" + folderFile},
        {"a missing file", dir / "mail/absent.eml",
         "Error: The file does not exist:\r\n" + dir / "mail/absent.eml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that the comparison below proves exactly one box for this file
        // and none left over from the row before.
        ui.boxes.clear();
        const TextFileLoadResult r = LoadTextFiles({row.path}, ProgramSession());
        EXPECT_EQ(r.stored, 0);
        EXPECT_EQ(r.unreadable, 1);
        EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{row.box});
    }
    // Bad input is turned away before the question about the sender, and neither the message table
    // nor the table of raw text gains a row.
    EXPECT_TRUE(ui.senderDialogs.empty());
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM FileRepository"), 0);
}

TEST_F(TextFileLoad, AFileTheUserMayNotReadIsNamed) {
    test::ScriptedUserInterface ui;
    Start(ui);
    const std::string path = File("secret.eml", Message("Secret"));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Mode 0 does not stop root, for whom the load would succeed, so the test is skipped there
    // instead of failing.
    if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads every file";
    const TextFileLoadResult r = LoadTextFiles({path}, ProgramSession());
    EXPECT_EQ(r.unreadable, 1);
    EXPECT_EQ(ui.BoxTexts(),
              std::vector<std::string>{"Error: The file can't be read (Permission denied):\r\n" + path});
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 0);
}

TEST_F(TextFileLoad, ANameWithQuotesAndLettersBeyondAscii) {
    test::ScriptedUserInterface ui;
    Start(ui);
    // The apostrophes and double quotes stand in both the file name and the subject. An apostrophe
    // would end an SQL string early if it reached a statement unescaped, and the subject must come
    // back unchanged.
    const std::string path =
        File("Re 'Budget' \"2005\" Über Привет.eml", Message("It's the \"budget\" of 2005"));
    ui.senderAnswers = {SenderAnswer::Accept};
    EXPECT_EQ(LoadTextFiles({path}, ProgramSession()).stored, 1);
    EXPECT_TRUE(ui.BoxTexts().empty()) << ui.BoxTexts().front();
    jet::Recordset rs;
    rs.Open("SELECT Subject FROM Email", RepositoryConnection());
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Get(0).AsText(), "It's the \"budget\" of 2005");
}

TEST_F(TextFileLoad, SeveralFilesEndWithOneBoxThatCountsThem) {
    test::ScriptedUserInterface ui;
    Start(ui);
    // The four files cover each outcome: A and B are new, the empty one is unreadable, and "a
    // copy.eml" has the bytes of a.eml under another name. Being known depends on the message, not
    // on the path, so the counts are 2 + 1 + 1 = 4.
    const std::vector<std::string> files = {File("a.eml", Message("A")), File("b.eml", Message("B", "\n")),
                                            File("empty.txt", ""), File("a copy.eml", Message("A"))};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    const TextFileLoadResult r = LoadTextFiles(files, ProgramSession());
    EXPECT_EQ(r.files, 4);
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.known, 1);
    EXPECT_EQ(r.unreadable, 1);
    // The last file read is the copy of A, but a known message does not replace the subject of the
    // last one stored.
    EXPECT_EQ(r.lastSubject, "B");
    EXPECT_EQ(ui.senderDialogs.size(), 1u);  // Accept All holds for the rest of the run
    // In a load of several files the known message gets no box of its own and appears only in the
    // final count. The invalid file gets both its own box and its path in the summary.
    EXPECT_EQ(ui.BoxTexts(),
              (std::vector<std::string>{"Message format is invalid.",
                                        "Messages stored: 2 of 4 files.\r\nIn the repository already: 1.\r\n"
                                        "Not read or not a message: 1.\r\n" +
                                            files[2]}));
    EXPECT_NE(ReadFileBytes(AppState().LogFile).find("Message files not stored:\r\n" + files[2]),
              std::string::npos);
    // The messages of the run are all stored when it ends.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 2);
    // Both stored messages carry this date, and the result gives it with its time of day. The
    // undated message of the earlier test gave the day of the load instead.
    EXPECT_EQ(r.loadDate, DateSerial(2005, 3, 13) + TimeSerial(10, 20, 30));
}

TEST_F(TextFileLoad, AFolderGivesItsOwnEmlAndTxtFilesSortedByName) {
    File("b.txt", "x");
    File("A.EML", "x");
    File("c.doc", "x");
    File("d.eml.bak", "x");
    fs::create_directories(dir / "mail/sub");
    WriteFileBytes(dir / "mail/sub/e.eml", "x");
    // This file is not created: a path that is no folder is passed on as it stands, in its place
    // after the folder's files, and a missing one is left for the load to report.
    const std::string single = dir / "elsewhere.txt";
    // The extension is matched without regard to case, and only the last one counts, so A.EML is
    // in and d.eml.bak is out. Files in the subfolder are not collected.
    EXPECT_EQ(ExpandMessageFiles({dir / "mail", single}),
              (std::vector<std::string>{dir / "mail/A.EML", dir / "mail/b.txt", single}));
}

TEST_F(TextFileLoad, CommandLine) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::string error;
        bool yes = false;
        SenderAnswer senders = SenderAnswer::Closed;  // no --senders: no answer
    };
    // Options and files may be mixed: "dir" after --yes is still a file. After "--" everything is
    // a name, so the "--yes" there lands in files and the flag stays false.
    const Row rows[] = {
        {"files and answers",
         {"--load-files", "a.eml", "--yes", "dir", "--senders", "accept"},
         {"a.eml", "dir"},
         "",
         true,
         SenderAnswer::Accept},
        {"a name beginning with - after --",
         {"--load-files", "a.eml", "--", "-x.eml", "--yes"},
         {"a.eml", "-x.eml", "--yes"},
         ""},
        {"no file", {"--load-files", "--no"}, {}, "--load-files needs at least one file or folder"},
        {"an unknown option", {"--load-files", "a.eml", "--frobnicate"}, {}, "unknown option --frobnicate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char*> argv{const_cast<char*>("postvault")};
        // The pointers refer to the strings held in row.args, which outlive the parse, so no
        // copies are needed.
        for (const std::string& a : row.args) argv.push_back(const_cast<char*>(a.c_str()));
        const CommandLine cl = ParseCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(cl.error, row.error);
        // For a rejected command line the message is the whole result under test; the other fields
        // are not compared.
        if (!row.error.empty()) continue;
        EXPECT_EQ(cl.mode, CommandLine::Mode::LoadFiles);
        EXPECT_EQ(cl.files, row.files);
        EXPECT_EQ(cl.yes, row.yes);
        EXPECT_EQ(cl.senders, row.senders);
    }
}

TEST_F(TextFileLoad, HeadlessFolderOfMixedFiles) {
    File("one.eml", Message("One"));
    File("two.txt", Message("Two", "\n"));
    File("three.EML", Message("Three", "\r"));
    File("notes.doc", "not a message");
    CommandLine cl;
    cl.mode = CommandLine::Mode::LoadFiles;
    cl.senders = SenderAnswer::AcceptAll;
    // The command expands the folder itself. notes.doc is left out before counting, so the total
    // is 3 and not 4.
    cl.files = {dir / "mail"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadFilesCommand(cl), 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Info: Messages stored: 3 of 3 files."), std::string::npos) << out;
    EXPECT_EQ(Count("SELECT Count(*) FROM Email WHERE Application = 'Text'"), 3);
    // Count has opened the repository again, so it is closed here to let the next command start as
    // a separate run of the program would.
    dbCloseAll();

    // Again: nothing new, and no failure either.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadFilesCommand(cl), 0);
    out = testing::internal::GetCapturedStderr();
    // The box's line breaks are printed as " | ", which keeps one box on one line of the error
    // output.
    EXPECT_NE(out.find("Info: Messages stored: 0 of 3 files. | In the repository already: 3."),
              std::string::npos)
        << out;
    dbCloseAll();

    // A file that is no message makes the exit status 2, as mail that --load cannot read
    // does; the others are still stored.
    File("four.eml", Message("Four"));
    File("zero.eml", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadFilesCommand(cl), 2);
    out = testing::internal::GetCapturedStderr();
    // The folder now holds five message files: three known, four.eml new and zero.eml invalid. The
    // table therefore grows from 3 to 4 although the status is 2.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 4);
    EXPECT_NE(out.find("Info: Message format is invalid."), std::string::npos) << out;
}

}  // namespace
}  // namespace pv
