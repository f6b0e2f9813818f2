#pragma once
// The File menu's commands that write messages out for other mail programs: "Export as EML
// Files" (mnExportEml: the listed messages into a folder, one .eml file each), "Export
// Selected as EML File" (mnExportSelectedEml: the current message), "Export as mbox File"
// (mnExportMbox) and "Save Attachments" (mnSaveAttachments: the current
// message's attachments into a folder); the viewer offers Save Attachments in its context
// menu. The work is the core's (repository/message_export.h, attachment_save.h); the
// status bar's first panel shows the export's progress.

#include <initializer_list>
#include <string>

namespace pv::ui {

class EmailTextWindow;
class MainBoard;

// A File menu command on the listed messages: its object name, caption and handler.
struct ListCommand {
    const char* name;
    const char* caption;
    void (*command)(MainBoard&);
};
// Adds the commands to the board's File menu, before Import, in their order and connected;
// each is offered while the list shows messages and no load runs.
void AddListCommands(MainBoard& board, std::initializer_list<ListCommand> commands);

// Adds the four items to the board's File menu (after Export) and connects them. The
// export items are offered while the list shows messages and no load runs.
void ConnectMessageExportCommands(MainBoard& board);
// Adds Save Attachments to the viewer's context menu.
void AddViewerAttachmentCommand(EmailTextWindow& viewer, MainBoard& board);

void ExportEmlCommand(MainBoard& board);
void ExportSelectedEmlCommand(MainBoard& board);
void ExportMboxCommand(MainBoard& board);
void SaveAttachmentsCommand(MainBoard& board);

}  // namespace pv::ui
