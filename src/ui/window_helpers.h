#pragma once
// Helpers every window of the front end shares: the failure guard of an event handler and
// the grid-row steps of a window whose list is a QTableView.

#include <exception>

#include "app/messages.h"

class QTableView;
class QWidget;

namespace pv::ui {

// Runs an event handler's work; a failure it raises is reported in layout A under the
// routine's name ("Error: routine", CR LF, number, description) and ends only the handler.
// False when it failed.
template <class F>
bool ReportFailuresOf(const char* routine, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        ReportFailureA(routine, e);
        return false;
    }
}

// The grid's current row, counted from 1 (the header row is 0), or 0 when it has none.
int CurrentGridRow(const QTableView& grid);
// The grid's rows with the header row.
int GridRowCount(const QTableView& grid);
// Makes row (from 1) the grid's current and selected row, in the current column but not
// left of leastColumn, or in leastColumn itself unless keepColumn; a row outside the grid
// changes nothing.
void SetCurrentGridRow(QTableView& grid, int row, int leastColumn, bool keepColumn = true);

// Gives each push button, check box and option button of the window whose caption has no
// Alt key the first letter of its caption that no other control of the window takes (a
// word's first letter before the others), so that a dialog whose captions are texts of
// their own (a mail source's name, a sender question's answers) is driven from the
// keyboard like the rest. A caption with no free letter keeps none.
void GiveFreeMnemonics(QWidget& window);

}  // namespace pv::ui
