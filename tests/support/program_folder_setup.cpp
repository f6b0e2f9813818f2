/*
 * Points the global application state at a test's folder, and tells whether a data file can be
 * read with a given password.
 */
#include <filesystem>

#include "app/app_state.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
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

bool OpensWithPassword(const std::string& file, const std::string& password) {
    try {
        jet::Connection c;
        c.Open(file, password, jet::Connection::OpenOptions{true, false});
        // The query makes SQLite read the schema, so a wrong password fails here at the latest and
        // the Failure becomes false.
        c.Execute("SELECT Count(*) FROM sqlite_master");
        return true;
    } catch (const Failure&) {
        return false;
    }
}

}  // namespace pv::test
