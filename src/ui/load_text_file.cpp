#include "ui/load_text_file.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "app/messages.h"
#include "app/user_interface.h"
#include "files/text_file_load.h"
#include "platform/text.h"
#include "platform/windows/locale.h"
#include "ui/main_board.h"

namespace pv::ui {

namespace {

// The stored subject is cut to this many characters; the filter looks for what is stored.
constexpr std::size_t kSubjectChars = 255;

// One stored message: its subject in the subject box and its day in both date boxes.
void ShowLoadedMessage(MainBoard& board, const TextFileLoadResult& r) {
    board.ShowLatestLoaded();
    board.CleareFilter();
    board.Subject->setText(QString::fromStdString(LeftChars(r.lastSubject, kSubjectChars)));
    const QString day =
        QString::fromStdString(win::FormatShortDate(DateOnly(r.loadDate.value_or(TodayLocal()))));
    // The message's own day, should its received time lie after today.
    const QString last =
        r.loadLatest ? QString::fromStdString(win::FormatShortDate(DateOnly(*r.loadLatest))) : day;
    board.DateFrom->setEditText(day);
    board.DateTo->setEditText(r.loadLatest && *r.loadLatest > r.loadDate.value_or(0) ? last : day);
    board.ShowRefresh();
    board.SetComboBoxAndHigh();
}

}  // namespace

void LoadTextFileCommand(MainBoard& board) {
    if (board.Loading()) return;
    const std::vector<std::string> files = UI().AskOpenFiles("Select email file",
                                                             {{"Email files (*.txt *.eml)", "*.txt *.eml"},
                                                              {"(*.txt)", "*.txt"},
                                                              {"(*.eml)", "*.eml"},
                                                              {"All files (*)", "*"}},
                                                             "");
    if (files.empty()) return;
    if (!board.BeginLoad()) return;
    QPointer<MainBoard> self(&board);
    TextFileLoadResult r;
    // No failure goes through the event loop: it is reported, and the window stays usable.
    try {
        r = LoadTextFiles(files, ProgramSession());
    } catch (const std::exception& e) {
        ReportFailureA("mnLoadTextFile", e);
    }
    // Closed while the load let the events run: nothing is left to show the messages in.
    if (!self) return;
    board.EndLoad();
    try {
        if (r.stored == 1) {
            ShowLoadedMessage(board, r);
        } else if (r.stored > 1) {
            board.ShowLatestLoaded();
            board.SetComboBoxAndHigh();
        }
    } catch (const std::exception& e) {
        ReportFailureA("mnLoadTextFile", e);
    }
}

}  // namespace pv::ui
