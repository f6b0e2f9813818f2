// Changing the database password: every data file of the program re-keyed in one step, the
// password kept in the (fake) keyring and read from there at the next start.

#include <filesystem>

#include "app/settings.h"
#include "commands/password_command.h"
#include "commands/startup.h"
#include "platform/err.h"
#include "repository/repository_fixture.h"
#include "support/fake_keyring.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using jet::Connection;

// Fixture for changes made through ChangeDatabasePassword or the command line. What the data files
// open with, and what the keyring holds, are checked separately, because a change must alter both
// or neither.
class PasswordChange : public ProgramFolderTest {
protected:
    // The three data files of the program folder only. A repository kept in another folder is not
    // among them, so a test that uses one adds it itself.
    std::vector<std::string> ProgramFiles() const {
        return {dir / "emlParameter.pvd", dir / "emlTemplate.pvd", dir / "emlRepository.pvd"};
    }
    // Stands in for the desktop's keyring: kept maps a program folder to its password, while
    // running and refuseStore let a test switch it off or make storing fail.
    FakeKeyring keyring;
};

TEST_F(PasswordChange, ReKeysTheSettingsTheTemplateAndTheRepositoryAndKeepsItInTheKeyring) {
    // A repository of its own folder in use, besides the program folder's.
    const std::string folder = dir / "mine/";
    fs::create_directories(folder);
    // A copy of the template serves as the repository of the second folder, so the program
    // folder's own emlRepository.pvd exists but is not the one in use.
    fs::copy_file(dir / "emlTemplate.pvd", folder + "emlRepository.pvd");
    ASSERT_TRUE(dbOpenRepository());
    // The folder is recorded while the data files are open, and closing and opening again makes it
    // the one in use. The row inserted below therefore lands in the second folder's repository.
    SetRepositoryFolder(folder);
    dbCloseAll();
    ASSERT_TRUE(dbOpenRepository());
    ASSERT_EQ(AppState().RepositoryFolder, folder);
    RepositoryConnection().Execute("INSERT INTO MeContact (Name) VALUES ('kept')");
    EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Default);
    dbCloseAll();

    ASSERT_TRUE(ChangeDatabasePassword("correct horse"));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(keyring.kept[AppState().AppFolder], "correct horse");
    // The source moves from Default to Keyring within the same run, without a restart.
    EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Keyring);
    EXPECT_EQ(GetDatabasePassword(), "correct horse");
    std::vector<std::string> files = ProgramFiles();
    // Four files in all: the change has to reach the repository in use as well as the unused one
    // in the program folder.
    files.push_back(folder + "emlRepository.pvd");
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(OpensWithPassword(f, "correct horse"));
        EXPECT_FALSE(OpensWithPassword(f, DefaultDatabasePassword()));
    }
    // The next start reads it from the keyring; the data is there.
    ASSERT_TRUE(dbOpenRepository());
    jet::Recordset rs;
    rs.Open("SELECT Name FROM MeContact", RepositoryConnection());
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Get(0).AsText(), "kept");
    rs.Close();
    dbCloseAll();
    EXPECT_EQ(ReadFileBytes(AppState().LogFile).find("correct horse"), std::string::npos) << "never logged";

    // A wrong password kept for the folder is refused at the next start.
    keyring.kept[AppState().AppFolder] = "wrong guess";
    // A password kept for the folder is used as it stands: when it does not fit, the start fails
    // and does not fall back to the default.
    EXPECT_FALSE(dbOpenRepository());
    ASSERT_FALSE(ui.BoxTexts(BoxKind::Error).empty());
    EXPECT_NE(ui.BoxTexts(BoxKind::Error).front().find("pvSetConnection"), std::string::npos);
}

