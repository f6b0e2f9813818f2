// The windows driven by the keyboard alone, by key events on the real windows: Tab leaves
// the grids, Enter in the list opens the message as Show Email does, Delete asks and
// deletes it, every button and menu item has a mnemonic of its own within its window or
// menu, Escape closes the viewer and the contacts list, F1 opens the help; the viewer keeps
// the current row when it is closed and opened again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "board_fixture.h"
#include "contacts/contacts_list.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "support/scoped_env.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"
#include "ui/options_window.h"
#include "ui/sender_dialog.h"
#include "ui/upload_imap_dialogs.h"
#include "ui/window_helpers.h"

namespace pv::ui {
namespace {

namespace fs = std::filesystem;
using test::BoardFixture;
using test::TestMessage;

// The mnemonic letter of a caption ("&Show Email" -> 's'); 0 for none ("&&" is no mnemonic).
QChar Mnemonic(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        for (int d = 1; d <= 3; ++d)
            fx.AddMessage(TestMessage("Message " + std::to_string(d), DateSerial(2005, 3, d))
                              .Source("Subject: Message " + std::to_string(d) + "\r\n\r\nText " +
                                      std::to_string(d) + "\r\n")
                              .Body("Text " + std::to_string(d)));
        b = fx.Start();
        ASSERT_NE(b, nullptr);
        b->ShowAll_Click();
        b->show();
        QApplication::setActiveWindow(b);
        ASSERT_TRUE(QTest::qWaitForWindowActive(b));
    }
    long long Messages() {
        jet::Recordset rs;
        rs.Open("SELECT Count(*) FROM Email", RepositoryConnection());
        return rs.Get(0).AsLong();
    }

    BoardFixture fx;
    MainBoard* b = nullptr;
};

TEST_F(Keyboard, TabLeavesTheMessageList) {
    b->EmailGrid->setFocus();
    test::Settle();
    ASSERT_EQ(QApplication::focusWidget(), b->EmailGrid);
    const int row = b->GridRow();
    QTest::keyClick(b->EmailGrid, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), b->EmailGrid);
    EXPECT_EQ(b->GridRow(), row);
    b->EmailGrid->setFocus();
    QTest::keyClick(b->EmailGrid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), b->EmailGrid);
    EXPECT_FALSE(b->EmailGrid->tabKeyNavigation());
}

TEST_F(Keyboard, EnterOpensTheMessageAndDeleteAsksBeforeDeleting) {
    const std::string args = fx.dir / "args";
    const std::string opener = fx.dir / "opener.sh";
    test::WriteFileBytes(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + args + "\"\n");
    ::chmod(opener.c_str(), 0755);
    test::ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", opener);
    b->EmailGrid->setFocus();
    b->SetGridRow(2);
    const std::string subject = b->GridText(2, 2).toStdString();
    QTest::keyClick(b->EmailGrid, Qt::Key_Return);
    for (int i = 0; i < 300 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(args)) << "Enter opened nothing";
    EXPECT_NE(test::ReadFileBytes(test::ReadFileBytes(args)).find("Subject: " + subject), std::string::npos);

    // Delete: the question first; No keeps the message, Yes deletes it.
    fx.ui.yesNoAnswers = {false};
    QTest::keyClick(b->EmailGrid, Qt::Key_Delete);
    ASSERT_EQ(fx.ui.questions.size(), 1u);
    EXPECT_NE(fx.ui.questions[0].find(subject), std::string::npos) << fx.ui.questions[0];
    EXPECT_EQ(Messages(), 3);
    fx.ui.yesNoAnswers = {true};
    QTest::keyClick(b->EmailGrid, Qt::Key_Delete);
    EXPECT_EQ(Messages(), 2);
}

TEST_F(Keyboard, EveryButtonAndMenuItemHasAMnemonicOfItsOwn) {
    // The window's buttons and the menu bar's menus share the Alt keys of the window.
    std::map<QChar, QString> window;
    auto claim = [](std::map<QChar, QString>& taken, const QString& text) {
        const QChar m = Mnemonic(text);
        EXPECT_FALSE(m.isNull()) << text.toStdString() << " has no mnemonic";
        if (m.isNull()) return;
        const auto [it, fresh] = taken.emplace(m, text);
        EXPECT_TRUE(fresh) << text.toStdString() << " shares Alt+" << QString(m).toStdString() << " with "
                           << it->second.toStdString();
    };
    for (QPushButton* button : b->findChildren<QPushButton*>()) claim(window, button->text());
    for (QCheckBox* box : b->findChildren<QCheckBox*>()) claim(window, box->text());
    const QList<QRadioButton*> options = b->findChildren<QRadioButton*>();
    EXPECT_EQ(options.size(), 9) << "the direction, sort and order options";
    for (QRadioButton* option : options) claim(window, option->text());
    for (QAction* menu : b->menuBar()->actions()) {
        claim(window, menu->text());
        // Within one menu each item has its own letter (Alt+F, B is one item).
        std::map<QChar, QString> items;
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator()) claim(items, item->text());
    }
}

TEST_F(Keyboard, TheDialogsButtonsEachHaveAnAltKeyOfTheirOwn) {
    // Dialogs whose captions are texts of their own (the sender question's answers, the mail
    // sources' names) get the free letters of their captions.
    OptionsWindow options(b);
    AskAboutEmailDialog sender(SenderDialogRequest{});
    ImapUploadDialog upload(ImapUploadRequest{}, b);
    for (QWidget* dialog : std::initializer_list<QWidget*>{&options, &sender, &upload}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        std::map<QChar, QString> taken;
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->text().isEmpty()) continue;
            const QChar m = Mnemonic(button->text());
            EXPECT_FALSE(m.isNull()) << button->text().toStdString() << " has no mnemonic";
            if (m.isNull()) continue;
            const auto [it, fresh] = taken.emplace(m, button->text());
            EXPECT_TRUE(fresh) << button->text().toStdString() << " shares Alt+" << QString(m).toStdString()
                               << " with " << it->second.toStdString();
        }
    }
}

