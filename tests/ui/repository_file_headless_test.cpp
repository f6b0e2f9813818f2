// postvault --backup, --restore, --merge and --export on the bundled sample profile, as a
// script runs them: through start-up, boxes on standard error, the exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "import/run/message_store.h"
#include "platform/jet/jet.h"
#include "platform/windows/registry.h"
#include "repository/repository.h"
#include "support/oe_sample_profile.h"
#include "support/temp_program.h"
#include "ui/message_list.h"
#include "ui/repository_file_commands.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Exit status and captured standard error of one command, the two things a calling script sees.
struct Outcome {
    int status;
    std::string err;
};

// Gives each test its own temporary program folder whose repository is filled by a real load of
// the sample profile. Command then runs the program's file commands in this process, while Count
// and Execute look at or change the repository file directly between runs.
class HeadlessFileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ui::ResetListFilter();
        program = dir / "program/";
        fs::create_directories(program);
        test::CopyDataFiles(program);
        test::WriteSampleProfile(dir / "profile");
        setenv("POSTVAULT_APP_FOLDER", program.c_str(), 1);
        setenv("POSTVAULT_REGISTRY", (dir / "profile/user.reg").c_str(), 1);
        // The / operator binds tighter than +, so this is "C=" followed by the full path of
        // drive_c.
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "profile/drive_c").c_str(), 1);
        unsetenv("POSTVAULT_DB_PASSWORD");
        // Has to follow the changes to the environment above, and TearDown calls it again after
        // removing them, so that no registry data of this profile stays loaded for later tests.
        win::ReloadRegistry();
        CommandLine load;
        load.mode = CommandLine::Mode::Load;
        // Yes to questions and acceptance of all senders are set in advance, as nobody is there to
        // answer during the load.
        load.yes = true;
        load.senders = SenderAnswer::AcceptAll;
        testing::internal::CaptureStderr();
        const int status = RunLoadCommand(load);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0) << err;
        // Closes what the load left open, so that the commands and the direct queries below open
        // the repository afresh.
        dbCloseAll();
        ui::ResetListFilter();
        // The number loaded is the base for the later checks, which compare with it instead of a
        // fixed count. The minimum of 25 keeps enough messages for the test that deletes 5.
        messages = Count("SELECT Count(*) FROM Email");
        ASSERT_GE(messages, 25);
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        dbCloseAll();
        ui::ResetListFilter();
        for (const char* v : {"POSTVAULT_APP_FOLDER", "POSTVAULT_REGISTRY", "POSTVAULT_DRIVES"}) unsetenv(v);
        win::ReloadRegistry();
        ResetAppState();
    }
    // Runs one command as a shell would start it, through the real command-line parser. `yes`
    // chooses between --yes and --no, the answer given to questions the command asks.
    Outcome Command(const char* mode, const std::string& file, bool yes) {
        std::vector<std::string> args = {"postvault", mode, file, yes ? "--yes" : "--no"};
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which must therefore stay unchanged until
        // parsing is done.
        for (auto& a : args) argv.push_back(a.data());
        const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.error, "");
        EXPECT_EQ(cl.file, file);
        testing::internal::CaptureStderr();
        // The second argument is the function that supplies the message ids, here those matching
        // the saved filter.
        const int status = RunRepositoryFileCommand(cl, ui::SavedFilterMessageIds);
        Outcome r{status, testing::internal::GetCapturedStderr()};
        // A real run ends with its process. Here the list filter would survive into the next
        // command, so it is reset by hand.
        ui::ResetListFilter();
        return r;
    }
    // A statement on the repository file, outside any run of the program.
    long long Count(const std::string& sql) {
        jet::Connection c;
        // The default password fits because SetUp removes POSTVAULT_DB_PASSWORD before the
        // repository is made.
        c.Open(program + "emlRepository.pvd", DefaultDatabasePassword());
        jet::Recordset rs;
        rs.Open(sql, c);
        return rs.Get(0).AsLong();
    }
    void Execute(const std::string& sql) {
        jet::Connection c;
        c.Open(program + "emlRepository.pvd", DefaultDatabasePassword());
        c.Execute(sql);
    }

    test::TempDir dir;
    std::string program;
    long long messages = 0;
};

