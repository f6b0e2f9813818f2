// Messages out as .eml files and as an mbox, and back in through the message-file load:
// raw bytes equal for every message, the mbox read by Python's mailbox module, names safe
// on every file system, a full disk, folders that can't be written, the command line; and
// Save Attachments with names that try to leave the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "import/run/message_store.h"
#include "parse/encoding.h"
#include "parse/mbox.h"
#include "parse/message_info.h"
#include "platform/jet/jet.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "repository/attachment_save.h"
#include "repository/export_files.h"
#include "repository/message_export.h"
#include "repository/repository.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Turns each line feed into lineEnd, so one header text serves for CRLF and LF messages. It
// expects text with bare line feeds: a CRLF in it would come out with two CRs when lineEnd is
// CRLF.
std::string Lf(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (char c : text) out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// Only the header goes through Lf. The body is added as it is, so the caller has to write its line
// ends to match; the message "Line feeds only" passes "\n" and has bare line feeds in its body
// too.
std::string Mail(const std::string& subject, const std::string& date, const std::string& body,
                 const std::string& lineEnd = "\r\n") {
    return Lf("From: Anna Berg <anna@example.org>\nTo: me@example.com\nSubject: " + subject +
                  "\nDate: " + date + "\n\n",
              lineEnd) +
           body;
}

// The messages of the round trips: line ends, "From " lines in bodies, hostile subjects, a
// copy of several pieces with every byte value, names that collide.
Strings Corpus() {
    // The tests pick messages by their place: names are checked at 0, 3, 5 and 7 to 10, the disk
    // fills up at 6, and the boxes speak of 11. A message added or moved changes those numbers.
    // The body built here is 90002 bytes long and begins with a NUL, so a copy handled as a C
    // string would lose it.
    std::string big;
    for (int i = 0; i < 90000; ++i) big += char(i % 256 == '\n' ? 'n' : i % 251);
    big += "\r\n";
    return {
        Mail("Plain", "Mon, 1 Mar 2004 10:00:00 +0000", "Hello.\r\n"),
        Mail("Line feeds only", "Mon, 1 Mar 2004 10:01:00 +0000", "One.\nTwo.\n", "\n"),
        Mail("From lines", "Mon, 1 Mar 2004 10:02:00 +0000",
             "From here on\r\n>From quoted\r\n>>From twice\r\n\r\nFrom the start of a paragraph\r\n"),
        Mail("a/b\\c: ../.. \x01 bell? \"q\" <x> |", "Mon, 1 Mar 2004 10:03:00 +0000", "Slashes.\r\n"),
        Mail(std::string(300, 'S'), "Mon, 1 Mar 2004 10:04:00 +0000", "Long subject.\r\n"),
        Mail("=?UTF-8?B?" + EncodeBase64("Привет, Ünïcode ✓") + "?=", "Mon, 1 Mar 2004 10:05:00 +0000",
             "Encoded subject.\r\n"),
        Mail("Pieces", "Mon, 1 Mar 2004 10:06:00 +0000", big),
        Mail("CON", "Mon, 1 Mar 2004 10:07:00 +0000", "A device name.\r\n"),
        Mail("Twin", "Mon, 1 Mar 2004 10:08:01 +0000", "First twin.\r\n"),
        Mail("Twin", "Mon, 1 Mar 2004 10:08:02 +0000", "Second twin.\r\n"),
        Mail("..", "Mon, 1 Mar 2004 10:09:00 +0000", "Dots.\r\n"),
    };
}

// Starts the program for each test on fresh data files, with one folder for the messages to load
// and an empty one for what is written out. Load fills the repository and returns the IDs, an
// export or attachment save works on them, and the files or the copies after a reload are compared
// with the text that went in.
class MessageExport : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ASSERT_TRUE(win::SetLocale("en-US"));
        win::SetAnsiCodePage(1252);
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    void TearDown() override {
        // Here -1 means no limit. The value lives in the program's session and not in the fixture,
        // so it is put back in case a test ended with a limit still set.
        ProgramSession().Faults().exportBytesBeforeFull = -1;
        dbCloseAll();
        SetMessageStore(nullptr);
        ResetAppState();
    }
    // Loads the messages as .eml files; their IDs in load order.
    std::vector<long long> Load(const Strings& messages) {
        Strings files;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Numbers from 100 keep the names at three digits, so that name order and message
            // order agree: 140 messages are 100.eml to 239.eml.
            files.push_back(dir / ("in/" + std::to_string(100 + i) + ".eml"));
            WriteFileBytes(files.back(), messages[i]);
        }
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        const TextFileLoadResult r = LoadTextFiles(files, ProgramSession());
        // If a message were refused or taken for known, ids[i] would no longer belong to
        // messages[i], which the callers count on.
        EXPECT_EQ(r.stored, int(messages.size()));
        // Drops the load's own summary, so that a test sees just the boxes of what it does next.
        ui.boxes.clear();
        return Ids();
    }
    // The IDs of the whole Email table, not of the last load. Load's result therefore pairs up
    // with its argument only if the repository was empty before.
    static std::vector<long long> Ids() {
        std::vector<long long> ids;
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
        return ids;
    }
    // Every stored raw copy, sorted.
    static Strings StoredCopies() {
        // Pieces are joined by FileID in the order of their row IDs, so rows of different messages
        // may be mixed. The result is sorted by content because a reload may store the messages in
        // another order and under other IDs.
        std::map<long long, std::string> copies;
        jet::Recordset rs;
        rs.Open("SELECT FileID, FileBody FROM FileRepository ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) copies[rs.Get(0).AsLong()] += rs.Get(1).Raw();
        Strings out;
        for (auto& [id, bytes] : copies) out.push_back(bytes);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The names of the folder's files, sorted.
    static Strings Names(const std::string& folder) {
        // The listing includes links and names that begin with a dot, so a temporary file left
        // behind would show up here.
        Strings out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static Strings Sorted(Strings s) {
        std::sort(s.begin(), s.end());
        return s;
    }

    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
};

void ExpectPortableName(const std::string& name) {
    SCOPED_TRACE(name);
    // The limit is in bytes, not characters: 255 is the longest file name on the common Linux file
    // systems.
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(ValidUtf8(name), name);
    // The length 10 is given because the last of these characters is a NUL, which a string made
    // from the bare literal would leave out.
    EXPECT_EQ(name.find_first_of(std::string("/\\:*?\"<>|\0", 10)), std::string::npos);
    // The bytes of letters beyond ASCII are 0x80 and above. In a signed char they would be
    // negative and fail against 0x20, hence unsigned char.
    for (unsigned char c : name) EXPECT_GE(c, 0x20);
    EXPECT_NE(name.front(), '.');
    EXPECT_NE(name.front(), ' ');
}

TEST_F(MessageExport, EmlFilesHoldTheRawCopiesAndLoadBackEqual) {
    const Strings corpus = Corpus();
    const std::vector<long long> ids = Load(corpus);
    const std::string out = dir / "out";
    const MessageExportResult r = ExportMessagesAsEml(out, ids);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.written, int(corpus.size()));
    EXPECT_EQ(ui.BoxTexts(), Strings{"Export is done. 11 Email(s) is exported to " + out + "."});
    ASSERT_EQ(r.names.size(), corpus.size());
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        ExpectPortableName(r.names[i]);
        EXPECT_EQ(ReadFileBytes(out + "/" + r.names[i]), corpus[i]) << r.names[i];
        EXPECT_EQ(::access((out + "/" + r.names[i]).c_str(), F_OK), 0);
    }
    // A name is made of the date, the hour and minute without a colon, the subject and ".eml".
    EXPECT_EQ(r.names[0], "2004-03-01 1000 Plain.eml");
    // Reserved and control characters become one underscore each, while dots inside the name stay:
    // "a/b\c:" turns into "a_b_c_" and "../.." into ".._..", which no longer holds a separator.
    EXPECT_EQ(r.names[3], "2004-03-01 1003 a_b_c_ .._.. _ bell_ _q_ _x_ _.eml");
    EXPECT_EQ(r.names[5], "2004-03-01 1005 Привет, Ünïcode ✓.eml");
    EXPECT_EQ(r.names[7], "2004-03-01 1007 CON.eml");  // the date in front: no device name
    // The twins are dated 10:08:01 and 10:08:02. Names carry no seconds, so both would be
    // "2004-03-01 1008 Twin.eml", and the second gets a number.
    EXPECT_EQ(r.names[8], "2004-03-01 1008 Twin.eml");
    EXPECT_EQ(r.names[9], "2004-03-01 1008 Twin (2).eml");
    // The subject ".." has nothing left once its dots are stripped, so a fixed text takes its
    // place.
    EXPECT_EQ(r.names[10], "2004-03-01 1009 (no subject).eml");
    EXPECT_EQ(Names(out).size(), corpus.size());  // no temporary file left

    // Into an emptied repository through the message-file load: every copy equal.
    dbDeleteAll();
    // The repository has just been emptied; otherwise the load would find these messages known and
    // store none of them.
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    EXPECT_EQ(LoadTextFiles(ExpandMessageFiles({out}), ProgramSession()).stored, int(corpus.size()));
    EXPECT_EQ(StoredCopies(), Sorted(corpus));
}

