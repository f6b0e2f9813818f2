#pragma once
// A program folder with the data files the build made, AppState pointing into it, and the
// scripted front end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/connections.h"
#include "repository/repository.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::test {

// Sets or clears an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseProgramFolder(dir);
        AppState().UserName = "o'neil";
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            std::filesystem::copy_file(ProgramDir() + f, dir / f);
    }
    void TearDown() override {
        dbCloseAll();
        ResetAppState();
    }
    TempDir dir;
    ScopedVariable password{"POSTVAULT_DB_PASSWORD", std::nullopt};
    ScopedVariable passwordFile{"POSTVAULT_DB_PASSWORD_FILE", std::nullopt};
    ScriptedUserInterface ui;
};

}  // namespace pv::test
