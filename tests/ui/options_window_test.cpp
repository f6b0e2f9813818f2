// The Options window: its boxes from the switches, each change stored at once, the complete
// next load, the keys that close it, a settings write that fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "app/settings.h"
#include "board_fixture.h"
#include "import/mail_source.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/main_board.h"
#include "ui/options_window.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::Settle;

// Runs the Options window against a real parameter table and checks that its boxes, the session's
// switches and the stored rows agree. A source switch lives in two places: the session, which the
// window reads when it opens, and a Parameter row, written when a box changes. The "load all
// folders" box touches the session's FirstLoad flag and stores no row. The tests therefore compare
// both places after opening, after clicks, after a restart and after a write that fails.
long long SwitchRows() {
    jet::Recordset rs;
    rs.Open("SELECT Count(*) FROM Parameter WHERE ParameterGroup IN ('OutlookExpress', 'MSOutlook')",
            ParameterConnection());
    return rs.Get(0).AsLong();
}

// Gives Null when the group has no row, which tells a switch that was never stored from one stored
// as 0.
jet::Variant Switch(const char* group) {
    return GetParameter(group, "1", "ParameterAmount");
}

class Options : public ::testing::Test {
protected:
    // Puts the switches into a known state after the start. SetChosen changes the session alone:
    // the first test still counts no rows after this.
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        board = fx.Start();
        ASSERT_NE(board, nullptr);
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", false);
        SourcesOf(ProgramSession()).SetChosen("MSOutlook", false);
        ProgramSession().Loads().FirstLoad = false;
    }
    BoardFixture fx;
    MainBoard* board = nullptr;
};

TEST_F(Options, WithNoRowsBothBoxesAreClearAndOpeningWritesNothing) {
    // Guards the check further down: the count of 0 after opening proves something only if it was
    // 0 before.
    ASSERT_EQ(SwitchRows(), 0);
    OptionsWindow w(board);
    w.Open();
    EXPECT_EQ(w.objectName(), "frmOptions");
    EXPECT_EQ(w.windowTitle(), "Options");
    // The captions as the window writes them, their Alt keys aside.
    EXPECT_EQ(w.SourceBox("OutlookExpress")->text().remove(QChar('&')), "Outlook Express");
    EXPECT_EQ(w.SourceBox("MSOutlook")->text().remove(QChar('&')), "Outlook");
    EXPECT_EQ(w.LoadAllFolders->text().remove(QChar('&')), "Load from all folders");
    EXPECT_FALSE(w.SourceBox("OutlookExpress")->isChecked());
    EXPECT_FALSE(w.SourceBox("MSOutlook")->isChecked());
    EXPECT_FALSE(w.LoadAllFolders->isChecked());
    EXPECT_EQ(SwitchRows(), 0);
    EXPECT_FALSE(ProgramSession().Loads().FirstLoad);
    // Centred on the screen.
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    // Half of the space left over on each axis, using the frame so that the title bar counts. A
    // frame 300 wide on a screen 800 wide starts at (800 - 300) / 2 = 250.
    EXPECT_EQ(w.pos(), QPoint(s.x() + (s.width() - w.frameGeometry().width()) / 2,
                              s.y() + (s.height() - w.frameGeometry().height()) / 2));
}

TEST_F(Options, TheBoxesShowTheSwitchesInEffect) {
    // Set in the session before the window is built, with no row stored yet.
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
    OptionsWindow w(board);
    w.Open();
    EXPECT_TRUE(w.SourceBox("OutlookExpress")->isChecked());
    EXPECT_FALSE(w.SourceBox("MSOutlook")->isChecked());
    // Setting the box from the switch stores it as a change does.
    EXPECT_EQ(Switch("OutlookExpress").AsLong(), 1);
    // The other box was clear and stayed clear, so no change was signalled and no row appeared.
    EXPECT_TRUE(Switch("MSOutlook").IsNull());
}

TEST_F(Options, AChangeIsStoredAtOnce) {
    struct Row {
        const char* name;
        const char* group;
    };
    const Row rows[] = {{"Outlook Express", "OutlookExpress"}, {"Outlook", "MSOutlook"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OptionsWindow w(board);
        w.Open();
        QCheckBox* box = w.SourceBox(row.group);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().remove(QChar('&')).toStdString(), row.name);
        box->click();
        EXPECT_EQ(Switch(row.group).AsLong(), 1);
        EXPECT_TRUE(SourcesOf(ProgramSession()).IsChosen(row.group));
        box->click();
        // Switching off stores a 0 in the row instead of removing it.
        EXPECT_EQ(Switch(row.group).AsLong(), 0);
        EXPECT_FALSE(SourcesOf(ProgramSession()).IsChosen(row.group));
        // Set from code, as a click does.
        box->setChecked(true);
        // This last state, on, is what the check after the reopening below relies on.
        EXPECT_EQ(Switch(row.group).AsLong(), 1);
        EXPECT_TRUE(SourcesOf(ProgramSession()).IsChosen(row.group));
    }
    // Kept without OK, also by the next start.
    fx.Reopen();
    EXPECT_EQ(Switch("MSOutlook").AsLong(), 1);
    EXPECT_TRUE(fx.ui.boxes.empty());
}

TEST_F(Options, LoadAllFoldersSetsTheFirstLoadSwitch) {
    OptionsWindow w(board);
    w.Open();
    w.LoadAllFolders->click();
    EXPECT_TRUE(ProgramSession().Loads().FirstLoad);
    // The second click clears the box, but the flag must stay set.
    w.LoadAllFolders->click();
    EXPECT_TRUE(ProgramSession().Loads().FirstLoad);  // only a finished import clears it
    EXPECT_EQ(SwitchRows(), 0);
}

TEST_F(Options, TheMenuItemOpensItModallyAndEnterOrEscapeClosesIt) {
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        bool seen = false;
        // The answer is arranged before the menu is triggered, because a modal window holds up
        // trigger() until it closes.
        test::AnswerModal([&](QWidget* w) {
            seen = w->objectName() == "frmOptions";
            EXPECT_EQ(w->parentWidget(), board);
            QTest::keyClick(w, Qt::Key(key));
        });
        board->mnuOptions->trigger();
        // Shows that the callback ran and met the Options window; without it the test would pass
        // even if nothing had opened.
        EXPECT_TRUE(seen);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(Options, AFailingSettingsWriteIsReported) {
    // Makes any INSERT into Parameter abort. No switch row exists yet, so the first change of a
    // box has to insert one and hits the trigger. Opening the window stores nothing here and so
    // raises no error.
    ParameterConnection().Execute(
        "CREATE TRIGGER NoWrite BEFORE INSERT ON Parameter BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    OptionsWindow w(board);
    w.Open();
    w.SourceBox("MSOutlook")->click();
    // Removed before the checks, so that later writes to the table work again.
    ParameterConnection().Execute("DROP TRIGGER NoWrite");
    ASSERT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 1u);
    // The box text begins with the name of the handler that failed; the rest is left open.
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error)[0].rfind("Error: MSOutlook_Click\r\n", 0), 0u)
        << fx.ui.BoxTexts(BoxKind::Error)[0];
    // The box shows the switch as it stayed.
    EXPECT_FALSE(w.SourceBox("MSOutlook")->isChecked());
    EXPECT_FALSE(SourcesOf(ProgramSession()).IsChosen("MSOutlook"));
    // No row was left behind, so box, session and table all still say off.
    EXPECT_TRUE(Switch("MSOutlook").IsNull());
}

}  // namespace
}  // namespace pv::ui