TEST_F(MessageExport, ASecondExportIntoTheSameFolderReplacesNothing) {
    const std::vector<long long> ids = Load({Corpus()[0], Corpus()[1]});
    const std::string out = dir / "out";
    // Both names the export would choose are taken beforehand, one by a file and one by a link.
    WriteFileBytes(out + "/2004-03-01 1000 Plain.eml", "mine");
    // The link's target doesn't exist. A check that follows links would find the name free, and
    // creating a file through the link would write "victim" outside the folder.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (out + "/2004-03-01 1001 Line feeds only.eml").c_str()), 0);
    const MessageExportResult r = ExportMessagesAsEml(out, ids);
    EXPECT_EQ(r.names, (Strings{"2004-03-01 1000 Plain (2).eml", "2004-03-01 1001 Line feeds only (2).eml"}));
    EXPECT_EQ(ReadFileBytes(out + "/2004-03-01 1000 Plain.eml"), "mine");
    EXPECT_FALSE(fs::exists(dir / "victim"));  // the link was not followed
    const MessageExportResult again = ExportMessagesAsEml(out, ids);
    EXPECT_EQ(again.names,
              (Strings{"2004-03-01 1000 Plain (3).eml", "2004-03-01 1001 Line feeds only (3).eml"}));
    // The file and the link, then two messages from each of the two exports: 2 + 2 + 2.
    EXPECT_EQ(Names(out).size(), 6u);
}

