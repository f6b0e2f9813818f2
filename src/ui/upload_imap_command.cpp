/*
 * Uploads the listed messages or the current one to an IMAP mailbox without freezing the window.
 * Both commands collect IDs and pass them to Upload, which holds the board's load state while
 * UploadToImapCommand runs and gives it RunUploadOffThread as the step that does the transfer.
 * That function starts a worker thread and waits in a nested event loop, so the window may be
 * destroyed before it returns; hence the QPointer checks afterwards. The worker shares the result,
 * the connection and the cancel flag with the waiting function, which joins it before using the
 * result.
 */
#include "ui/upload_imap_command.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <atomic>
#include <memory>
#include <thread>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "platform/err.h"
#include "repository/repository.h"
#include "ui/main_board.h"
#include "ui/message_export_commands.h"
#include "ui/message_list.h"
#include "ui/repository_file_commands.h"
#include "upload/imap_upload.h"
#include "upload/upload_command.h"

namespace pv::ui {
namespace {

// The grid's column of the message's ID.
constexpr int kIdColumn = 6;

// BeginLoad comes last in the test, so a refused start leaves nothing to undo. After it succeeds,
// a failure is reported here and control still reaches EndLoad, provided the board exists.
void Upload(MainBoard& board, const char* routine, const std::vector<long long>& ids) {
    if (ids.empty() || board.Loading() || !board.BeginLoad()) return;
    QPointer<MainBoard> self(&board);
    try {
        UploadToImapCommand(ids, [&](const UploadOptions& o) { return RunUploadOffThread(board, ids, o); });
    } catch (const std::exception& e) {
        ReportFailureA(routine, e);
    }
    if (self) self->EndLoad();
}

}  // namespace

UploadResult RunUploadOffThread(MainBoard& board, const std::vector<long long>& ids,
                                const UploadOptions& options) {
    UploadResult result;
    // The worker's own connection, opened here where a failure may show its box; the
    // window's connection and recordsets stay with the window's thread.
    auto connection = std::make_unique<jet::Connection>();
    if (!pvSetConnection(*connection, RepositoryConnection().DataSource())) {
        result.stop = UploadStop::Repository;
        result.detail = "the repository could not be opened for the upload";
        return result;
    }
    // The click and window-closing handlers each hold a share of the flag; the worker gets a plain
    // pointer, valid because this function joins it before returning.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<MainBoard> self(&board);
    // Owned by the status bar: gone with the window, should the window go first.
    QPointer<QPushButton> button = new QPushButton("Cancel upload");
    button->setObjectName("cmCancelUpload");
    board.statusBar()->addPermanentWidget(button);
    QObject::connect(button, &QPushButton::clicked, button, [cancel, button] {
        cancel->store(true);
        if (!button) return;
        button->setEnabled(false);
        button->setText("Cancelling after this message...");
    });
    // The window going away ends the upload after the message in flight.
    const QMetaObject::Connection closing =
        QObject::connect(&board, &QObject::destroyed, [cancel] { cancel->store(true); });
    UI().SetStatusText(1, "Uploading 0 of " + std::to_string(ids.size()));

    QEventLoop loop;
    UploadHooks hooks;
    hooks.cancel = cancel.get();
    // The count is written by a queued call, so the status bar is changed on the window's thread
    // and not on the worker's.
    hooks.progress = [self](int done, int total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, done, total] {
                if (self)
                    UI().SetStatusText(1,
                                       "Uploading " + std::to_string(done) + " of " + std::to_string(total));
            },
            Qt::QueuedConnection);
    };
    std::thread worker([&] {
        try {
            result = UploadMessages(*connection, ids, options, hooks);
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would end the program, so it becomes a
            // result with the failure's number and text.
            const FailureInfo f = DescribeFailure(e);
            result.stop = UploadStop::Repository;
            result.detail = std::to_string(f.number) + " " + f.description;
        }
        // Queued, because the worker may finish before exec() starts: a direct quit would then be
        // lost and the loop would never end.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // The worker refers to this function's locals, so it must have ended before they are read or
    // destroyed.
    worker.join();
    QObject::disconnect(closing);
    try {
        // A failure to close is dropped so that it doesn't replace the upload's own result.
        connection->Close();
    } catch (...) {
    }
    // Null if the status bar has already deleted the button along with the window; deleting null
    // does nothing.
    delete button.data();
    if (self) UI().SetStatusText(1, "");
    return result;
}

void UploadListedImapCommand(MainBoard& board) {
    if (ListFilter().ListEmpty) return;
    Upload(board, "mnUploadImap", ListedMessageIds());
}

void UploadSelectedImapCommand(MainBoard& board) {
    if (ListFilter().ListEmpty) return;
    const long id = board.GetSelectedId(kIdColumn, true);
    // An ID of 0 is taken as no current message, and no upload starts.
    if (id == 0) return;
    Upload(board, "mnUploadSelectedImap", {id});
}

void ConnectUploadImapCommands(MainBoard& board) {
    AddListCommands(
        board, {{"mnUploadImap", "&Upload Listed to IMAP Mailbox...", UploadListedImapCommand},
                {"mnUploadSelectedImap", "Upload Selec&ted to IMAP Mailbox...", UploadSelectedImapCommand}});
}

}  // namespace pv::ui
