#include "ui/core_links.h"

#include "app/app_state.h"
#include "app/services.h"
#include "repository/html_text.h"
#include "platform/err.h"

// Temporary: until the database, services, store and import layers land, these calls
// fail with a clear error.
namespace pv::ui {

namespace {
[[noreturn]] void Missing(const char* what) { Raise(5, std::string("not available yet: ") + what); }
jet::Connection* g_repository = nullptr;
jet::Connection* g_settings = nullptr;
}  // namespace

void UseConnections(jet::Connection* repository, jet::Connection* settings) {
    g_repository = repository;
    g_settings = settings;
}
jet::Connection& RepositoryDb() {
    if (!g_repository) Missing("repository connection");
    return *g_repository;
}
jet::Connection& SettingsDb() {
    if (!g_settings) Missing("settings connection");
    return *g_settings;
}
std::string SqlSafeText(const std::string& text) { return pv::SqlSafeText(text); }
std::string SqlDateLiteral(Date d, bool startOfDay) { return pv::SqlDateLiteral(d, startOfDay); }
bool FileExists(const std::string& path) { return pv::FileExists(path); }
bool ShellOpen(const std::string& path) { return pv::ShellOpen(path, "open"); }
jet::Variant GetParameter(const std::string& group, const std::string& id, const std::string& field) {
    jet::Recordset rs;
    rs.Open("SELECT * FROM Parameter WHERE ParameterGroup = '" + pv::SqlQuote(group) + "' AND ParameterID = '" +
                pv::SqlQuote(id) + "'",
            SettingsDb(), jet::adOpenKeyset, jet::adLockOptimistic);
    if (rs.Eof()) return {};
    return rs.Get(field);
}
void SetParameter(const std::string& group, const std::string& id, const std::string& field,
                  const jet::Variant& value) {
    jet::Recordset rs;
    rs.Open("SELECT * FROM Parameter WHERE ParameterGroup = '" + pv::SqlQuote(group) + "' AND ParameterID = '" +
                pv::SqlQuote(id) + "'",
            SettingsDb(), jet::adOpenKeyset, jet::adLockOptimistic);
    if (rs.Eof()) rs.AddNew();
    rs.Set("ParameterGroup", group);
    rs.Set("ParameterID", id);
    rs.Set(field, value);
    rs.Update();
}
std::string GetLastLoaded() { return ""; }
void SetDefaultDateRange() {
    jet::Recordset rs;
    rs.Open("SELECT Min(CreationTime) AS MinDate \r\nFROM Email\r\nWHERE CreationTime>" +
                pv::SqlDateLiteral(DateSerial(1990, 1, 1), true),
            RepositoryDb());
    const OptDate min = rs.Eof() ? OptDate() : rs.Get(0).AsDate();
    AppState().DefaultDateFrom = min ? *min : TodayLocal();
    AppState().DefaultDateTo = TodayLocal();
}
void LoadFromMailer() { Missing("Load from Mailer"); }
void MoveHtmlToBody() { Missing("MoveHtmlToBody"); }
void OpenRepository() { Missing("Open Repository"); }
void CreateRepository() { Missing("Create Repository"); }
void CloseHtmlEngine() {
    if (!AppState().HtmlConverter) return;
    try {
        AppState().HtmlConverter->CloseHTML();
    } catch (const std::exception&) {
    }
}

}  // namespace pv::ui
