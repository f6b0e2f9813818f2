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
}  // namespace

jet::Connection& RepositoryDb() { Missing("repository connection"); }
jet::Connection& SettingsDb() { Missing("settings connection"); }
std::string SqlSafeText(const std::string& text) { return pv::SqlSafeText(text); }
std::string SqlDateLiteral(Date d, bool startOfDay) { return pv::SqlDateLiteral(d, startOfDay); }
bool FileExists(const std::string& path) { return pv::FileExists(path); }
bool ShellOpen(const std::string& path) { return pv::ShellOpen(path, "open"); }
jet::Variant GetParameter(const std::string&, const std::string&, const std::string&) { Missing("settings"); }
void SetParameter(const std::string&, const std::string&, const std::string&, const jet::Variant&) {
    Missing("settings");
}
std::string GetLastLoaded() { return ""; }
void SetDefaultDateRange() {}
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
