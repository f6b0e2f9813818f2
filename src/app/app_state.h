#pragma once
// The one process-wide record of the program's folders, switches and start-up facts; what
// a load changes is its session's (Session::Loads()), what the window shows is the window's.
// Folder fields end with "/" (the local path separator stands for the Windows "\").

#include <array>
#include <memory>
#include <string>

#include "platform/oledate.h"

namespace pv {

class HtmlToText;

struct AppStateRecord {
    std::string TempMessageFile;
    std::string EmailFileFolder;
    std::string UserName;
    std::string LogFolder;
    std::string LogFile;
    bool LogEnabled = false;
    OptDate DefaultDateFrom;
    OptDate DefaultDateTo;
    std::string RepositoryFolder;
    std::string AppFolder;
    int TimeZoneHours = 0;
    bool ShowEmailText = false;
    std::shared_ptr<HtmlToText> HtmlConverter;  // created on first use
    std::array<std::string, 12> MonthNames;
};

// The single instance.
AppStateRecord& AppState();
// Back to the zeroed state of a new process, the program session's loads and the settings
// given at start-up included (tests start every case from it).
void ResetAppState();

}  // namespace pv