TEST(FreeMnemonics, EachCaptionTakesAFreeLetterAndKeepsItsText) {
    struct Case {
        std::vector<QString> captions;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {{"Accept", "Accept All", "Ignore", "Reject this Sender", "Cancel"},
         {"&Accept", "A&ccept All", "&Ignore", "&Reject this Sender", "Ca&ncel"}},
        // A letter already taken by a caption of the window is left to it.
        {{"&Open", "OK", "Other"}, {"&Open", "O&K", "O&ther"}},
        // "&&" stays a written "&"; a caption with no free letter keeps none.
        {{"R&&D", "D", "R"}, {"&R&&D", "&D", "R"}},
    };
    for (const Case& c : cases) {
        QWidget window;
        std::vector<QPushButton*> buttons;
        for (const QString& caption : c.captions) buttons.push_back(new QPushButton(caption, &window));
        GiveFreeMnemonics(window);
        for (std::size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i]->text(), c.expected[i]);
    }
}

TEST_F(Keyboard, AnOptionsAltKeyChoosesItAndQueriesTheList) {
    // Alt and the option's letter select it as a click does, and the list is queried again:
    // by date, Descending lists the oldest first, Ascending (SortOrder 1) the newest.
    struct Case {
        QRadioButton* option;
        Qt::Key key;
        const char* firstRow;  // the first row's subject afterwards, when it tells
    };
    const Case cases[] = {
        {b->In, Qt::Key_N, nullptr},
        {b->Out, Qt::Key_U, nullptr},
        {b->All, Qt::Key_A, nullptr},
        {b->oSubject, Qt::Key_B, nullptr},
        {b->oFromTo, Qt::Key_Slash, nullptr},
        {b->oDirection, Qt::Key_O, nullptr},
        {b->oDate, Qt::Key_E, "Message 3"},
        {b->oDescending, Qt::Key_C, "Message 1"},
        {b->odAscending, Qt::Key_G, "Message 3"},
    };
    b->EmailGrid->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option->objectName().toStdString());
        EXPECT_EQ(QKeySequence::mnemonic(c.option->text()), QKeySequence(Qt::AltModifier | c.key));
        QTest::keyClick(b, c.key, Qt::AltModifier);
        EXPECT_TRUE(c.option->hasFocus());
        // A mnemonic clicks its button a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.option->isChecked(); }, 2000));
        test::Settle();
        if (c.firstRow) {
            EXPECT_EQ(b->GridText(1, 2), c.firstRow);
        }
    }
}

TEST_F(Keyboard, EscapeClosesTheViewerWhichKeepsTheRowWhenOpenedAgain) {
    b->EmailGrid->setFocus();
    b->SetGridRow(3);
    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->isVisible());
    // Owned by the main window: it stays above it and goes with it.
    EXPECT_EQ(v->parentWidget(), b);
    EXPECT_TRUE(v->isWindow());
    const QString text = v->EmailText->toPlainText();
    EXPECT_EQ(text, "Text " + QString::fromStdString(b->GridText(3, 2).toStdString()).remove("Message "));
    QApplication::setActiveWindow(v);
    ASSERT_TRUE(QTest::qWaitForWindowActive(v));
    QTest::keyClick(v->EmailText, Qt::Key_Escape);
    EXPECT_FALSE(v->isVisible());
    EXPECT_FALSE(b->cbShowEmailText->isChecked());
    EXPECT_EQ(b->GridRow(), 3);
    b->cbShowEmailText->click();
    ASSERT_TRUE(v->isVisible());
    EXPECT_EQ(b->GridRow(), 3);
    EXPECT_EQ(v->EmailText->toPlainText(), text);
}

TEST_F(Keyboard, EscapeClosesTheContactsListAndF1OpensTheHelp) {
    b->mnuContacts->trigger();
    test::Settle();
    QWidget* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmContacts" && w->isVisible()) list = w;
    ASSERT_NE(list, nullptr);
    QApplication::setActiveWindow(list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    QPointer<QWidget> alive(list);
    QTest::keyClick(list, Qt::Key_Escape);
    test::Settle();
    // Closed (the window deletes itself when it closes).
    EXPECT_TRUE(!alive || !alive->isVisible());

    EXPECT_EQ(b->mnReadMe->shortcut(), QKeySequence(Qt::Key_F1));
    const std::string args = fx.dir / "args";
    const std::string opener = fx.dir / "opener.sh";
    test::WriteFileBytes(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + args + "\"\n");
    ::chmod(opener.c_str(), 0755);
    test::ScopedEnv cmd("POSTVAULT_OPEN_COMMAND", opener);
    test::WriteFileBytes(AppState().AppFolder + "pvHelp.html", "<html></html>");
    QApplication::setActiveWindow(b);
    ASSERT_TRUE(QTest::qWaitForWindowActive(b));
    QTest::keyClick(b, Qt::Key_F1);
    for (int i = 0; i < 300 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(args)) << "F1 opened nothing";
    EXPECT_NE(test::ReadFileBytes(args).find("pvHelp.html"), std::string::npos);
}

}  // namespace
}  // namespace pv::ui
