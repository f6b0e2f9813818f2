// A database password asked at each start: the choice recorded in the settings file, the
// password kept nowhere (neither the keyring, kept in a file here, nor any file of the
// program folder holds it), asked through the front end at the next start (a wrong one
// asked again, three tries, Cancel ending the start), taken from the two settings without
// a window, moved back into the keyring, and a change cut short finished at the next start.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/services.h"
#include "app/session.h"
#include "app/settings.h"
#include "commands/password_command.h"
#include "commands/startup.h"
#include "platform/err.h"
#include "repository/password_change.h"
#include "repository/repository_fixture.h"
#include "support/file_keyring.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = "Asked-4t-each-start";

class PasswordAsked : public ProgramFolderTest {
protected:
    void TearDown() override {
        ProgramSession().Faults().passwordChangeStep = nullptr;
        SetTypedPassword("");
        ProgramFolderTest::TearDown();
    }
    std::vector<std::string> ProgramFiles() const {
        return {dir / "emlParameter.pvd", dir / "emlTemplate.pvd", dir / "emlRepository.pvd"};
    }
    // The program ended and started again: nothing of this run's password survives but the
    // files and what they record.
    bool Restart(std::deque<std::optional<std::string>> answers) {
        dbCloseAll();
        SetTypedPassword("");
        ui.boxes.clear();
        ui.databasePasswordPrompts.clear();
        ui.databasePasswordAnswers = std::move(answers);
        const bool started = Main();
        EXPECT_TRUE(ui.databasePasswordAnswers.empty()) << "answers left over";
        return started;
    }
    // Every file below the program folder (data files, log, keyring, notes) read as bytes:
    // none holds the password in clear.
    void ExpectPasswordWrittenNowhere() {
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.find(kSecret), std::string::npos) << e.path();
        }
        EXPECT_EQ(keyring.Lookup(AppState().AppFolder), std::nullopt);
    }
    // The settings file's rows that name the password, read with it.
    long long ParameterRowsHolding(const std::string& text) {
        jet::Connection c;
        c.Open(dir / "emlParameter.pvd", kSecret);
        jet::Recordset rs;
        rs.Open("SELECT Count(*) FROM Parameter WHERE INSTR(ParameterText, '" + SqlQuote(text) +
                    "') > 0 OR INSTR(ParameterID, '" + SqlQuote(text) + "') > 0",
                c);
        return rs.Get(0).AsLong();
    }
    ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path()};
    FileKeyring keyring{dir / "keyring.txt"};
};

TEST_F(PasswordAsked, ChosenAndRecordedAndAskedAtTheNextStart) {
    ASSERT_TRUE(Main());
    EXPECT_EQ(StoredPasswordKeeping(), PasswordKeeping::Keyring) << "nothing recorded yet";
    ASSERT_TRUE(ChangePasswordCommand(kSecret, PasswordKeeping::Asked));
    // This run goes on with the password as typed; the settings file records the choice.
    EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Typed);
    EXPECT_EQ(StoredPasswordKeeping(), PasswordKeeping::Asked);
    EXPECT_EQ(GetParameter("PasswordKeeping", "1", "ParameterText").AsText(), "asked");
    for (const std::string& f : ProgramFiles()) {
        EXPECT_TRUE(OpensWithPassword(f, kSecret)) << f;
        EXPECT_FALSE(OpensWithPassword(f, DefaultDatabasePassword())) << f;
    }
    dbCloseAll();
    EXPECT_EQ(ParameterRowsHolding(kSecret), 0);
    ExpectPasswordWrittenNowhere();

    // The next start asks; a wrong password is asked again with the reason.
    ASSERT_TRUE(Restart({std::string("wrong"), kSecret}));
    ASSERT_EQ(ui.databasePasswordPrompts.size(), 2u);
    EXPECT_NE(ui.databasePasswordPrompts[0].find("asked at each start"), std::string::npos)
        << ui.databasePasswordPrompts[0];
    EXPECT_NE(ui.databasePasswordPrompts[1].find("That password does not open"), std::string::npos)
        << ui.databasePasswordPrompts[1];
    EXPECT_NE(ui.databasePasswordPrompts[1].find("try 2 of 3"), std::string::npos);
    EXPECT_TRUE(ui.BoxTexts().empty());
    EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Typed);
    EXPECT_EQ(StoredPasswordKeeping(), PasswordKeeping::Asked);
    dbCloseAll();
    ExpectPasswordWrittenNowhere();
}

