#include "ui/message_list.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "app/user_interface.h"
#include "platform/text.h"
#include "platform/windows/locale.h"
#include "repository/list_counter.h"
#include "repository/repository.h"
#include "ui/core_links.h"

namespace pv::ui {

namespace {
// The counting thread's result, handed to the window's thread.
struct Arrived {
    bool ready = false;
    std::uint64_t ticket = 0;
    bool failed = false;
    ListCounts counts;
};
std::mutex g_arrivedLock;
Arrived g_arrived;
std::function<void()> g_arrivedHook;
std::function<void()> g_beforeCount;
int g_countedAtOnce = 200;
// A body search listing at most this many messages is read first on the counting
// connections, side by side; the list then fetches those messages by their IDs.
int g_fewBodyMatches = 1000;
// The counts of the list being opened, when its IDs were read first.
std::optional<ListCounts> g_openedCounts;
// Rows of a list known before its count: more than a screen of the grid.
constexpr long long kRowsShownAtOnce = 64;

ListFilterRecord g_filter;
std::uint64_t g_pending = 0;  // the ticket of the count the open list waits for; 0: none
long long g_rowsKnown = 0;    // rows of the open list known to exist while it is counted
std::unique_ptr<ListCounter> g_counter;

void OnCounted(std::uint64_t ticket, const ListCounts* counts) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_arrivedLock);
        g_arrived.ready = true;
        g_arrived.ticket = ticket;
        g_arrived.failed = counts == nullptr;
        if (counts) g_arrived.counts = *counts;
        hook = g_arrivedHook;
    }
    if (hook) hook();
}

// The counter on the repository file the list's connection has open.
ListCounter& Counter() {
    const std::string& file = RepositoryDb().DataSource();
    if (!g_counter || g_counter->File() != file) {
        g_counter.reset();
        // Closing the repository closes the counting connections first (a password change
        // rewrites the file, which no other connection may hold then).
        SetOtherConnectionsCloser([] {
            g_counter.reset();
            g_pending = 0;
        });
        g_counter =
            std::make_unique<ListCounter>(file, GetDatabasePassword(), OnCounted, DefaultCountParts());
        g_counter->SetBeforeCount(g_beforeCount);
    }
    return *g_counter;
}

void CountHere() {
    const ListCounts c = CountList(RepositoryDb(), g_filter.LastWhere);
    g_filter.Total = c.total;
    g_filter.Incoming = c.incoming;
}

void TakeCounts() {
    ListFilterRecord& f = g_filter;
    f.Total = f.Incoming = -1;
    g_pending = 0;
    g_rowsKnown = 0;
    if (g_counter) g_counter->Cancel();
    if (ListFilter().ListEmpty) {
        // The clause matched nothing: the placeholder row stands for no message, so none
        // is counted (the grid still shows it, see ListRowCount).
        f.Total = 0;
        f.Incoming = 0;
        return;
    }
    if (g_openedCounts) {
        f.Total = g_openedCounts->total;
        f.Incoming = g_openedCounts->incoming;
        g_openedCounts.reset();
        return;
    }
    // A short list is counted from its rows, which the first read of the list holds; of a
    // longer one the grid shows the rows walked until its count comes.
    jet::Recordset& rs = *f.EmailList;
    long long rows = 0, incoming = 0;
    const long long walk = std::max<long long>(g_countedAtOnce, kRowsShownAtOnce);
    if (!rs.Bof() || !rs.Eof()) rs.MoveFirst();
    while (!rs.Eof() && rows < walk) {
        ++rows;
        if (EqualsNoCase(rs.Get("Direction").AsText(), "In")) ++incoming;
        rs.MoveNext();
    }
    const bool whole = rs.Eof();
    if (!rs.Bof() || !rs.Eof()) rs.MoveFirst();
    if (whole && rows <= g_countedAtOnce) {
        f.Total = rows;
        f.Incoming = incoming;
        return;
    }
    // Inside a transaction of the list's connection the other connections do not see its
    // changes yet: counted here.
    if (RepositoryDb().InTransaction()) {
        CountHere();
        return;
    }
    g_rowsKnown = rows;
    g_pending = Counter().Start(f.LastWhere);
}
}  // namespace

ListFilterRecord& ListFilter() {
    return g_filter;
}

void ResetListFilter() {
    g_counter.reset();
    g_pending = 0;
    {
        std::lock_guard<std::mutex> lock(g_arrivedLock);
        g_arrived = Arrived{};
    }
    if (g_filter.EmailList) {
        try {
            g_filter.EmailList->Close();
        } catch (const std::exception&) {
        }
    }
    g_filter = ListFilterRecord{};
}

std::string ListWhere() {
    return pv::ListWhere(g_filter);
}

std::string ListOrderBy() {
    return pv::ListOrderBy(g_filter);
}

std::string ListStatement(const std::string& where) {
    return pv::ListStatement(where, ListOrderBy());
}

