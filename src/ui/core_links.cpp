#include "ui/core_links.h"

#include "platform/err.h"

// Temporary: until the database, services, store and import layers land, these calls
// fail with a clear error.
namespace pv::ui {

namespace {
[[noreturn]] void Missing(const char* what) { Raise(5, std::string("not available yet: ") + what); }
}  // namespace

jet::Connection& RepositoryDb() { Missing("repository connection"); }
jet::Connection& SettingsDb() { Missing("settings connection"); }
std::string SqlSafeText(const std::string& text) {
    std::string s;
    for (char c : text) s += (c == '\'' || c == '"') ? '_' : c;
    return s.substr(0, 255);
}
std::string SqlDateLiteral(Date, bool) { Missing("SqlDateLiteral"); }
bool FileExists(const std::string&) { return false; }
bool ShellOpen(const std::string&) { return false; }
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
void CloseHtmlEngine() {}

}  // namespace pv::ui
