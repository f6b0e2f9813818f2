// The program's settings: a value given (on the command line, by a chosen mail source)
// takes the place of the environment variable of the same name, a cleared one is empty
// whatever the environment says, and a setting given nowhere is the environment's, read
// when it is asked for. The environment itself is never changed.
#include "platform/startup_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace pv {
namespace {

using test::ScopedEnv;

const char* const kName = "POSTVAULT_DRIVES";

TEST(StartupSettings, AGivenValueStandsBeforeTheEnvironment) {
    enum class Step { None, Set, Clear, SetThenForget, ClearThenSet };
    struct Case {
        const char* name;
        std::optional<std::string> environment;
        Step step;
        std::string expected;
    } cases[] = {
        {"nothing given, nothing in the environment", std::nullopt, Step::None, ""},
        {"the environment's alone", "C=/env", Step::None, "C=/env"},
        {"given, nothing in the environment", std::nullopt, Step::Set, "C=/given"},
        {"given over the environment's", "C=/env", Step::Set, "C=/given"},
        {"cleared over the environment's", "C=/env", Step::Clear, ""},
        {"given, then forgotten: the environment's again", "C=/env", Step::SetThenForget, "C=/env"},
        {"cleared, then given", "C=/env", Step::ClearThenSet, "C=/given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env(kName, c.environment);
        StartupSettings s;
        switch (c.step) {
            case Step::None:
                break;
            case Step::Set:
                s.Set(kName, "C=/given");
                break;
            case Step::Clear:
                s.Clear(kName);
                break;
            case Step::SetThenForget:
                s.Set(kName, "C=/given");
                s.Forget(kName);
                break;
            case Step::ClearThenSet:
                s.Clear(kName);
                s.Set(kName, "C=/given");
                break;
        }
        EXPECT_EQ(s.Get(kName), c.expected);
        // The environment is as it was.
        const char* now = std::getenv(kName);
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.environment);
        // Another setting is untouched by this one.
        EXPECT_EQ(s.Get("POSTVAULT_NO_SUCH_SETTING"), "");
    }
}

TEST(StartupSettings, TheEnvironmentIsReadWhenTheSettingIsAskedFor) {
    const ScopedEnv none(kName, std::nullopt);
    StartupSettings s;
    EXPECT_EQ(s.Get(kName), "");
    const ScopedEnv later(kName, "C=/later");
    EXPECT_EQ(s.Get(kName), "C=/later");
}

TEST(StartupSettings, ACopyKeepsTheValuesAndPutsThemBack) {
    const ScopedEnv env(kName, "C=/env");
    StartupSettings s;
    s.Set("POSTVAULT_REGISTRY", "/old/NTUSER.DAT");
    s.Clear(kName);
    const StartupSettings kept(s);
    s.Set(kName, "C=/changed");
    s.Forget("POSTVAULT_REGISTRY");
    EXPECT_EQ(s.Get(kName), "C=/changed");
    s = kept;
    EXPECT_EQ(s.Get(kName), "");
    EXPECT_EQ(s.Get("POSTVAULT_REGISTRY"), "/old/NTUSER.DAT");
}

}  // namespace
}  // namespace pv