TEST_F(MessageExport, MboxReadByPythonAndLoadedBackEqual) {
    const Strings corpus = Corpus();
    const std::vector<long long> ids = Load(corpus);
    const std::string file = dir / "out/export.mbox";
    const MessageExportResult r = ExportMessagesAsMbox(file, ids);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.written, int(corpus.size()));
    EXPECT_EQ(ui.BoxTexts(), Strings{"Export is done. 11 Email(s) is exported to " + file + "."});
    EXPECT_EQ(Names(dir / "out"), Strings{"export.mbox"});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and that would make the comparison
    // fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second, independent reader. A mistake that the program's own writer and reader share would
    // cancel out in the round trip further down, but not here.
    std::FILE* pipe = popen(
        ("python3 '" + std::string(PV_SOURCE_DIR) + "/tests/support/read_mbox.py' '" + file + "'").c_str(),
        "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[65536];
    // Data is appended by count, so the bytes read don't matter. The output is read to its end
    // before pclose, which waits for the script and returns its status.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0) << text;
    Strings fromPython, fromLines;
    // Each line of output holds the text of the From_ line without its leading "From ", a tab, and
    // the raw message in Base64, which keeps a message with its own line ends on one line.
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find('\n', p);
        const std::string line = text.substr(p, e - p);
        const std::size_t tab = line.find('\t');
        fromLines.push_back(line.substr(0, tab));
        // DecodeBase64 returns text in the program's code page; TextToBytes turns it back into
        // bytes, so that the comparison with the corpus is one of raw bytes.
        fromPython.push_back(win::TextToBytes(DecodeBase64(line.substr(tab + 1), win::ProgramCodePage())));
        p = e + 1;
    }
    EXPECT_EQ(fromPython, corpus);
    ASSERT_EQ(fromLines.size(), corpus.size());
    // The day is padded to two places with a blank, hence the two blanks before the 1.
    EXPECT_EQ(fromLines[0], "anna@example.org Mon Mar  1 10:00:00 2004");

    dbDeleteAll();
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ui.boxes.clear();
    const TextFileLoadResult back = LoadTextFiles({file}, ProgramSession());
    EXPECT_EQ(back.stored, int(corpus.size()));
    EXPECT_EQ(back.mboxMessages, int(corpus.size()));
    // "11 of 1" is what the box should say: the first number counts messages, the second files.
    EXPECT_EQ(ui.BoxTexts(),
              Strings{"Messages stored: 11 of 1 files.\r\nMessages read from mbox files: 11."});
    EXPECT_EQ(StoredCopies(), Sorted(corpus));
}