TEST_F(PasswordAsked, ACancelOrThreeWrongPasswordsEndTheStart) {
    ASSERT_TRUE(Main());
    ASSERT_TRUE(ChangePasswordCommand(kSecret, PasswordKeeping::Asked));
    struct Case {
        const char* name;
        std::deque<std::optional<std::string>> answers;
        std::size_t prompts;
        const char* box;  // the error box's text, or none
    };
    const Case cases[] = {
        {"cancelled at once", {std::nullopt}, 1, nullptr},
        {"a wrong one, then cancelled", {std::string("wrong"), std::nullopt}, 2, nullptr},
        {"three wrong ones",
         {std::string("a"), std::string(""), std::string("c")},
         3,
         "None of the 3 passwords typed opens"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Restart(c.answers));
        EXPECT_EQ(ui.databasePasswordPrompts.size(), c.prompts);
        if (c.box) {
            ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
            EXPECT_NE(ui.BoxTexts(BoxKind::Error)[0].find(c.box), std::string::npos)
                << ui.BoxTexts(BoxKind::Error)[0];
        } else {
            EXPECT_TRUE(ui.BoxTexts().empty()) << "a Cancel ends the start without a box";
            EXPECT_NE(ReadFileBytes(AppState().LogFile).find("The password box was cancelled"),
                      std::string::npos);
        }
        EXPECT_FALSE(ParameterConnection().IsOpen());
    }
    // The files are untouched: the right password still opens them.
    EXPECT_TRUE(Restart({kSecret}));
}

TEST_F(PasswordAsked, WithoutAWindowTheTwoSettingsGiveItElseOneLineAndNoStart) {
    ASSERT_TRUE(Main());
    ASSERT_TRUE(ChangePasswordCommand(kSecret, PasswordKeeping::Asked));
    ui.asksDatabasePassword = false;
    // Neither setting: one error box (a line on standard error headless), no question.
    EXPECT_FALSE(Restart({}));
    EXPECT_TRUE(ui.databasePasswordPrompts.empty());
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    const std::string text = ui.BoxTexts(BoxKind::Error)[0];
    for (const char* says : {"asked at each start", "POSTVAULT_DB_PASSWORD", "POSTVAULT_DB_PASSWORD_FILE"})
        EXPECT_NE(text.find(says), std::string::npos) << text;
    EXPECT_EQ(text.find("26 "), std::string::npos) << text;

    const std::string secretFile = dir / "secret.txt";
    WriteFileBytes(secretFile, kSecret + "\n");
    struct Setting {
        const char* name;
        std::optional<std::string> environment, file;
    };
    for (const Setting& s :
         {Setting{"the variable", kSecret, std::nullopt}, Setting{"the file", std::nullopt, secretFile}}) {
        SCOPED_TRACE(s.name);
        ScopedEnv env("POSTVAULT_DB_PASSWORD", s.environment);
        ScopedEnv file("POSTVAULT_DB_PASSWORD_FILE", s.file);
        EXPECT_TRUE(Restart({}));
        EXPECT_TRUE(ui.BoxTexts().empty());
    }
    fs::remove(secretFile);
    dbCloseAll();
    ExpectPasswordWrittenNowhere();
}

