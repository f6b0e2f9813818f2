#pragma once
// The File menu's commands on whole repository files: Backup (mnuFileSaveAs), Restore
// (mnuFileOpen), Export (mnuBackupSelected) and Import (mnuMerge). Each asks for its file
// with the main window's backup file dialogs and hands it to the repository's routine.

#include <vector>

namespace pv::ui {

class MainBoard;

// Connects the four menu items of the board to their commands and offers them. Export is
// offered only while the list shows messages.
void ConnectRepositoryFileCommands(MainBoard& board);

void mnuFileSaveAs_Click(MainBoard& board);
void mnuFileOpen_Click(MainBoard& board);
void mnuBackupSelected_Click(MainBoard& board);
void mnuMerge_Click(MainBoard& board);

// The IDs of the messages the main list shows, in list order; none while it shows only
// its placeholder row.
std::vector<long long> ListedMessageIds();
// The list that start-up shows for the saved filter (postvault --export exports it).
std::vector<long long> SavedFilterMessageIds();

}  // namespace pv::ui
