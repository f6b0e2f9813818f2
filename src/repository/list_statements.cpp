#include "repository/list_statements.h"

#include <algorithm>

#include "app/services.h"
#include "platform/text.h"
#include "repository/search_index.h"

namespace pv {

namespace {
const char* const kCrLf = "\r\n";
}  // namespace

std::string CleanFilterText(const std::string& text) {
    std::string safe = SqlSafeText(text);
    // A NUL would end the statement text where the engine reads it; it never occurs in a
    // stored text, so it is dropped.
    std::erase(safe, '\0');
    return TrimSpaces(safe);
}

std::string ListWhere(const ListFilterFields& f) {
    std::string w = "WHERE ReceivedTime BETWEEN " + SqlDateLiteral(f.DateFrom, true) + " AND " +
                    SqlDateLiteral(f.DateTo, false);
    if (f.Direction == 2)
        w += " AND Direction = 'In'";
    else if (f.Direction == 3)
        w += " AND Direction = 'Out'";
    if (f.Active != 0) w += " AND Active = '+'";
    if (!f.FromTo.empty()) w += " AND INSTR(MeContact.Name, '" + CleanFilterText(f.FromTo) + "') <> 0 ";
    if (!f.Project.empty()) w += " AND Attachment.FileName Like '%" + CleanFilterText(f.Project) + "%'";
    if (!f.Subject.empty()) w += " AND INSTR(Email.Subject, '" + CleanFilterText(f.Subject) + "') <> 0";
    if (!f.MailText.empty()) w += " AND Email.Body Like '%" + CleanFilterText(f.MailText) + "%'";
    if (f.AttachedFile != 0) w += " AND FilesNum <> 0";
    if (!f.Search.empty()) w += " AND " + SearchCondition(ParseSearchQuery(f.Search));
    return w;
}

std::string ListOrderBy(const ListFilterFields& f) {
    std::string key;
    switch (f.SortBy) {
        case 1:
            // A search lists what it found newest first.
            if (!f.Search.empty()) return "ORDER BY Email.ReceivedTime DESC";
            key = "ORDER BY Email.ReceivedTime";
            break;
        case 2:
            key = "ORDER BY Email.Subject";
            break;
        case 3:
            key = "ORDER BY MeContact.Name";
            break;
        case 4:
            key = "ORDER BY Email.Direction";
            break;
        default:
            return "";
    }
    if (f.SortOrder == 1) key += " DESC";
    return key;
}

std::string ListStatement(const std::string& where, const std::string& orderBy) {
    std::string s = "SELECT DISTINCT ";
    s += "Format$(Email.ReceivedTime, 'Short Date') & ' ' & Format$(Email.ReceivedTime, 'hh:mm')";
    s += " As Received, ";
    s += "Email.Subject, MeContact.Name AS FromTo, Email.Direction, Email.Active, ";
    s += "Email.ID, Email.EmailImportance, Email.Application, Email.ReceivedTime ";
    s += kCrLf;
    s += "FROM (Email ";
    s += "LEFT JOIN MeContact ON Email.FromTo = MeContact.ID)";
    s += kCrLf;
    s += "LEFT JOIN Attachment ON Email.ID = Attachment.EmailID";
    s += kCrLf;
    s += where;
    s += kCrLf;
    s += orderBy;
    return s;
}

std::string PlaceholderStatement() {
    std::string s = "SELECT Format(Date(), 'ddddd hh:mm') As Sent, ";
    s += "Email.Subject, ' ' AS FromTo, Email.Direction, Email.Active, ";
    s += "Email.ID, Email.EmailImportance, Email.Application ";
    s += kCrLf;
    s += "FROM EmailOne AS Email ";
    return s;
}

bool ClauseReadsBodies(const std::string& where) {
    return where.find("Email.Body") != std::string::npos;
}

namespace {
ListCounts RunCount(jet::Connection& c, const std::string& where, const std::string& range) {
    // The list's rows depend on the message alone (its correspondent is joined on its key;
    // the attachments add rows that DISTINCT folds), so its count is the number of distinct
    // messages under the clause. Without a condition on the correspondent or the
    // attachments the joins neither add nor drop a message: the Email table alone answers.
    const bool needsJoins =
        where.find("MeContact.") != std::string::npos || where.find("Attachment.") != std::string::npos;
    // A body condition reads every row anyway: in the table's order rather than through
    // the date index, which would fetch the rows one by one.
    const std::string email = ClauseReadsBodies(where) ? "Email NOT INDEXED" : "Email";
    std::string cond = where;
    if (!range.empty()) cond += (cond.empty() ? "WHERE " : " AND ") + range;
    std::string sql = "SELECT Count(*) AS Total, Sum(Direction = 'In') AS Incoming FROM ";
    if (needsJoins) {
        sql += "(SELECT DISTINCT Email.ID, Email.Direction ";
        sql += "FROM (" + email + " LEFT JOIN MeContact ON Email.FromTo = MeContact.ID)\r\n";
        sql += "LEFT JOIN Attachment ON Email.ID = Attachment.EmailID";
        sql += kCrLf + cond + ")";
    } else {
        sql += email + " " + cond;
    }
    jet::Recordset rs;
    rs.Open(sql, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    ListCounts n;
    if (!rs.Eof()) {
        n.total = rs.Get(0).AsLong();
        n.incoming = rs.Get(1).AsLong();
    }
    rs.Close();
    return n;
}
}  // namespace

ListCounts CountList(jet::Connection& c, const std::string& where) {
    return RunCount(c, where, "");
}

std::string ListIdsStatement(const std::string& where, long long firstId, long long lastId, long long limit) {
    const bool needsJoins =
        where.find("MeContact.") != std::string::npos || where.find("Attachment.") != std::string::npos;
    std::string cond = where;
    cond += (cond.empty() ? "WHERE " : " AND ") + std::string("Email.ID BETWEEN ") + std::to_string(firstId) +
            " AND " + std::to_string(lastId);
    std::string sql = "SELECT DISTINCT Email.ID AS ID, (Email.Direction = 'In') AS Incoming ";
    if (needsJoins) {
        sql += "FROM (Email NOT INDEXED LEFT JOIN MeContact ON Email.FromTo = MeContact.ID)\r\n";
        sql += "LEFT JOIN Attachment ON Email.ID = Attachment.EmailID";
        sql += kCrLf + cond;
    } else {
        sql += "FROM Email NOT INDEXED " + cond;
    }
    // One row, one statement: the scan stops at the limit.
    return "SELECT Count(*), Sum(Incoming), group_concat(ID) FROM (" + sql + " LIMIT " +
           std::to_string(limit) + ")";
}

ListCounts CountList(jet::Connection& c, const std::string& where, long long firstId, long long lastId) {
    return RunCount(c, where,
                    "Email.ID BETWEEN " + std::to_string(firstId) + " AND " + std::to_string(lastId));
}

std::string FormatListCounts(long long total, long long incoming) {
    if (incoming > total) return std::to_string(total) + "; " + std::to_string(total) + " In; 0 Out";
    return std::to_string(total) + "; " + std::to_string(incoming) + " In; " +
           std::to_string(total - incoming) + " Out";
}

}  // namespace pv
