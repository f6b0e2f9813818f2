// The message viewer beside the main window: the check box and the close box, the saved and
// the first placement, the text that follows the current row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTextLayout>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/settings.h"
#include "board_fixture.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::Settle;
using test::TestMessage;

Date Day(int d) {
    return DateSerial(2005, 3, d) + TimeSerial(10, 0, 0);
}

long Stored(const char* id) {
    return long(GetParameter("XYfrmEmailText", id, "ParameterAmount").AsLong());
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetLocale("en-US")); }
    MainBoard* StartShowingAll() {
        MainBoard* b = fx.Start();
        if (b) b->ShowAll_Click();
        return b;
    }
    BoardFixture fx;
};

TEST_F(Viewer, FirstOpenedFromTheMiddleOfTheGridToTheRightEdge) {
    fx.AddMessage(TestMessage("Hello", Day(1)).Body("Hello there."));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->cbShowEmailText->isEnabled());
    EXPECT_EQ(EmailTextViewer(*b), nullptr);
    b->cbShowEmailText->click();
    Settle();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(AppState().ShowEmailText);
    EXPECT_TRUE(v->Ready());
    EXPECT_EQ(v->objectName(), "frmEmailText");
    EXPECT_EQ(v->parentWidget(), b);  // owned by the main window, a window of its own
    EXPECT_TRUE(v->isWindow());
    const QPoint grid = b->EmailGrid->mapTo(b, QPoint(0, 0));
    EXPECT_EQ(v->pos().x(), b->pos().x() + grid.x() + b->EmailGrid->width() / 2);
    EXPECT_EQ(v->frameGeometry().right(), b->frameGeometry().right());
    EXPECT_EQ(v->height(), TwipsToPixels(3945));
    // The text box fills the window.
    EXPECT_EQ(v->EmailText->geometry(), v->rect());
    EXPECT_EQ(v->EmailText->toPlainText().toStdString(), "Hello there.");
    EXPECT_EQ(v->windowTitle().toStdString(), "Hello");
}

TEST_F(Viewer, UntickThenTickReopensAtTheSavedPlaceAndSize) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    v->move(40, 30);
    v->resize(300, 200);
    b->cbShowEmailText->click();
    Settle();
    EXPECT_FALSE(v->isVisible());
    EXPECT_FALSE(AppState().ShowEmailText);
    EXPECT_FALSE(v->Ready());
    // "1" Top, "2" Left, "3" Height, "4" Width, in twips.
    EXPECT_EQ(Stored("1"), 30 * 15);
    EXPECT_EQ(Stored("2"), 40 * 15);
    EXPECT_EQ(Stored("3"), 200 * 15);
    EXPECT_EQ(Stored("4"), 300 * 15);
    // Moved meanwhile, as a new start would place it: the tick places it where it was saved.
    v->move(0, 0);
    v->resize(100, 100);
    b->cbShowEmailText->click();
    Settle();
    ASSERT_EQ(EmailTextViewer(*b), v);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->pos(), QPoint(40, 30));
    EXPECT_EQ(v->size(), QSize(300, 200));
    EXPECT_EQ(v->EmailText->geometry(), v->rect());
}

TEST_F(Viewer, ASavedPlaceOffTheScreenIsNotUsed) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    SetParameter("XYfrmEmailText", "1", "ParameterAmount", 1000000L);
    SetParameter("XYfrmEmailText", "2", "ParameterAmount", 600L);
    SetParameter("XYfrmEmailText", "3", "ParameterAmount", 3000L);
    SetParameter("XYfrmEmailText", "4", "ParameterAmount", 3000L);
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->frameGeometry().right(), b->frameGeometry().right());
}

TEST_F(Viewer, TheCloseBoxUnticksTheCheckBox) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    v->move(50, 60);
    EXPECT_TRUE(v->close());
    Settle();
    EXPECT_FALSE(v->isVisible());
    EXPECT_FALSE(b->cbShowEmailText->isChecked());
    EXPECT_FALSE(AppState().ShowEmailText);
    EXPECT_FALSE(v->Ready());
    EXPECT_EQ(b->focusWidget(), b->DateFrom->focusProxy() ? b->DateFrom->focusProxy() : b->DateFrom);
    EXPECT_EQ(Stored("2"), 50 * 15);
    EXPECT_TRUE(fx.ui.boxes.empty());
    // The box ticks again as before.
    b->cbShowEmailText->click();
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->pos(), QPoint(50, 60));
}

