/*
 * Builds the SQL behind the message list, runs it and counts what it finds, all around the one
 * record g_filter. ListWhere turns the record's fields into a clause; OpenEmailList puts a clause
 * into the list statement, opens the recordset and remembers the clause in LastWhere. The counts
 * come from a separate, lighter query and stay in the record until the list is opened or
 * re-queried. RequeryEmailList needs a recordset that OpenEmailList has already created. The
 * remaining functions read typed dates and move the filter to and from its settings table.
 */
#include "ui/list_query.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/app_state.h"
#include "app/user_interface.h"
#include "ui/core_links.h"
#include "platform/windows/locale.h"

namespace pv::ui {

namespace {
ListFilterRecord g_filter;

const char* const kCrLf = "\r\n";
// The joins of the list statement; the counts use the same ones.
const char* const kListFrom =
    "FROM (Email LEFT JOIN MeContact ON Email.FromTo = MeContact.ID)\r\n"
    "LEFT JOIN Attachment ON Email.ID = Attachment.EmailID";

// Only the blank character goes, not tabs or line ends, and inner blanks stay. A text of blanks
// alone becomes empty, since b then stops at e.
std::string TrimBlanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}
}  // namespace

ListFilterRecord& ListFilter() { return g_filter; }

void ResetListFilter() {
    // An error while closing is swallowed so that it cannot stop the reset; the recordset is
    // dropped with the old record anyway.
    if (g_filter.EmailList) {
        try {
            g_filter.EmailList->Close();
        } catch (const std::exception&) {
        }
    }
    g_filter = ListFilterRecord{};
}

std::string CleanFilterText(const std::string& text) {
    std::string safe = SqlSafeText(text);
    // A NUL would end the statement text where the engine reads it; it never occurs in a
    // stored text, so it is dropped.
    std::erase(safe, '\0');
    return TrimBlanks(safe);
}

// The conditions are joined with AND alone, which lets CountIncoming append one more at the end. A
// field that is 0 or empty adds nothing, and neither does Direction 1.
std::string ListWhere() {
    const ListFilterRecord& f = g_filter;
    std::string w = "WHERE ReceivedTime BETWEEN " + SqlDateLiteral(f.DateFrom, true) + " AND " +
                    SqlDateLiteral(f.DateTo, false);
    if (f.Direction == 2) w += " AND Direction = 'In'";
    else if (f.Direction == 3) w += " AND Direction = 'Out'";
    if (f.Active != 0) w += " AND Active = '+'";
    // The table prefix matters here and in the attachment condition: CountList looks for
    // "MeContact." and "Attachment." in the clause to decide whether it needs the joins.
    if (!f.FromTo.empty()) w += " AND INSTR(MeContact.Name, '" + CleanFilterText(f.FromTo) + "') <> 0 ";
    if (!f.Project.empty()) w += " AND Attachment.FileName Like '%" + CleanFilterText(f.Project) + "%'";
    if (!f.Subject.empty()) w += " AND INSTR(Email.Subject, '" + CleanFilterText(f.Subject) + "') <> 0";
    if (!f.MailText.empty()) w += " AND Email.Body Like '%" + CleanFilterText(f.MailText) + "%'";
    if (f.AttachedFile != 0) w += " AND FilesNum <> 0";
    return w;
}

std::string ListOrderBy() {
    std::string key;
    // Each key is also a column of ListStatement, because a DISTINCT query can be sorted only by
    // what it selects. A SortBy outside 1 to 4 gives no clause, and SortOrder then has no effect.
    switch (g_filter.SortBy) {
        case 1: key = "ORDER BY Email.ReceivedTime"; break;
        case 2: key = "ORDER BY Email.Subject"; break;
        case 3: key = "ORDER BY MeContact.Name"; break;
        case 4: key = "ORDER BY Email.Direction"; break;
        default: return "";
    }
    if (g_filter.SortOrder == 1) key += " DESC";
    return key;
}

