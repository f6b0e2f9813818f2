// postvault --change-password killed at every step of the change and at page writes of its
// re-key, and with a disk that fills at each of them: the next start opens every data file
// with the password it says is in force, every message is there, nothing of the change is
// left over, and the change runs again to its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/session.h"
#include "commands/command_line.h"
#include "commands/password_command.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/jet/write_fault.h"
#include "repository/password_change.h"
#include "repository/repository.h"
#include "support/file_keyring.h"
#include "support/load_process.h"
#include "support/oe_sample_profile.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

const char kNew[] = "correct horse battery";

class PasswordChangeKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteSampleProfile(dir / "profile");
        test::LoadProcess loaded = Program("loaded");
        ASSERT_EQ(loaded.Run(), 0);
        want = test::RepositoryRows(loaded.programFolder + "emlRepository.pvd");
        ASSERT_GT(want.size(), 100u);
    }
    test::LoadProcess Program(const std::string& name) {
        test::LoadProcess p;
        p.programFolder = dir / name + "/";
        p.registry = dir / "profile/user.reg";
        p.drives = "C=" + dir / "profile/drive_c";
        p.Install();
        return p;
    }
    // A copy of the loaded program folder, with a keyring file of its own.
    test::LoadProcess Copy(const std::string& name) {
        test::LoadProcess p = Program(name);
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            fs::copy_file(dir / ("loaded/" + std::string(f)), p.programFolder + f,
                          fs::copy_options::overwrite_existing);
        return p;
    }
    std::string KeyringFile(const test::LoadProcess& p) const {
        return p.programFolder + "../" + Name(p) + ".keys";
    }
    static std::string Name(const test::LoadProcess& p) {
        return fs::path(p.programFolder).parent_path().filename().string();
    }
    // --change-password to kNew in a child, with `hook` set there first.
    int Change(test::LoadProcess& p, std::function<void()> hook, const std::string& err = "") {
        const std::string keys = KeyringFile(p);
        p.prepare = std::move(hook);
        p.command = [keys] {
            test::FileKeyring keyring(keys);
            return RunChangePasswordCommand([](const std::string&) { return std::string(kNew); });
        };
        return p.Run(err);
    }
    // The next start: a query in a child; its standard error to err.
    int Start(test::LoadProcess& p, const std::string& err) {
        const std::string keys = KeyringFile(p);
        p.prepare = nullptr;
        p.command = [keys] {
            test::FileKeyring keyring(keys);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
            return RunQueryCommand("SELECT Count(*) FROM Email");
        };
        return p.Run(err);
    }
    // After the next start: one password in force (the keyring's for the folder, else the
    // default), every file opens with it, every row is there, nothing of a change is left.
    std::string CheckOnePasswordInForce(const test::LoadProcess& p) {
        const auto kept = test::FileKeyring(KeyringFile(p)).Read();
        const auto it = kept.find(p.programFolder);
        const std::string password = it == kept.end() ? DefaultDatabasePassword() : it->second;
        EXPECT_EQ(kept.count(PendingPasswordKey(p.programFolder)), 0u) << "the waiting password is forgotten";
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
            EXPECT_TRUE(test::OpensWithPassword(p.programFolder + f, password)) << f;
            EXPECT_FALSE(fs::exists(RekeyedCopyName(p.programFolder + f))) << f;
        }
        EXPECT_FALSE(fs::exists(PasswordChangeNote(p.programFolder)));
        EXPECT_EQ(test::RepositoryRows(p.programFolder + "emlRepository.pvd", password), want);
        return password;
    }
    test::TempDir dir;
    std::vector<std::string> want;
};

