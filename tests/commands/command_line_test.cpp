// The command line: every argument is one of the program's options; anything else ends
// the program at once with the usage text on standard error and exit status 2.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "platform/startup_settings.h"
#include "support/scoped_env.h"

namespace pv {
namespace {

using test::ScopedEnv;

// Holds both stages of one run: the parsed line, and what answering it without starting the
// program printed. An empty status means that the program would go on to start.
struct Answer {
    CommandLine line;
    std::optional<int> status;
    std::string out, err;
};

// Takes the arguments by value because it puts the program name in front of them, as main would
// receive it.
Answer Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "postvault");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or change once they are
    // collected.
    for (auto& a : args) argv.push_back(a.data());
    // The terminating null is left out of the count, as the language prescribes for argv.
    argv.push_back(nullptr);
    Answer a;
    a.line = ParseCommandLine(static_cast<int>(args.size()), argv.data());
    std::ostringstream out, err;
    // Runs even after a parse error, since this step turns the error into the usage text and the
    // exit status.
    a.status = AnswerWithoutStart(a.line, out, err);
    a.out = out.str();
    a.err = err.str();
    return a;
}

class CommandLineTest : public ::testing::Test {
protected:
    // The setting options give the program's settings in place of these variables: each
    // case starts and ends with neither.
    ScopedEnv registry_{"POSTVAULT_REGISTRY", std::nullopt};
    // Members are built before the test body and undone after it, so a test may set the variables
    // again in narrower scopes of its own.
    ScopedEnv drives_{"POSTVAULT_DRIVES", std::nullopt};
};

TEST_F(CommandLineTest, ASettingGivenNowhereOnTheLineIsTheEnvironmentVariablesOfItsName) {
    const ScopedEnv drives("POSTVAULT_DRIVES", "C=/from/env");
    const ScopedEnv registry("POSTVAULT_REGISTRY", "/env/user.reg");
    const Answer a = Parse({"--registry=/line/NTUSER.DAT", "--load"});
    EXPECT_EQ(a.line.error, "");
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_DRIVES"), "C=/from/env");
    // The option wins over the variable of the same name, setting by setting: the drives, not
    // given on the line, still come from the environment.
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_REGISTRY"), "/line/NTUSER.DAT");
    EXPECT_STREQ(std::getenv("POSTVAULT_REGISTRY"), "/env/user.reg");  // left as the user gave it
}

TEST_F(CommandLineTest, AnUnknownOptionOrAMissingValueIsRefusedWithStatus2) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    };
    // A value that looks like an option is not taken as one, so "--query --load" reports the
    // missing value instead of running "--load" as a statement. The rows for sources and recovery
    // without a load show that options are also checked against each other, not just one at a
    // time.
    const Row rows[] = {
        {"unknown long option", {"--bogus"}, "unknown option --bogus"},
        {"unknown short option", {"-x"}, "unknown option -x"},
        {"unknown option after a good one", {"--load", "--quiet"}, "unknown option --quiet"},
        {"a word that is no option", {"stray"}, "unexpected argument stray"},
        {"--query at the end", {"--query"}, "--query needs a value"},
        {"--query followed by an option", {"--query", "--load"}, "--query needs a value"},
        {"a setting at the end", {"--registry"}, "--registry needs a value"},
        {"a setting followed by an option", {"--drives", "--yes"}, "--drives needs a value"},
        {"--senders at the end", {"--load", "--senders"}, "--senders needs a value"},
        {"--senders with an unknown answer",
         {"--load", "--senders", "maybe"},
         "--senders takes accept, accept-all, ignore, reject or cancel"},
        {"--sources with an unknown name",
         {"--load", "--sources", "thunderbird,eudora"},
         "--sources takes a comma-separated list of outlookexpress, msoutlook, windowslivemail, thunderbird, "
         "or all"},
        {"--sources empty",
         {"--load", "--sources", ""},
         "--sources takes a comma-separated list of "
         "outlookexpress, msoutlook, windowslivemail, "
         "thunderbird, or all"},
        {"--sources without --load", {"--sources", "all"}, "--sources goes with --load"},
        {"--recover-deleted without --load", {"--recover-deleted"}, "--recover-deleted goes with --load"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer a = Parse(row.args);
        EXPECT_EQ(a.line.error, row.error);
        // The status is optional, and an empty one never equals 2, so this also fails if the
        // program would have started.
        EXPECT_EQ(a.status, 2);
        // The whole error stream is compared: the message, a blank line, then the full usage text,
        // with nothing on standard output.
        EXPECT_EQ(a.err, "postvault: " + std::string(row.error) + "\n\n" + UsageText());
        EXPECT_EQ(a.out, "");
    }
}

