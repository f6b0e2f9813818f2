#pragma once
// A keyring in memory in place of the desktop's Secret Service, installed for its scope.

#include <map>
#include <optional>
#include <string>

#include "platform/keyring.h"

namespace pv::test {

class FakeKeyring : public PasswordKeyring {
public:
    FakeKeyring() { SetKeyring(this); }
    ~FakeKeyring() override { SetKeyring(nullptr); }
    FakeKeyring(const FakeKeyring&) = delete;
    FakeKeyring& operator=(const FakeKeyring&) = delete;

    bool Available() override { return running; }
    std::optional<std::string> Lookup(const std::string& key) override {
        if (!running) return std::nullopt;
        const auto it = kept.find(key);
        if (it == kept.end()) return std::nullopt;
        return it->second;
    }
    bool Store(const std::string& key, const std::string& password) override {
        if (!running || refuseStore) return false;
        kept[key] = password;
        return true;
    }

    bool Remove(const std::string& key) override {
        if (!running) return false;
        kept.erase(key);
        return true;
    }

    bool running = true;       // a Secret Service is there
    bool refuseStore = false;  // it refuses to keep a password (a locked collection)
    std::map<std::string, std::string> kept;
};

}  // namespace pv::test
