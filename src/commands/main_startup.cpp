// Start-up: the program folder, the fresh event log, the user name, then the hand-over to
// the repository and the main window (InitRepository).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/program_folder.h"
#include "app/services.h"
#include "app/session.h"
#include "app/unfinished_files.h"
#include "commands/startup.h"
#include "platform/error_numbers.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "repository/password_change.h"

namespace pv {

void SetUserName() {
    AppState().UserName = GetWindowsUserName();
}

void FillMonthNames() {
    // The locale's own month names, as "MMMM" alone writes them.
    AppState().MonthNames = win::Locale().monthNames;
}

bool Main() {
    auto& s = AppState();
    try {
        s.LogEnabled = true;
        // Chosen and made ready first; when it cannot be used the box has named it and why.
        const std::string folder = ReadyProgramFolder();
        if (folder.empty()) return false;
        s.AppFolder = folder;
        s.EmailFileFolder = folder + "EmailFile/";
        s.LogFolder = folder + "LogEvent/";
        s.LogFile = s.LogFolder + "Postvault.log";
        // Either folder may exist already; any failure to make them is ignored. Both hold
        // private mail (the event log names it, the working files and the copies of failed
        // messages are its raw text): only the user may enter them, older ones included.
        MakePrivateFolder(s.LogFolder);
        MakePrivateFolder(s.EmailFileFolder);
        s.TempMessageFile = s.EmailFileFolder + "oeTempMessage.msg";
        // A load that was killed or crashed leaves the raw message it was reading.
        ::unlink(s.TempMessageFile.c_str());
        ProgramSession().Loads().SavedCount = 0;
        ProgramSession().Loads().IncomingCount = 0;
        s.TimeZoneHours = GetTimeZoneHours();
        // Every run starts a new event log; the previous run's is kept beside it as
        // Postvault.log.1 (replacing the one before), so the account of a load that went
        // wrong can still be read after the program was started again.
        if (FileExists(s.LogFile) && std::rename(s.LogFile.c_str(), (s.LogFile + ".1").c_str()) != 0)
            Raise(err::kPathFileAccessError, "Path/File access error");
        FillMonthNames();
        if (s.LogEnabled) WriteLog("************ Startup *************");
        // What a killed backup, restore or export left (a copy of a data file, a part of an
        // export) goes; then a killed password change is finished or undone before any data
        // file is opened.
        MakeDataFilesPrivate(folder);
        if (const int left = RemoveUnfinishedFiles(folder); left > 0)
            WriteLog(std::to_string(left) + " temporary file(s) left by an interrupted run were removed.");
        if (!FinishInterruptedPasswordChange()) return false;
    } catch (const std::exception& e) {
        // Typically a program folder that cannot be written: reported once (the report's
        // own log entry fails quietly), and the program ends.
        ReportFailureB("Main", e);
        return false;
    }
    try {
        SetUserName();
    } catch (const std::exception&) {
        return false;  // CheckApiResult has shown and logged the system error code
    }
    // The repository, the start-up switches and the main window.
    return InitRepository();
}

}  // namespace pv
