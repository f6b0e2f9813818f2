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
#include "app/unfinished_files.h"
#include "commands/startup.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "repository/password_change.h"

namespace pv {

void SetUserName() {
    AppState().UserName = GetWindowsUserName();
}

void FillMonthNames() {
    auto& names = AppState().MonthNames;
    for (int m = 1; m <= 12; ++m) {
        const std::string text = win::FormatLongDate(DateSerial(2004, m, 1));
        // Words as a split at single blanks gives them: the second one, or empty.
        const std::size_t first = text.find(' ');
        std::string word;
        if (first != std::string::npos) {
            const std::size_t second = text.find(' ', first + 1);
            word =
                text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        }
        names[m - 1] = word;
    }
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
        s.SavedCount = 0;
        s.IncomingCount = 0;
        s.TimeZoneHours = GetTimeZoneHours();
        // Every run starts a new event log; the previous run's is kept beside it as
        // Postvault.log.1 (replacing the one before), so the account of a load that went
        // wrong can still be read after the program was started again.
        if (FileExists(s.LogFile) && std::rename(s.LogFile.c_str(), (s.LogFile + ".1").c_str()) != 0)
            Raise(75, "Path/File access error");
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
