#pragma once
// The front end's calls into the core, in one place: the two connections, the settings
// store, the system services the list needs, and the commands of the File menu, the
// import and the maintenance command that other layers implement.

#include <string>

#include "platform/jet/jet.h"
#include "platform/oledate.h"

namespace pv::ui {

jet::Connection& RepositoryDb();
jet::Connection& SettingsDb();

std::string SqlSafeText(const std::string& text);
std::string SqlDateLiteral(Date d, bool startOfDay);
bool FileExists(const std::string& path);
// The shell's "open"; when the file cannot be opened, the error box names the file and the
// command (ShellOpenOrTell).
bool ShellOpen(const std::string& path);

// The settings store: one field of a Parameter row (empty when missing), writing it,
// and "Last loaded on"'s date text.
jet::Variant GetParameter(const std::string& group, const std::string& id, const std::string& field);
void SetParameter(const std::string& group, const std::string& id, const std::string& field,
                  const jet::Variant& value);
std::string GetLastLoaded();
// The option "Recover deleted messages" of the Outlook Express load, and storing it.
bool RecoverDeletedChosen();
void ChooseRecoverDeleted(bool on);

// The message store's default date range (AppState's DefaultDateFrom / DefaultDateTo).
void SetDefaultDateRange();

// Commands implemented by the other layers.
void LoadFromMailer();    // "Load from Mailer": the import of the mail programs
void MoveHtmlToBody();    // the hidden maintenance command
void OpenRepository();    // File > Open Repository
void CreateRepository();  // File > Create Repository
void CloseHtmlEngine();   // AppState().HtmlConverter's CloseHTML, errors ignored

}  // namespace pv::ui
