// What a load tells stays readable: a notice that comes for message after message is shown
// and logged a few times and then counted, once, with its number; and the end-of-load
// reports of the last loads are kept apart from the event log, which every start renews. The
// count names the first places the notice came from, so that the messages can be found.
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
#include "import/load_from_mailer.h"
#include "import/run/message_store.h"
#include "oe/oe_fixture.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/dbx_writer.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Provokes notices by loading mail with known faults, then compares the boxes shown, the event log
// and Loads.log. LoadNotices starts the whole program and checks that a repeated notice is counted
// and that a limited number of load reports is kept. RepeatedNoticePlaces adds an Outlook Express
// store and works through a table of sources and message counts, building the expected text from
// the places where it put the messages. Boxes and logs pile up from load to load, so the table
// test clears the former and cuts the new part out of the latter.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search goes on after the whole match, so matches do not overlap: "aaa" holds "aa" once.
    // The part must not be empty, since the search would then never move on.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class LoadNotices : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    void TearDown() override {
        dbCloseAll();
        ResetAppState();
    }
    test::TempDir dir;
    // Set when the fixture is built, ahead of Main in SetUp; it is made from dir and so has to
    // stand after it.
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
};

TEST_F(LoadNotices, ANoticeOfEveryMessageIsCountedNotRepeated) {
    // An mbox of 400 empty messages and one real one.
    std::string mbox;
    // A separator line and a blank one, with no header and no body: 400 of them give the same
    // notice 400 times.
    for (int i = 0; i < 400; ++i) mbox += "From nobody Mon Mar  1 10:00:00 2004\n\n";
    mbox += "From ann@example.org Mon Mar  1 10:00:00 2004\nFrom: ann@example.org\nSubject: real\n\nHi\n";
    const std::string file = dir / "empty.mbox";
    test::WriteFileBytes(file, mbox);
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    const TextFileLoadResult r = LoadTextFiles({file}, ProgramSession());
    EXPECT_EQ(r.stored, 1);
    const auto infos = ui.BoxTexts(BoxKind::Info);
    // The boxes stop at kRepeatsShown, while the one count in the log gives the total of 400 and
    // not the 397 that were held back.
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
    // The same file again: a counter carried over from the first load would have passed its limit
    // already and leave this load without a box.
    LoadTextFiles({file}, ProgramSession());
    const auto again = ui.BoxTexts(BoxKind::Info);
    EXPECT_EQ(std::count(again.begin(), again.end(), "Message format is invalid."), kRepeatsShown);
}

TEST_F(LoadNotices, TheReportsOfTheLastLoadsAreKept) {
    const std::string missing = dir / "nothing-here.eml";
    const std::string loads = AppState().LogFolder + "Loads.log";
    // Five loads more than are kept, so the five oldest reports have to be dropped for the counts
    // below to hold.
    for (int i = 0; i < kLoadReportsKept + 5; ++i) {
        ui.boxes.clear();
        // Two names: one file that is not there, one message.
        const std::string mail = dir / ("m" + std::to_string(i) + ".eml");
        // A Message-ID of its own makes each mail a new message, so that a load has one to store
        // beside the missing file.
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
    // A report carries one separator, so this counts the reports whatever they say.
    EXPECT_EQ(Occurrences(kept, "\r\n----\r\n"), std::size_t(kLoadReportsKept));
    // Each names what it could not read.
    EXPECT_EQ(Occurrences(kept, missing), std::size_t(kLoadReportsKept) * 2) << kept.substr(0, 1500);
    EXPECT_EQ(kept.find("load 0\r\n"), std::string::npos);
}

// Loads of an Outlook Express store and of message files in which one notice comes for
// message after message, or no more often than it is shown.
class RepeatedNoticePlaces : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        // The base fixture comes first here and last in TearDown, so the message store is set and
        // taken back while what the base made still exists.
        OeRepositoryTest::SetUp();
        SetMessageStore(&RepositoryStore());
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
        fs::create_directories(store);
        Registry({{"{A}", "Main Identity", "C:\\store"}});
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        OeRepositoryTest::TearDown();
    }
    const std::string store = dir / "drive_c/store/";
};

// A message whose Date: names no date: each one gives the same error.
std::string BadDateMail(const std::string& subject) {
    return "From: Ann <ann@x.example>\r\nTo: <sam@sample.example>\r\nSubject: " + subject +
           "\r\nDate: 10:00\r\n\r\nText of " + subject + "\r\n";
}

