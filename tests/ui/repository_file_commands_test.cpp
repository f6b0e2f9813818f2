// The File menu's Backup, Restore, Export and Import driven through the main window: the
// dialogs they ask, the list they export, and the list emptied while a restore runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "board_fixture.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "ui/main_board.h"
#include "ui/message_list.h"
#include "ui/repository_file_commands.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::Settle;
using test::TestMessage;

// Ten o'clock on day d of March 2005. A higher day is a newer message, which fixes the order the
// tests expect: day 3, day 2, day 1.
Date Day(int d) {
    return DateSerial(2005, 3, d) + TimeSerial(10, 0, 0);
}

// The subjects in the list from top to bottom. Row 0 is skipped as it holds no message, so a grid
// of 4 rows gives 3 subjects; column 2 is the subject.
std::vector<std::string> Listed(const MainBoard* b) {
    std::vector<std::string> out;
    // The flag decides before the grid is read, so rows still in the grid do not count when the
    // list is marked empty.
    if (ListFilter().ListEmpty) return out;
    for (int r = 1; r < b->GridRows(); ++r) out.push_back(b->GridText(r, 2).toStdString());
    return out;
}

// Runs a query on any database file through a connection of its own and returns the first column
// of the first row, so the SQL should yield a single number, such as Count(*).
long long FileCount(const std::string& file, const std::string& sql) {
    jet::Connection c;
    c.Open(file, GetDatabasePassword());
    jet::Recordset rs;
    rs.Open(sql, c);
    return rs.Get(0).AsLong();
}

// Starts each test with the main window listing three messages: two "Budget" ones from Ann and one
// from Bob. The counts in the tests follow from this set.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        ProgramSession().Faults().tableCopy = nullptr;
        fx.AddMessage(
            TestMessage("Budget plan", Day(1)).Contact("Ann").Source("From: ann\r\n\r\nbudget\r\n"));
        fx.AddMessage(
            TestMessage("Holiday photos", Day(2)).Contact("Bob").Source("From: bob\r\n\r\nphotos\r\n"));
        fx.AddMessage(
            TestMessage("Budget review", Day(3)).Contact("Ann").Source("From: ann\r\n\r\nreview\r\n"));
        b = fx.Start();
        ASSERT_NE(b, nullptr);
        b->ShowAll_Click();
    }
    // The hook lives in the session, which outlasts the test. A lambda left there would refer to
    // local variables of a finished test.
    void TearDown() override { ProgramSession().Faults().tableCopy = nullptr; }
    BoardFixture fx;
    test::TempDir out;
    MainBoard* b = nullptr;
};

TEST_F(FileCommands, BackupThenRestoreThroughTheMenu) {
    const std::string file = out / "Email_20050301.pvb";
    // Scripted answer to the next file dialog. A dialog uses up its answer, so the list is set
    // again before each command.
    fx.ui.fileAnswers = {file};
    b->mnuFileSaveAs->trigger();
    EXPECT_EQ(fx.ui.fileDialogs, std::vector<std::string>{"Select backup file"});
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"Backup is done."});
    // 0 means a full backup; a file written by an export gives 1.
    EXPECT_EQ(IsItFullBackup(file), 0);

    // The row is deleted behind the window's back, so Show All is needed to make the list read the
    // table again.
    RepositoryConnection().Execute("DELETE * FROM Email WHERE Subject = 'Holiday photos'");
    b->ShowAll_Click();
    ASSERT_EQ(Listed(b).size(), 2u);

    // While the tables are refilled the list shows nothing.
    std::vector<std::vector<std::string>> listedDuringCopy;
    // The hook runs during the restore, once per table copied, and notes what the list shows at
    // that moment. The size check further down makes sure it really ran for each of the backup
    // tables, as otherwise the loop over the results would pass on nothing.
    ProgramSession().Faults().tableCopy = [&](const std::string&) { listedDuringCopy.push_back(Listed(b)); };
    // The fake interface collects boxes and dialogs over the whole test; clearing them leaves only
    // those of the restore to compare.
    fx.ui.boxes.clear();
    fx.ui.fileDialogs.clear();
    fx.ui.fileAnswers = {file};
    fx.ui.yesNoAnswers = {true, true};
    b->mnuFileOpen->trigger();
    EXPECT_EQ(fx.ui.fileDialogs, std::vector<std::string>{"Select saved backup file"});
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"Restore is done."});
    ASSERT_EQ(listedDuringCopy.size(), BackupTables().size());
    for (const auto& during : listedDuringCopy) EXPECT_TRUE(during.empty());
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"Budget review", "Holiday photos", "Budget plan"}));
    // Two entries for three messages, because Ann wrote two of them.
    EXPECT_EQ(b->cmbFromTo->count(), 2) << "the correspondents' list is filled anew";
}

