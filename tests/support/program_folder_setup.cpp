#include <filesystem>

#include "app/app_state.h"
#include "support/temp_program.h"

namespace fs = std::filesystem;

namespace pv::test {

void UseProgramFolder(const TempDir& dir) {
    ResetAppState();
    auto& s = AppState();
    s.LogEnabled = true;
    s.AppFolder = dir.path();
    s.EmailFileFolder = dir.path() + "EmailFile/";
    s.LogFolder = dir.path() + "LogEvent/";
    s.LogFile = s.LogFolder + "Postvault.log";
    s.TempMessageFile = s.EmailFileFolder + "oeTempMessage.msg";
    fs::create_directories(s.EmailFileFolder);
    fs::create_directories(s.LogFolder);
}

}  // namespace pv::test
