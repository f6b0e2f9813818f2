// postvault --backup, --restore, --merge and --export FILE: the File menu's repository file
// commands without any window, for scripts and cron. Start-up runs as usual (the repository
// remembered for the user); boxes go to standard error, one line each; questions are
// answered from --yes/--no. Exit status 0 when the command's work was done ("Backup is
// done.", ...), 1 when start-up failed or the command was refused, answered No or failed.

#include <iostream>

#include "app/messages.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "platform/err.h"
#include "repository/repository.h"
#include "repository/repository_files.h"

namespace pv {

namespace {

bool Export(const std::string& file, const std::function<std::vector<long long>()>& listedIds) {
    std::vector<long long> ids;
    try {
        if (listedIds) ids = listedIds();
    } catch (const std::exception& e) {
        ReportFailureA("ExportList", e);
        return false;
    }
    const bool done = ExportList(file, ids);
    if (ids.empty())
        std::cerr << "postvault: the list of the saved filter shows no message: nothing is exported\n";
    return done;
}

}  // namespace

int RunRepositoryFileCommand(const CommandLine& options,
                             const std::function<std::vector<long long>()>& listedIds) {
    ConsoleUserInterface console;
    console.yesAnswer = options.yes;
    // An import sets a status text per message: not for a script's standard error.
    console.showStatus = false;
    const HeadlessRun run(console);
    bool done = false;
    if (Main()) {
        switch (options.mode) {
            case CommandLine::Mode::Backup:
                done = MakeBackup(options.file);
                break;
            case CommandLine::Mode::Restore:
                done = RestoreBackup(options.file);
                break;
            case CommandLine::Mode::Merge:
                done = pvMakeMarge(options.file, ProgramSession());
                break;
            case CommandLine::Mode::Export:
                done = Export(options.file, listedIds);
                break;
            default:
                break;
        }
    }
    return done ? 0 : 1;
}

}  // namespace pv
