#pragma once
// What the program keeps between uploads: the certificate fingerprint the user trusts for a
// server (in the settings file: one fingerprint per server, nothing wider) and the account's
// password (in the desktop's keyring only, and only when the user asked for it; never in the
// settings file, the log or on the command line).

#include <optional>
#include <string>

#include "upload/imap_names.h"

namespace pv {

// The fingerprint trusted for server ("host:port"); empty when none. Needs the settings file.
std::string TrustedFingerprint(const std::string& server);
void TrustFingerprint(const std::string& server, const std::string& fingerprint);

// The keyring's key of the account: "imap:" user "@" host:port.
std::string ImapKeyringKey(const ImapTarget& target);
std::optional<std::string> KeptImapPassword(const ImapTarget& target);
bool KeepImapPassword(const ImapTarget& target, const std::string& password);

// The first line of a password file; nothing, with the reason in why, when it is no
// regular file or cannot be read.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& why);

}  // namespace pv