std::string ListStatement(const std::string& where) {
    std::string s = "SELECT DISTINCT ";
    // The date is shown as formatted text, so ReceivedTime itself is selected too, as the last
    // column: sorting the text would not give the order of time.
    s += "Format$(Email.ReceivedTime, 'Short Date') & ' ' & Format$(Email.ReceivedTime, 'hh:mm')";
    s += " As Received, ";
    s += "Email.Subject, MeContact.Name AS FromTo, Email.Direction, Email.Active, ";
    s += "Email.ID, Email.EmailImportance, Email.Application, Email.ReceivedTime ";
    s += kCrLf;
    s += "FROM (Email ";
    s += "LEFT JOIN MeContact ON Email.FromTo = MeContact.ID)";
    s += kCrLf;
    // These joins have to stay equal to kListFrom, or the counts could disagree with the rows
    // listed.
    s += "LEFT JOIN Attachment ON Email.ID = Attachment.EmailID";
    s += kCrLf;
    s += where;
    s += kCrLf;
    s += ListOrderBy();
    return s;
}

std::string PlaceholderStatement() {
    // The eight columns stand in the same places as the first eight of ListStatement, though the
    // first is named Sent here and Received there.
    std::string s = "SELECT Format(Date(), 'ddddd hh:mm') As Sent, ";
    s += "Email.Subject, ' ' AS FromTo, Email.Direction, Email.Active, ";
    s += "Email.ID, Email.EmailImportance, Email.Application ";
    s += kCrLf;
    // The alias lets the columns keep the Email prefix they have in the list statement.
    s += "FROM EmailOne AS Email ";
    return s;
}

namespace {
// Runs after ListEmpty and LastWhere are settled, since it branches on the one and counts under
// the other.
void TakeCounts() {
    ListFilterRecord& f = g_filter;
    if (AppState().ListEmpty) {
        // The clause matched nothing: the placeholder row stands for no message, so none
        // is counted (the grid still shows it, see ListRowCount).
        f.Total = 0;
        f.Incoming = 0;
    } else {
        const ListCountsResult c = CountList(f.LastWhere);
        f.Total = c.total;
        f.Incoming = c.incoming;
    }
}
}  // namespace

void OpenEmailList(const std::string& where) {
    ListFilterRecord& f = g_filter;
    if (!f.EmailList) f.EmailList = std::make_unique<jet::Recordset>();
    // The counts are marked unknown first, so that a statement failing below leaves none from the
    // former list behind.
    f.Total = f.Incoming = -1;
    try {
        if (f.EmailList->IsOpen()) f.EmailList->Close();
    } catch (const std::exception&) {
    }
    f.EmailList->Open(ListStatement(where), RepositoryDb(), jet::adOpenKeyset, jet::adLockOptimistic,
                      jet::adCmdText);
    // Set only once the statement has opened, so a clause that fails does not become the one the
    // counts use.
    f.LastWhere = where;
    // Being at both ends at once means there are no rows. The same recordset is then opened on the
    // placeholder.
    if (f.EmailList->Eof() && f.EmailList->Bof()) {
        f.EmailList->Close();
        f.EmailList->Open(PlaceholderStatement(), RepositoryDb(), jet::adOpenKeyset, jet::adLockOptimistic,
                          jet::adCmdText);
        AppState().ListEmpty = true;
    } else {
        AppState().ListEmpty = false;
    }
    TakeCounts();
}

void RequeryEmailList() {
    ListFilterRecord& f = g_filter;
    f.Total = f.Incoming = -1;
    f.EmailList->Requery();
    TakeCounts();
}

long long ListRecordCount() {
    const ListFilterRecord& f = g_filter;
    if (!f.EmailList || !f.EmailList->IsOpen()) return 0;
    // A count of -1 remains when counting failed after the list was opened; the recordset then has
    // to count its own rows.
    if (f.Total >= 0) return f.Total;
    return f.EmailList->RecordCount();
}

