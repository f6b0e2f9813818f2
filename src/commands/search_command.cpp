// postvault --search QUERY: start-up without windows up to an open repository, then the
// search: one line per message found, newest first, with its received date, correspondent,
// subject and ID separated by tabs (tabs and line ends inside a value print as blanks).
// The index is brought up to date first, so a repository of an earlier version is indexed
// by its first search.

#include <iostream>

#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "platform/err.h"
#include "repository/search_index.h"

namespace pv {

namespace {

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

int RunSearchCommand(const std::string& query) {
    const SearchQuery q = ParseSearchQuery(query);
    if (!q.error.empty()) {
        std::cerr << "postvault: " << q.error << "\n";
        return 2;
    }
    ConsoleUserInterface console;
    console.showStatus = false;
    const HeadlessRun run(console);
    if (!Main()) return 1;
    try {
        const std::vector<FoundMessage> found = SearchMessages(RepositoryConnection(), q);
        std::string out;
        for (const FoundMessage& m : found)
            out += OneLine(m.received) + '\t' + OneLine(m.correspondent) + '\t' + OneLine(m.subject) + '\t' +
                   std::to_string(m.id) + '\n';
        std::cout << out;
        std::cout.flush();
        return found.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        std::cerr << "Error: " << f.number << " " << f.description << "\n";
        return 1;
    }
}

}  // namespace pv
