#include "ui/repository_file_commands.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <algorithm>

#include "app/app_state.h"
#include "app/messages.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "repository/repository_files.h"
#include "ui/core_links.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace pv::ui {

namespace {

// A command's failure outside the routine's own handling is reported under its name; the
// window stays usable.
template <class F>
void Run(MainBoard& board, const char* routine, F&& f) {
    // An import lets the window's events run between messages: a file command meanwhile
    // would work on the repository under the import.
    if (board.Loading()) return;
    try {
        f();
    } catch (const std::exception& e) {
        ReportFailureA(routine, e);
    }
}

// Restore empties the list before the repository changes: a date range of 1 January 1900
// at both ends matches no message.
void EmptyList(QPointer<MainBoard> board) {
    if (!board) return;
    ListFilter().DateFrom = DateSerial(1900, 1, 1);
    ListFilter().DateTo = DateSerial(1900, 1, 1);
    board->SetFilterField();
    board->ShowRefresh();
}

}  // namespace

std::vector<long long> ListedMessageIds() {
    std::vector<long long> ids;
    const ListFilterRecord& f = ListFilter();
    if (ListFilter().ListEmpty || !f.EmailList || !f.EmailList->IsOpen()) return ids;
    // The list's statement run again, stepped through once (the grid keeps its rows and its
    // current row).
    std::vector<std::string> columns;
    std::size_t id = 0;
    RepositoryDb().ForEachRow(
        ListStatement(f.LastWhere), {},
        [&](const std::vector<jet::Variant>& row) {
            if (ids.empty())
                id = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "ID") -
                                              columns.begin());
            if (id >= row.size()) Raise(3265, "Item not found in this collection.");
            ids.push_back(row[id].AsLong());
            return true;
        },
        &columns);
    return ids;
}

std::vector<long long> SavedFilterMessageIds() {
    SetDefaultDateRange();
    ReadSavedFilter();
    OpenEmailList(ListWhere());
    return ListedMessageIds();
}

void mnuFileSaveAs_Click(MainBoard& board) {
    Run(board, "mnuFileSaveAs", [&] {
        const std::string file = board.AskBackupFileToSave("Select backup file");
        if (!file.empty()) MakeBackup(file);
    });
}

void mnuFileOpen_Click(MainBoard& board) {
    Run(board, "mnuFileOpen", [&] {
        const std::string file = board.AskBackupFileToOpen("Select saved backup file");
        QPointer<MainBoard> self(&board);
        if (!file.empty()) RestoreBackup(file, [self] { EmptyList(self); });
    });
}

void mnuBackupSelected_Click(MainBoard& board) {
    if (ListFilter().ListEmpty) return;
    Run(board, "mnuBackupSelected", [&] {
        const std::string file = board.AskBackupFileToSave("Select export file");
        if (!file.empty()) ExportList(file, ListedMessageIds());
    });
}

void mnuMerge_Click(MainBoard& board) {
    Run(board, "mnuMerge", [&] {
        const std::string file = board.AskBackupFileToOpen("Select backup file");
        if (!file.empty()) pvMakeMarge(file, ProgramSession());
    });
}

void ConnectRepositoryFileCommands(MainBoard& board) {
    MainBoard* b = &board;
    const struct {
        QAction* item;
        void (*command)(MainBoard&);
    } items[] = {{board.mnuFileSaveAs, mnuFileSaveAs_Click},
                 {board.mnuFileOpen, mnuFileOpen_Click},
                 {board.mnuBackupSelected, mnuBackupSelected_Click},
                 {board.mnuMerge, mnuMerge_Click}};
    for (const auto& i : items) {
        i.item->setEnabled(true);
        auto command = i.command;
        QObject::connect(i.item, &QAction::triggered, b, [b, command] { command(*b); });
    }
    // Export is offered while the list shows messages, as the menu opens; the rest while
    // no import runs.
    if (auto* file = board.findChild<QMenu*>("mnuFile")) {
        QObject::connect(file, &QMenu::aboutToShow, b, [b] {
            b->mnuBackupSelected->setEnabled(!ListFilter().ListEmpty && !b->Loading());
            for (QAction* a : {b->mnuFileSaveAs, b->mnuFileOpen, b->mnuMerge}) a->setEnabled(!b->Loading());
        });
    }
}

}  // namespace pv::ui
