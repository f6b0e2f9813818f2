/*
 * Exercises the event log, the message boxes and the count of repeated notices by calling the
 * messaging functions and comparing exact log bytes and recorded boxes. The fixture points the
 * program at a temporary folder before each test, and the scripted interface records boxes in
 * order and supplies the yes/no answers. The tests share AppState().LogFile: some delete that file
 * between cases, one puts a folder in its place, and one gives it another path while the log is
 * held open. The scope objects for loads, places and the kept log act through their lifetimes, so
 * the inner blocks decide when a count is written or the log is released.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "app/app_state.h"
#include "app/messages.h"
#include "platform/oledate.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScriptedUserInterface;
using test::TempDir;

class Messages : public ::testing::Test {
protected:
    void SetUp() override { test::UseProgramFolder(dir_); }
    // Reads the whole file anew at each call, so a string taken earlier does not show entries
    // written after it.
    std::string Log() const { return ReadFileBytes(AppState().LogFile); }
    TempDir dir_;
    ScriptedUserInterface ui_;
};

// The general date of some second between from and to (the clock moves while we log).
bool IsGeneralDateBetween(const std::string& line, Date from, Date to) {
    // A Date counts in days, so one second is 1 / (24 * 60 * 60).
    const double second = 1.0 / 86400.0;
    // The text shows whole seconds only, so the search starts on a whole second below from and
    // runs one second past to, which also absorbs rounding of the fractions. With from at second
    // 1000.4 and to at 1000.6, it tries 999, 1000 and 1001.
    for (Date t = std::floor(from / second - 1) * second; t <= to + second; t += second)
        if (line == win::FormatGeneralDate(t)) return true;
    return false;
}

TEST_F(Messages, LogEntryLayoutByteForByte) {
    // The two clock readings bracket all three writes, so each entry's date must lie between them
    // even when a second ticks over midway.
    const Date before = NowLocal();
    WriteLog("first");
    WriteLog("ends with a line end\r\n");
    WriteLog("");
    const Date after = NowLocal();
    const std::string log = Log();

    // Each entry: the general date, CR LF, the text, CR LF, CR LF.
    const std::string texts[] = {"first", "ends with a line end\r\n", ""};
    // Start of the entry being checked. It moves on by exactly the bytes accounted for, so a stray
    // or lacking byte in one entry shows up in the next one or at the final size check.
    std::size_t pos = 0;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::size_t eol = log.find("\r\n", pos);
        ASSERT_NE(eol, std::string::npos);
        EXPECT_TRUE(IsGeneralDateBetween(log.substr(pos, eol - pos), before, after))
            << log.substr(pos, eol - pos);
        // The text is followed by two line ends whatever it ends with itself: "first" takes 5 + 4
        // = 9 bytes, and the empty text still takes 4.
        const std::string body = text + "\r\n\r\n";
        // Fatal rather than expected, because the next entry's position is computed from this one
        // having the right length.
        ASSERT_EQ(log.compare(eol + 2, body.size(), body), 0) << log;
        pos = eol + 2 + body.size();
    }
    // Reaching the exact end shows that nothing was written after the third entry.
    EXPECT_EQ(pos, log.size());
    // A text ending with CR LF leaves two empty lines after it.
    EXPECT_NE(log.find("ends with a line end\r\n\r\n\r\n"), std::string::npos);
    // en-US general date: M/d/yyyy h:mm:ss AM|PM
    const std::string first = log.substr(0, log.find("\r\n"));
    // The loop above compares against FormatGeneralDate's own output, so a different layout coming
    // from that function would pass there. The suffix is checked without its help.
    EXPECT_TRUE(first.ends_with(" AM") || first.ends_with(" PM")) << first;
}

TEST_F(Messages, LogIsWrittenInUtf8WhateverTheAnsiCodePage) {
    struct Row {
        const char* name;
        int codePage;
        std::string text;
        std::string logged;
    };
    // The literals are split before "e" and "b" because a hex escape takes as many hex digits as
    // follow: "\x9Fe" would be read as one escape. In the last row the byte FF, which cannot occur
    // in UTF-8, must come out as the three bytes of U+FFFD while its neighbours stay.
    const Row rows[] = {
        {"German on a Western machine", 1252,
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"Russian on a Western machine", 1252, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"Russian on a Cyrillic machine", 1251, "\xD0\x96", "\xD0\x96"},
        {"Chinese, in no code page", 1251, "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"a malformed byte becomes U+FFFD", 1252,
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(win::SetAnsiCodePage(row.codePage));
        // Each row starts without a log, so a match can only come from its own entry.
        fs::remove(AppState().LogFile);
        WriteLog(row.text);
        const std::string log = Log();
        // The line end in front closes the date line and the two behind close the entry, so the
        // whole text must match, not merely a part of it.
        EXPECT_NE(log.find("\r\n" + row.logged + "\r\n\r\n"), std::string::npos) << log;
    }
    ASSERT_TRUE(win::SetAnsiCodePage(1252));
    // An error report with a file name of a Russian folder, read back as UTF-8 text.
    fs::remove(AppState().LogFile);
    // The second argument makes the report silent: it reaches the log but shows no box.
    ShowError(
        "Program can't recognize file format. "
        "\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8F\xD1\x89\xD0\xB8\xD0\xB5.dbx",
        true);
    const std::string log = Log();
    // NextChar moves pos past the character it returns, which is what ends the loop. A replacement
    // character anywhere would mean that the name was damaged on its way to the log.
    std::size_t pos = 0;
    while (pos < log.size()) ASSERT_NE(NextChar(log, pos), U'\uFFFD') << "byte " << pos;
    EXPECT_NE(log.find("\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8F\xD1\x89\xD0\xB8\xD0\xB5.dbx"),
              std::string::npos);
}

TEST_F(Messages, BoxesGoThroughTheSeam) {
    ShowInfo("Loaded.");
    ShowError("Something failed", false);
    ShowError("quietly", true);
    // Answers are used up in order, the first question getting false and the second true.
    ui_.yesNoAnswers = {false, true};
    EXPECT_FALSE(AskYesNo("Delete?"));
    EXPECT_TRUE(AskYesNo("Really?"));

    // Five calls give four boxes, since the silent error adds none. The check is fatal because the
    // loop below indexes all four.
    ASSERT_EQ(ui_.boxes.size(), 4u);
    struct Row {
        BoxKind kind;
        const char* text;
    };
    const Row expected[] = {
        {BoxKind::Info, "Loaded."},
        {BoxKind::Error, "Error: Something failed"},
        {BoxKind::Question, "Delete?"},
        {BoxKind::Question, "Really?"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(ui_.boxes[i].kind, expected[i].kind);
        EXPECT_EQ(ui_.boxes[i].title, "Postvault");
        EXPECT_EQ(ui_.boxes[i].text, expected[i].text);
    }
    // Every error goes to the log, the silent one too; information and questions do not.
    const std::string log = Log();
    // The "Error: " prefix is part of the logged text as well as of the box, and silence changes
    // only the box.
    for (const char* t : {"\r\nError: Something failed\r\n\r\n", "\r\nError: quietly\r\n\r\n"})
        EXPECT_NE(log.find(t), std::string::npos) << t;
    EXPECT_EQ(log.find("Loaded."), std::string::npos);
    EXPECT_EQ(log.find("Delete?"), std::string::npos);
}

TEST_F(Messages, CheckApiResult) {
    long code = -1;
    // Any result but 0 counts as success, negative ones included. Success leaves the code variable
    // untouched and creates no log file, which is why code starts at a value that no error number
    // has.
    CheckApiResult(1, &code);
    CheckApiResult(-5, &code);
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_FALSE(fs::exists(AppState().LogFile));

    // Set directly before the call, because the failing branch takes its code from errno and
    // library calls in between could change it.
    errno = ENOENT;
    try {
        CheckApiResult(0, &code);
        ADD_FAILURE() << "no failure raised";
    } catch (const Failure& f) {
        EXPECT_EQ(f.Number(), 200);
    }
    // The code is stored before the exception leaves, so a caller that catches the failure can
    // still read it. ENOENT is 2, the number in the message below.
    EXPECT_EQ(code, ENOENT);
    ASSERT_EQ(ui_.BoxTexts(BoxKind::Error), std::vector<std::string>{"Error: System message code is 2"});
    EXPECT_NE(Log().find("\r\nError: System message code is 2\r\n\r\n"), std::string::npos);
}

TEST_F(Messages, ReportLayouts) {
    const FailureInfo f{3265, "Item not found in this collection."};
    // Layout A puts the place on a line of its own above the number and description; layout B
    // keeps one line with the place last.
    EXPECT_EQ(ReportLayoutA("dbSaveRecipient", f),
              "dbSaveRecipient\r\n3265 Item not found in this collection.");
    EXPECT_EQ(ReportLayoutB("pvSetConnection", f), "3265 Item not found in this collection. pvSetConnection");
    try {
        // The raised number must survive being caught as a plain std::exception: both report
        // functions get only that base reference and still print 76.
        Raise(76, "Path not found");
    } catch (const std::exception& e) {
        ReportFailureA("FileToDB", e);
        ReportFailureB("IsItFullBackup", e);
    }
    try {
        throw std::runtime_error("boom");
    } catch (const std::exception& e) {
        ReportFailureB("SetEmailConst", e);  // a foreign exception still reports a number
    }
    EXPECT_EQ(
        ui_.BoxTexts(BoxKind::Error),
        (std::vector<std::string>{"Error: FileToDB\r\n76 Path not found",
                                  "Error: 76 Path not found IsItFullBackup", "Error: 5 boom SetEmailConst"}));
}

// A folder at the log's path makes opening it for writing fail even for a superuser, which
// removing write permission would not do.
TEST_F(Messages, UnwritableLogReportsOnceAndDoesNotLoop) {
    // The log path is a folder: every write fails.
    fs::create_directories(AppState().LogFile);
    // A direct write passes its failure to the caller. The reporting calls below must swallow the
    // same failure, or reporting an error would raise another.
    EXPECT_THROW(WriteLog("x"), Failure);
    testing::internal::CaptureStderr();
    ShowError("first", false);
    ShowError("second", true);
    LogNote("a note");
    try {
        Raise(91, "Object variable not set");
    } catch (const std::exception& e) {
        ReportFailureA("IsFromMe", e);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the non-silent error and the reported failure show boxes; neither the note nor the
    // failing log adds one of its own.
    EXPECT_EQ(ui_.BoxTexts(),
              (std::vector<std::string>{"Error: first", "Error: IsFromMe\r\n91 Object variable not set"}));
    // Said once on standard error, not once per report (a full disk gives thousands).
    EXPECT_EQ(err.find("cannot write the event log"), err.rfind("cannot write the event log")) << err;
    // Equal positions from both ends also result when the text is absent, so this line proves that
    // it was printed at all.
    EXPECT_NE(err.find("cannot write the event log"), std::string::npos);

    AppState().LogFile.clear();  // before start-up: no log at all
    EXPECT_THROW(WriteLog("x"), Failure);
    ShowError("third", false);
    EXPECT_EQ(ui_.boxes.size(), 3u);
}

// A notice that repeats in a load is counted once at its end, with the first places it came
// from: distinct, at most kNoticePlacesNamed, each on one line of at most kPlaceChars.
TEST_F(Messages, ARepeatedNoticeNamesTheFirstPlacesItCameFrom) {
    // Each CR and each LF becomes one blank, so the length stays the same and the tail is 2 + 11 +
    // 2 + 10 = 25 characters. The last row expects the first kPlaceChars / 3 characters, three
    // dots, and the rest of kPlaceChars taken from the end, hence the 25 subtracted from the run
    // of x.
    const std::string longPlace =
        "Inbox, message 9: " + std::string(150, 'x') + "\r\nforged line\r\nlast words";
    struct Notice {
        std::string place;  // empty: no NoticePlace
        std::string text;
    };
    struct Row {
        const char* name;
        std::vector<Notice> notices;
        std::string logged;  // the whole log entry of the count; empty: none is written
    };
    const auto at = [](int first, int last, const std::string& text) {
        std::vector<Notice> out;
        for (int i = first; i <= last; ++i) out.push_back({"f.eml " + std::to_string(i), text});
        return out;
    };
    // Shared by the rows that log a count, so each of them must issue exactly seven notices with
    // this text.
    const std::string head = "Repeated = 7 times in this load, the first 3 shown and logged:\r\nBad date";
    const Row rows[] = {
        {"seven places: the first five named", at(1, 7, "Bad date"),
         head + "\r\nFirst from:\r\n  f.eml 1\r\n  f.eml 2\r\n  f.eml 3\r\n  f.eml 4\r\n  f.eml 5\r\n  ..."},
        {"three times: shown each time, no count", at(1, 3, "Bad date"), ""},
        {"one place many times, then another: each named once",
         {{"f.eml 1", "Bad date"},
          {"f.eml 1", "Bad date"},
          {"f.eml 1", "Bad date"},
          {"f.eml 1", "Bad date"},
          {"f.eml 1", "Bad date"},
          {"f.eml 1", "Bad date"},
          {"f.eml 2", "Bad date"}},
         head + "\r\nFirst from:\r\n  f.eml 1\r\n  f.eml 2"},
        {"no place given: the count alone", std::vector<Notice>(7, Notice{"", "Bad date"}), head},
        {"five places exactly: no ellipsis",
         [&] {
             // Seven notices but only five distinct places: those without a place raise the count,
             // yet add no name and no ellipsis.
             auto v = at(1, 5, "Bad date");
             v.push_back({"", "Bad date"});
             v.push_back({"", "Bad date"});
             return v;
         }(),
         head + "\r\nFirst from:\r\n  f.eml 1\r\n  f.eml 2\r\n  f.eml 3\r\n  f.eml 4\r\n  f.eml 5"},
        {"a long place with line ends: one line, its beginning and its end",
         std::vector<Notice>(7, Notice{longPlace, "Bad date"}),
         head + "\r\nFirst from:\r\n  " + longPlace.substr(0, kPlaceChars / 3) + "..." +
             std::string(kPlaceChars - kPlaceChars / 3 - 3 - 25, 'x') + "  forged line  last words"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(AppState().LogFile);
        {
            // The count is written when this object is destroyed, so the log is read only after
            // the inner block has closed.
            const LoadNoticeScope load;
            for (const Notice& n : row.notices) {
                if (n.place.empty()) {
                    LogNote(n.text);
                    continue;
                }
                // The place applies while the object lives, so it has to be a named variable
                // declared before the note; it ends with each pass of the loop.
                const NoticePlace place(n.place);
                LogNote(n.text);
            }
        }
        const std::string log = Log();
        const std::size_t from = log.find("Repeated = ");
        // Three notices are each logged in full, and a count would add nothing to them. Only the
        // fourth and later ones call for it.
        if (row.logged.empty()) {
            EXPECT_EQ(from, std::string::npos) << log;
            continue;
        }
        ASSERT_NE(from, std::string::npos) << log;
        // The entry ends the log: CR LF, CR LF after its text.
        EXPECT_EQ(log.substr(from), row.logged + "\r\n\r\n");
    }
}

// Places nest: the innermost names the notice, the outer one names what comes after it.
TEST_F(Messages, TheInnermostNoticePlaceNamesTheNotice) {
    {
        const LoadNoticeScope load;
        const NoticePlace folder("Inbox");
        for (int i = 1; i <= 3; ++i) {
            const NoticePlace message("Inbox, message " + std::to_string(i));
            LogNote("Bad date");
        }
        // The inner place is gone by now, so this notice belongs to the folder. It is also the
        // fourth, one more than the three shown, without which no count would be written.
        LogNote("Bad date");
    }
    EXPECT_NE(
        Log().find("Repeated = 4 times in this load, the first 3 shown and logged:\r\nBad date\r\nFirst "
                   "from:\r\n  Inbox, message 1\r\n  Inbox, message 2\r\n  Inbox, message 3\r\n  "
                   "Inbox\r\n\r\n"),
        std::string::npos)
        << Log();
    // Outside a load a place changes nothing.
    fs::remove(AppState().LogFile);
    const NoticePlace place("Inbox");
    // Five repeats would give a count inside a load; with no load scope alive, no count is
    // written.
    for (int i = 0; i < 5; ++i) LogNote("Bad date");
    const std::string log = Log();
    EXPECT_EQ(log.find("Repeated"), std::string::npos);
    EXPECT_EQ(log.find("Inbox"), std::string::npos);
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

TEST(KeptEventLogTest, TheLogStaysOpenWhileKeptAndIsOpenedAgainAfterwards) {
    test::TempDir dir;
    // This test has no fixture, so it sets the shared log path itself and resets the state at its
    // end.
    AppState().LogFile = dir / "Postvault.log";
    const std::string moved = dir / "moved.log";
    {
        KeptEventLog kept;
        WriteLog("first");
        // The file renamed away while it is kept: the next entries still reach it, since it
        // was not opened again for them.
        fs::rename(AppState().LogFile, moved);
        WriteLog("second");
        {
            // The end of the nested scope must not close the log that the outer one still holds:
            // "fourth" has to reach the renamed file too.
            KeptEventLog nested;
            WriteLog("third");
        }
        WriteLog("fourth");
        // Opening the path again for any entry would have created a new file under the old name.
        EXPECT_FALSE(fs::exists(AppState().LogFile));
    }
    const std::string old = test::ReadFileBytes(moved);
    for (const char* line : {"first", "second", "third", "fourth"})
        EXPECT_NE(old.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
    // Kept no longer: an entry opens the log's path, and another log named later is used.
    WriteLog("fifth");
    EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find("fifth"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(moved).find("fifth"), std::string::npos);
    {
        KeptEventLog kept;
        WriteLog("sixth");
        // Holding the log open does not pin its name: the next entry must notice the changed path
        // and go to the new file.
        AppState().LogFile = dir / "Other.log";
        WriteLog("seventh");
    }
    EXPECT_NE(test::ReadFileBytes(dir / "Other.log").find("seventh"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(dir / "Postvault.log").find("seventh"), std::string::npos);
    ResetAppState();
}

}  // namespace
}  // namespace pv
