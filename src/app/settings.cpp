/*
 * Stores settings as rows of table Parameter, reached through ParameterConnection. Single values
 * are written by SetParameter, which finds the row by group and ID or adds it, while column widths
 * replace their whole group in one transaction. The repository, last-load and first-load settings
 * take their IDs from AppState, so its user name and folders must be set before they are read or
 * written. Readers answer a missing row with an empty value or a fallback instead of an error.
 */
#include "app/settings.h"

#include "app/app_state.h"
#include "app/connections.h"
#include "app/services.h"
#include "platform/jet/dialect.h"

namespace pv {

using jet::Recordset;
using jet::Variant;

namespace {

// The selection of one row; both values enter as quote-doubled text literals, so a user
// name or folder with a quote is stored and found again.
std::string Selection(const std::string& group, const std::string& id) {
    return "SELECT * FROM Parameter WHERE ParameterGroup = '" + SqlQuote(group) + "' AND ParameterID = '" +
           SqlQuote(id) + "'";
}

}  // namespace

Variant GetParameter(const std::string& group, const std::string& id, const std::string& field) {
    Recordset rs;
    rs.Open(Selection(group, id), ParameterConnection(), jet::adOpenKeyset, jet::adLockOptimistic,
            jet::adCmdText);
    if (rs.Eof()) return Variant();
    return rs.Get(field);
}

void SetParameter(const std::string& group, const std::string& id, const std::string& field,
                  const Variant& value) {
    Recordset rs;
    rs.Open(Selection(group, id), ParameterConnection(), jet::adOpenKeyset, jet::adLockOptimistic,
            jet::adCmdText);
    // An existing row is already current and is edited in place, keeping its other fields. A new
    // row needs the group and ID set below, or Selection would not find it next time.
    if (rs.Eof()) rs.AddNew();
    rs.Set("ParameterGroup", group);
    rs.Set("ParameterID", id);
    rs.Set(field, value);
    rs.Update();
}

std::string GetRepositoryFolder() {
    const auto& s = AppState();
    Recordset rs;
    rs.Open(Selection("Repository", s.UserName), ParameterConnection(), jet::adOpenForwardOnly,
            jet::adLockReadOnly, jet::adCmdText);
    if (rs.Eof()) return s.AppFolder;
    const std::string folder = rs.Get("ParameterText").AsText();
    // The name is appended without a separator, so the stored text must end with one: "/mail/"
    // tests "/mail/emlRepository.pvd", while "/mail" would test "/mailemlRepository.pvd" and
    // normally fall back to the program folder.
    if (FileExists(folder + "emlRepository.pvd")) return folder;
    return s.AppFolder;
}

void SetRepositoryFolder(const std::string& folder) {
    SetParameter("Repository", AppState().UserName, "ParameterText", folder);
}

void SaveLastLoaded(Date time) {
    SetParameter("LastLoaded", AppState().AppFolder, "ParameterDate", Variant::FromDate(time));
}

std::string GetLastLoaded() {
    Recordset rs;
    rs.Open(Selection("LastLoaded", AppState().AppFolder), ParameterConnection(), jet::adOpenForwardOnly,
            jet::adLockReadOnly, jet::adCmdText);
    if (rs.Eof()) return {};
    const OptDate d = rs.Get("ParameterDate").AsDate();
    // A row whose date is empty reads like a missing row.
    if (!d) return {};
    return jet::FormatJetDate(*d, "ddddd hh:mm");
}

bool IsFirstLoadUnfinished() {
    const Variant v = GetParameter("FirstLoadUnfinished", AppState().RepositoryFolder, "ParameterAmount");
    // Only a stored 1 means unfinished. A folder with no row yet gives false, so a repository
    // never loaded is not reported here. The answer belongs to the folder AppState names at the
    // time of the call.
    return !v.IsNull() && v.AsLong() == 1;
}

void SetFirstLoadUnfinished(bool unfinished) {
    // Ending a load stores 0 and keeps the row.
    SetParameter("FirstLoadUnfinished", AppState().RepositoryFolder, "ParameterAmount",
                 Variant(unfinished ? 1 : 0));
}

void SaveFormPlacement(const WindowPlacement& window, bool withSize) {
    const std::string group = "XY" + window.WindowName();
    SetParameter(group, "1", "ParameterAmount", Variant(static_cast<long long>(window.Top())));
    SetParameter(group, "2", "ParameterAmount", Variant(static_cast<long long>(window.Left())));
    // Without the size, rows "3" and "4" keep what an earlier save put there.
    if (withSize) {
        SetParameter(group, "3", "ParameterAmount", Variant(static_cast<long long>(window.Height())));
        SetParameter(group, "4", "ParameterAmount", Variant(static_cast<long long>(window.Width())));
    }
}

bool RestoreFormPlacement(WindowPlacement& window, bool withSize) {
    const std::string group = "XY" + window.WindowName();
    const int needed = withSize ? 4 : 2;
    long v[4] = {0, 0, 0, 0};
    for (int i = 0; i < needed; ++i) {
        // IDs count from 1 and the array from 0, so ID "1" fills v[0], the top. Without the size,
        // IDs "3" and "4" are not read and their zeros go unused.
        const Variant x = GetParameter(group, std::to_string(i + 1), "ParameterAmount");
        if (x.IsNull()) return false;
        v[i] = static_cast<long>(x.AsLong());
    }
    const long top = v[0], left = v[1], height = v[2], width = v[3];
    // Every value is read and checked before the first setter runs, so a refusal leaves the window
    // as it was. A top of 20000 saved on a larger screen is refused when the screen is now 15000
    // high.
    if (top < 0 || top > window.ScreenHeight() || left < 0 || left > window.ScreenWidth()) return false;
    if (withSize && (height < 0 || width < 0)) return false;
    window.SetTop(top);
    window.SetLeft(left);
    if (withSize) {
        window.SetHeight(height);
        window.SetWidth(width);
    }
    return true;
}

void SaveColumnWidths(const std::string& group, const std::vector<long>& widths) {
    // All or nothing: a failure part-way leaves the widths saved before.
    jet::Transaction t(ParameterConnection());
    // Deleting first clears rows of columns that no longer exist: going from five widths to three
    // would otherwise leave IDs 3 and 4 behind. An empty list just empties the group.
    ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = '" + SqlQuote(group) + "'");
    Recordset rs;
    rs.Open("Parameter", ParameterConnection(), jet::adOpenDynamic, jet::adLockPessimistic, jet::adCmdTable);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        rs.AddNew();
        rs.Set("ParameterGroup", group);
        rs.Set("ParameterID", std::to_string(i));
        rs.Set("ParameterAmount", Variant(static_cast<long long>(widths[i])));
        rs.Update();
    }
    rs.Close();
    t.Commit();
}

std::vector<StoredColumnWidth> LoadColumnWidths(const std::string& group) {
    Recordset rs;
    rs.Open("SELECT * FROM Parameter WHERE ParameterGroup = '" + SqlQuote(group) + "' ORDER BY ParameterID",
            ParameterConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    std::vector<StoredColumnWidth> out;
    // With eleven columns the rows arrive as 0, 1, 10, 2 and so on, so a caller must place each
    // width by its column number, not by its position in the vector. An unknown group gives an
    // empty vector.
    for (; !rs.Eof(); rs.MoveNext())
        out.push_back({static_cast<long>(rs.Get("ParameterID").AsLong()),
                       static_cast<long>(rs.Get("ParameterAmount").AsLong())});
    return out;
}

}  // namespace pv
