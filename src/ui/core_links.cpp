/*
 * Passes the front end's calls on to the core and keeps no state of its own. Results and
 * exceptions of the forwarded calls reach the caller unchanged; only closing the HTML converter
 * adds a check and swallows errors.
 */
#include "ui/core_links.h"

#include "app/app_state.h"
#include "app/connections.h"
#include "app/services.h"
#include "app/session.h"
#include "app/settings.h"
#include "commands/repository_commands.h"
#include "import/load_from_mailer.h"
#include "oe/dbx_recovery.h"
#include "repository/html_text.h"
#include "repository/message_store_db.h"

namespace pv::ui {

jet::Connection& RepositoryDb() {
    return pv::RepositoryConnection();
}
jet::Connection& SettingsDb() {
    return pv::ParameterConnection();
}

std::string SqlSafeText(const std::string& text) {
    // The pv:: is required: inside pv::ui the plain name would find this function first and call
    // itself without end. The same holds for the other wrappers that share their target's name.
    return pv::SqlSafeText(text);
}
std::string SqlDateLiteral(Date d, bool startOfDay) {
    return pv::SqlDateLiteral(d, startOfDay);
}
bool FileExists(const std::string& path) {
    return pv::FileExists(path);
}
bool ShellOpen(const std::string& path) {
    return pv::ShellOpenOrTell(path);
}

bool RecoverDeletedChosen() {
    return pv::RecoverDeletedChosen();
}
void ChooseRecoverDeleted(bool on) {
    pv::ChooseRecoverDeleted(on);
}
jet::Variant GetParameter(const std::string& group, const std::string& id, const std::string& field) {
    return pv::GetParameter(group, id, field);
}
void SetParameter(const std::string& group, const std::string& id, const std::string& field,
                  const jet::Variant& value) {
    pv::SetParameter(group, id, field, value);
}
std::string GetLastLoaded() {
    return pv::GetLastLoaded();
}

void SetDefaultDateRange() {
    pv::SetDefaultDateRange();
}

void LoadFromMailer() {
    pv::LoadMailler_Click(pv::ProgramSession());
}
void MoveHtmlToBody() {
    pv::MoveHtmlToBody();
}
void OpenRepository() {
    OpenRepositoryCommand();
}
void CreateRepository() {
    CreateRepositoryCommand();
}
void CloseHtmlEngine() {
    // Nothing to close when no converter is set.
    if (!AppState().HtmlConverter) return;
    try {
        // Standard exceptions end here, so a failed close cannot stop the caller; other exception
        // types would still pass through.
        AppState().HtmlConverter->CloseHTML();
    } catch (const std::exception&) {
    }
}

}  // namespace pv::ui
