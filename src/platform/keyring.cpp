/*
 * Stores, finds and removes passwords through libsecret's blocking calls, or reports that nothing
 * is available when built without it. Each operation first checks for a session bus, then turns
 * libsecret's result and GError into a plain return value, so callers learn that a call failed but
 * not why. Keyring() hands out the installed keyring if there is one, else a single shared service
 * object.
 */
#include "platform/keyring.h"

#include <cstdlib>
#include <filesystem>

#ifdef POSTVAULT_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace pv {

namespace {

#ifdef POSTVAULT_HAVE_LIBSECRET
// One item per program folder: attribute "app-folder".
const SecretSchema* Schema() {
    // The schema name is matched in look-ups as well as the attribute, so changing either would
    // leave passwords stored earlier unfound. The null entry ends the attribute list.
    static const SecretSchema schema = {
        "org.postvault.DatabasePassword",
        SECRET_SCHEMA_NONE,
        {{"app-folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
#endif

class SecretServiceKeyring : public PasswordKeyring {
public:
    bool Available() override {
#ifdef POSTVAULT_HAVE_LIBSECRET
        // Without a session bus GLib would try to start one; there is no keyring then.
        if (!HasSessionBus()) return false;
        // A look-up answers (with or without an item) only where a Secret Service runs or
        // can be started by the bus.
        GError* error = nullptr;
        gchar* p = secret_password_lookup_sync(Schema(), nullptr, &error, "app-folder", "", nullptr);
        if (p) secret_password_free(p);
        // A missing item is not an error to libsecret: it returns null and leaves error unset,
        // which still proves that the service answered.
        const bool answered = error == nullptr;
        if (error) g_error_free(error);
        return answered;
#else
        return false;
#endif
    }

    std::optional<std::string> Lookup(const std::string& key) override {
#ifdef POSTVAULT_HAVE_LIBSECRET
        if (!HasSessionBus()) return std::nullopt;
        GError* error = nullptr;
        gchar* p = secret_password_lookup_sync(Schema(), nullptr, &error, "app-folder", key.c_str(), nullptr);
        if (error) g_error_free(error);
        // Null stands for a failed call as well as for no item; the caller gets an empty result
        // for both.
        if (!p) return std::nullopt;
        // Copied before the release, because secret_password_free wipes and frees the buffer.
        std::string s = p;
        secret_password_free(p);
        return s;
#else
        (void)key;
        return std::nullopt;
#endif
    }

    bool Store(const std::string& key, const std::string& password) override {
#ifdef POSTVAULT_HAVE_LIBSECRET
        if (!HasSessionBus()) return false;
        GError* error = nullptr;
        // The label is only what keyring programs show to the user; look-ups go by the attribute.
        const std::string label = "Postvault database password (" + key + ")";
        const gboolean ok =
            secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                       nullptr, &error, "app-folder", key.c_str(), nullptr);
        if (error) g_error_free(error);
        return ok;
#else
        (void)key;
        (void)password;
        return false;
#endif
    }

    bool Remove(const std::string& key) override {
#ifdef POSTVAULT_HAVE_LIBSECRET
        if (!HasSessionBus()) return false;
        GError* error = nullptr;
        secret_password_clear_sync(Schema(), nullptr, &error, "app-folder", key.c_str(), nullptr);
        // The call's own result is false also when there was nothing to remove, so the error
        // decides: removing an absent key counts as success.
        const bool ok = error == nullptr;
        if (error) g_error_free(error);
        return ok;
#else
        (void)key;
        return false;
#endif
    }

private:
    static bool HasSessionBus() {
        if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        // A systemd-style session has its bus socket here, for example /run/user/1000/bus, even
        // when the address variable is unset. Passing ec makes a failed check read as false
        // instead of throwing.
        return runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ec);
    }
};

// Not owned: an installed keyring must outlive its use, or be taken out again with
// SetKeyring(nullptr).
PasswordKeyring* g_keyring = nullptr;

}  // namespace

PasswordKeyring& Keyring() {
    static SecretServiceKeyring service;
    return g_keyring ? *g_keyring : service;
}

void SetKeyring(PasswordKeyring* keyring) {
    g_keyring = keyring;
}

}  // namespace pv
