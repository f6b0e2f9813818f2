#pragma once
// File > Upload Listed to IMAP Mailbox... (mnUploadImap: the messages the list shows) and
// Upload Selected to IMAP Mailbox... (mnUploadSelectedImap: the current message). The
// dialogs and the record are the core's (upload/upload_command.h); here the upload runs on a
// worker thread with a connection of its own to the repository, while the window stays live:
// the status bar's first panel counts "Uploading n of N" and a Cancel button beside it stops
// the upload after the message in flight.

#include <vector>

namespace pv {
struct UploadOptions;
struct UploadResult;
}  // namespace pv

namespace pv::ui {

class MainBoard;

// Adds the two items to the board's File menu (after the exports), offered while the list
// shows messages and no load runs.
void ConnectUploadImapCommands(MainBoard& board);

void UploadListedImapCommand(MainBoard& board);
void UploadSelectedImapCommand(MainBoard& board);

// One upload off the window's thread; returns when it ended. The window's events run
// meanwhile.
UploadResult RunUploadOffThread(MainBoard& board, const std::vector<long long>& ids,
                                const UploadOptions& options);

}  // namespace pv::ui