TEST_F(Viewer, TheTextFollowsTheCurrentRow) {
    fx.AddMessage(TestMessage("Older", Day(1)).Body("Body of the older one.\r\nSecond line."));
    const long html = fx.AddMessage(TestMessage("Newer", Day(2)));
    RepositoryConnection().Execute(
        "UPDATE Email SET Body = NULL, HTMLBody = '<p>Only <b>HTML</b></p>' WHERE ID = " +
        std::to_string(html));
    fx.AddMessage(
        TestMessage("Письмо Ελληνικά 中文", Day(3)).Body("Привет, мир. Γειά σου κόσμε. 你好，世界。"));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GridText(1, 2).toStdString(), "Письмо Ελληνικά 中文");
    // Ticked on the second row: the viewer shows it, and the row stays current. An empty
    // Body shows the HTML source as it is.
    b->SetGridRow(2);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(b->GridRow(), 2);
    EXPECT_EQ(v->EmailText->toPlainText().toStdString(), "<p>Only <b>HTML</b></p>");
    EXPECT_EQ(v->windowTitle().toStdString(), "Newer");
    b->SetGridRow(1);
    EXPECT_EQ(v->EmailText->toPlainText().toStdString(), "Привет, мир. Γειά σου κόσμε. 你好，世界。");
    EXPECT_EQ(v->windowTitle().toStdString(), "Письмо Ελληνικά 中文");
    b->SetGridRow(3);
    EXPECT_EQ(v->EmailText->toPlainText().toStdString(), "Body of the older one.\nSecond line.");
    // The list queried anew (a filter typed) fills from its current row.
    b->Subject->setText("Newer");
    EXPECT_EQ(v->windowTitle().toStdString(), "Newer");
    // Unticked, the viewer no longer follows.
    b->cbShowEmailText->click();
    b->Subject->setText("Older");
    EXPECT_EQ(v->windowTitle().toStdString(), "Newer");
    EXPECT_TRUE(fx.ui.boxes.empty());
}

// The viewer's font, with the fonts the setup installs behind it, has a glyph for every
// character of Latin, Cyrillic, Greek and CJK text (a missing one is glyph 0, a box).
TEST_F(Viewer, EveryScriptHasItsGlyphs) {
    fx.AddMessage(TestMessage("Scripts", Day(1)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    const struct {
        const char* name;
        const char* text;
    } rows[] = {{"Latin", "Grüße, Réunion, Łódź"},
                {"Cyrillic", "Встреча завтра"},
                {"Greek", "Γειά σου κόσμε"},
                {"CJK", "你好，世界。日本語のメール 한국어"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTextLayout layout(QString::fromUtf8(row.text), v->EmailText->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 g : run.glyphIndexes()) {
                EXPECT_NE(g, 0u) << run.rawFont().familyName().toStdString();
                ++glyphs;
            }
        }
        EXPECT_GT(glyphs, 0);
    }
}

TEST_F(Viewer, ThePlaceholderListFillsNothing) {
    MainBoard* b = StartShowingAll();  // an empty repository: the placeholder row
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(ListFilter().ListEmpty);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->EmailText->toPlainText(), "");
    EXPECT_EQ(v->windowTitle(), "Email");
    EXPECT_TRUE(fx.ui.boxes.empty());
}

// The switch read at start-up: the viewer follows the grid before it is first shown.
TEST_F(Viewer, FilledWhileHiddenWhenTheSwitchIsOn) {
    fx.AddMessage(TestMessage("Hello", Day(1)).Body("Text."));
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    AppState().ShowEmailText = true;
    b->ShowAll_Click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(v->EmailText->toPlainText().toStdString(), "Text.");
    b->cbShowEmailText->click();
    EXPECT_TRUE(v->isVisible());
}

TEST_F(Viewer, ClosingTheMainWindowClosesAndSavesTheViewer) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    b->cbShowEmailText->click();
    QPointer<EmailTextWindow> v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    v->move(70, 80);
    fx.CloseBoard();
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(Stored("1"), 80 * 15);
    EXPECT_EQ(Stored("2"), 70 * 15);
    EXPECT_FALSE(AppState().ShowEmailText);
}

// A failure while filling goes to the event log: moving through the list shows no box.
TEST_F(Viewer, AFailureWhileFillingShowsNoBox) {
    fx.AddMessage(TestMessage("One", Day(1)));
    fx.AddMessage(TestMessage("Two", Day(2)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    b->cbShowEmailText->click();
    RepositoryConnection().Execute("ALTER TABLE Email RENAME TO EmailGone");
    b->SetGridRow(2);
    EXPECT_TRUE(fx.ui.boxes.empty()) << fx.ui.boxes.front().text;
    EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find("FillEmailText"), std::string::npos);
    RepositoryConnection().Execute("ALTER TABLE EmailGone RENAME TO Email");
}

}  // namespace
}  // namespace pv::ui
