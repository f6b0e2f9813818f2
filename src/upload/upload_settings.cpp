/*
 * Keeps a trusted certificate fingerprint per server in the settings and an account's password in
 * the keyring, and reads a password from a file. Storing and looking up share one key per item, so
 * a kept value is found again.
 */
#include "upload/upload_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/settings.h"
#include "platform/keyring.h"
#include "upload/imap_client.h"

namespace pv {

namespace {
constexpr const char* kTrustGroup = "ImapTrustedCertificate";
}

std::string TrustedFingerprint(const std::string& server) {
    // Normalised on reading too, so a value written into the settings by other means comes out in
    // the same form.
    return NormalizeFingerprint(GetParameter(kTrustGroup, server, "ParameterText").AsText());
}

void TrustFingerprint(const std::string& server, const std::string& fingerprint) {
    SetParameter(kTrustGroup, server, "ParameterText", NormalizeFingerprint(fingerprint));
}

std::string ImapKeyringKey(const ImapTarget& target) {
    // Changing this format would leave the passwords already kept unfound.
    return "imap:" + target.user + "@" + target.Server();
}

std::optional<std::string> KeptImapPassword(const ImapTarget& target) {
    return Keyring().Lookup(ImapKeyringKey(target));
}

bool KeepImapPassword(const ImapTarget& target, const std::string& password) {
    return Keyring().Store(ImapKeyringKey(target), password);
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = "the password file " + path + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    // A FIFO would block the read; a folder holds no password.
    if (!S_ISREG(st.st_mode)) {
        why = "the password file " + path + " is no regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "the password file " + path + " cannot be read";
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // A file with Windows line ends yields "abc" from "abc\r\n"; blanks stay. An empty first line
    // gives an empty string, not nullopt.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace pv
