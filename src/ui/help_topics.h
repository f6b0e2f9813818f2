#pragma once
// Help Topics: the help file of the program folder, "pvHelp.chm", when one is there (a
// Windows installation's), else the user guide that comes with the program, "pvHelp.html"
// (in the program folder; else, for an installed program, with its installed data files in
// <prefix>/share/postvault/; else beside the executable).

#include <string>

namespace pv::ui {

inline constexpr const char* kHelpFile = "pvHelp.chm";
inline constexpr const char* kUserGuide = "pvHelp.html";

// The file Help Topics opens; when there is none, the user guide's path beside the
// executable (which the opener then reports missing).
std::string HelpTopicsFile();

// Hands HelpTopicsFile() to the desktop's opener; a failure is told in the error box.
void OpenHelpTopics();

}  // namespace pv::ui