TEST_F(MessageExport, ManyMessagesComeInTheListsOrderWhateverTheirGroupsAndSizes) {
    // More messages than are read together, listed backwards, one of them of more pieces than
    // a group reads in one statement, and an ID of no message among them.
    Strings corpus;
    // The closing "-end" keeps the numbers apart: a search for "token-1-end" doesn't stop at
    // "token-13-end".
    for (int i = 0; i < 140; ++i)
        corpus.push_back(Mail("Number " + std::to_string(i), "Mon, 1 Mar 2004 10:00:00 +0000",
                              "token-" + std::to_string(i) + "-end\r\n"));
    std::vector<long long> ids = Load(corpus);
    ASSERT_EQ(ids.size(), corpus.size());
    // Message 70's raw copy made long in place (parsing it would take the test's time): 260
    // more pieces after its own.
    std::string huge;
    // 260 pieces of 32767 bytes make 8519420 bytes. Neighbouring pieces hold different letters, so
    // one lost or two neighbours swapped would change the text.
    for (int k = 0; k < 260; ++k) {
        const std::string piece(32767, static_cast<char>('a' + k % 26));
        RepositoryConnection().Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (?, ?)",
                                       {jet::Variant(ids[70]), jet::Variant::FromBytes(piece)});
        huge += piece;
    }
    // ids[70] and corpus[70] belong together up to here; the reversal comes afterwards and touches
    // the IDs alone.
    corpus[70] += huge;
    std::reverse(ids.begin(), ids.end());
    // An ID without a message is counted in noCopy. It must neither stop the export nor disturb
    // the order of the messages around it.
    ids.insert(ids.begin() + 5, 999999);
    const std::string file = dir / "out/many.mbox";
    const MessageExportResult r = ExportMessagesAsMbox(file, ids);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.written, 140);
    EXPECT_EQ(r.noCopy, 1);
    const std::string text = ReadFileBytes(file);
    std::size_t at = 0;
    for (int i = 139; i >= 0; --i) {
        // The search goes on from the last hit, so a message written too early is no longer found:
        // 139 has to come first and 0 last.
        const std::size_t found = text.find("token-" + std::to_string(i) + "-end", at);
        ASSERT_NE(found, std::string::npos) << i;
        at = found;
    }
    EXPECT_NE(text.find(huge), std::string::npos) << "the message of many pieces whole";
    ui.boxes.clear();
    const MessageExportResult e = ExportMessagesAsEml(dir / "out", ids);
    ASSERT_FALSE(e.failed);
    Strings written;
    for (const std::string& name : e.names) written.push_back(ReadFileBytes(dir / ("out/" + name)));
    // The export ran over the reversed list while the corpus is in load order, so both sides are
    // sorted.
    EXPECT_EQ(Sorted(written), Sorted(corpus));
}

TEST_F(MessageExport, AMessageWithoutALastLineEndGetsOneInTheMbox) {
    const std::string m = Mail("Cut", "Mon, 1 Mar 2004 10:00:00 +0000", "no line end");
    const std::string file = dir / "out/cut.mbox";
    ASSERT_FALSE(ExportMessagesAsMbox(file, Load({m})).failed);
    // The first line feed ends the cut line, the second makes the empty line after the message.
    // With just one, the next From_ line would follow the body without a gap.
    EXPECT_EQ(ReadFileBytes(file), "From anna@example.org Mon Mar  1 10:00:00 2004\n" + m + "\n\n");
}

