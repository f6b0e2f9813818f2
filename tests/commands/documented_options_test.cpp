// The user guide (Help, Help Topics) and the README list the options --help prints, and no
// option of the program's that --help does not know; each names every setting's variable.
// The manual page is held to the same by its own test.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "commands/command_line.h"
#include "support/temp_program.h"

namespace pv {
namespace {

const std::string kGuide = std::string(PV_SOURCE_DIR) + "/src/ui/help/pvHelp.html";
const std::string kReadme = std::string(PV_SOURCE_DIR) + "/README.md";

// The options in a text: words beginning with "--" after a blank, "[", "|", ",", "`" or ">".
std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> out;
    static const std::regex option(R"((?:^|[\s\[|,`>])(--[a-z][a-z-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        out.insert((*it)[1]);
    return out;
}

// The lines of a text that speak of the program's own command line: those naming
// "postvault " and the rows of a settings table (they name a POSTVAULT_ variable).
std::string ProgramLines(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    bool inPre = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("<pre>postvault") != std::string::npos) inPre = true;
        if (inPre || line.find("postvault ") != std::string::npos ||
            line.find("POSTVAULT_") != std::string::npos)
            out += line + "\n";
        if (line.find("</pre>") != std::string::npos) inPre = false;
    }
    return out;
}

TEST(DocumentedOptions, TheGuideAndTheReadmeListEveryOptionOfTheHelpText) {
    const std::set<std::string> help = OptionsIn(UsageText());
    ASSERT_GE(help.size(), 20u);
    for (const std::string& path : {kGuide, kReadme}) {
        SCOPED_TRACE(path);
        const std::string text = test::ReadFileBytes(path);
        ASSERT_FALSE(text.empty());
        const std::set<std::string> documented = OptionsIn(text);
        for (const std::string& o : help) EXPECT_TRUE(documented.count(o)) << o << " is not documented";
        // And they give the program no option --help does not list.
        for (const std::string& o : OptionsIn(ProgramLines(text)))
            EXPECT_TRUE(help.count(o)) << o << " is documented but not in --help";
        for (const SettingOption& s : SettingOptions())
            EXPECT_NE(text.find(s.variable), std::string::npos) << s.variable;
    }
}

}  // namespace
}  // namespace pv