TEST_F(FileCommands, RestoreThroughTheMenuPutsTheBackupsFileInTheRepositorysPlace) {
    const std::string file = out / "Email_20050301.pvb";
    fx.ui.fileAnswers = {file};
    b->mnuFileSaveAs->trigger();
    RepositoryConnection().Execute("DELETE * FROM Email WHERE Subject = 'Budget plan'");
    b->ShowAll_Click();
    ASSERT_EQ(Listed(b).size(), 2u);
    // The path is taken before the restore so that both stat calls look at the same name.
    const std::string repository = RepositoryConnection().DataSource();
    struct stat before;
    ASSERT_EQ(::stat(repository.c_str(), &before), 0);

    fx.ui.boxes.clear();
    fx.ui.fileAnswers = {file};
    fx.ui.yesNoAnswers = {true, true};
    b->mnuFileOpen->trigger();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"Restore is done."});
    struct stat after;
    ASSERT_EQ(::stat(repository.c_str(), &after), 0);
    // A different inode under the same path shows that the restore put another file there instead
    // of writing into the old one.
    EXPECT_NE(after.st_ino, before.st_ino) << "the window's open list does not keep the file from its place";
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"Budget review", "Holiday photos", "Budget plan"}));
    // Filtering once more shows that the window's queries reach the restored file: "Budget plan",
    // deleted above, is found again.
    b->Subject->setText("Budget");
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"Budget review", "Budget plan"}));
}

TEST_F(FileCommands, ExportWritesWhatTheListShowsAndImportReadsItBack) {
    // Setting the text filters the list at once; no button is pressed.
    b->Subject->setText("Budget");
    ASSERT_EQ(Listed(b).size(), 2u);
    const std::vector<long long> ids = ListedMessageIds();
    ASSERT_EQ(ids.size(), 2u);
    const std::string file = out / "budget.pvb";
    fx.ui.fileAnswers = {file};
    const int row = b->GridRow();
    b->mnuBackupSelected->trigger();
    EXPECT_EQ(fx.ui.fileDialogs, std::vector<std::string>{"Select export file"});
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{"Export is done.2 Email(s) is exported."});
    // Both counts are 2: the first finds the two "Budget" messages, the second shows that "Holiday
    // photos" did not come along.
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM Email WHERE Subject Like 'Budget%'"), 2);
    EXPECT_EQ(FileCount(file, "SELECT Count(*) FROM Email"), 2);
    EXPECT_EQ(b->GridRow(), row) << "the grid keeps its current row";

    // Imported back: each is a duplicate; Yes to both stores them again.
    fx.ui.boxes.clear();
    fx.ui.fileDialogs.clear();
    fx.ui.fileAnswers = {file};
    fx.ui.yesNoAnswers = {true, true};
    b->mnuMerge->trigger();
    EXPECT_EQ(fx.ui.fileDialogs, std::vector<std::string>{"Select backup file"});
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info),
              std::vector<std::string>{
                  "Import is done. \r\n0 email(s) is ignored.\r\n2 email(s) is imported.\r\n"});
    // Three messages were there and two copies were added, 3 + 2 = 5. With the "Budget" filter
    // still in force the list would show only 4, so this also checks that the import lifts it.
    EXPECT_EQ(Listed(b).size(), 5u) << "the list shows all again";
}

TEST_F(FileCommands, ExportIsOfferedOnlyWhileTheListShowsMessages) {
    b->Subject->setText("no such subject");
    ASSERT_TRUE(ListFilter().ListEmpty);
    EXPECT_TRUE(ListedMessageIds().empty());
    b->mnuBackupSelected->trigger();  // no dialog
    EXPECT_TRUE(fx.ui.fileDialogs.empty());
    QMenu* file = b->findChild<QMenu*>("mnuFile");
    ASSERT_NE(file, nullptr);
    // The signal is emitted by hand, as the test never opens the menu; the menu's actions are
    // enabled or greyed in answer to it.
    emit file->aboutToShow();
    EXPECT_FALSE(b->mnuBackupSelected->isEnabled());
    EXPECT_TRUE(b->mnuFileSaveAs->isEnabled());
    // An empty subject no longer restricts the list, so there are messages to export again.
    b->Subject->setText("");
    emit file->aboutToShow();
    EXPECT_TRUE(b->mnuBackupSelected->isEnabled());
}

TEST_F(FileCommands, ACancelledDialogDoesNothing) {
    for (QAction* a : {b->mnuFileSaveAs, b->mnuFileOpen, b->mnuBackupSelected, b->mnuMerge}) {
        SCOPED_TRACE(a->objectName().toStdString());
        // nullopt stands for a cancelled dialog. That the answer is gone afterwards proves that
        // the command did ask, and did not merely do nothing.
        fx.ui.fileAnswers = {std::nullopt};
        a->trigger();
        EXPECT_TRUE(fx.ui.boxes.empty());
        EXPECT_TRUE(fx.ui.fileAnswers.empty());
    }
}

TEST_F(FileCommands, SavedFilterListsForTheHeadlessExport) {
    b->Subject->setText("Holiday");
    fx.CloseBoard();  // stores the filter
    // Clears the filter held in memory, so the single id below can only come from the one stored
    // when the window closed.
    ResetListFilter();
    const std::vector<long long> ids = SavedFilterMessageIds();
    ASSERT_EQ(ids.size(), 1u);
    jet::Recordset rs;
    rs.Open("SELECT Subject FROM Email WHERE ID = " + std::to_string(ids[0]), RepositoryConnection());
    EXPECT_EQ(rs.Get(0).AsText(), "Holiday photos");
}

}  // namespace
}  // namespace pv::ui