TEST_F(MessageExport, AFullDiskLeavesCompleteFilesAndSaysHowFar) {
    const Strings corpus = Corpus();
    const std::vector<long long> ids = Load(corpus);
    const std::string out = dir / "out";
    // Enough room for the first six messages and part of the seventh (the one of 90 KB).
    std::size_t room = 0;
    for (int i = 0; i < 6; ++i) room += corpus[std::size_t(i)].size();
    // The limit spans the whole export and not each file, which is why the six sizes are added up.
    // The write fails inside the seventh message.
    ProgramSession().Faults().exportBytesBeforeFull = static_cast<long long>(room + 1000);
    const MessageExportResult r = ExportMessagesAsEml(out, ids);
    ProgramSession().Faults().exportBytesBeforeFull = -1;
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.diskFull);
    EXPECT_EQ(r.written, 6);
    ASSERT_EQ(ui.BoxTexts().size(), 1u) << testing::PrintToString(ui.BoxTexts());
    EXPECT_EQ(ui.BoxTexts()[0].rfind(
                  "Error: The disk is full. A file can't be written (No space left on device): " + out, 0),
              0u)
        << ui.BoxTexts()[0];
    EXPECT_NE(
        ui.BoxTexts()[0].find("\r\n6 of 11 Email(s) were exported before; each file written is complete."),
        std::string::npos);
    // Finished files are named in r.names. A leftover of the seventh message, under whatever name,
    // would make the two lists differ.
    EXPECT_EQ(Names(out), Sorted(r.names));  // no part of the seventh
    for (std::size_t i = 0; i < r.names.size(); ++i)
        EXPECT_EQ(ReadFileBytes(out + "/" + r.names[i]), corpus[i]);

    // The mbox: the old file stays as it was, and no temporary file is left.
    const std::string file = out + "/old.mbox";
    WriteFileBytes(file, "old");
    ui.boxes.clear();
    // The file exists, so the export asks before it begins; the Yes lets it go on until the disk
    // is full.
    ui.yesNoAnswers = {true};
    // The room of six raw copies holds four with their From_ lines, the quoting and the
    // empty lines (the fifth is the one with a subject of 300 characters).
    ProgramSession().Faults().exportBytesBeforeFull = static_cast<long long>(room);
    const MessageExportResult m = ExportMessagesAsMbox(file, ids);
    ProgramSession().Faults().exportBytesBeforeFull = -1;
    EXPECT_TRUE(m.diskFull);
    EXPECT_EQ(ui.questions, Strings{"Do you want to delete file " + file + "?"});
    const Strings errors = ui.BoxTexts(BoxKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The mbox file is not written (4 of 11 Email(s) were written before); " + file +
                             " is as it was."),
              std::string::npos)
        << errors[0];
    // Here the four messages already written count for nothing: an mbox is replaced whole or not
    // at all, unlike the .eml files, of which the finished ones stay.
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_EQ(Names(out).size(), r.names.size() + 1);
}

