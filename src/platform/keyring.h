#pragma once
// The desktop's keyring, where the database password is kept between runs: the Secret
// Service (GNOME Keyring, KWallet's service, KeePassXC ...) through libsecret. The password
// is handed over the session bus only; it is never written to a file in the clear.

#include <optional>
#include <string>

namespace pv {

class PasswordKeyring {
public:
    virtual ~PasswordKeyring() = default;
    // True when a keyring is there to ask (a Secret Service is running).
    virtual bool Available() = 0;
    // The password kept for `key` (a program folder); empty when none is kept.
    virtual std::optional<std::string> Lookup(const std::string& key) = 0;
    // Keeps the password for `key`, replacing the one kept before; false when refused.
    virtual bool Store(const std::string& key, const std::string& password) = 0;
    // Forgets the password kept for `key`; true when none is kept afterwards.
    virtual bool Remove(const std::string& key) = 0;
};

// The keyring in use: the Secret Service unless another was installed (tests install a
// fake one). Without libsecret in the build, or without a session bus, it is never
// available. One for the process: the desktop session has one Secret Service, and the
// password it keeps is read at start-up (before any session's connections open), by the
// password change and by its recovery after a kill, all for the same program folder.
PasswordKeyring& Keyring();
// Installs a keyring (not owned); nullptr restores the Secret Service.
void SetKeyring(PasswordKeyring* keyring);

}  // namespace pv
