// One font for the whole program: the main window's controls, its menus, the message boxes
// and the dialogs, at the design's size.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "board_fixture.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/main_board.h"
#include "ui/program_font.h"
#include "ui/qt_user_interface.h"
#include "ui/sender_dialog.h"

namespace pv::ui {
namespace {

void ExpectProgramFont(const QWidget* w, const char* what) {
    const QFont want = ProgramFont();
    EXPECT_EQ(w->font().family(), want.family()) << what;
    EXPECT_DOUBLE_EQ(w->font().pointSizeF(), want.pointSizeF()) << what;
    // 8.25 points on the design's 96 dpi: 11 of the layout's pixels.
    EXPECT_EQ(QFontInfo(w->font()).pixelSize(), 11) << what;
}

TEST(ProgramFont, TheDesignSizeInTheLayoutsPixelsOnEveryResolution) {
    struct Row {
        double dpi;
        double points;
    };
    const Row rows[] = {{96, 8.25}, {120, 6.6}, {144, 5.5}, {72, 11.0}, {0, 8.25}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        const QFont f = ProgramFont(8.25, row.dpi);
        EXPECT_EQ(f.family(), "Arial");
        EXPECT_NEAR(f.pointSizeF(), row.points, 1e-9);
        // Points at that resolution give the same pixels: 11.
        if (row.dpi > 0) {
            EXPECT_NEAR(f.pointSizeF() * row.dpi / 72.0, 11.0, 1e-9);
        }
    }
    EXPECT_DOUBLE_EQ(ProgramFont().pointSizeF(), 8.25);  // the offscreen screen has 96 dpi
}

TEST(ProgramFont, MenusBoxesAndDialogsShareTheWindowsFont) {
    ASSERT_TRUE(win::SetLocale("en-US"));
    test::BoardFixture fx;
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    ExpectProgramFont(b, "the main window");
    ExpectProgramFont(b->Subject, "a filter box");
    ExpectProgramFont(b->ShowAll, "a button");
    ExpectProgramFont(b->menuBar(), "the menu bar");
    const QList<QMenu*> menus = b->menuBar()->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    for (const QMenu* m : menus) ExpectProgramFont(m, m->objectName().toUtf8().constData());

    // A message box of the seam, with its text.
    bool seen = false;
    test::AnswerModal([&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        ExpectProgramFont(box, "the message box");
        for (const QLabel* l : box->findChildren<QLabel*>()) ExpectProgramFont(l, "a label of the box");
        for (const QPushButton* p : box->findChildren<QPushButton*>())
            ExpectProgramFont(p, "a button of the box");
        seen = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    QtUserInterface().ShowBox(BoxKind::Info, "Loaded.");
    EXPECT_TRUE(seen);

    AskAboutEmailDialog sender(
        SenderDialogRequest{"Ann", "ann@example.org", "Hello", "Hi", "3/1/2005", "Ann"});
    ExpectProgramFont(&sender, "the sender dialog");
}

}  // namespace
}  // namespace pv::ui
