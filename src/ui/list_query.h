#pragma once
// The query behind the main window's message list: the list filter record, the WHERE and
// ORDER BY clauses built from it, the list recordset (with the placeholder row of EmailOne
// when nothing matches), the counts of the status bar and the saved filter row of the
// settings table Filter. No Qt here: the window reads and writes ListFilter and shows
// ListFilter().EmailList through its grid model.

#include <memory>
#include <string>

#include "platform/jet/jet.h"
#include "platform/oledate.h"

namespace pv::ui {

struct ListFilterRecord {
    std::unique_ptr<jet::Recordset> EmailList;  // the open list recordset feeding the grid
    std::string LastWhere;                       // WHERE clause of the last list query
    Date DateFrom = 0;                           // first day of the range (whole day)
    Date DateTo = 0;                             // last day of the range (whole day)
    int Active = 0;                              // not 0: only hot messages
    int AttachedFile = 0;                        // not 0: only messages with attachments
    std::string FromTo;                          // part of the correspondent's name
    std::string Subject;                         // part of the subject
    std::string Project;                         // part of an attachment's file name
    std::string MailText;                        // part of the plain-text body
    int Direction = 0;                           // 1 all, 2 incoming, 3 outgoing
    int SortBy = 0;                              // 1 date, 2 subject, 3 correspondent, 4 direction
    int SortOrder = 0;                           // 1 newest/last first (" DESC"), 2 rising

    // Counts of the open list, taken when it was opened or re-queried (-1: not known):
    // distinct messages and, of them, incoming ones.
    long long Total = -1;
    long long Incoming = -1;
};

// The one list filter of the program.
ListFilterRecord& ListFilter();
// Back to the empty start values (closes the list recordset).
void ResetListFilter();

// A filter text as it enters a statement: SqlSafeText, then blanks trimmed at both ends.
std::string CleanFilterText(const std::string& text);

std::string ListWhere();
std::string ListOrderBy();
// The list statement for a WHERE clause and the current sort.
std::string ListStatement(const std::string& where);
// The placeholder statement shown when the list statement matches nothing.
std::string PlaceholderStatement();
// (Re)opens ListFilter().EmailList; sets or clears AppState().ListEmpty.
void OpenEmailList(const std::string& where);
// Re-runs the open list's statement in place (after a message changed or went).
void RequeryEmailList();
// The record count of the open list: the messages it lists, 0 while the placeholder row
// stands in for an empty list. The list's rows are one per distinct message, so the count
// is read as a count of messages, which does not run the sorted, formatted list.
long long ListRecordCount();
// The rows the grid shows: the listed messages, or the placeholder rows of an empty list.
long long ListRowCount();

struct ListCountsResult {
    long long total = 0;     // distinct messages under the clause
    long long incoming = 0;  // of them Direction 'In'
};
// Both counts in one pass; the joins are read only when the clause needs them.
ListCountsResult CountList(const std::string& where);
// Distinct incoming messages under ListFilter().LastWhere.
long long CountIncoming();
std::string FormatListCounts(long long total, long long incoming);
// Panel 2 of the status bar: the counts for total listed messages.
void ShowListCounts(long long total);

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
