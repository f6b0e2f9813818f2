#pragma once
// Handing a file to the desktop's opener (ShellExecuteEx with the verb "open"), and a new
// message to the desktop's mail composer.
//
// The opener is POSTVAULT_OPEN_COMMAND when set, else xdg-open; the composer is
// POSTVAULT_COMPOSE_COMMAND when set, else xdg-email. The command is split into words
// (blanks separate them; '...' and "..." group, a backslash takes the next character as it
// is) and run directly by fork and exec, with the file or the mailto: URL as one more
// argument of its own: no shell ever sees it, so nothing in it is interpreted.

#include <string>
#include <string_view>
#include <vector>

namespace pv::win {

std::vector<std::string> SplitCommandWords(std::string_view command);
// The words of the command the environment variable names, or fallback's when it is unset
// or empty.
std::vector<std::string> CommandOfSetting(const char* variable, const char* fallback);
// Starts argv[0] (searched in PATH) with the arguments exactly as given, as a process of
// its own that is not waited for; true when it could be started.
bool StartDetached(std::vector<std::string> argv);
// True when the file exists and the opener could be started; the opener's own outcome is not waited for (it
// runs on as a process of its own).
bool ShellOpenFile(const std::string& path);
// Hands a "mailto:" URL to the mail composer; true when the composer could be started. Any
// other text is refused, so nothing but the URL can reach the composer's command line.
bool StartMailComposer(const std::string& mailtoUrl);

}  // namespace pv::win
