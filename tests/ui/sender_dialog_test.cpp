// The sender dialog "Current Email": its boxes and the answer of each of its five buttons.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qt_environment.h"
#include "ui/qt_user_interface.h"
#include "ui/sender_dialog.h"

namespace pv::ui {
namespace {

SenderDialogRequest Request() {
    SenderDialogRequest r;
    r.senderName = "Ann Smith";
    r.senderAddress = "ann@example.com";
    r.subject = "Budget 2005";
    r.text = "First line\nSecond line";
    r.date = "3/13/2005 10:15:00 AM";
    return r;
}

TEST(SenderDialog, ShowsTheMessageInItsFourBoxes) {
    AskAboutEmailDialog d(Request());
    EXPECT_EQ(d.windowTitle(), "Current Email");
    EXPECT_EQ(d.Subject->text(), "Budget 2005");
    EXPECT_EQ(d.Body->toPlainText(), "First line\nSecond line");
    EXPECT_EQ(d.Date->text(), "3/13/2005 10:15:00 AM");
    EXPECT_EQ(d.From->text(), "Ann Smith  <ann@example.com>");
}

TEST(SenderDialog, EachButtonGivesItsAnswer) {
    struct Row {
        const char* button;
        const char* caption;
        SenderAnswer answer;
    };
    const Row rows[] = {
        {"AcceptFuture", "Accept", SenderAnswer::Accept},
        {"AcceptAll", "Accept All", SenderAnswer::AcceptAll},
        {"Ignore", "Ignore", SenderAnswer::Ignore},
        {"Reject", "Reject this Sender", SenderAnswer::RejectSender},
        {"btCancel", "Cancel", SenderAnswer::Cancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        // Through the seam, as the message store asks: the modal dialog is answered by a click.
        QtUserInterface ui;
        QString seenCaption;
        test::AnswerModal([&](QWidget* modal) {
            auto* b = modal->findChild<QPushButton*>(row.button);
            ASSERT_NE(b, nullptr);
            seenCaption = b->text();
            QTest::mouseClick(b, Qt::LeftButton);
        });
        EXPECT_EQ(ui.AskAboutEmail(Request()), row.answer);
        EXPECT_EQ(QString(seenCaption).remove('&'), row.caption);
        // And by its Alt key, which no other button of the dialog shares.
        test::AnswerModal([&](QWidget* modal) {
            const QKeySequence key = QKeySequence::mnemonic(seenCaption);
            if (!key.isEmpty()) QTest::keyClick(modal, static_cast<Qt::Key>(key[0].key()), Qt::AltModifier);
            // A mnemonic clicks its button a moment later; a key that clicks nothing closes it.
            if (!QTest::qWaitFor([modal] { return !modal->isVisible(); }, 2000)) modal->close();
        });
        EXPECT_EQ(ui.AskAboutEmail(Request()), row.answer) << seenCaption.toStdString() << " by its Alt key";
    }
}

TEST(SenderDialog, ClosingWithoutAButtonAnswersNothing) {
    QtUserInterface ui;
    test::AnswerModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ui.AskAboutEmail(Request()), SenderAnswer::Closed);
    test::AnswerModal([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(ui.AskAboutEmail(Request()), SenderAnswer::Closed);
}

}  // namespace
}  // namespace pv::ui