void OpenEmailList(const std::string& where) {
    ListFilterRecord& f = g_filter;
    if (!f.EmailList) f.EmailList = std::make_unique<jet::Recordset>();
    f.Total = f.Incoming = -1;
    try {
        if (f.EmailList->IsOpen()) f.EmailList->Close();
    } catch (const std::exception&) {
    }
    // A body search walks the messages in the list's order and reads each one's body: a
    // text that few messages hold would be looked for in every message before the first
    // screen. Such a list's messages are found first by reading the bodies in the table's
    // order, side by side; the list then takes them by their IDs (the same rows, since the
    // clause stays as it is).
    std::string opened = where;
    g_openedCounts.reset();
    if (ClauseReadsBodies(where) && !RepositoryDb().InTransaction() && g_fewBodyMatches > 0) {
        if (const auto m = Counter().FewMatches(where, static_cast<std::size_t>(g_fewBodyMatches))) {
            std::string ids;
            for (long long id : m->ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
            opened += " AND Email.ID IN (" + (ids.empty() ? std::string("NULL") : ids) + ")";
            g_openedCounts = ListCounts{static_cast<long long>(m->ids.size()), m->incoming};
        }
    }
    f.EmailList->Open(ListStatement(opened), RepositoryDb(), jet::adOpenKeyset, jet::adLockOptimistic,
                      jet::adCmdText);
    f.LastWhere = where;
    if (f.EmailList->Eof() && f.EmailList->Bof()) {
        f.EmailList->Close();
        f.EmailList->Open(PlaceholderStatement(), RepositoryDb(), jet::adOpenKeyset, jet::adLockOptimistic,
                          jet::adCmdText);
        ListFilter().ListEmpty = true;
    } else {
        ListFilter().ListEmpty = false;
    }
    TakeCounts();
}

void RequeryEmailList() {
    ListFilterRecord& f = g_filter;
    f.Total = f.Incoming = -1;
    f.EmailList->Requery();
    TakeCounts();
}

bool ListCountsKnown() {
    return g_filter.Total >= 0;
}

long long ListRecordCount() {
    const ListFilterRecord& f = g_filter;
    if (!f.EmailList || !f.EmailList->IsOpen()) return 0;
    if (f.Total >= 0) return f.Total;
    if (g_pending != 0) return g_rowsKnown;
    return f.EmailList->RecordCount();
}

long long ListRowCount() {
    const ListFilterRecord& f = g_filter;
    if (!f.EmailList || !f.EmailList->IsOpen()) return 0;
    if (ListFilter().ListEmpty) return f.EmailList->RecordCount();
    return ListRecordCount();
}

long long CountIncoming() {
    const ListFilterRecord& f = g_filter;
    if (f.Incoming >= 0) return f.Incoming;
    const std::string& where = f.LastWhere;
    const std::string cond = where.empty() ? "WHERE Direction = 'In'" : where + " AND Direction = 'In'";
    return CountList(RepositoryDb(), cond).total;
}

void ShowListCounts(long long total) {
    if (g_pending != 0) {
        UI().SetStatusText(2, "");
        return;
    }
    UI().SetStatusText(2, FormatListCounts(total, CountIncoming()));
}

void SetCountsArrivedHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_arrivedLock);
    g_arrivedHook = std::move(hook);
}

bool TakeArrivedCounts() {
    Arrived a;
    {
        std::lock_guard<std::mutex> lock(g_arrivedLock);
        a = g_arrived;
        g_arrived.ready = false;
    }
    if (!a.ready || g_pending == 0 || a.ticket != g_pending) return false;
    g_pending = 0;
    if (a.failed) {
        // The counting connection could not count (the file changed its password, say):
        // counted here, and a new counter is made for the next list.
        g_counter.reset();
        CountHere();
    } else {
        g_filter.Total = a.counts.total;
        g_filter.Incoming = a.counts.incoming;
    }
    return true;
}

void SetRowsCountedAtOnce(int rows) {
    g_countedAtOnce = std::max(rows, 0);
}

void SetFewBodyMatches(int messages) {
    g_fewBodyMatches = std::max(messages, 0);
}

void SetBeforeCountHook(std::function<void()> hook) {
    g_beforeCount = std::move(hook);
    if (g_counter) g_counter->SetBeforeCount(g_beforeCount);
}

namespace {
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

bool IsDateSeparator(char c) {
    return c == '/' || c == '-' || c == '.';
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}
}  // namespace

OptDate ParseDateBox(const std::string& text) {
    const std::string s = TrimSpaces(text);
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
    if (dg[0] >= 3) {
        y = n[0], m = n[1], d = n[2], yDigits = dg[0];
    } else {
        // The order of the regional short date: the first of M, d, y in its picture.
        const std::string& pic = win::Locale().shortDate;
        const auto pm = pic.find('M'), pd = pic.find('d'), py = pic.find('y');
        std::vector<std::pair<std::size_t, char>> order{{pm, 'M'}, {pd, 'd'}, {py, 'y'}};
        std::sort(order.begin(), order.end());
        int vals[3] = {0, 0, 0}, ydg = 0;
        for (int k = 0; k < 3; ++k) {
            const char c = order[k].second;
            if (c == 'M')
                vals[0] = n[k];
            else if (c == 'd')
                vals[1] = n[k];
            else
                vals[2] = n[k], ydg = dg[k];
        }
        m = vals[0], d = vals[1], y = vals[2], yDigits = ydg;
    }
    if (yDigits <= 2)
        y += y < 30 ? 2000 : 1900;
    else if (yDigits == 3 || y < 100)
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
    Date result = DateSerial(y, m, d);
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size()) {
        int h, mi, sec = 0, hd, md, sd;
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
    if (rs.Eof()) rs.AddNew();
    rs.Set("DateFrom", jet::Variant(s.DateFrom));
    rs.Set("DateTo", jet::Variant(s.DateTo));
    rs.Set("Active", s.Active);
    rs.Set("AttachedFile", s.AttachedFile);
    rs.Set("FromTo", s.FromTo);
    rs.Set("Subject", s.Subject);
    rs.Set("Project", s.Project);
    rs.Set("MailText", s.MailText);
    if (s.Direction) rs.Set("Direction", *s.Direction);
    if (s.SortBy) rs.Set("SortBy", *s.SortBy);
    rs.Set("SortOrder", s.SortOrder);
    rs.Update();
    rs.Close();
}

}  // namespace pv::ui
