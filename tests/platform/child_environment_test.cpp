// The programs the archive starts (the file opener, the mail composer) never get the
// database password or the name of its file in their environment; every other setting
// they do get.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/windows/shell.h"
#include "support/scoped_env.h"
#include "support/temp_program.h"

namespace pv::win {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(ChildEnvironment, HoldsNoSecretOfTheProgram) {
    test::TempDir dir;
    // A program that writes its environment to a file, whole once complete.
    const std::string seen = dir / "env";
    const std::string script = dir / "show-env.sh";
    test::WriteFileBytes(script,
                         "#!/bin/sh\nenv > \"" + seen + ".tmp\"\nmv \"" + seen + ".tmp\" \"" + seen + "\"\n");
    ::chmod(script.c_str(), 0755);
    const std::string file = dir / "message.eml";
    test::WriteFileBytes(file, "Subject: x\r\n\r\n");

    ScopedEnv password("POSTVAULT_DB_PASSWORD", std::string("secret-in-the-variable"));
    ScopedEnv passwordFile("POSTVAULT_DB_PASSWORD_FILE", dir / "password.txt");
    ScopedEnv other("POSTVAULT_LOCALE", std::string("de-DE"));
    ScopedEnv open("POSTVAULT_OPEN_COMMAND", script);
    ScopedEnv compose("POSTVAULT_COMPOSE_COMMAND", script);
    const std::vector<std::pair<const char*, std::function<bool()>>> starters = {
        {"the file opener", [&] { return ShellOpenFile(file); }},
        {"the mail composer", [] { return StartMailComposer("mailto:ann@example.org"); }},
    };
    for (const auto& [name, start] : starters) {
        SCOPED_TRACE(name);
        fs::remove(seen);
        ASSERT_TRUE(start());
        for (int i = 0; i < 500 && !fs::exists(seen); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string env = test::ReadFileBytes(seen);
        ASSERT_FALSE(env.empty());
        EXPECT_EQ(env.find("POSTVAULT_DB_PASSWORD"), std::string::npos) << env;
        EXPECT_EQ(env.find("secret-in-the-variable"), std::string::npos);
        EXPECT_NE(env.find("POSTVAULT_LOCALE=de-DE"), std::string::npos);
    }
    for (const std::string& e : ChildEnvironment()) EXPECT_FALSE(e.starts_with("POSTVAULT_DB_PASSWORD")) << e;
}

}  // namespace
}  // namespace pv::win
