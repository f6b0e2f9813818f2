// File > Load Text File in the main window: the dialog, the list showing what was stored,
// a list left alone when nothing was, the busy state of the window while the load runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_state.h"
#include "app/connections.h"
#include "board_fixture.h"
#include "import/run/message_store.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "repository/message_store_db.h"
#include "support/temp_program.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::TestMessage;

// Builds the smallest message the load accepts in these tests: header lines, an empty line that
// ends the header, then one body line. The recipient and the body are fixed, so tests differ only
// in subject, date and sender.
std::string Message(const std::string& subject, const std::string& date, const std::string& from) {
    return "From: " + from + "\nTo: me@example.com\nSubject: " + subject + "\nDate: " + date + "\n\nHello.\n";
}

// Returns the subjects shown, top to bottom. Row 0 holds the column captions, so reading starts at
// 1. ListEmpty is asked first because an empty list still has a blank placeholder row, which would
// otherwise come back as a subject.
std::vector<std::string> Listed(const MainBoard* b) {
    std::vector<std::string> out;
    if (ListFilter().ListEmpty) return out;
    for (int r = 1; r < b->GridRows(); ++r) out.push_back(b->GridText(r, 2).toStdString());
    return out;
}

// Starts each test with one stored message of 1 March 2005 and the window listing it, so "Already
// here" tells an untouched list from one a load has narrowed.
class LoadTextFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        // The load writes through this global store pointer, so it is set before a test triggers
        // the menu and cleared again in TearDown.
        SetMessageStore(&RepositoryStore());
        fx.AddMessage(TestMessage("Already here", DateSerial(2005, 3, 1) + TimeSerial(9, 0, 0)));
        board = fx.Start();
        ASSERT_NE(board, nullptr);
        board->ShowAll_Click();
    }
    void TearDown() override { SetMessageStore(nullptr); }
    std::string File(const std::string& name, const std::string& bytes) {
        test::WriteFileBytes(fx.dir / name, bytes);
        return fx.dir / name;
    }
    BoardFixture fx;
    MainBoard* board = nullptr;
};

TEST_F(LoadTextFile, CancellingTheDialogChangesNothing) {
    // An old marker date: a load that went ahead would move it, so finding it unchanged below
    // shows that cancelling stopped before any load state was touched.
    ProgramSession().Loads().LoadDate = DateSerial(2001, 1, 1);
    fx.ui.fileAnswers = {std::nullopt};
    board->mnLoadTextFile->trigger();
    EXPECT_EQ(fx.ui.fileDialogTitles, std::vector<std::string>{"Select email file"});
    ASSERT_FALSE(fx.ui.fileDialogFilters.empty());
    EXPECT_EQ(fx.ui.fileDialogFilters[0][0].pattern, "*.txt *.eml");
    EXPECT_EQ(ProgramSession().Loads().LoadDate, DateSerial(2001, 1, 1));
    EXPECT_TRUE(fx.ui.boxes.empty());
    EXPECT_EQ(Listed(board), std::vector<std::string>{"Already here"});
}

TEST_F(LoadTextFile, TheListShowsTheStoredMessageOnItsDay) {
    const std::string path = File(
        "budget.eml", Message("Budget 2005", "Sun, 13 Mar 2005 10:20:30 +0000", "Anna <anna@example.org>"));
    fx.ui.fileAnswers = {path};
    fx.ui.senderAnswers = {SenderAnswer::Accept};
    board->mnLoadTextFile->trigger();
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(fx.ui.boxes.empty()) << fx.ui.boxes.front().text;
    // One stored message becomes the filter: its subject and its day at both ends of the range.
    // The message of 1 March therefore drops out of the list.
    EXPECT_EQ(board->Subject->text().toStdString(), "Budget 2005");
    EXPECT_EQ(board->DateFrom->currentText().toStdString(), "3/13/2005");
    EXPECT_EQ(board->DateTo->currentText().toStdString(), "3/13/2005");
    EXPECT_EQ(Listed(board), std::vector<std::string>{"Budget 2005"});
    EXPECT_EQ(board->GridText(1, 8).toStdString(), "Text");
    EXPECT_EQ(board->PanelText(1), "");
    EXPECT_GT(board->cmbFromTo->count(), 0);  // the drop-down lists filled anew
    EXPECT_TRUE(board->mnLoadTextFile->isEnabled());
}

