#pragma once
// The main window's message list: the one list filter record, the list recordset (with the
// placeholder row of EmailOne when nothing matches), the counts of the status bar and the
// saved filter row of the settings table Filter. The statements themselves are built in
// repository/list_statements.h. No Qt here: the window reads and writes ListFilter and shows
// ListFilter().EmailList through its grid model.

#include <functional>
#include <memory>
#include <string>

#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "repository/list_statements.h"

namespace pv::ui {

struct ListFilterRecord : ListFilterFields {
    std::unique_ptr<jet::Recordset> EmailList;  // the open list recordset feeding the grid
    std::string LastWhere;                      // WHERE clause of the last list query
    // Nothing matched: EmailList holds EmailOne's placeholder row, and every command on the
    // listed messages does nothing.
    bool ListEmpty = false;

    // Counts of the open list (-1: not known yet): distinct messages and, of them,
    // incoming ones. A short list is counted from its rows when it opens; a longer one by
    // the counting thread, while the grid already shows its first rows.
    long long Total = -1;
    long long Incoming = -1;
};

// The one list filter of the program.
ListFilterRecord& ListFilter();
// Back to the empty start values (closes the list recordset, stops the counting thread).
void ResetListFilter();

std::string ListWhere();
std::string ListOrderBy();
// The list statement for a WHERE clause and the current sort.
std::string ListStatement(const std::string& where);
// (Re)opens ListFilter().EmailList; sets or clears ListFilter().ListEmpty.
void OpenEmailList(const std::string& where);
// Re-runs the open list's statement in place (after a message changed or went).
void RequeryEmailList();
// The record count of the open list: the messages it lists, 0 while the placeholder row
// stands in for an empty list. While the counts are being taken, the rows known so far.
long long ListRecordCount();
// The rows the grid shows: the listed messages, or the placeholder rows of an empty list.
long long ListRowCount();
// False while the counting thread counts the open list.
bool ListCountsKnown();

// Distinct incoming messages under ListFilter().LastWhere.
long long CountIncoming();
// Panel 2 of the status bar: the counts for total listed messages; empty while they are
// being taken.
void ShowListCounts(long long total);

// The counting thread's results reach the window's thread through this hook: it is called
// on the counting thread once a result is ready, and the window then calls
// TakeArrivedCounts on its own thread. True when the result was the open list's (its
// counts are then known); a result for a list since replaced is dropped.
void SetCountsArrivedHook(std::function<void()> hook);
bool TakeArrivedCounts();
// Lists of at most this many rows are counted from their rows when they open (default
// 200); 0 sends every count to the counting thread.
void SetRowsCountedAtOnce(int rows);
// A body search that lists at most this many messages (default 1000, or one in a hundred
// of a larger repository's messages) takes them by their IDs, read first on the counting
// connections; 0 never does.
void SetFewBodyMatches(int messages);
// Runs on the counting thread before each count statement (tests hold a count with it).
void SetBeforeCountHook(std::function<void()> hook);

// The text of a date box as a date: the short date of the regional settings (month, day
// and year in its order, any of "/", "-", "." between them, two-digit years as DateSerial
// reads them), or ISO "yyyy-mm-dd", each with an optional time "hh:mm[:ss]". Empty when
// the text is no valid date (also an empty text).
OptDate ParseDateBox(const std::string& text);

// The saved filter row of the settings table Filter.
struct SavedFilter {
    OptDate DateFrom, DateTo;
    int Active = 0, AttachedFile = 0;
    std::string FromTo, Subject, Project, MailText;
    std::optional<int> Direction, SortBy;  // not written when no option is selected
    int SortOrder = 2;
};
// Copies the row of Filter into ListFilter (nulls dates from AppState's default range);
// false when the table holds no row (ListFilter is then left as it is).
bool ReadSavedFilter();
// Writes the one row of Filter, adding it when the table is empty.
void WriteSavedFilter(const SavedFilter& f);

}  // namespace pv::ui