TEST_F(CommandLineTest, ModesAndSettingsThatStartTheProgram) {
    // Both ways of giving a value are mixed here. Only the first equals sign separates name from
    // value, so "--drives=C=/mnt/old" yields "C=/mnt/old".
    Answer a = Parse(
        {"--registry", "/old/NTUSER.DAT", "--drives=C=/mnt/old", "--load", "--yes", "--senders", "ignore"});
    EXPECT_EQ(a.line.error, "");
    EXPECT_FALSE(a.status.has_value());
    EXPECT_EQ(a.line.mode, CommandLine::Mode::Load);
    EXPECT_TRUE(a.line.yes);
    EXPECT_EQ(a.line.senders, SenderAnswer::Ignore);
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_REGISTRY"), "/old/NTUSER.DAT");
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_DRIVES"), "C=/mnt/old");
    // The fixture had removed this variable, and parsing must not create it.
    EXPECT_EQ(std::getenv("POSTVAULT_REGISTRY"), nullptr);  // a value, not the environment

    a = Parse({"--query", "SELECT Subject FROM Email"});
    EXPECT_FALSE(a.status.has_value());
    EXPECT_EQ(a.line.mode, CommandLine::Mode::Query);
    EXPECT_EQ(a.line.statement, "SELECT Subject FROM Email");

    // With no arguments, the line holds only the program name and selects the graphical mode.
    a = Parse({});
    EXPECT_FALSE(a.status.has_value());
    EXPECT_EQ(a.line.mode, CommandLine::Mode::Gui);
}

TEST_F(CommandLineTest, SourcesNameTheMailProgramsOfOneLoad) {
    struct Row {
        std::string list;
        std::vector<std::string> switches;
    };
    // Names ignore case and the blanks around them, and a repeated name counts once. The result
    // keeps the order given, and "all" appends only those not named yet: "msoutlook,all" puts
    // MSOutlook first, then the other three in their usual order.
    const Row rows[] = {
        {"thunderbird", {"Thunderbird"}},
        {"Thunderbird, OUTLOOKEXPRESS", {"Thunderbird", "OutlookExpress"}},
        {"windowslivemail,windowslivemail", {"WindowsLiveMail"}},
        {"all", {"OutlookExpress", "MSOutlook", "WindowsLiveMail", "Thunderbird"}},
        {"msoutlook,all", {"MSOutlook", "OutlookExpress", "WindowsLiveMail", "Thunderbird"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        const Answer a = Parse({"--load", "--sources", row.list});
        EXPECT_EQ(a.line.error, "");
        EXPECT_EQ(a.line.sources, row.switches);
    }
    // An empty list means that the line made no choice, which differs from "--sources" with an
    // empty value, an error.
    EXPECT_TRUE(Parse({"--load"}).line.sources.empty());
    EXPECT_FALSE(Parse({"--load"}).line.recoverDeleted);
    EXPECT_TRUE(Parse({"--load", "--recover-deleted", "--sources", "outlookexpress"}).line.recoverDeleted);
    const std::string help = UsageText();
    for (const char* name : {"outlookexpress", "msoutlook", "windowslivemail", "thunderbird"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST_F(CommandLineTest, HelpAndVersionAnswerOnStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const Answer a = Parse({help});
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.out, UsageText());
        EXPECT_EQ(a.err, "");
    }
    const Answer v = Parse({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, VersionText());
    // A match at position 0 means that the text starts with the program name and a blank.
    EXPECT_EQ(v.out.rfind("postvault ", 0), 0u);
    EXPECT_NE(v.out.find_first_of("0123456789"), std::string::npos);
    EXPECT_EQ(v.out.back(), '\n');
}

TEST_F(CommandLineTest, TheHelpTextIsInAlignedColumns) {
    const std::string text = UsageText();
    std::istringstream in(text);
    std::string line;
    // Zero until the first option line sets it; after that, every meaning has to begin in this
    // same column.
    std::size_t column = 0;
    int options = 0, continued = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 80u);
        // Option lines begin with two blanks and a dash or a parenthesis. Deeper indented lines
        // are taken as continuations, and only once a column is known, so the text above the
        // options is not measured.
        if (line.rfind("  -", 0) == 0 || line.rfind("  (", 0) == 0) {
            // The option, at least two blanks, then its meaning.
            const std::size_t gap = line.find("  ", 2);
            ASSERT_NE(gap, std::string::npos);
            // The search for the gap began after the two blanks of the indent; otherwise the
            // indent itself would have been found. From the gap on, the first character that is
            // not a blank starts the meaning.
            const std::size_t meaning = line.find_first_not_of(' ', gap);
            if (column == 0) column = meaning;
            EXPECT_EQ(meaning, column);
            ++options;
        } else if (column != 0 && line.rfind("    ", 0) == 0) {
            // A meaning that goes on under itself.
            EXPECT_EQ(line.find_first_not_of(' '), column);
            // Counted so that the check after the loop can tell whether this branch ran at all;
            // without a wrapped meaning its alignment would go untested.
            ++continued;
        }
    }
    EXPECT_GT(column, 0u);
    // A lower bound made of seven options and one line for each setting, so a setting added to the
    // table needs its line in the help as well.
    EXPECT_GE(options, 7 + int(SettingOptions().size()));
    EXPECT_GT(continued, 0);
    for (const auto& o : SettingOptions()) {
        // The blank at the end makes the value name match whole, not as the beginning of a longer
        // one.
        EXPECT_NE(text.find(std::string("  ") + o.option + " " + o.value + " "), std::string::npos)
            << o.option;
        // The help must also name the environment variable that each setting option stands in for.
        EXPECT_NE(text.find(o.variable), std::string::npos) << o.variable;
    }
    for (const char* mode : {"--query STATEMENT", "--load", "--senders ANSWER", "--help", "--version"})
        EXPECT_NE(text.find(mode), std::string::npos) << mode;
}

}  // namespace
}  // namespace pv
