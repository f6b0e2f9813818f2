#pragma once
// The query behind the main window's message list, without a window: the filter fields,
// the WHERE and ORDER BY clauses built from them, the list statement, the placeholder
// statement of an empty list and the counts of the status bar. The window keeps the one
// filter record and the open list (ui/message_list.h); the benchmark and the counting
// threads build the same statements from here.

#include <string>

#include "platform/jet/jet.h"
#include "platform/oledate.h"

namespace pv {

struct ListFilterFields {
    Date DateFrom = 0;     // first day of the range (whole day)
    Date DateTo = 0;       // last day of the range (whole day)
    int Active = 0;        // not 0: only hot messages
    int AttachedFile = 0;  // not 0: only messages with attachments
    std::string FromTo;    // part of the correspondent's name
    std::string Subject;   // part of the subject
    std::string Project;   // part of an attachment's file name
    std::string MailText;  // part of the plain-text body
    std::string Search;    // a search of the search index (repository/search_index.h)
    int Direction = 0;     // 1 all, 2 incoming, 3 outgoing
    int SortBy = 0;        // 1 date, 2 subject, 3 correspondent, 4 direction
    int SortOrder = 0;     // 1 newest/last first (" DESC"), 2 rising
};

// A filter text as it enters a statement: SqlSafeText, then blanks trimmed at both ends.
std::string CleanFilterText(const std::string& text);

std::string ListWhere(const ListFilterFields& f);
std::string ListOrderBy(const ListFilterFields& f);
// The list statement for a WHERE and an ORDER BY clause.
std::string ListStatement(const std::string& where, const std::string& orderBy);
// The placeholder statement shown when the list statement matches nothing.
std::string PlaceholderStatement();

struct ListCounts {
    long long total = 0;     // distinct messages under the clause
    long long incoming = 0;  // of them Direction 'In'
};
// Both counts in one pass on c (any connection to the repository file). The list's rows
// are one per distinct message, so they are counted as messages; the joins are read only
// when the clause needs them, and a clause on the body reads the table in its order.
ListCounts CountList(jet::Connection& c, const std::string& where);
// The same for the messages whose ID lies in [firstId, lastId] (the clause is ANDed with
// that range): the parts of a count run side by side.
ListCounts CountList(jet::Connection& c, const std::string& where, long long firstId, long long lastId);
// One row of three fields about the messages under the clause whose ID lies in
// [firstId, lastId], at most `limit` of them: how many, how many of them are incoming, and
// their IDs joined by commas. The rows are read in the table's order.
std::string ListIdsStatement(const std::string& where, long long firstId, long long lastId, long long limit);
// True when the clause searches the message bodies (the count then reads every row).
bool ClauseReadsBodies(const std::string& where);

// Panel 2 of the status bar: "25; 10 In; 15 Out".
std::string FormatListCounts(long long total, long long incoming);

}  // namespace pv
