#pragma once
// A repository open in a program folder of its own, a drive C: and a registry file written
// by the test, and the scripted front end: the ground on which the file-store sources
// (Windows Mail / Windows Live Mail, Thunderbird) are loaded end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/session.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "platform/jet/jet.h"
#include "platform/windows/registry.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::test {

class StoreSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseProgramFolder(dir);
        unsetenv("POSTVAULT_DB_PASSWORD");
        CopyDataFiles(dir);
        AppState().UserName = "sam";
        AppState().TimeZoneHours = 0;
        ASSERT_TRUE(dbOpenRepository());
        std::filesystem::create_directories(dir / "drive_c");
        setenv("POSTVAULT_REGISTRY", (dir / "user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "drive_c").c_str(), 1);
        WriteRegistry("");
        ProgramSession().SetMailSources(&sources);
        SetMessageStore(&RepositoryStore());
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        ProgramSession().SetMailSources(nullptr);
        dbCloseAll();
        unsetenv("POSTVAULT_REGISTRY");
        unsetenv("POSTVAULT_DRIVES");
        win::ReloadRegistry();
        ResetAppState();
    }
    // A Wine registry file (keys relative to HKEY_CURRENT_USER) holding these lines.
    void WriteRegistry(const std::string& keys) {
        WriteFileBytes(dir / "user.reg",
                       "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                       "#arch=win32\n\n[Software\\\\Wine] 1086091200\n\"Version\"=\"win2k\"\n\n" +
                           keys);
        win::ReloadRegistry();
    }
    // One load as "Load from Mailer" runs it, every sender accepted; its tally.
    ImportTally Load() {
        ImportTally tally;
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
        return tally;
    }
    std::vector<std::string> Column(const std::string& statement) {
        std::vector<std::string> out;
        jet::Recordset rs;
        rs.Open(statement, RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly,
                jet::adCmdText);
        for (; !rs.Eof(); rs.MoveNext()) out.push_back(rs.Get(0).AsText());
        return out;
    }
    // Each stored message as "Subject|Folder|Parent|Direction|correspondent|Application", by subject.
    std::vector<std::string> Stored() {
        return Column(
            "SELECT Subject & '|' & Folder & '|' & Parent & '|' & Direction & '|' & FromToAddress & '|' & "
            "Application FROM Email ORDER BY Subject");
    }
    std::vector<std::string> OwnAddresses() {
        return Column("SELECT Address & '|' & Application FROM MeAddress ORDER BY Address");
    }

    TempDir dir;
    ScriptedUserInterface ui;
    MailSources sources;
};

// A message's text with CR LF line ends.
inline std::string MailText(const std::string& from, const std::string& to, const std::string& subject,
                            int day, const std::string& messageId = "") {
    std::string t = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: Mon, " +
                    std::to_string(day) + " Mar 2008 10:00:00 +0000\r\n";
    if (!messageId.empty()) t += "Message-ID: <" + messageId + ">\r\n";
    return t + "\r\nText of " + subject + "\r\n";
}

}  // namespace pv::test