// After a duplicate, a refusal or a failure the list stays as it was: the last stored
// subject belongs to an earlier message.
TEST_F(LoadTextFile, NothingStoredLeavesTheListAlone) {
    const std::string a =
        File("a.txt", Message("First", "Sun, 13 Mar 2005 10:20:30 +0000", "Anna <anna@example.org>"));
    fx.ui.fileAnswers = {a};
    fx.ui.senderAnswers = {SenderAnswer::Accept};
    board->mnLoadTextFile->trigger();
    ASSERT_EQ(Listed(board), std::vector<std::string>{"First"});
    // The first load left its own filter behind. Showing all again gives the reference list,
    // "First" above "Already here", and an empty subject box for the rows below to compare with.
    board->ShowAll_Click();
    const std::vector<std::string> all = Listed(board);
    struct Row {
        const char* name;
        std::string path;
        std::vector<SenderAnswer> senders;
        std::vector<std::string> boxes;
    };
    const Row rows[] = {
        {"the same file again", a, {}, {"This email is in the repository."}},
        {"a sender ignored",
         File("b.txt", Message("Second", "Mon, 14 Mar 2005 10:20:30 +0000", "Bob <bob@example.org>")),
         {SenderAnswer::Ignore},
         {}},
        {"no message", File("c.txt", "no header at all\n"), {}, {"Message format is invalid."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fx.ui.boxes.clear();
        fx.ui.fileAnswers = {row.path};
        fx.ui.senderAnswers.assign(row.senders.begin(), row.senders.end());
        const int refreshes = board->RefreshCount();
        board->mnLoadTextFile->trigger();
        EXPECT_EQ(fx.ui.BoxTexts(), row.boxes);
        // An equal list could also come from a repeated query, so the counter is compared too:
        // nothing stored means no query at all.
        EXPECT_EQ(board->RefreshCount(), refreshes);
        EXPECT_EQ(board->Subject->text(), "");
        EXPECT_EQ(Listed(board), all);
    }
}

TEST_F(LoadTextFile, SeveralFilesAreListedAsALoadListsThem) {
    fx.ui.filesAnswers = {
        {File("x.eml", Message("X", "Sun, 13 Mar 2005 10:20:30 +0000", "Anna <anna@example.org>")),
         File("y.eml", Message("Y", "Mon, 14 Mar 2005 10:20:30 +0000", "Anna <anna@example.org>"))}};
    // A single answer serves both files, since AcceptAll also covers the second message from the
    // same sender.
    fx.ui.senderAnswers = {SenderAnswer::AcceptAll};
    board->mnLoadTextFile->trigger();
    EXPECT_EQ(fx.ui.BoxTexts(), std::vector<std::string>{"Messages stored: 2 of 2 files."});
    // From the earliest received of the loaded messages to now.
    EXPECT_EQ(Listed(board), (std::vector<std::string>{"Y", "X"}));
    EXPECT_EQ(board->Subject->text(), "");
}

// While the load lets the window's events run, nothing else starts: another load, another
// repository, the options.
TEST_F(LoadTextFile, TheWindowIsBusyWhileTheLoadRuns) {
    // Takes the place of the usual test interface and uses the load's own event pauses to press
    // other commands in the middle of it. The answers are queued on the probe, and the titles and
    // boxes are read from it.
    struct Probe : test::BoardUserInterface {
        int greyed = -1;
        bool pressed = false;
        void DoEvents() override {
            test::BoardUserInterface::DoEvents();
            MainBoard* b = TheMainBoard();
            if (pressed || !b) return;
            // Set before the presses, so that a further DoEvents call, later or nested inside one
            // of them, does not press again.
            pressed = true;
            // Each disabled command adds 1, so 4 means all were greyed. The initial -1 would show
            // that the probe never got this far.
            greyed = !b->mnLoadTextFile->isEnabled() + !b->mnuOptions->isEnabled() +
                     !b->mnOpenRepository->isEnabled() + !b->mnCreateRepository->isEnabled();
            b->LoadMailler->click();       // would ask about the mail programs, or say none is chosen
            b->mnLoadTextFile->trigger();  // would ask for a file
            b->mnuOptions->trigger();      // would show a modal window
        }
    } probe;
    probe.fileAnswers = {
        File("z.eml", Message("Z", "Sun, 13 Mar 2005 10:20:30 +0000", "Anna <anna@example.org>"))};
    probe.senderAnswers = {SenderAnswer::Accept};
    board->mnLoadTextFile->trigger();
    EXPECT_TRUE(probe.pressed);
    EXPECT_EQ(probe.greyed, 4);
    // One title belongs to the outer load; a second would mean the nested trigger had asked for a
    // file as well.
    EXPECT_EQ(probe.fileDialogTitles.size(), 1u);
    EXPECT_TRUE(probe.boxes.empty()) << probe.boxes.front().text;
    EXPECT_EQ(Listed(board), std::vector<std::string>{"Z"});
    for (QAction* a :
         {board->mnLoadTextFile, board->mnuOptions, board->mnOpenRepository, board->mnCreateRepository})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

}  // namespace
}  // namespace pv::ui