TEST_F(PasswordChange, RefusedWithTheReasonAndNothingChanged) {
    struct Row {
        const char* name;
        // Works on the keyring made for the row, not on the fixture's.
        std::function<void(FakeKeyring&)> setUp;
        std::optional<std::string> environment, file;
        std::string password;
        const char* reason;
    };
    const std::string secretFile = dir / "secret.txt";
    WriteFileBytes(secretFile, "from the file\n");
    const Row rows[] = {
        {"no keyring running", [](FakeKeyring& k) { k.running = false; }, std::nullopt, std::nullopt,
         "new one", "There is no keyring (Secret Service)"},
        {"the variable decides", [](FakeKeyring&) {}, std::string("env secret"), std::nullopt, "new one",
         "set by POSTVAULT_DB_PASSWORD"},
        {"the file decides", [](FakeKeyring&) {}, std::nullopt, secretFile, "new one",
         "set by the file of POSTVAULT_DB_PASSWORD_FILE"},
        {"an empty password", [](FakeKeyring&) {}, std::nullopt, std::nullopt, "",
         "Choose a password of your own."},
        {"the default password", [](FakeKeyring&) {}, std::nullopt, std::nullopt, DefaultDatabasePassword(),
         "Choose a password of your own."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new, empty keyring for each row, so that kept being empty afterwards shows that this
        // row stored nothing.
        FakeKeyring k;
        row.setUp(k);
        ScopedEnv env("POSTVAULT_DB_PASSWORD", row.environment);
        ScopedEnv file("POSTVAULT_DB_PASSWORD_FILE", row.file);
        ui.boxes.clear();
        // Not the default in every row: where a setting decides, it is that setting's password,
        // although the files still open with the default.
        const std::string before = GetDatabasePassword();
        EXPECT_FALSE(ChangeDatabasePassword(row.password));
        // A refusal before the work starts is an Info box; a change that fails part way gives an
        // Error box instead.
        ASSERT_EQ(ui.BoxTexts(BoxKind::Info).size(), 1u);
        EXPECT_NE(ui.BoxTexts(BoxKind::Info)[0].find(row.reason), std::string::npos) << ui.BoxTexts()[0];
        EXPECT_TRUE(k.kept.empty());
        for (const std::string& f : ProgramFiles())
            EXPECT_TRUE(OpensWithPassword(f, DefaultDatabasePassword())) << f;
        EXPECT_EQ(GetDatabasePassword(), before);
    }
}

TEST_F(PasswordChange, AFailurePartWayLeavesEveryFileWithTheOldPassword) {
    struct Row {
        const char* name;
        std::function<void()> breakIt;
    };
    const Row rows[] = {
        {"the repository is no database",
         [this] { WriteFileBytes(dir / "emlRepository.pvd", "not a database"); }},
        {"the keyring does not keep it", [this] { keyring.refuseStore = true; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row overwrites the repository with plain text. Without new copies the second
        // row would fail on that file and never reach the keyring's refusal.
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            fs::copy_file(DataFilesDir() + f, dir / f, fs::copy_options::overwrite_existing);
        // Reset before breakIt, which may set it again for the row.
        keyring.refuseStore = false;
        ui.boxes.clear();
        row.breakIt();
        EXPECT_FALSE(ChangeDatabasePassword("half way"));
        ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
        // rfind from position 0 can match only at the very start, so a result of 0 means the box
        // begins with this text.
        EXPECT_EQ(ui.BoxTexts(BoxKind::Error)[0].rfind("Error: The password was not changed: ", 0), 0u);
        EXPECT_TRUE(keyring.kept.empty());
        // The repository is left out because the first row has made it unreadable with any
        // password.
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd"})
            EXPECT_TRUE(OpensWithPassword(dir / f, DefaultDatabasePassword())) << f;
        EXPECT_EQ(GetDatabasePassword(), DefaultDatabasePassword());
    }
}

TEST_F(PasswordChange, FromTheCommandLineTypedTwice) {
    // The command finds its data files through this variable, and the same path is the key looked
    // up in the keyring at the end.
    ScopedEnv folder("POSTVAULT_APP_FOLDER", dir.path());
    // Without a keyring to keep it nothing is asked.
    keyring.running = false;
    int asked = 0;
    // The callback counts each question before it answers, so asked staying 0 proves that the
    // command gave up before prompting.
    EXPECT_EQ(RunChangePasswordCommand([&](const std::string&) { return ++asked, std::string("x"); }), 1);
    EXPECT_EQ(asked, 0);
    keyring.running = true;
    struct Row {
        const char* name;
        std::string first, second;
        int status;
    };
    const Row rows[] = {
        {"two different texts", "one", "other", 1},
        {"the same text twice", "typed twice", "typed twice", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> prompts;
        const int status = RunChangePasswordCommand([&](const std::string& prompt) {
            prompts.push_back(prompt);
            // The prompt is already stored when its number is tested: size 1 is the first
            // question, size 2 the repetition.
            return prompts.size() == 1 ? row.first : row.second;
        });
        EXPECT_EQ(status, row.status);
        // Exactly two questions even when the texts differ: a mismatch ends the command with
        // status 1 and is not asked again.
        EXPECT_EQ(prompts.size(), 2u);
    }
    EXPECT_EQ(keyring.kept[dir.path()], "typed twice");
    for (const std::string& f : ProgramFiles()) EXPECT_TRUE(OpensWithPassword(f, "typed twice")) << f;
}

TEST_F(PasswordChange, WithoutARunningKeyringThePasswordIsAskedFor) {
    ASSERT_TRUE(ChangeDatabasePassword("correct horse"));
    // The typed password outlives the fixture's objects. A destructor clears it even when a failed
    // ASSERT leaves the test early, so later tests do not inherit it.
    struct Forget {
        ~Forget() { SetTypedPassword(""); }
    } forget;
    keyring.running = false;  // the desktop's keyring is not there at the next start
    struct Case {
        const char* name;
        // Taken in order, one for each prompt; nullopt is a Cancel.
        std::deque<std::optional<std::string>> answers;
        bool opens;
    };
    const Case cases[] = {
        {"a wrong password, then the right one", {"wrong", "correct horse"}, true},
        {"cancelled", {std::nullopt}, false},
        {"three wrong ones", {"a", "b", "c"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case ends with the right password typed. Left in place, it would open the
        // files for the cancelled case without a question.
        SetTypedPassword("");
        ui.boxes.clear();
        ui.databasePasswordPrompts.clear();
        ui.databasePasswordAnswers = c.answers;
        EXPECT_EQ(dbOpenRepository(), c.opens);
        ASSERT_FALSE(ui.databasePasswordPrompts.empty());
        EXPECT_NE(ui.databasePasswordPrompts[0].find("keyring that keeps it is not running"),
                  std::string::npos)
            << ui.databasePasswordPrompts[0];
        if (c.opens) {
            EXPECT_TRUE(ui.boxes.empty());
            EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Typed);
            // Only the first case opens: "wrong" answers prompt 1, so prompt 2, the last, carries
            // the reason for asking again.
            EXPECT_NE(ui.databasePasswordPrompts.back().find("does not open"), std::string::npos);
            dbCloseAll();
        } else {
            // One box that names the cause, not "26 file is encrypted or is not a database".
            ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
            EXPECT_NE(ui.BoxTexts(BoxKind::Error)[0].find("keyring"), std::string::npos);
            EXPECT_EQ(ui.BoxTexts(BoxKind::Error)[0].find("26 "), std::string::npos)
                << ui.BoxTexts(BoxKind::Error)[0];
        }
    }
    EXPECT_EQ(ReadFileBytes(AppState().LogFile).find("correct horse"), std::string::npos) << "never logged";
    keyring.running = true;
}

}  // namespace
}  // namespace pv::test
