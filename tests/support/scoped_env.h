#pragma once
// Sets or clears an environment variable for one scope, restoring what was there before.
// A setting of the program's (ProgramSettings()) of that name is its environment
// variable's for the scope and after it.

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/startup_settings.h"

namespace pv::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        ProgramSettings().Forget(name);
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        ProgramSettings().Forget(name_);
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace pv::test
