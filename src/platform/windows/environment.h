#pragma once
// Environment variables as Windows programs see them, and facts about the user.
//
// ExpandEnvironmentStrings replaces every %NAME% whose variable is defined (names match
// without regard to letter case) and leaves any other %...% as it is. Variables come from
// the process environment; the profile variables that a Windows session defines are
// derived, when the environment lacks them, from where the registry file lies:
//   - a Wine prefix's user.reg (its folder holds drive_c/): USERPROFILE is
//     <prefix>/drive_c/users/<user>, SystemRoot and windir <prefix>/drive_c/windows,
//     ProgramFiles <prefix>/drive_c/Program Files;
//   - any other registry file (an NTUSER.DAT lies in the profile folder): USERPROFILE is
//     the file's folder.
// APPDATA and LOCALAPPDATA lie below USERPROFILE ("Application Data" and "Local
// Settings/Application Data", or "AppData/Roaming" and "AppData/Local" where those exist);
// USERNAME is the login name. Derived values are local paths; what follows them in a
// registry value ("\Local Settings\...") is mapped by MapWindowsPath, which accepts both
// separators.

#include <optional>
#include <string>
#include <string_view>

namespace pv::win {

std::string ExpandEnvironmentStrings(std::string_view text);
// The value of one variable as the expansion sees it.
std::optional<std::string> EnvironmentVariable(std::string_view name);

// The login name from the password database (GetUserName). False with errno set when the
// process's user has no entry.
bool LoginName(std::string& name);

// $HOME, else the home folder of the password database; empty when neither is known.
std::string HomeFolder();

// The Wine prefix: the folder of the registry file when it is a prefix (holds drive_c/ or
// dosdevices/), else $WINEPREFIX, else ~/.wine. Without trailing "/".
std::string WinePrefix();

}  // namespace pv::win