TEST_F(PasswordChangeKillTest, KilledAtEveryStepAndPageWriteThenStartedAgain) {
    struct Way {
        const char* name;
        int stride;
        std::function<void(long n)> killAt;  // installs the kill at the nth call
    };
    const Way ways[] = {
        {"step of the change", 1,
         [](long n) {
             ProgramSession().Faults().passwordChangeStep = [n, c = 0L]() mutable {
                 if (++c == n) ::kill(::getpid(), SIGKILL);
             };
         }},
        {"page write of the re-key", 83,
         [](long n) {
             // Counted from the change's first step on, past the writes of start-up.
             ProgramSession().Faults().passwordChangeStep = [n, set = false]() mutable {
                 if (set) return;
                 set = true;
                 jet::OnEveryWrite([n, c = 0L]() mutable {
                     if (++c == n) ::kill(::getpid(), SIGKILL);
                 });
             };
         }},
    };
    for (const Way& way : ways) {
        int kills = 0, finished = 0, undone = 0;
        for (long n = 1;; n += way.stride) {
            SCOPED_TRACE(std::string("killed at ") + way.name + " " + std::to_string(n));
            test::LoadProcess p = Copy("kill" + std::to_string(way.stride) + "-" + std::to_string(n));
            const int status = Change(p, [&way, n] { way.killAt(n); });
            if (status == 0) {
                EXPECT_EQ(CheckOnePasswordInForce(p), kNew);
                break;
            }
            ASSERT_EQ(status, -SIGKILL);
            ++kills;
            const bool committed =
                test::ReadFileBytes(PasswordChangeNote(p.programFolder)).starts_with("committed");
            const std::string err = dir / "start.err";
            ASSERT_EQ(Start(p, err), 0) << test::ReadFileBytes(err);
            const std::string told = test::ReadFileBytes(err);
            const std::string inForce = CheckOnePasswordInForce(p);
            if (inForce == kNew) {
                ++finished;
                if (committed) {
                    EXPECT_NE(told.find("it was finished: the data files open with the new password"),
                              std::string::npos)
                        << told;
                }
            } else {
                ++undone;
                EXPECT_EQ(inForce, DefaultDatabasePassword());
            }
            // The change runs again to its end.
            if (inForce != kNew) {
                ASSERT_EQ(Change(p, nullptr), 0);
                EXPECT_EQ(CheckOnePasswordInForce(p), kNew);
            }
            if (HasFailure()) return;
        }
        RecordProperty(std::string("kills at ") + way.name, std::to_string(kills) + " (" +
                                                                std::to_string(finished) + " finished, " +
                                                                std::to_string(undone) + " undone)");
        EXPECT_GT(kills, 5) << way.name;
        EXPECT_GT(undone, 0) << way.name;
        if (way.stride == 1) {
            EXPECT_GT(finished, 0) << way.name;
        }
    }
}

TEST_F(PasswordChangeKillTest, ADiskThatFillsAtEachWriteLeavesTheOldPasswordAndSaysSo) {
    int full = 0;
    for (long n = 0;; n += 97) {
        SCOPED_TRACE("page writes before the disk is full: " + std::to_string(n));
        test::LoadProcess p = Copy("full" + std::to_string(n));
        const std::string err = dir / "change.err";
        // The hook is set after start-up has opened (and written) the files: from the
        // change's first write on, the budget counts.
        const int status = Change(
            p,
            [n] {
                ProgramSession().Faults().passwordChangeStep = [n, set = false]() mutable {
                    if (!set) jet::FailWritesAfter(n);
                    set = true;
                };
            },
            err);
        const std::string told = test::ReadFileBytes(err);
        if (status == 0) {
            EXPECT_EQ(CheckOnePasswordInForce(p), kNew);
            break;
        }
        ++full;
        EXPECT_EQ(status, 1);
        EXPECT_NE(told.find("The password was not changed: the disk is full"), std::string::npos) << told;
        EXPECT_NE(told.find("Every data file keeps the old password."), std::string::npos) << told;
        EXPECT_EQ(told.find("was changed"), std::string::npos) << told;
        const std::string startErr = dir / "start.err";
        ASSERT_EQ(Start(p, startErr), 0) << test::ReadFileBytes(startErr);
        EXPECT_EQ(CheckOnePasswordInForce(p), DefaultDatabasePassword());
        if (HasFailure()) return;
    }
    RecordProperty("disks full", full);
    EXPECT_GT(full, 5);
}

TEST_F(PasswordChangeKillTest, TooLittleSpaceIsToldBeforeAnythingChanges) {
    // The copies need room beside the files: the check is asked of a file larger than the
    // disk's free space.
    const std::string big = dir / "huge.pvd";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // A sparse file larger than the disk's free space: its size counts, not its blocks.
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
        const off_t free = static_cast<off_t>(vfs.f_bavail) * static_cast<off_t>(vfs.f_frsize);
        ASSERT_EQ(::ftruncate(fd, free + (off_t{1} << 30)), 0);
        ::close(fd);
    }
    const std::string why = WhyNoSpaceForCopies({big});
    EXPECT_TRUE(why.starts_with("The disk is full: the folder " + dir.path() + " has ")) << why;
    EXPECT_NE(why.find("Free some disk space and change the password again."), std::string::npos);
    EXPECT_TRUE(WhyNoSpaceForCopies({dir / "loaded/emlRepository.pvd"}).empty());
}

}  // namespace
}  // namespace pv
