// File, Change Password...: the dialog, the files re-keyed under the window, the window
// shown anew, and the status bar's note about the default password.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include "app/app_state.h"
#include "board_fixture.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "repository/repository.h"
#include "support/fake_keyring.h"
#include "support/temp_program.h"
#include "ui/main_board.h"
#include "ui/password_dialog.h"

namespace pv::ui {
namespace {

// Takes the Change Password dialog from its own input rules to its effect on the running program.
// The first test uses the dialog alone; the other two start a board, open the dialog from the File
// menu and fill it in from a callback. They then check the message, where the password is kept,
// and which password opens the three database files. The change replaces the main window, so a
// test has to fetch it again through TheMainBoard() and drop its old pointer.
QLabel* Note(MainBoard* b) {
    return b->statusBar()->findChild<QLabel*>("lblDefaultPassword");
}

TEST(ChangePasswordDialog, OkOnlyForTheSameTextTwice) {
    struct Row {
        const char* first;
        const char* second;
        bool ok;
        const char* note;
    };
    // Two empty fields match but do not count as a password, so OK stays off. An empty second
    // field gives no note either: the difference is reported once something has been typed there.
    const Row rows[] = {
        {"", "", false, ""},
        {"secret", "", false, ""},
        {"secret", "secre", false, "The two passwords differ."},
        {"secret", "secret", true, ""},
    };
    // One dialog serves all rows, so the table also shows that the note and the OK button are
    // updated in both directions as the texts change.
    ChangePasswordDialog d;
    EXPECT_EQ(d.txtNewPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.txtAgain->echoMode(), QLineEdit::Password);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + "/" + row.second);
        d.txtNewPassword->setText(row.first);
        d.txtAgain->setText(row.second);
        EXPECT_EQ(d.cmdOK->isEnabled(), row.ok);
        EXPECT_EQ(d.lblMatch->text().toStdString(), row.note);
        // Password() hands out text only while OK is enabled; for "secret" and "secre" it gives an
        // empty string.
        EXPECT_EQ(d.Password(), row.ok ? row.first : "");
    }
}

TEST(ChangePassword, FromTheFileMenuReKeysUnderTheWindowAndShowsItAnew) {
    ASSERT_TRUE(win::SetLocale("en-US"));
    // Declared before the fixture, so it is in place when the program starts and, as locals are
    // destroyed in reverse order, is still there when the fixture goes away.
    test::FakeKeyring keyring;
    test::BoardFixture fx;
    fx.AddMessage(test::TestMessage("Hello", DateSerial(2005, 3, 1)));
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(Note(b), nullptr) << "the default password is in use";
    EXPECT_TRUE(b->mnChangePassword->isEnabled());
    // Arranged before the trigger, since the modal dialog blocks trigger() until the callback
    // closes it.
    test::AnswerModal([](QWidget* w) {
        auto* d = qobject_cast<ChangePasswordDialog*>(w);
        // Inside the lambda a failed ASSERT leaves just the lambda; the test body goes on.
        ASSERT_NE(d, nullptr);
        QTest::keyClicks(d->txtNewPassword, "tr0ub4dor");
        QTest::keyClicks(d->txtAgain, "tr0ub4dor");
        d->cmdOK->click();
    });
    b->mnChangePassword->trigger();
    // Lets pending events run, so that the window has been replaced before anything is checked.
    test::Settle();
    EXPECT_EQ(fx.ui.BoxTexts(),
              std::vector<std::string>{"The database password was changed and is kept in the keyring."});
    // The keyring entry is filed under the program's folder.
    EXPECT_EQ(keyring.kept[AppState().AppFolder], "tr0ub4dor");
    // Each file is tried with both passwords: opening with the new one shows it was re-keyed, and
    // refusing the default shows the old key no longer works.
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(test::OpensWithPassword(fx.dir / f, "tr0ub4dor"));
        EXPECT_FALSE(test::OpensWithPassword(fx.dir / f, DefaultDatabasePassword()));
    }
    // The window is back on the re-keyed repository, without the note.
    MainBoard* again = TheMainBoard();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GridText(1, 2), "Hello");
    EXPECT_EQ(Note(again), nullptr);
}

TEST(ChangePassword, AskedAtEachStartIsKeptNowhereAndRecorded) {
    ASSERT_TRUE(win::SetLocale("en-US"));
    test::FakeKeyring keyring;
    test::BoardFixture fx;
    fx.AddMessage(test::TestMessage("Hello", DateSerial(2005, 3, 1)));
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    test::AnswerModal([](QWidget* w) {
        auto* d = qobject_cast<ChangePasswordDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->keeping.optKeyring->isChecked()) << "the keyring is chosen where one runs";
        QTest::keyClicks(d->txtNewPassword, "c0rrect-h0rse");
        QTest::keyClicks(d->txtAgain, "c0rrect-h0rse");
        // Moves the choice away from the preselected keyring, so nothing may be written there.
        d->keeping.optAsked->click();
        d->cmdOK->click();
    });
    b->mnChangePassword->trigger();
    test::Settle();
    EXPECT_EQ(fx.ui.BoxTexts(), std::vector<std::string>{"The database password was changed. It is kept "
                                                         "nowhere: Postvault asks for it at each start."});
    EXPECT_TRUE(keyring.kept.empty());
    EXPECT_EQ(StoredPasswordKeeping(), PasswordKeeping::Asked);
    // With no stored copy, the running program goes on with the password just entered and reports
    // it as typed.
    EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Typed);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        EXPECT_TRUE(test::OpensWithPassword(fx.dir / f, "c0rrect-h0rse")) << f;
    MainBoard* again = TheMainBoard();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GridText(1, 2), "Hello");

    // The dialog offers the choice in force; the same password moves it into the keyring.
    fx.ui.boxes.clear();
    // The second round enters the password already in use and changes only where it is kept. The
    // message differs accordingly: it speaks of the keyring and not of a changed password.
    test::AnswerModal([](QWidget* w) {
        auto* d = qobject_cast<ChangePasswordDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->keeping.optAsked->isChecked());
        QTest::keyClicks(d->txtNewPassword, "c0rrect-h0rse");
        QTest::keyClicks(d->txtAgain, "c0rrect-h0rse");
        d->keeping.optKeyring->click();
        d->cmdOK->click();
    });
    // Triggered on the new window; the pointer from before the first change is not used again.
    again->mnChangePassword->trigger();
    test::Settle();
    EXPECT_EQ(fx.ui.BoxTexts(),
              std::vector<std::string>{"The database password is kept in the keyring now."});
    EXPECT_EQ(keyring.kept[AppState().AppFolder], "c0rrect-h0rse");
    EXPECT_EQ(StoredPasswordKeeping(), PasswordKeeping::Keyring);
    // The typed password is held outside the fixture, so it is reset here for the tests that
    // follow.
    SetTypedPassword("");
}

}  // namespace
}  // namespace pv::ui
