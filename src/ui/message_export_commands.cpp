#include "ui/message_export_commands.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "repository/attachment_save.h"
#include "repository/message_export.h"
#include "ui/core_links.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"
#include "ui/repository_file_commands.h"

namespace pv::ui {
namespace {

// The grid's column of the message's ID.
constexpr int kIdColumn = 6;

// Runs an export with the window's busy state: the progress lets the events run, and a
// load or another file command meanwhile would work on the repository under it.
template <class F>
void Busy(MainBoard& board, const char* routine, F&& f) {
    if (board.Loading() || !board.BeginLoad()) return;
    QPointer<MainBoard> self(&board);
    try {
        f();
    } catch (const std::exception& e) {
        ReportFailureA(routine, e);
    }
    if (self) self->EndLoad();
}

}  // namespace

void ExportEmlCommand(MainBoard& board) {
    if (AppState().ListEmpty) return;
    Busy(board, "mnExportEml", [&] {
        const std::optional<std::string> folder =
            UI().BrowseForFolder("Select folder for the exported emails");
        if (!folder || folder->empty()) return;
        ExportMessagesAsEml(*folder, ListedMessageIds());
    });
}

void ExportSelectedEmlCommand(MainBoard& board) {
    if (AppState().ListEmpty) return;
    Busy(board, "mnExportSelectedEml", [&] {
        // The grid selects one row at a time: the selected message is the current one.
        const long id = board.GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        const std::optional<std::string> folder =
            UI().BrowseForFolder("Select folder for the exported email");
        if (!folder || folder->empty()) return;
        ExportMessagesAsEml(*folder, {id});
    });
}

void ExportMboxCommand(MainBoard& board) {
    if (AppState().ListEmpty) return;
    Busy(board, "mnExportMbox", [&] {
        const std::optional<std::string> file =
            UI().AskSaveFile("Select mbox file", {{"mbox files (*.mbox)", "*.mbox"}, {"All files (*)", "*"}},
                             "", "Postvault.mbox");
        if (!file || file->empty()) return;
        ExportMessagesAsMbox(*file, ListedMessageIds());
    });
}

void SaveAttachmentsCommand(MainBoard& board) {
    if (AppState().ListEmpty) return;
    Busy(board, "mnSaveAttachments", [&] {
        const long id = board.GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        // A message without attachments is told so before a folder is asked for.
        {
            jet::Recordset rs;
            rs.Open("SELECT Count(*) FROM Attachment WHERE EmailID = " + std::to_string(id), RepositoryDb(),
                    jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
            if (rs.Get(0).AsLong() == 0) {
                ShowInfo("This email has no attachment.");
                return;
            }
        }
        const std::optional<std::string> folder = UI().BrowseForFolder("Select folder for the attachments");
        if (!folder || folder->empty()) return;
        SaveAttachments(id, *folder);
    });
}

void ConnectMessageExportCommands(MainBoard& board) {
    QMenu* file = board.findChild<QMenu*>("mnuFile");
    if (!file) return;
    MainBoard* b = &board;
    QAction* before = board.mnuMerge;
    auto add = [&](const char* name, const char* caption, void (*command)(MainBoard&)) {
        auto* a = new QAction(caption, file);
        a->setObjectName(name);
        file->insertAction(before, a);
        QObject::connect(a, &QAction::triggered, b, [b, command] { command(*b); });
        return a;
    };
    QAction* eml = add("mnExportEml", "Export as E&ML Files...", ExportEmlCommand);
    QAction* selected =
        add("mnExportSelectedEml", "Export &Selected as EML File...", ExportSelectedEmlCommand);
    QAction* mbox = add("mnExportMbox", "Export as mbox &File...", ExportMboxCommand);
    QAction* attachments = add("mnSaveAttachments", "Save &Attachments...", SaveAttachmentsCommand);
    QObject::connect(file, &QMenu::aboutToShow, b, [b, eml, selected, mbox, attachments] {
        const bool offered = !AppState().ListEmpty && !b->Loading();
        for (QAction* a : {eml, selected, mbox, attachments}) a->setEnabled(offered);
    });
}

void AddViewerAttachmentCommand(EmailTextWindow& viewer, MainBoard& board) {
    QPlainTextEdit* text = viewer.EmailText;
    text->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<MainBoard> b(&board);
    QObject::connect(text, &QWidget::customContextMenuRequested, text, [text, b](const QPoint& at) {
        QMenu* menu = text->createStandardContextMenu(at);
        menu->setObjectName("EmailTextMenu");
        menu->addSeparator();
        QAction* save = menu->addAction("Save &Attachments...");
        save->setObjectName("mnViewerSaveAttachments");
        save->setEnabled(b && !AppState().ListEmpty && !b->Loading());
        QObject::connect(save, &QAction::triggered, text, [b] {
            if (b) SaveAttachmentsCommand(*b);
        });
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(text->viewport()->mapToGlobal(at));
    });
}

}  // namespace pv::ui