TEST_F(MessageExport, RefusedTargets) {
    const std::vector<long long> ids = Load({Corpus()[0]});
    const std::string file = dir / "out/a.mbox";
    WriteFileBytes(file, "kept");
    struct Row {
        const char* name;
        // Kept as a function so that the loop can clear the boxes before the export runs.
        std::function<MessageExportResult()> run;
        std::string box;  // the beginning of the one box
    };
    const Row rows[] = {
        {"a folder that does not exist", [&] { return ExportMessagesAsEml(dir / "absent", ids); },
         "Error: The folder can't be opened (No such file or directory): " + dir / "absent"},
        {"a file given as the folder", [&] { return ExportMessagesAsEml(file, ids); },
         "Error: The folder can't be opened (Not a directory): " + file},
        {"an mbox in a folder that does not exist",
         [&] { return ExportMessagesAsMbox(dir / "absent/x.mbox", ids); },
         "Error: The file can't be made (No such file or directory): " + dir / "absent/x.mbox"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.boxes.clear();
        EXPECT_TRUE(row.run().failed);
        ASSERT_EQ(ui.BoxTexts().size(), 1u);
        // rfind with position 0 looks at the very beginning and nowhere else, so this tests for a
        // prefix and leaves the rest of the box open.
        EXPECT_EQ(ui.BoxTexts()[0].rfind(row.box, 0), 0u) << ui.BoxTexts()[0];
    }
    // An existing mbox answered No, and an empty list: nothing happens.
    ui.boxes.clear();
    ui.yesNoAnswers = {false};
    // A No counts as failed, so a caller can't take it for a written file, but no error box
    // follows.
    EXPECT_TRUE(ExportMessagesAsMbox(file, ids).failed);
    EXPECT_TRUE(ExportMessagesAsMbox(dir / "out/none.mbox", {}).failed);
    EXPECT_TRUE(ExportMessagesAsEml(dir / "out", {}).failed);
    // The one entry is the question. The two calls with an empty list neither ask nor show a box.
    EXPECT_EQ(ui.BoxTexts(), Strings{"Do you want to delete file " + file + "?"});
    EXPECT_EQ(ReadFileBytes(file), "kept");
    EXPECT_EQ(Names(dir / "out"), Strings{"a.mbox"});
}

TEST_F(MessageExport, AFolderTheUserMayNotWriteIsRefusedBeforeAnything) {
    const std::vector<long long> ids = Load({Corpus()[0]});
    const std::string out = dir / "out";
    // Mode 0500 lets the owner list and enter the folder but make nothing in it.
    ASSERT_EQ(::chmod(out.c_str(), 0500), 0);
    // Permission bits don't hold root back, so for such a user the refusal can't be brought about.
    if (::access(out.c_str(), W_OK) == 0) {
        ::chmod(out.c_str(), 0700);
        GTEST_SKIP() << "this user writes into every folder";
    }
    EXPECT_TRUE(ExportMessagesAsEml(out, ids).failed);
    ::chmod(out.c_str(), 0700);
    EXPECT_EQ(ui.BoxTexts(), Strings{"Error: You may not write into the folder (Permission denied): " + out +
                                     "\r\nNothing is exported."});
}

TEST_F(MessageExport, UnreadableOutlookFilesAndMessagesWithoutCopyAreLeftOutAndCounted) {
    std::vector<long long> ids = Load({Corpus()[0]});
    jet::Connection& c = RepositoryConnection();
    c.Execute("INSERT INTO Email (Subject, Application) VALUES ('From Outlook', 'Outlook')");
    // Max(ID) is the row just inserted, so the copy belongs to it. Its three letters are no
    // Outlook message file, which is why the export counts the message under outlook and not under
    // written.
    c.Execute("INSERT INTO FileRepository (FileID, FileBody) SELECT Max(ID), 'msg' FROM Email");
    c.Execute("INSERT INTO Email (Subject, Application) VALUES ('No copy', 'Outlook Express')");
    // Read again to take in the two rows added by hand.
    ids = Ids();
    ASSERT_EQ(ids.size(), 3u);
    const MessageExportResult r = ExportMessagesAsEml(dir / "out", ids);
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(r.outlook, 1);
    EXPECT_EQ(r.noCopy, 1);
    EXPECT_EQ(ui.BoxTexts(),
              Strings{"Export is done. 1 Email(s) is exported to " + dir / "out" +
                      ".\r\nLeft out, Outlook message files that can't be read: 1.\r\nLeft out, without a "
                      "stored copy: 1."});
}

TEST_F(MessageExport, CommandLine) {
    // The last two rows end in an error: one has no word after the option, the other has "--yes"
    // there, which is not accepted as a file name.
    const struct {
        const char* name;
        std::vector<std::string> args;
        CommandLine::Mode mode;
        std::string file, error;
    } rows[] = {
        {"eml", {"--export-eml", "/tmp/x", "--yes"}, CommandLine::Mode::ExportEml, "/tmp/x", ""},
        {"mbox", {"--export-mbox", "a b.mbox"}, CommandLine::Mode::ExportMbox, "a b.mbox", ""},
        {"no folder", {"--export-eml"}, CommandLine::Mode::ExportEml, "", "--export-eml needs a value"},
        {"an option as the file",
         {"--export-mbox", "--yes"},
         CommandLine::Mode::ExportMbox,
         "",
         "--export-mbox needs a value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The argument pointers point into row.args, which outlives the call, so no copies are
        // needed.
        std::vector<char*> argv{const_cast<char*>("postvault")};
        for (const std::string& a : row.args) argv.push_back(const_cast<char*>(a.c_str()));
        const CommandLine cl = ParseCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(cl.error, row.error);
        if (!row.error.empty()) continue;
        EXPECT_EQ(cl.mode, row.mode);
        EXPECT_EQ(cl.file, row.file);
    }
    EXPECT_NE(UsageText().find("--export-eml DIR"), std::string::npos);
}

TEST_F(MessageExport, HeadlessCommands) {
    const Strings corpus = {Corpus()[0], Corpus()[2]};
    Load(corpus);
    dbCloseAll();
    SetUserInterface(nullptr);
    CommandLine cl;
    cl.mode = CommandLine::Mode::ExportEml;
    cl.file = dir / "out";
    // Handed over as a function and not as a list, because the repository is closed at this point
    // and the IDs can't be read until it is open again.
    auto all = [] { return Ids(); };
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunMessageExportCommand(cl, all), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Info: Export is done. 2 Email(s) is exported to " + cl.file + "."), std::string::npos)
        << err;
    EXPECT_EQ(Names(cl.file).size(), 2u);

    cl.mode = CommandLine::Mode::ExportMbox;
    cl.file = dir / "out/all.mbox";
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunMessageExportCommand(cl, all), 0);
    err = testing::internal::GetCapturedStderr();
    // The second message has From lines in its body, some quoted already, so equality also shows
    // that the quoting is undone exactly.
    EXPECT_EQ(SplitMbox(ReadFileBytes(cl.file)), corpus);
    // Again without --yes: the existing file is kept, exit status 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunMessageExportCommand(cl, all), 1);
    err = testing::internal::GetCapturedStderr();
    // Nothing listed: exit status 1 and a line that says so.
    cl.file = dir / "out/none.mbox";
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunMessageExportCommand(cl, [] { return std::vector<long long>{}; }), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nothing is exported"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(cl.file));
    SetUserInterface(&ui);
}

// Builds a multipart message with one Base64 part per file. A name goes into the quoted filename
// as it is, and a backslash has to be doubled there: the C++ literal "C:\\\\Windows" is
// C:\\Windows in the message and stands for C:\Windows.
std::string WithAttachments(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string m =
        "From: Anna Berg <anna@example.org>\r\nTo: me@example.com\r\nSubject: Files\r\n"
        "Date: Mon, 1 Mar 2004 10:00:00 +0000\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n"
        "--zz\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n";
    for (const auto& [name, bytes] : files)
        m += "--zz\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"" +
             name + "\"\r\n\r\n" + EncodeBase64(bytes) + "\r\n";
    return m + "--zz--\r\n";
}

TEST_F(MessageExport, AttachmentsStayInTheFolderAndReplaceNothing) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"../../x", "1"},    {"/etc/passwd", "2"}, {"C:\\\\Windows\\\\evil.exe", "3"},
        {"..", "4"},         {"CON", "5"},         {std::string(300, 'n') + ".pdf", "6"},
        {"report.pdf", "7"}, {"report.pdf", "8"},  {"link.txt", "9"},
    };
    const std::vector<long long> ids = Load({WithAttachments(files)});
    const std::string out = dir / "out";
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (out + "/link.txt").c_str()), 0);
    const AttachmentSaveResult r = SaveAttachments(ids[0], out);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.found, 9);
    EXPECT_EQ(r.saved, 9);
    // The names are in the order of the files above. Of a path the last part stays: "../../x"
    // gives "x". The name ".." leaves nothing and becomes "attachment", and CON gets an underscore
    // in front. The long name is cut to 146 + 4 = 150 bytes with its extension kept. The second
    // report.pdf and the name held by the link are numbered.
    EXPECT_EQ(r.names,
              (Strings{"x", "passwd", "evil.exe", "attachment", "_CON", std::string(146, 'n') + ".pdf",
                       "report.pdf", "report (2).pdf", "link (2).txt"}));
    for (std::size_t i = 0; i < r.names.size(); ++i) {
        ExpectPortableName(r.names[i]);
        EXPECT_EQ(ReadFileBytes(out + "/" + r.names[i]), files[i].second) << r.names[i];
    }
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "victim"));
    EXPECT_EQ(Names(out).size(), 10u);  // and the link
    EXPECT_EQ(ui.BoxTexts(), Strings{"9 attachment(s) saved to " + out + "."});

    // Again: every name gets its number, nothing is replaced.
    ui.boxes.clear();
    // Without an extension the number goes at the end; in "report (2).pdf" above it stands before
    // the extension.
    EXPECT_EQ(SaveAttachments(ids[0], out).names[0], "x (2)");
    EXPECT_EQ(ReadFileBytes(out + "/x"), "1");
}