ListCountsResult CountList(const std::string& where) {
    // The list's rows depend on the message alone (its correspondent is joined on its key;
    // the attachments add rows that DISTINCT folds), so its count is the number of distinct
    // messages under the clause. Without a condition on the correspondent or the
    // attachments the joins neither add nor drop a message: the Email table alone answers.
    const bool needsJoins =
        where.find("MeContact.") != std::string::npos || where.find("Attachment.") != std::string::npos;
    std::string sql = "SELECT Count(*) AS Total, Sum(Direction = 'In') AS Incoming FROM ";
    // The whole clause is searched, so a typed filter text containing "Attachment." also brings in
    // the joins. That costs time, but DISTINCT keeps the count the same.
    if (needsJoins) {
        sql += "(SELECT DISTINCT Email.ID, Email.Direction ";
        sql += kListFrom;
        sql += kCrLf + where + ")";
    } else {
        sql += "Email " + where;
    }
    jet::Recordset rs;
    rs.Open(sql, RepositoryDb(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    ListCountsResult c;
    if (!rs.Eof()) {
        c.total = rs.Get(0).AsLong();
        c.incoming = rs.Get(1).AsLong();
    }
    rs.Close();
    return c;
}

long long ListRowCount() {
    const ListFilterRecord& f = g_filter;
    if (!f.EmailList || !f.EmailList->IsOpen()) return 0;
    // With a single placeholder row this gives 1, while ListRecordCount gives 0.
    if (AppState().ListEmpty) return f.EmailList->RecordCount();
    return ListRecordCount();
}

long long CountIncoming() {
    const ListFilterRecord& f = g_filter;
    if (f.Incoming >= 0) return f.Incoming;
    const std::string& where = f.LastWhere;
    // The clause is narrowed to incoming messages, so the total of this count is the number
    // wanted.
    const std::string cond = where.empty() ? "WHERE Direction = 'In'" : where + " AND Direction = 'In'";
    return CountList(cond).total;
}

std::string FormatListCounts(long long total, long long incoming) {
    // Keeps the outgoing number from going negative: total 3 with incoming 5 shows "3; 3 In; 0
    // Out", while 10 with 4 shows "10; 4 In; 6 Out".
    if (incoming > total) return std::to_string(total) + "; " + std::to_string(total) + " In; 0 Out";
    return std::to_string(total) + "; " + std::to_string(incoming) + " In; " + std::to_string(total - incoming) +
           " Out";
}

void ShowListCounts(long long total) { UI().SetStatusText(2, FormatListCounts(total, CountIncoming())); }

namespace {
// Leaves i on the first character not taken. The digit limit also keeps value well inside an int:
// with maxDigits 4, "20051" yields 2005 and leaves i on the 1.
bool ReadNumber(const std::string& s, std::size_t& i, int maxDigits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits < maxDigits) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    return digits > 0;
}

bool IsDateSeparator(char c) { return c == '/' || c == '-' || c == '.'; }

// The month must already be known to be 1 to 12, as it indexes the table. By the century rule
// February has 29 days in 2000 and 28 in 1900.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}
}  // namespace

OptDate ParseDateBox(const std::string& text) {
    const std::string s = TrimBlanks(text);
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    int n[3], dg[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (i >= s.size() || !IsDateSeparator(s[i])) return std::nullopt;
            ++i;
        }
        if (!ReadNumber(s, i, 4, n[k], dg[k])) return std::nullopt;
    }
    if (i < s.size() && s[i] == '.') ++i;  // "13.03.2005." as some locales write it
    int y, m, d, yDigits;
    // Three or more leading digits mean the year comes first, whatever the regional order:
    // "2005-03-13" gives y 2005, m 3, d 13.
    if (dg[0] >= 3) {
        y = n[0], m = n[1], d = n[2], yDigits = dg[0];
    } else {
        // The order of the regional short date: the first of M, d, y in its picture.
        const std::string& pic = win::Locale().shortDate;
        const auto pm = pic.find('M'), pd = pic.find('d'), py = pic.find('y');
        // Sorting the letters by position gives the order of the typed numbers. In "dd.MM.yyyy" d
        // is at 0, M at 3 and y at 6, so "13.03.2005" becomes day 13, month 3, year 2005.
        std::vector<std::pair<std::size_t, char>> order{{pm, 'M'}, {pd, 'd'}, {py, 'y'}};
        std::sort(order.begin(), order.end());
        int vals[3] = {0, 0, 0}, ydg = 0;
        for (int k = 0; k < 3; ++k) {
            const char c = order[k].second;
            if (c == 'M') vals[0] = n[k];
            else if (c == 'd') vals[1] = n[k];
            else vals[2] = n[k], ydg = dg[k];
        }
        m = vals[0], d = vals[1], y = vals[2], yDigits = ydg;
    }
    // Two-digit years turn at 30: 29 becomes 2029 and 30 becomes 1930. A three-digit year is
    // refused, and so is a longer one below 100, such as "0050".
    if (yDigits <= 2) y += y < 30 ? 2000 : 1900;
    else if (yDigits == 3 || y < 100) return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
    Date result = DateSerial(y, m, d);
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size()) {
        int h, mi, sec = 0, hd, md, sd;
        // The hour may have one or two digits, but minutes and seconds need exactly two: "9:05" is
        // taken, "9:5" is not.
        if (!ReadNumber(s, i, 2, h, hd) || i >= s.size() || s[i] != ':') return std::nullopt;
        ++i;
        if (!ReadNumber(s, i, 2, mi, md) || md != 2) return std::nullopt;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadNumber(s, i, 2, sec, sd) || sd != 2) return std::nullopt;
        }
        if (h > 23 || mi > 59 || sec > 59 || i != s.size()) return std::nullopt;
        result += TimeSerial(h, mi, sec);
    }
    return result;
}

