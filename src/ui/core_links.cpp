#include "ui/core_links.h"

#include "app/app_state.h"
#include "app/connections.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/startup/repository_commands.h"
#include "platform/err.h"
#include "repository/html_text.h"

namespace pv::ui {

namespace {
// Commands whose layer has not landed yet fail with a clear error.
[[noreturn]] void Missing(const char* what) { Raise(5, std::string("not available yet: ") + what); }
}  // namespace

jet::Connection& RepositoryDb() { return pv::RepositoryConnection(); }
jet::Connection& SettingsDb() { return pv::ParameterConnection(); }

std::string SqlSafeText(const std::string& text) { return pv::SqlSafeText(text); }
std::string SqlDateLiteral(Date d, bool startOfDay) { return pv::SqlDateLiteral(d, startOfDay); }
bool FileExists(const std::string& path) { return pv::FileExists(path); }
bool ShellOpen(const std::string& path) { return pv::ShellOpen(path, "open"); }

jet::Variant GetParameter(const std::string& group, const std::string& id, const std::string& field) {
    return pv::GetParameter(group, id, field);
}
void SetParameter(const std::string& group, const std::string& id, const std::string& field,
                  const jet::Variant& value) {
    pv::SetParameter(group, id, field, value);
}
std::string GetLastLoaded() { return pv::GetLastLoaded(); }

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
void OpenRepository() { OpenRepositoryCommand(); }
void CreateRepository() { CreateRepositoryCommand(); }
void CloseHtmlEngine() {
    if (!AppState().HtmlConverter) return;
    try {
        AppState().HtmlConverter->CloseHTML();
    } catch (const std::exception&) {
    }
}

}  // namespace pv::ui
