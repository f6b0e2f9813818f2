#pragma once
// Start-up: Main fills AppState, prepares the program's folders and the event log, learns
// the user name and hands over to the repository and the main window.

namespace pv {

// Runs the start-up sequence. Returns true when the main window was handed over (the
// program then lives as long as it is open), false when start-up ended after a report.
bool Main();
void SetUserName();
void FillMonthNames();
// Opens the repository remembered for the user, reads the start-up switches and hands
// over to the main window (UI().StartMainWindow()). False when any step failed.
bool InitRepository();

}  // namespace pv