TEST_F(RepeatedNoticePlaces, TheCountNamesTheFirstPlaces) {
    enum class Source { OutlookExpress, MessageFiles, Mbox };
    const std::string badDate = "Error: 9 Subscript out of range\r\npvParseDate; ";
    const std::string invalid = "Message format is invalid.";
    struct Row {
        const char* name;
        Source source;
        int messages;
        const std::string& notice;
    };
    const Row rows[] = {
        {"a folder of seven messages with no date", Source::OutlookExpress, 7, badDate},
        {"a folder of three such messages", Source::OutlookExpress, 3, badDate},
        {"six message files with no date", Source::MessageFiles, 6, badDate},
        {"two such message files", Source::MessageFiles, 2, badDate},
        {"an mbox file of 400 empty messages", Source::Mbox, 400, invalid},
        {"an mbox file of five empty messages", Source::Mbox, 5, invalid},
    };
    const std::string emptyMessage = "From nobody Mon Mar  1 10:00:00 2004\n\n";
    const std::string loads = AppState().LogFolder + "Loads.log";
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The tag, r1 to r6 and a space, keeps subjects and file names of one row apart from those
        // of another, as the repository is not emptied between rows.
        const std::string tag = "r" + std::to_string(++n) + " ";
        std::vector<std::string> places;  // where message i is
        std::vector<std::string> files;
        switch (row.source) {
            case Source::OutlookExpress: {
                std::vector<test::DbxMessage> mail;
                for (int i = 1; i <= row.messages; ++i) {
                    test::DbxMessage m;
                    m.subject = tag + "message " + std::to_string(i);
                    m.text = BadDateMail(m.subject);
                    // i is the day of March, so a row of this source can hold at most 31 messages.
                    m.time = test::MakeFileTime(2004, 3, i, 10, 0, 0);
                    mail.push_back(m);
                    places.push_back("Inbox, message " + std::to_string(i) + ": " + m.subject);
                }
                test::WriteMailbox(store + "Inbox.dbx", mail);
                test::WriteFolders(store + "Folders.dbx", {{2, 0, "Inbox", "Inbox.dbx"}});
                break;
            }
            case Source::MessageFiles:
                for (int i = 1; i <= row.messages; ++i) {
                    files.push_back(dir / (tag.substr(0, tag.size() - 1) + "-" + std::to_string(i) + ".eml"));
                    test::WriteFileBytes(files.back(), BadDateMail(tag + "file " + std::to_string(i)));
                    places.push_back(files.back());
                }
                break;
            case Source::Mbox: {
                files.push_back(dir / (tag.substr(0, tag.size() - 1) + ".mbox"));
                std::string mbox;
                for (int i = 0; i < row.messages; ++i) {
                    // The size before the append is the offset at which this message starts: the
                    // text is 38 bytes long, so the places are byte 0, 38, 76 and so on.
                    places.push_back(files.back() + " (the message at byte " + std::to_string(mbox.size()) +
                                     ")");
                    mbox += emptyMessage;
                }
                test::WriteFileBytes(files.back(), mbox);
                break;
            }
        }
        // The event log grows from row to row; its length at this point marks where this row's
        // part starts.
        const std::size_t logBefore = test::ReadFileBytes(AppState().LogFile).size();
        ui.boxes.clear();
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        if (row.source == Source::OutlookExpress)
            EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
        else
            LoadTextFiles(files, ProgramSession());
        const std::string log = test::ReadFileBytes(AppState().LogFile).substr(logBefore);
        const std::string kept = test::ReadFileBytes(loads);
        // The separator is 8 bytes long and ends a report, so the last one starts at size - 8.
        // Searching back from size - 9 passes over it and finds the end of the report before. With
        // a single report there is none, and the whole text is taken.
        const std::size_t cut = kept.rfind("\r\n----\r\n", kept.size() - 9);
        const std::string lastReport = cut == std::string::npos ? kept : kept.substr(cut + 8);
        const auto shown = ui.BoxTexts();
        // Seven messages give 3 boxes, two give 2.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), row.notice), std::min(row.messages, kRepeatsShown));
        // Three messages with a limit of 3 are the boundary: nothing was held back, so no count
        // may appear.
        if (row.messages <= kRepeatsShown) {
            EXPECT_EQ(log.find("Repeated = "), std::string::npos) << log;
            EXPECT_EQ(lastReport.find("Repeated = "), std::string::npos) << lastReport;
            continue;
        }
        // The count, the text, and the first places, one a line; "..." when there were more.
        std::string expected = "Repeated = " + std::to_string(row.messages) +
                               " times in this load, the first 3 shown and logged:\r\n" + row.notice +
                               "\r\nFirst from:";
        for (std::size_t i = 0; i < places.size() && i < kNoticePlacesNamed; ++i)
            expected += "\r\n  " + places[i];
        if (places.size() > kNoticePlacesNamed) expected += "\r\n  ...";
        EXPECT_EQ(Occurrences(log, "Repeated = "), 1u) << log;
        // The blank line closes the block, so a place too many in the log would fail the match.
        EXPECT_NE(log.find(expected + "\r\n\r\n"), std::string::npos) << expected << "\n----\n" << log;
        // The load's kept report says the same.
        EXPECT_NE(lastReport.find(expected), std::string::npos) << lastReport;
    }
}

}  // namespace
}  // namespace pv
