// The manual page cannot drift from the program: it documents, each under a tag of its
// own, every option --help prints, names every setting's variable, and takes its version
// from the build.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "commands/command_line.h"
#include "support/temp_program.h"

namespace pv {
namespace {

const std::string kManPage = std::string(PV_SOURCE_DIR) + "/dist/postvault.1.in";

// The options in a text: words beginning with "-" after a blank, "[", "|" or ",".
std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> out;
    static const std::regex option(R"((?:^|[\s\[|,])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        out.insert((*it)[1]);
    return out;
}

// The page's text with roff's escaped hyphens as hyphens.
std::string PageText() {
    std::string page = test::ReadFileBytes(kManPage);
    std::string out;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\-") == 0) {
            out += '-';
            ++i;
        } else {
            out += page[i];
        }
    }
    return out;
}

// The options of the tag lines: the line after each ".TP".
std::set<std::string> TaggedOptions(const std::string& page) {
    std::set<std::string> out;
    std::istringstream in(page);
    bool tag = false;
    for (std::string line; std::getline(in, line);) {
        if (tag) {
            // ".BI --query " STATEMENT"" and the like: the macro's words, its quotes as blanks.
            std::string words =
                line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' '));
            for (char& c : words)
                if (c == '"') c = ' ';
            for (const std::string& o : OptionsIn(words)) out.insert(o);
        }
        tag = line == ".TP";
    }
    return out;
}

TEST(ManPage, DocumentsEveryOptionOfTheHelpText) {
    const std::string page = PageText();
    ASSERT_FALSE(page.empty()) << kManPage;
    const std::set<std::string> help = OptionsIn(UsageText());
    ASSERT_GE(help.size(), 20u) << "the help text's options were not found";
    const std::set<std::string> tagged = TaggedOptions(page);
    for (const std::string& o : help) EXPECT_TRUE(tagged.count(o)) << o << " has no entry of its own";
    // And the page documents no option the program does not know.
    for (const std::string& o : tagged) {
        if (o == "-h") continue;  // --help's short form, not in the help text
        EXPECT_TRUE(help.count(o)) << o << " is documented but not in --help";
    }
}

TEST(ManPage, NamesEverySettingsVariable) {
    const std::string page = PageText();
    // Each setting's entry names its variable on the line after the option's tag.
    for (const SettingOption& o : SettingOptions()) {
        SCOPED_TRACE(o.option);
        const std::size_t tag = page.find(std::string("\n.TP\n.BI ") + o.option + " \"");
        ASSERT_NE(tag, std::string::npos) << "no entry";
        const std::size_t eol = page.find('\n', tag + 5);  // the end of the tag line
        const std::string line = page.substr(eol + 1, page.find('\n', eol + 1) - eol - 1);
        EXPECT_EQ(line, std::string(".RB ( ") + o.variable + " )");
    }
    for (const char* v : {"POSTVAULT_DB_PASSWORD", "XDG_DATA_HOME"})
        EXPECT_NE(page.find(std::string("\n.TP\n.B ") + v + "\n"), std::string::npos) << v;
}

TEST(ManPage, TakesItsVersionFromTheBuild) {
    const std::string page = PageText();
    EXPECT_NE(page.find("\n.TH POSTVAULT 1 "), std::string::npos);
    EXPECT_NE(page.find(" \"Postvault @PROJECT_VERSION@\" "), std::string::npos)
        << "the version is the project's, written in by the build";
    EXPECT_EQ(VersionText().rfind("postvault ", 0), 0u);
}

}  // namespace
}  // namespace pv
