#pragma once
// Small operating-system services the program shares: a registry value, environment
// expansion, the user name, the platform test, the time-zone offset, the file test,
// opening a file with the desktop, and the three ways texts and dates enter a statement.

#include <string>
#include <string_view>

#include "platform/oledate.h"
#include "platform/windows/registry.h"

namespace pv {

// The text of a registry value (REG_SZ as it is, REG_EXPAND_SZ expanded, REG_DWORD as its
// decimal number, other types empty). On failure (key or value missing, no registry) ok
// is false, the result empty, and the failure goes silently to the log.
std::string GetKeyValue(win::RegRoot root, const std::string& key, const std::string& valueName, bool& ok);
// %NAME% expansion.
std::string ExpandEnvironment(const std::string& text);
// The user's login name; when it cannot be read, the error box with the system code, then
// Failure 200.
std::string GetWindowsUserName();
// The local offset from UTC in whole hours, without daylight saving, rounded half to even;
// 0 when the zone cannot be read.
int GetTimeZoneHours();
// The rounding of GetTimeZoneHours for a Windows Bias (minutes, UTC = local + Bias).
int TimeZoneHoursFromBias(long biasMinutes);
// True when path names a normal file: not a folder, device or the like, not hidden (a
// name beginning with "."). "*" and "?" in the last name match as wildcards.
bool FileExists(const std::string& path);
// Hands the file to the desktop's opener; true when the file exists and the opener could
// be started. The verb "open"
// (or none) is the only one the desktop knows; any other fails.
bool ShellOpen(const std::string& path, const std::string& verb = "open");
// Folders and files that hold private mail (the working folder, the log folder, the copies
// of failed messages): the folder made, or narrowed, to the user alone (0700).
void MakePrivateFolder(const std::string& folder);
// A copy of the file that only the user may read (0600), replacing any file of that name;
// false when it could not be made (the copy is for inspection only).
bool CopyPrivately(const std::string& from, const std::string& to);
// Writes bytes as a new file only the user may read (an old file of that name is replaced);
// false when it cannot be written whole (nothing is left then).
bool WritePrivately(std::string_view bytes, const std::string& to);
// ShellOpen with "open" that does not fail in silence: when the file is missing, the opener
// cannot be started or it reports a failure, the error box (also logged) names the file
// and the command, so that the user can open the file by hand. True when the opener took it.
bool ShellOpenOrTell(const std::string& path);
// Every "'" doubled.
std::string SqlQuote(const std::string& text);
// Every "'" and '"' replaced by "_", cut to its first 255 characters.
std::string SqlSafeText(const std::string& text);
// "#mm/dd/yyyy 00:00:00#" (startOfDay) or "#mm/dd/yyyy 23:59:59#", whatever the locale.
std::string SqlDateLiteral(Date date, bool startOfDay);

}  // namespace pv