TEST_F(MessageExport, AttachmentsBadCases) {
    const std::vector<long long> ids =
        Load({WithAttachments({{"a.bin", std::string(5000, 'a')}, {"b.bin", "b"}}), Corpus()[0]});
    const std::string out = dir / "out";
    // A full disk while the first is written: no part of it is left.
    ProgramSession().Faults().exportBytesBeforeFull = 100;
    // 100 bytes of the first file's 5000 fit. The second file has a single byte, yet it isn't
    // saved either: the failure ends the whole run, so the count stays 0 and the folder empty.
    const AttachmentSaveResult full = SaveAttachments(ids[0], out);
    ProgramSession().Faults().exportBytesBeforeFull = -1;
    EXPECT_TRUE(full.failed);
    EXPECT_EQ(full.saved, 0);
    EXPECT_TRUE(Names(out).empty());
    ASSERT_EQ(ui.BoxTexts().size(), 1u);
    EXPECT_NE(ui.BoxTexts()[0].find("The disk is full."), std::string::npos) << ui.BoxTexts()[0];
    EXPECT_NE(ui.BoxTexts()[0].find("0 of 2 attachment(s) were saved before"), std::string::npos);

    ui.boxes.clear();
    EXPECT_EQ(SaveAttachments(ids[1], out).found, 0);
    EXPECT_TRUE(SaveAttachments(ids[0], dir / "absent").failed);
    jet::Connection& c = RepositoryConnection();
    c.Execute("INSERT INTO Email (Subject, Application) VALUES ('From Outlook', 'Outlook')");
    c.Execute("INSERT INTO FileRepository (FileID, FileBody) SELECT Max(ID), 'no compound file' FROM Email");
    // back() is the highest ID, that of the row just inserted, whose copy is plain text and no
    // Outlook file.
    EXPECT_TRUE(SaveAttachments(Ids().back(), out).failed);
    const Strings boxes = ui.BoxTexts();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "This email has no attachment.");
    EXPECT_EQ(boxes[1], "Error: The folder can't be opened (No such file or directory): " + dir / "absent" +
                            "\r\nNo attachment is saved.");
    EXPECT_EQ(boxes[2],
              "Error: The Outlook message file of this email can't be read: no attachment is saved.");
}