bool ReadSavedFilter() {
    jet::Recordset rs;
    rs.Open("Filter", SettingsDb(), jet::adOpenDynamic, jet::adLockPessimistic, jet::adCmdTable);
    ListFilterRecord& f = g_filter;
    if (rs.Eof()) {
        rs.Close();
        // No filter saved yet (a repository filled by a headless load, a settings file
        // from another installation): the first list is Show All's rather than the empty
        // range of zero dates, which would hide every message.
        f.DateFrom = AppState().DefaultDateFrom.value_or(0);
        f.DateTo = AppState().DefaultDateTo.value_or(0);
        f.Direction = 1;
        f.SortBy = 1;
        f.SortOrder = 1;
        return false;
    }
    const OptDate from = rs.Get("DateFrom").AsDate();
    const OptDate to = rs.Get("DateTo").AsDate();
    f.DateFrom = from ? *from : AppState().DefaultDateFrom.value_or(0);
    f.DateTo = to ? *to : AppState().DefaultDateTo.value_or(0);
    // Only the low byte is kept, so a stored -1 reads as 255, which still counts as set for Active
    // and AttachedFile.
    auto byte = [&](const char* name) { return static_cast<int>(rs.Get(name).AsLong() & 0xFF); };
    f.Active = byte("Active");
    f.AttachedFile = byte("AttachedFile");
    f.Direction = byte("Direction");
    f.SortBy = byte("SortBy");
    f.SortOrder = byte("SortOrder");
    f.FromTo = rs.Get("FromTo").AsText();
    f.Subject = rs.Get("Subject").AsText();
    f.MailText = rs.Get("MailText").AsText();
    f.Project = rs.Get("Project").AsText();
    rs.Close();
    return true;
}

void WriteSavedFilter(const SavedFilter& s) {
    jet::Recordset rs;
    rs.Open("Filter", SettingsDb(), jet::adOpenDynamic, jet::adLockPessimistic, jet::adCmdTable);
    // A row is added only to an empty table; otherwise the existing one is overwritten, which
    // keeps the table at one row.
    if (rs.Eof()) rs.AddNew();
    rs.Set("DateFrom", jet::Variant(s.DateFrom));
    rs.Set("DateTo", jet::Variant(s.DateTo));
    rs.Set("Active", s.Active);
    rs.Set("AttachedFile", s.AttachedFile);
    rs.Set("FromTo", s.FromTo);
    rs.Set("Subject", s.Subject);
    rs.Set("Project", s.Project);
    rs.Set("MailText", s.MailText);
    // Without a value the field is not touched, so an existing row keeps its former Direction or
    // SortBy.
    if (s.Direction) rs.Set("Direction", *s.Direction);
    if (s.SortBy) rs.Set("SortBy", *s.SortBy);
    rs.Set("SortOrder", s.SortOrder);
    rs.Update();
    rs.Close();
}

}  // namespace pv::ui
