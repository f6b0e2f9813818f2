#pragma once
// A program folder with the data files the build made and the repository open, a drive C:
// and a registry file of its own, and the scripted front end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "import/mail_source.h"
#include "oe/oe_source.h"
#include "platform/windows/registry.h"
#include "repository/repository.h"
#include "support/dbx_writer.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::test {

class OeRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseProgramFolder(dir);
        unsetenv("POSTVAULT_DB_PASSWORD");
        CopyDataFiles(dir);
        AppState().UserName = "sam";
        ASSERT_TRUE(dbOpenRepository());
        std::filesystem::create_directories(dir / "drive_c");
        setenv("POSTVAULT_REGISTRY", (dir / "user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "drive_c").c_str(), 1);
        win::ReloadRegistry();
        // The loads of these tests read Outlook Express (a test that loads from more sources
        // adds them).
        sources.Add(oe);
        ProgramSession().SetMailSources(&sources);
    }
    void TearDown() override {
        ProgramSession().SetMailSources(nullptr);
        dbCloseAll();
        unsetenv("POSTVAULT_REGISTRY");
        unsetenv("POSTVAULT_DRIVES");
        win::ReloadRegistry();
        ResetAppState();
    }
    void Registry(const std::vector<OeIdentity>& ids, bool withKey = true) {
        WriteOeRegistry(dir / "user.reg", ids, withKey);
        win::ReloadRegistry();
    }
    // The values of one column of a statement on the repository.
    std::vector<std::string> Column(const std::string& statement) {
        std::vector<std::string> out;
        jet::Recordset rs;
        rs.Open(statement, RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly,
                jet::adCmdText);
        for (; !rs.Eof(); rs.MoveNext()) out.push_back(rs.Get(0).AsText());
        return out;
    }

    TempDir dir;
    ScriptedUserInterface ui;
    OeMailSource oe;
    MailSources sources;
};

}  // namespace pv::test
