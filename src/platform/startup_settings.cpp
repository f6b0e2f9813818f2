/*
 * Keeps program-set values that take precedence over environment variables, under a mutex so that
 * threads can share them. A variable has three states: a value, cleared, or no entry, and only the
 * last lets the environment show through.
 */
#include "platform/startup_settings.h"

#include <cstdlib>

namespace pv {

StartupSettings::StartupSettings(const StartupSettings& other) {
    // The copy is made in the body, not in an initializer, so that it happens under the other
    // object's lock.
    const std::lock_guard<std::mutex> hold(other.lock_);
    given_ = other.given_;
}

StartupSettings& StartupSettings::operator=(const StartupSettings& other) {
    if (this == &other) return *this;
    // The locks are taken one after the other, never together, so two threads assigning in
    // opposite directions cannot deadlock.
    std::map<std::string, std::optional<std::string>> copy;
    {
        const std::lock_guard<std::mutex> hold(other.lock_);
        copy = other.given_;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    given_ = std::move(copy);
    return *this;
}

std::string StartupSettings::Get(const std::string& variable) const {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (auto it = given_.find(variable); it != given_.end()) return it->second.value_or(std::string());
    }
    const char* v = std::getenv(variable.c_str());
    return v ? std::string(v) : std::string();
}

void StartupSettings::Set(const std::string& variable, const std::string& value) {
    const std::lock_guard<std::mutex> hold(lock_);
    given_[variable] = value;
}

void StartupSettings::Clear(const std::string& variable) {
    const std::lock_guard<std::mutex> hold(lock_);
    // An entry without a value makes Get return an empty string even if the environment has one;
    // Forget removes the entry instead.
    given_[variable] = std::nullopt;
}

void StartupSettings::Forget(const std::string& variable) {
    const std::lock_guard<std::mutex> hold(lock_);
    given_.erase(variable);
}

StartupSettings& ProgramSettings() {
    static StartupSettings settings;
    return settings;
}

}  // namespace pv
