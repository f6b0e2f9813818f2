#pragma once
// The one process-wide record of the program's folders, switches, counters and start-up
// facts. Folder fields end with "/" (the local path separator stands for the Windows "\").

#include <array>
#include <memory>
#include <string>

#include "platform/oledate.h"

namespace pv {

class HtmlToText;

struct AppStateRecord {
    bool FirstLoad = false;
    std::string TempMessageFile;
    std::string EmailFileFolder;
    std::string UserName;
    std::string LogFolder;
    std::string LogFile;
    int SavedCount = 0;
    int IncomingCount = 0;
    bool LogEnabled = false;
    OptDate DefaultDateFrom;
    OptDate DefaultDateTo;
    std::string RepositoryFolder;
    std::string AppFolder;
    int TimeZoneHours = 0;
    bool ShowEmailText = false;
    std::shared_ptr<HtmlToText> HtmlConverter;  // created on first use
    bool ViewerReady = false;
    OptDate LoadDate;
    // The latest received time of the messages stored since the load began (empty before
    // the first): the end of the list of the loaded messages, which may lie after today.
    OptDate LoadLatest;
    bool ListEmpty = false;
    std::string LastSubject;
    std::array<std::string, 12> MonthNames;
};

// The single instance.
AppStateRecord& AppState();
// Back to the zeroed state of a new process (tests start every case from it).
void ResetAppState();

}  // namespace pv
