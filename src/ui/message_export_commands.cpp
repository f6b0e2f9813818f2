/*
 * Connects menu items to the repository's message exports and attachment saving. Each handler
 * first turns away an empty list, then does its work inside Busy, which holds the board's busy
 * state from before the path dialog until the work has ended or failed. AddListCommands puts such
 * handlers into the File menu, and the viewer's context menu runs the same attachment handler.
 * Menu items are greyed by the same two conditions that the handlers check again: an empty list
 * and a running load.
 */
#include "ui/message_export_commands.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "repository/attachment_save.h"
#include "repository/message_export.h"
#include "ui/core_links.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"
#include "ui/message_list.h"
#include "ui/repository_file_commands.h"

namespace pv::ui {
namespace {

// The grid's column of the message's ID.
constexpr int kIdColumn = 6;

// Runs an export with the window's busy state: the progress lets the events run, and a
// load or another file command meanwhile would work on the repository under it.
template <class F>
void Busy(MainBoard& board, const char* routine, F&& f) {
    // A refused BeginLoad leaves without EndLoad, so the two calls stay paired.
    if (board.Loading() || !board.BeginLoad()) return;
    // Events run inside f may destroy the board; the pointer is then null and EndLoad is skipped.
    QPointer<MainBoard> self(&board);
    try {
        f();
    } catch (const std::exception& e) {
        // The exception ends here, so EndLoad below runs after a failure too.
        ReportFailureA(routine, e);
    }
    if (self) self->EndLoad();
}

}  // namespace

void ExportEmlCommand(MainBoard& board) {
    // An empty list still holds a placeholder row, which is no message to export.
    if (ListFilter().ListEmpty) return;
    Busy(board, "mnExportEml", [&] {
        const std::optional<std::string> folder =
            UI().BrowseForFolder("Select folder for the exported emails");
        // This return leaves only the lambda: a cancelled dialog still passes through EndLoad in
        // Busy.
        if (!folder || folder->empty()) return;
        ExportMessagesAsEml(*folder, ListedMessageIds());
    });
}

void ExportSelectedEmlCommand(MainBoard& board) {
    if (ListFilter().ListEmpty) return;
    Busy(board, "mnExportSelectedEml", [&] {
        // The grid selects one row at a time: the selected message is the current one.
        const long id = board.GetSelectedId(kIdColumn, true);
        // An ID of 0 means there is no message to work on, so no folder is asked for.
        if (id == 0) return;
        const std::optional<std::string> folder =
            UI().BrowseForFolder("Select folder for the exported email");
        if (!folder || folder->empty()) return;
        ExportMessagesAsEml(*folder, {id});
    });
}

void ExportMboxCommand(MainBoard& board) {
    if (ListFilter().ListEmpty) return;
    Busy(board, "mnExportMbox", [&] {
        const std::optional<std::string> file =
            UI().AskSaveFile("Select mbox file", {{"mbox files (*.mbox)", "*.mbox"}, {"All files (*)", "*"}},
                             "", "Postvault.mbox");
        if (!file || file->empty()) return;
        ExportMessagesAsMbox(*file, ListedMessageIds());
    });
}

void SaveAttachmentsCommand(MainBoard& board) {
    if (ListFilter().ListEmpty) return;
    Busy(board, "mnSaveAttachments", [&] {
        const long id = board.GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        // A message without attachments is told so before a folder is asked for.
        {
            // The recordset lives in its own block, so it is gone before the folder dialog opens.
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

void AddListCommands(MainBoard& board, std::initializer_list<ListCommand> commands) {
    QMenu* file = board.findChild<QMenu*>("mnuFile");
    if (!file) return;
    MainBoard* b = &board;
    std::vector<QAction*> added;
    for (const ListCommand& c : commands) {
        auto* a = new QAction(c.caption, file);
        a->setObjectName(c.name);
        // Inserting each one directly before mnuMerge keeps the given order: A, then B, gives A,
        // B, mnuMerge.
        file->insertAction(board.mnuMerge, a);
        // The handler is copied because the initializer list's array does not outlive the call;
        // with the board as context, the connection ends with the board.
        QObject::connect(a, &QAction::triggered, b, [b, command = c.command] { command(*b); });
        added.push_back(a);
    }
    // Enabled states are worked out afresh at each opening of the menu, so nothing has to update
    // them when the list or the load state changes.
    QObject::connect(file, &QMenu::aboutToShow, b, [b, added] {
        const bool offered = !ListFilter().ListEmpty && !b->Loading();
        for (QAction* a : added) a->setEnabled(offered);
    });
}

void ConnectMessageExportCommands(MainBoard& board) {
    // The shortcut letters M, S, F and A differ among these four captions.
    AddListCommands(board,
                    {{"mnExportEml", "Export as E&ML Files...", ExportEmlCommand},
                     {"mnExportSelectedEml", "Export &Selected as EML File...", ExportSelectedEmlCommand},
                     {"mnExportMbox", "Export as mbox &File...", ExportMboxCommand},
                     {"mnSaveAttachments", "Save &Attachments...", SaveAttachmentsCommand}});
}

void AddViewerAttachmentCommand(EmailTextWindow& viewer, MainBoard& board) {
    QPlainTextEdit* text = viewer.EmailText;
    // With this policy Qt emits the signal below instead of opening the standard menu itself.
    text->setContextMenuPolicy(Qt::CustomContextMenu);
    // The connections below hang on the text widget, not on the board, so the board's end is
    // noticed through this pointer.
    QPointer<MainBoard> b(&board);
    QObject::connect(text, &QWidget::customContextMenuRequested, text, [text, b](const QPoint& at) {
        QMenu* menu = text->createStandardContextMenu(at);
        menu->setObjectName("EmailTextMenu");
        menu->addSeparator();
        QAction* save = menu->addAction("Save &Attachments...");
        save->setObjectName("mnViewerSaveAttachments");
        save->setEnabled(b && !ListFilter().ListEmpty && !b->Loading());
        // The message is the one selected in the board's grid when the item is triggered.
        QObject::connect(save, &QAction::triggered, text, [b] {
            if (b) SaveAttachmentsCommand(*b);
        });
        // The caller owns the standard menu, and popup returns while it is still open, so it
        // deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(text->viewport()->mapToGlobal(at));
    });
}

}  // namespace pv::ui
