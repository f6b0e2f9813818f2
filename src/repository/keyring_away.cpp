// The database password when the keyring that keeps it is not running: without it the
// settings file fails to open with "26 file is encrypted or is not a database", which
// names neither the cause nor the way out.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/messages.h"
#include "app/user_interface.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/keyring.h"
#include "repository/repository.h"

namespace pv {

namespace {

constexpr int kNotADatabase = 26;
constexpr int kTries = 3;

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

bool AskPasswordWithoutKeyring(const std::string& settingsFile) {
    struct stat st {};
    if (DatabasePasswordSource() != PasswordSource::Default || Keyring().Available() ||
        ::stat(settingsFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !LooksEncrypted(settingsFile, st.st_size) || OpensWith(settingsFile, DefaultDatabasePassword()))
        return true;
    std::string prompt =
        "The data files are encrypted with a password of your own, and the desktop's keyring that keeps it "
        "is not running (no Secret Service answers on the session bus). Type the database password:";
    for (int i = 0; i < kTries; ++i) {
        const std::optional<std::string> typed = UI().AskDatabasePassword(prompt);
        if (!typed) break;
        if (!typed->empty() && OpensWith(settingsFile, *typed)) {
            SetTypedPassword(*typed);
            WriteLog("The database password was typed: the keyring is not running.");
            return true;
        }
        prompt = "That password does not open " + settingsFile + ". Type the database password:";
    }
    ShowError(
        "The data files are encrypted with a password of your own, and the desktop's keyring that keeps "
        "it is not running, so " +
        settingsFile +
        " cannot be opened. Start the keyring (GNOME Keyring, KWallet, KeePassXC) and Postvault again, or "
        "give the password with --db-password-file FILE.");
    return false;
}

}  // namespace pv
