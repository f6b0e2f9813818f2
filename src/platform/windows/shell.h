#pragma once
// Handing a file to the desktop's opener (ShellExecuteEx with the verb "open").
//
// The opener is POSTVAULT_OPEN_COMMAND when set, else xdg-open. The command is split into
// words (blanks separate them; '...' and "..." group, a backslash takes the next character
// as it is) and run directly by fork and exec, with the file as one more argument of its
// own: no shell ever sees the file name, so nothing in it is interpreted.

#include <string>
#include <string_view>
#include <vector>

namespace pv::win {

std::vector<std::string> SplitCommandWords(std::string_view command);
// True when the file exists and the opener could be started; the opener's own outcome is not waited for (it
// runs on as a process of its own).
bool ShellOpenFile(const std::string& path);

}  // namespace pv::win
