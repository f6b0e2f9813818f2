// The database password when no keyring gives it: it is asked at each start, or the keyring
// that keeps it is not running. Without the box the settings file fails to open with
// "26 file is encrypted or is not a database", which names neither the cause nor the way out.
// Beside it the setting that records that the password is asked at each start.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/keyring.h"
#include "repository/repository.h"

namespace pv {

namespace {

constexpr int kNotADatabase = 26;
constexpr int kTries = 3;
constexpr const char* kKeepingGroup = "PasswordKeeping";

// True when the file opens with the password; false for a wrong password (or no database).
bool OpensWith(const std::string& file, const std::string& password) {
    try {
        jet::Connection c;
        c.Open(file, password);
        c.Execute("SELECT Count(*) FROM sqlite_master");
        c.Close();
        return true;
    } catch (const Failure& f) {
        if (f.Number() != kNotADatabase) return true;  // another fault: the open that follows reports it
        return false;
    }
}

// Whether the file can be an encrypted data file at all: its size is whole pages of
// SQLCipher's, and its first 16 bytes (the key's salt, random) are neither SQLite's plain
// header nor one byte repeated. Anything else is no data file, which a password does not
// mend: the open that follows reports it.
bool LooksEncrypted(const std::string& file, off_t size) {
    if (size < 1024 || size % 1024 != 0) return false;
    std::ifstream in(file, std::ios::binary);
    char head[16] = {};
    if (!in.read(head, sizeof head)) return false;
    if (std::memcmp(head, "SQLite format 3", 16) == 0) return false;
    return std::any_of(head + 1, head + 16, [&](char c) { return c != head[0]; });
}

}  // namespace

PasswordKeeping StoredPasswordKeeping() {
    const jet::Variant v = GetParameter(kKeepingGroup, "1", "ParameterText");
    return !v.IsNull() && v.AsText() == "asked" ? PasswordKeeping::Asked : PasswordKeeping::Keyring;
}

void RecordPasswordKeeping(PasswordKeeping keeping) {
    SetParameter(kKeepingGroup, "1", "ParameterText",
                 jet::Variant(std::string(keeping == PasswordKeeping::Asked ? "asked" : "keyring")));
}

void KeepPasswordAsRecorded() {
    if (DatabasePasswordSource() != PasswordSource::Keyring ||
        StoredPasswordKeeping() != PasswordKeeping::Asked)
        return;
    // A password asked at each start that the keyring still keeps (it was not running when
    // the password was set to be asked): it goes from there, and this run keeps it as typed.
    const std::string& folder = AppState().AppFolder;
    const std::optional<std::string> kept = Keyring().Lookup(folder);
    if (!kept || *kept != GetDatabasePassword()) return;
    SetTypedPassword(*kept);
    if (Keyring().Remove(folder))
        WriteLog(
            "The keyring kept the database password, which is asked at each start; it keeps it no longer.");
}

bool AskPasswordWithoutKeyring(const std::string& settingsFile) {
    struct stat st {};
    if (DatabasePasswordSource() != PasswordSource::Default || ::stat(settingsFile.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || !LooksEncrypted(settingsFile, st.st_size) ||
        OpensWith(settingsFile, DefaultDatabasePassword()))
        return true;
    // With a keyring that keeps none for the program folder the password is asked at each
    // start; without one running, which of the two it is cannot be read before the settings
    // file is open.
    const bool keyringRuns = Keyring().Available();
    std::string prompt =
        keyringRuns
            ? "The data files are encrypted with a password of your own, which is asked at each start. Type "
              "the database password:"
            : "The data files are encrypted with a password of your own, which is asked at each start, or the "
              "desktop's keyring that keeps it is not running (no Secret Service answers on the session bus). "
              "Type the database password:";
    bool cancelled = false;
    for (int i = 0; i < kTries && UI().AsksDatabasePassword(); ++i) {
        const std::optional<std::string> typed = UI().AskDatabasePassword(prompt);
        if (!typed) {
            cancelled = true;
            break;
        }
        if (!typed->empty() && OpensWith(settingsFile, *typed)) {
            SetTypedPassword(*typed);
            WriteLog(keyringRuns ? "The database password was typed: it is asked at each start."
                                 : "The database password was typed: the keyring is not running.");
            return true;
        }
        prompt = "That password does not open " + settingsFile + ". Type the database password (try " +
                 std::to_string(i + 2) + " of " + std::to_string(kTries) + "):";
    }
    if (!UI().AsksDatabasePassword()) {
        // Without a window nothing is read from standard input: one line, and the start ends.
        ShowError(
            std::string("The data files are encrypted with a password of your own, ") +
            (keyringRuns ? "which is asked at each start"
                         : "which is asked at each start or kept in the desktop's keyring, which is not "
                           "running,") +
            " and there is no window to ask for it, so " + settingsFile +
            " cannot be opened. Give the password with POSTVAULT_DB_PASSWORD or POSTVAULT_DB_PASSWORD_FILE "
            "(--db-password-file FILE)" +
            (keyringRuns ? "." : ", or start the keyring first."));
        return false;
    }
    if (keyringRuns) {
        if (cancelled) {
            WriteLog("The password box was cancelled; the start ends.");
            return false;
        }
        ShowError("None of the " + std::to_string(kTries) + " passwords typed opens " + settingsFile +
                  ". Postvault ends; start it again to type the password once more.");
        return false;
    }
    ShowError(
        "The data files are encrypted with a password of your own that was not typed, and the desktop's "
        "keyring that may keep it is not running, so " +
        settingsFile +
        " cannot be opened. Start Postvault again and type the password, start the keyring (GNOME Keyring, "
        "KWallet, KeePassXC) first, or give the password with POSTVAULT_DB_PASSWORD_FILE (--db-password-file "
        "FILE).");
    return false;
}

}  // namespace pv
