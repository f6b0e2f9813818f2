// Captions whole at a larger text: with the application font at 100%, 125% and 150% of the
// design's (what a desktop's text scaling asks for), every window and dialog of the program
// is laid out as shown, and the displayed text of every label, button, check box, option
// button and frame title fits the room its style gives the text (the contents rect of the
// widget, measured with the widget's own font), wrapped labels included.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <memory>

#include "board_fixture.h"
#include "contacts/contact_card.h"
#include "contacts/contacts_list.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/email_text_window.h"
#include "ui/mail_sources_dialog.h"
#include "ui/main_board.h"
#include "ui/options_window.h"
#include "ui/password_dialog.h"
#include "ui/program_font.h"
#include "ui/qt_user_interface.h"
#include "ui/sender_dialog.h"
#include "ui/upload_imap_dialogs.h"

namespace pv::ui {
namespace {

using test::BoardFixture;

// The text as shown: a mnemonic's & is not drawn, "&&" draws one.
QString Shown(QString text, bool mnemonics) {
    if (!mnemonics) return text;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string Where(const QWidget* w) {
    return w->window()->objectName().toStdString() + "." + w->objectName().toStdString() + " (" +
           w->metaObject()->className() + ")";
}

// Every caption of the window that does not fit its room, with what it needs and has.
std::vector<std::string> CutTexts(QWidget* window, int* measured) {
    std::vector<std::string> cut;
    auto check = [&](const QWidget* w, const QString& text, QRect room, int flags) {
        if (text.trimmed().isEmpty()) return;
        ++*measured;
        const QFontMetrics m(w->font());
        // One line: its advance and the font's height; wrapped: the lines laid out in the
        // room's width.
        QSize need(m.horizontalAdvance(text), m.height() * int(text.count('\n') + 1));
        if (flags & Qt::TextWordWrap)
            need = m.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text).size();
        // A frame's title may reach into the frame's line above and below it.
        if (qobject_cast<const QGroupBox*>(w)) need.setHeight(0);
        if (need.width() > room.width() || need.height() > room.height())
            cut.push_back(Where(w) + " \"" + text.toStdString() + "\" needs " + std::to_string(need.width()) +
                          "x" + std::to_string(need.height()) + ", has " + std::to_string(room.width()) +
                          "x" + std::to_string(room.height()));
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().contains('<') || l->textFormat() == Qt::RichText) continue;
            QRect room = l->contentsRect();
            const int indent = l->indent() > 0 ? l->indent() : 0;
            room.adjust(l->margin() + indent, l->margin(), -l->margin(), -l->margin());
            check(l, Shown(l->text(), l->buddy() != nullptr), room, l->wordWrap() ? Qt::TextWordWrap : 0);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            QStyle::SubElement element = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(b)) element = QStyle::SE_CheckBoxContents;
            if (qobject_cast<QRadioButton*>(b)) element = QStyle::SE_RadioButtonContents;
            QRect room = b->style()->subElementRect(element, &opt, b);
            if (element == QStyle::SE_PushButtonContents) {
                // The label sits inside the button's margin.
                const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) / 2;
                room.adjust(margin, 0, -margin, 0);
            }
            check(b, Shown(b->text(), true), room, 0);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (g->title().isEmpty()) continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            opt.textAlignment = g->alignment();
            // The title's rect, kept within the frame.
            const QRect label =
                g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            check(g, Shown(g->title(), true), label.intersected(g->rect()), 0);
        }
    }
    return cut;
}

class CaptionsAtLargerText : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        UseProgramFont(GetParam());
    }
    void TearDown() override { UseProgramFont(); }
};

TEST_P(CaptionsAtLargerText, FitInEveryWindowAndDialog) {
    ASSERT_DOUBLE_EQ(TextScale(), GetParam());
    BoardFixture fx;
    MainBoard* board = fx.Start();
    ASSERT_NE(board, nullptr);
    board->show();
    test::Settle();
    // The windows grew with the text, and their fonts with it.
    EXPECT_EQ(board->centralWidget()->width(), LayoutPixels(11385));
    EXPECT_NEAR(QFontInfo(board->ShowAll->font()).pixelSize(), 11 * GetParam(), 1.0);

    board->cbShowEmailText->click();
    EmailTextWindow* viewer = EmailTextViewer(*board);
    ASSERT_NE(viewer, nullptr);
    OptionsWindow options(board);
    SenderDialogRequest request;
    request.subject = "Subject";
    request.senderName = "Ann Example";
    request.senderAddress = "ann@example.com";
    AskAboutEmailDialog sender(request, board);
    ChangePasswordDialog password(board);
    MailSourcesDialog sources(board, win::WindowsSearchPlaces{});
    ImapUploadDialog upload(ImapUploadRequest{"imaps://ann@mail.example.com/Archive", true, false}, board);
    ImapPasswordDialog imapPassword("Password of ann@mail.example.com:", board);
    // The start's password box, as the front end asks (QtUserInterface::AskDatabasePassword).
    QInputDialog startPassword(board);
    SetUpDatabasePasswordBox(
        startPassword,
        "The data files are encrypted with a password of your own, which is asked at each "
        "start, or the desktop's keyring that keeps it is not running (no Secret Service "
        "answers on the session bus). Type the database password:");
    EXPECT_LE(startPassword.sizeHint().width(), LayoutPixels(9000)) << "the prompt wraps";
    contacts::frmContacts list;
    contacts::frmContact card(&list);

    int measured = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{board, viewer, &options, &sender, &password, &sources,
                                                      &upload, &imapPassword, &startPassword, &list, &card}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        test::Settle();
        for (const auto& c : CutTexts(w, &measured)) ADD_FAILURE() << c;
        if (w != board) w->hide();
    }
    EXPECT_GE(measured, 80) << "the windows' captions were not found";
}

INSTANTIATE_TEST_SUITE_P(Scales, CaptionsAtLargerText, ::testing::Values(1.0, 1.25, 1.5),
                         [](const ::testing::TestParamInfo<double>& i) {
                             return "Percent" + std::to_string(int(i.param * 100 + 0.5));
                         });

}  // namespace
}  // namespace pv::ui