TEST_F(PasswordAsked, TheProgramWithoutAWindowEndsWithOneLineAndNeverReadsItsInput) {
    ASSERT_TRUE(Main());
    ASSERT_TRUE(ChangePasswordCommand(kSecret, PasswordKeeping::Asked));
    dbCloseAll();
    // The program itself, its standard input a pipe that stays open and silent: a read
    // would wait for ever. No keyring runs in the child (no session bus is named).
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const std::string program = ProgramDir() + "postvault";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::setenv("POSTVAULT_APP_FOLDER", dir.path().c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::execl(program.c_str(), program.c_str(), "--load", "--no", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(output[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
    ::close(output[0]);
    ::close(input[1]);
    ASSERT_TRUE(ended) << "the program waited for its input";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(said.find("there is no window to ask for it"), std::string::npos) << said;
    EXPECT_NE(said.find("POSTVAULT_DB_PASSWORD_FILE"), std::string::npos) << said;
    EXPECT_EQ(said.find("26 "), std::string::npos) << said;
    ExpectPasswordWrittenNowhere();
}

TEST_F(PasswordAsked, MovedBackIntoTheKeyringAndOutAgain) {
    ASSERT_TRUE(Main());
    ASSERT_TRUE(ChangePasswordCommand(kSecret, PasswordKeeping::Asked));
    struct Step {
        const char* name;
        std::string password;
        PasswordKeeping keeping;
        bool askedAtStart;
    };
    const Step steps[] = {
        {"the same password into the keyring", kSecret, PasswordKeeping::Keyring, false},
        {"the same password out of it", kSecret, PasswordKeeping::Asked, true},
        {"a new password into the keyring", "kept-in-the-keyring", PasswordKeeping::Keyring, false},
        {"a new password asked", kSecret, PasswordKeeping::Asked, true},
    };
    std::string current = kSecret;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(ChangePasswordCommand(s.password, s.keeping));
        current = s.password;
        EXPECT_EQ(StoredPasswordKeeping(), s.keeping);
        EXPECT_EQ(keyring.Lookup(AppState().AppFolder),
                  s.askedAtStart ? std::nullopt : std::optional<std::string>(current));
        for (const std::string& f : ProgramFiles()) EXPECT_TRUE(OpensWithPassword(f, current)) << f;
        std::deque<std::optional<std::string>> answers;
        if (s.askedAtStart) answers.push_back(current);
        ASSERT_TRUE(Restart(answers));
        EXPECT_EQ(ui.databasePasswordPrompts.size(), s.askedAtStart ? 1u : 0u);
        EXPECT_EQ(DatabasePasswordSource(), s.askedAtStart ? PasswordSource::Typed : PasswordSource::Keyring);
    }
    dbCloseAll();
    ExpectPasswordWrittenNowhere();
}

TEST_F(PasswordAsked, AKeyringThatStillKeepsItForgetsItAtTheNextStart) {
    // Set to be asked while no keyring ran, the keyring kept the old password: once the
    // settings file opened with it, the record has it taken out.
    ASSERT_TRUE(Main());
    ASSERT_TRUE(ChangePasswordCommand(kSecret, PasswordKeeping::Keyring));
    RecordPasswordKeeping(PasswordKeeping::Asked);
    ASSERT_TRUE(Restart({}));
    EXPECT_EQ(DatabasePasswordSource(), PasswordSource::Typed);
    EXPECT_EQ(keyring.Lookup(AppState().AppFolder), std::nullopt);
    ASSERT_TRUE(Restart({kSecret}));
    EXPECT_EQ(ui.databasePasswordPrompts.size(), 1u);
    dbCloseAll();
    ExpectPasswordWrittenNowhere();
}

TEST_F(PasswordAsked, AChangeCutShortAtAnyStepLeavesOnePasswordAndTheNextStartFinishesIt) {
    // The change fails at its n-th step (a note written, a copy made, a rename, the keyring
    // asked); the next start opens every file with the old password (no question) or, when
    // the change had committed, asks for the new one.
    bool cutOnce = false;
    for (int cut = 1; cut < 40 && !cutOnce; ++cut) {
        SCOPED_TRACE("cut at step " + std::to_string(cut));
        ASSERT_TRUE(Restart({}));
        int step = 0;
        bool cutHere = false;
        ProgramSession().Faults().passwordChangeStep = [&] {
            if (++step == cut) {
                cutHere = true;
                throw std::runtime_error("cut short");
            }
        };
        const bool changed = ChangePasswordCommand(kSecret, PasswordKeeping::Asked);
        ProgramSession().Faults().passwordChangeStep = nullptr;
        if (!cutHere) {
            // Every step passed: the change is done; it is undone for the next round's end.
            EXPECT_TRUE(changed);
            cutOnce = true;
            break;
        }
        std::ifstream note(PasswordChangeNote(AppState().AppFolder));
        std::string state;
        std::getline(note, state);
        note.close();
        EXPECT_TRUE(state.empty() || state == "committed asked" || state == "prepared asked") << state;
        // In force from now on: the new password once the change committed (or was through
        // with its files when the last step failed).
        const bool renewed = state == "committed asked" ||
                             (state.empty() && OpensWithPassword(dir / "emlParameter.pvd", kSecret));
        EXPECT_EQ(changed, false);
        std::deque<std::optional<std::string>> answers;
        if (renewed) answers.push_back(kSecret);
        ASSERT_TRUE(Restart(answers)) << (ui.BoxTexts().empty() ? "" : ui.BoxTexts().back());
        const std::string in = renewed ? kSecret : DefaultDatabasePassword();
        for (const std::string& f : ProgramFiles()) EXPECT_TRUE(OpensWithPassword(f, in)) << f;
        EXPECT_FALSE(fs::exists(PasswordChangeNote(AppState().AppFolder)));
        dbCloseAll();
        ExpectPasswordWrittenNowhere();
        // Back to the default for the next round.
        if (in == kSecret) {
            for (const std::string& f : ProgramFiles()) {
                WriteRekeyedCopy(f, kSecret, DefaultDatabasePassword(), f + ".back");
                fs::rename(f + ".back", f);
            }
        }
    }
    EXPECT_TRUE(cutOnce) << "the change has more steps than the test cuts";
}

}  // namespace
}  // namespace pv::test
