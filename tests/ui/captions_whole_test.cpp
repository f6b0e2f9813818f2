// Captions shown whole: no label, check box, option button, button or frame title of the
// windows is narrower than its text at the program's font. The same test runs again with the
// desktop scaled to 125% and 150% (QT_SCALE_FACTOR, tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <memory>

#include "board_fixture.h"
#include "contacts/contact_card.h"
#include "contacts/contacts_list.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/mail_sources_dialog.h"
#include "ui/main_board.h"
#include "ui/options_window.h"
#include "ui/password_dialog.h"
#include "ui/sender_dialog.h"

namespace pv::ui {
namespace {

using test::BoardFixture;

// The widgets of a window whose caption is wider than the widget.
std::vector<std::string> CutCaptions(QWidget* window) {
    std::vector<std::string> cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        const QFontMetrics m(w->font());
        QString text;
        int room = w->width();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || l->text().contains('<')) continue;
            text = l->text();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) + 3;
            else
                room -= 6;  // the button's frame
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            room -= 8;
        } else {
            continue;
        }
        text.remove('&');
        const int need = m.horizontalAdvance(text);
        if (!text.isEmpty() && need > room)
            cut.push_back(w->window()->objectName().toStdString() + "." + w->objectName().toStdString() +
                          " \"" + text.toStdString() + "\" needs " + std::to_string(need) + ", has " +
                          std::to_string(room));
    }
    return cut;
}

TEST(CaptionsWhole, InEveryWindow) {
    ASSERT_TRUE(win::SetLocale("en-US"));
    BoardFixture fx;
    MainBoard* board = fx.Start();
    ASSERT_NE(board, nullptr);
    OptionsWindow options(board);
    SenderDialogRequest request;
    request.subject = "Subject";
    AskAboutEmailDialog sender(request, board);
    ChangePasswordDialog password(board);
    MailSourcesDialog sources(board, win::WindowsSearchPlaces{});
    contacts::frmContacts list;
    contacts::frmContact card(&list);
    board->show();
    int checked = 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{board, &options, &sender, &password, &sources, &list, &card}) {
        // Laid out as they are shown.
        w->show();
        test::Settle();
        for (const auto& c : CutCaptions(w)) ADD_FAILURE() << c;
        checked += int(w->findChildren<QAbstractButton*>().size());
        w->hide();
    }
    EXPECT_GE(checked, 30) << "the windows' buttons were not found";
}

}  // namespace
}  // namespace pv::ui
