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
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::test {

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseProgramFolder(dir);
        AppState().UserName = "o'neil";
        CopyDataFiles(dir);
    }
    void TearDown() override {
        dbCloseAll();
        ResetAppState();
    }
    TempDir dir;
    ScopedEnv password{"POSTVAULT_DB_PASSWORD", std::nullopt};
    ScopedEnv passwordFile{"POSTVAULT_DB_PASSWORD_FILE", std::nullopt};
    ScriptedUserInterface ui;
};

}  // namespace pv::test