TEST(PortableFileName, Cases) {
    const struct {
        const char* name;
        std::string text;
        std::size_t max;
        std::string want;
    } rows[] = {
        {"separators and reserved characters", "a/b\\c:d*e?f\"g<h>i|j", 100, "a_b_c_d_e_f_g_h_i_j"},
        {"dots and blanks at the ends", " ..hidden name. . ", 100, "hidden name"},
        {"only dots", "..", 100, "fallback"},
        {"control characters and white space runs", "a\x01\x7f\tb  \r\n c", 100, "a__ b c"},
        {"C1 controls and bidi overrides",
         "a\xc2\x85"
         "b\xe2\x80\xae"
         "c",
         100, "a_b_c"},
        {"device names", "nul.txt", 100, "_nul.txt"},
        {"device names with digits", "LPT1", 100, "_LPT1"},
        {"no device name", "console", 100, "console"},
        {"malformed UTF-8",
         "a\xff\xfe"
         "b",
         100,
         "a\xef\xbf\xbd\xef\xbf\xbd"
         "b"},
        {"cut at a character's end", "ab\xd0\x96\xd0\x96", 5, "ab\xd0\x96"},
        {"cut, then trailing dots go", "abc...def", 6, "abc"},
        {"empty", "", 100, "fallback"},
    };
    // With max 5, "ab" and two letters of two bytes each would be cut inside the second letter, so
    // the result ends after 4 bytes. With max 6, "abc...def" is cut to "abc..." and then loses its
    // dots, so the trimming has to follow the cut. Device names are compared without regard to
    // case or extension, but whole: "nul.txt" is changed, "console" is not.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PortableFileName(row.text, row.max, "fallback"), row.want);
    }
    // The two-byte letter lies beyond the cut, so nothing is given up at the end and the limit is
    // used in full.
    EXPECT_EQ(PortableFileName(std::string(300, 'x') + "\xd0\x96", 255, "f").size(), 255u);
}

TEST(MboxFromLine, SenderAndDate) {
    // The date is a day with the time added as a part of a day. It is written as C's asctime does
    // it: weekday, month, day, time, year.
    EXPECT_EQ(MboxFromLine("ann@x.example", DateSerial(2024, 2, 29) + TimeSerial(23, 5, 9)),
              "From ann@x.example Thu Feb 29 23:05:09 2024");
    EXPECT_EQ(MboxFromLine("", DateSerial(1999, 12, 5)), "From MAILER-DAEMON Sun Dec  5 00:00:00 1999");
    // A sender with a blank in it would shift the date for readers that split the line at blanks,
    // so it is replaced just as an empty one is.
    EXPECT_EQ(MboxFromLine("two words@x", DateSerial(2000, 1, 1)),
              "From MAILER-DAEMON Sat Jan  1 00:00:00 2000");
}

}  // namespace
}  // namespace pv
