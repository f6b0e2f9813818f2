// File > Upload Listed to IMAP Mailbox and Upload Selected, driven through the real main
// window against a real Dovecot: the dialogs (address, password with "Remember", the
// certificate question), the upload on its worker thread with the window's status bar
// counting, the Cancel button, and the end box.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/app_state.h"
#include "board_fixture.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "support/dovecot_server.h"
#include "support/fake_keyring.h"
#include "ui/main_board.h"
#include "ui/qt_user_interface.h"
#include "upload/upload_settings.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::DovecotServer;
using test::TestMessage;

std::string Raw(int i) {
    return "From: ann@x.example\r\nSubject: Note " + std::to_string(i) + "\r\nDate: Tue, 1 Mar 2005 10:00:0" +
           std::to_string(i) + " +0000\r\n\r\nText " + std::to_string(i) + ".\r\n";
}

class UploadCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (DovecotServer::Program().empty())
            GTEST_SKIP() << "dovecot is not installed (dovecot-imapd; scripts/install-deps.sh installs it)";
        ASSERT_TRUE(win::SetLocale("en-US"));
        for (int i = 0; i < 4; ++i)
            fx.AddMessage(
                TestMessage("Note " + std::to_string(i), DateSerial(2005, 3, 1) + TimeSerial(10, 0, i))
                    .Source(Raw(i)));
        b = fx.Start();
        ASSERT_NE(b, nullptr);
        b->ShowAll_Click();
    }
    QAction* Item(const char* name) {
        QMenu* file = b->findChild<QMenu*>("mnuFile");
        emit file->aboutToShow();
        return b->findChild<QAction*>(name);
    }
    bool StatusSaid(const std::string& text) const {
        for (const auto& [panel, t] : fx.ui.statusTexts)
            if (panel == 1 && t == text) return true;
        return false;
    }

    BoardFixture fx;
    test::FakeKeyring keyring;
    MainBoard* b = nullptr;
};

TEST_F(UploadCommands, ListedMessagesGoUpOffTheWindowsThreadAfterTheCertificateQuestion) {
    DovecotServer server;
    ASSERT_TRUE(server.Started()) << server.Why();
    QAction* listed = Item("mnUploadImap");
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->isEnabled());
    fx.ui.imapUploadAnswers = {ImapUploadRequest{server.ImapsUrl("Archive"), true, false}};
    fx.ui.passwordAnswers = {PasswordAnswer{server.Password(), true}};
    fx.ui.yesNoAnswers = {true};  // trust the test server's certificate
    listed->trigger();

    // The certificate question named the fingerprint; the answer is kept for that server.
    ASSERT_EQ(fx.ui.questions.size(), 1u);
    EXPECT_NE(fx.ui.questions[0].find(server.Fingerprint()), std::string::npos);
    const std::string where = "127.0.0.1:" + std::to_string(server.ImapsPort());
    EXPECT_EQ(TrustedFingerprint(where), server.Fingerprint());
    EXPECT_EQ(fx.ui.passwordPrompts, (std::vector<std::string>{"The password of anna at " + where + ":"}));
    ASSERT_FALSE(fx.ui.BoxTexts(BoxKind::Info).empty());
    EXPECT_EQ(
        fx.ui.BoxTexts(BoxKind::Info).back(),
        "The upload to imaps://anna@" + where +
            "/Archive is done: 4 messages uploaded, 0 already there, 0 refused by the server (see the event "
            "log).");
    EXPECT_TRUE(StatusSaid("Uploading 4 of 4"));
    EXPECT_EQ(b->findChild<QPushButton*>("cmCancelUpload"), nullptr);  // gone again
    EXPECT_FALSE(b->Loading());
    // Remember was ticked: the keyring keeps it, and nothing else does.
    EXPECT_EQ(keyring.kept["imap:anna@" + where], server.Password());

    std::vector<std::string> folders;
    std::vector<test::ServerMessage> got;
    std::string error;
    ASSERT_TRUE(server.ReadMailboxes(folders, got, error)) << error;
    EXPECT_EQ(got.size(), 4u);

    // The selected message again: no password asked (the keyring has it), nothing sent twice.
    fx.ui.boxes.clear();
    b->SetGridRow(1);
    fx.ui.imapUploadAnswers = {ImapUploadRequest{server.ImapsUrl("Archive"), true, false}};
    Item("mnUploadSelectedImap")->trigger();
    EXPECT_EQ(fx.ui.passwordPrompts.size(), 1u);
    EXPECT_NE(fx.ui.BoxTexts(BoxKind::Info).back().find("0 messages uploaded, 1 already there"),
              std::string::npos);
}

TEST_F(UploadCommands, CancelStopsAfterTheMessageInFlight) {
    DovecotServer server;
    ASSERT_TRUE(server.Started()) << server.Why();
    TrustFingerprint("127.0.0.1:" + std::to_string(server.ImapsPort()), server.Fingerprint());
    fx.ui.imapUploadAnswers = {ImapUploadRequest{server.ImapsUrl(), false, false}};
    fx.ui.passwordAnswers = {PasswordAnswer{server.Password(), false}};
    // Cancel as soon as the button shows: the list stops after the message in flight.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* cancel = b->findChild<QPushButton*>("cmCancelUpload")) cancel->click();
    });
    poll.start(0);
    Item("mnUploadImap")->trigger();
    poll.stop();
    ASSERT_FALSE(fx.ui.BoxTexts(BoxKind::Info).empty());
    const std::string box = fx.ui.BoxTexts(BoxKind::Info).back();
    EXPECT_NE(box.find("was cancelled"), std::string::npos) << box;
    EXPECT_TRUE(keyring.kept.empty());
    std::vector<std::string> folders;
    std::vector<test::ServerMessage> got;
    std::string error;
    ASSERT_TRUE(server.ReadMailboxes(folders, got, error)) << error;
    EXPECT_LT(got.size(), 4u);
}

// The real dialogs behind the seam: the defaults shown, the answers read back, the password
// shown as dots, Cancel as nothing.
TEST(UploadDialogs, AddressFoldersPasswordAndRemember) {
    QtUserInterface qt;
    test::AnswerModal([](QWidget* w) {
        EXPECT_EQ(w->objectName(), "frmImapUpload");
        auto* address = w->findChild<QLineEdit*>("Address");
        EXPECT_EQ(address->text(), "imaps://anna@mail.example.org:993/Archive");
        EXPECT_TRUE(w->findChild<QRadioButton*>("OneFolder")->isChecked());
        address->setText("  imap://bob@host/Old  ");
        w->findChild<QRadioButton*>("KeepFolders")->setChecked(true);
        w->findChild<QCheckBox*>("AllowInsecure")->setChecked(true);
        static_cast<QDialog*>(w)->accept();
    });
    const std::optional<ImapUploadRequest> r =
        qt.AskImapUpload({"imaps://anna@mail.example.org:993/Archive", false, false});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "imap://bob@host/Old");
    EXPECT_TRUE(r->keepFolders);
    EXPECT_TRUE(r->allowInsecure);

    test::AnswerModal([](QWidget* w) {
        EXPECT_EQ(w->objectName(), "frmImapPassword");
        auto* password = w->findChild<QLineEdit*>("Password");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        password->setText("pa ss");
        w->findChild<QCheckBox*>("Remember")->setChecked(true);
        static_cast<QDialog*>(w)->accept();
    });
    const std::optional<PasswordAnswer> p = qt.AskPassword("The password of bob at host:143:");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->password, "pa ss");
    EXPECT_TRUE(p->remember);

    test::AnswerModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(qt.AskPassword("again"));
}

}  // namespace
}  // namespace pv::ui