TEST_F(HeadlessFileCommands, BackupRestoreExportAndMerge) {
    const std::string backup = dir / "nightly backup.pvb";
    Outcome r = Command("--backup", backup, false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Info: Backup is done."), std::string::npos) << r.err;
    // Again: the file is there, and --no keeps it.
    r = Command("--backup", backup, false);
    // A question answered No ends the command with status 1, so a script can tell that no new
    // backup was written.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Question: Do you want to delete file " + backup + "? -> No"), std::string::npos)
        << r.err;
    r = Command("--backup", backup, true);
    EXPECT_EQ(r.status, 0) << r.err;

    // Removes the five lowest ids, to give the restore something to bring back.
    Execute("DELETE * FROM Email WHERE ID IN (SELECT ID FROM Email ORDER BY ID LIMIT 5)");
    ASSERT_EQ(Count("SELECT Count(*) FROM Email"), messages - 5);
    r = Command("--restore", backup, false);
    EXPECT_EQ(r.status, 1);
    // The refused restore must leave the table as it was, still five short.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), messages - 5);
    r = Command("--restore", backup, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Info: Restore is done."), std::string::npos) << r.err;
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), messages);

    // No filter was saved: the list, and so the export, is every message.
    const std::string exported = dir / "export.pvb";
    // --no is enough here: export.pvb does not exist yet, so there is nothing to be asked about
    // overwriting.
    r = Command("--export", exported, false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Info: Export is done." + std::to_string(messages) + " Email(s) is exported."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(IsItFullBackup(exported), 1);

    // Merged back with --no: every message is a duplicate and ignored.
    r = Command("--merge", exported, false);
    EXPECT_EQ(r.status, 0) << r.err;
    // On standard error each line break of a box appears as " | ". The text "Import is done. \r\n0
    // email(s)" has a space before its break, hence the two spaces before the first bar.
    EXPECT_NE(r.err.find("Info: Import is done.  | " + std::to_string(messages) +
                         " email(s) is ignored. | 0 email(s) is imported. | "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), messages);

    // A full backup is no file to merge; an export none to restore from.
    r = Command("--merge", backup, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: This is a full backup file."), std::string::npos) << r.err;
    r = Command("--restore", exported, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: You should use full backup file in this function."), std::string::npos)
        << r.err;
    // The program's own repository is never a backup's target.
    r = Command("--backup", program + "emlRepository.pvd", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a data file of the program itself"), std::string::npos) << r.err;
    // After the three refused commands the repository still holds all its messages.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), messages);
}

TEST_F(HeadlessFileCommands, MergeIntoAnotherRepositoryAndAnEmptyExport) {
    const std::string exported = dir / "export.pvb";
    ASSERT_EQ(Command("--export", exported, false).status, 0);
    // A new, empty repository in the program folder.
    fs::remove(program + "emlRepository.pvd");
    // The template serves as an empty repository. The same messages that were all ignored as
    // duplicates in the test above are now all imported, since there is nothing for them to match.
    fs::copy_file(program + "emlTemplate.pvd", program + "emlRepository.pvd");
    Outcome r = Command("--merge", exported, false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0 email(s) is ignored. | " + std::to_string(messages) + " email(s) is imported."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), messages);
    // Each imported message must also have its row in FileRepository, joined by Email.ID = FileID;
    // the count is of messages left without one.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email WHERE ID NOT IN (SELECT FileID FROM FileRepository)"), 0);

    // An empty repository lists nothing: nothing is exported, and that is no success.
    fs::remove(program + "emlRepository.pvd");
    fs::copy_file(program + "emlTemplate.pvd", program + "emlRepository.pvd");
    r = Command("--export", dir / "empty.pvb", false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing is exported"), std::string::npos) << r.err;
    // Besides the status of 1, the failed export must not leave a file behind that a script could
    // take for a result.
    EXPECT_FALSE(fs::exists(dir / "empty.pvb"));
}

TEST(HeadlessFileCommandLine, EveryModeTakesAFile) {
    for (const char* mode : {"--backup", "--restore", "--merge", "--export"}) {
        SCOPED_TRACE(mode);
        std::string a0 = "postvault", a1 = mode;
        // The mode is the last argument, with no file after it. For "--backup" the expected error
        // is "--backup needs a value".
        char* argv[] = {a0.data(), a1.data()};
        EXPECT_EQ(ParseCommandLine(2, argv).error, std::string(mode) + " needs a value");
    }
}

}  // namespace
}  // namespace pv
