// The program's entry: the headless modes, or Main with the Qt front end.
#include <iostream>
#include <optional>

#include "commands/command_line.h"
#include "commands/password_command.h"
#include "ui/repository_file_commands.h"
#include "ui/run_gui.h"

// Parses the arguments once and turns the outcome into the process's exit status. A request that
// can be answered at once ends before any mode is looked at; otherwise the mode picks one command,
// whose return value becomes the exit status. Control reaches the graphical front end only when no
// case returns.
int main(int argc, char** argv) {
    const pv::CommandLine cl = pv::ParseCommandLine(argc, argv);
    // The test is whether a status is present, not its value, so an answer with status 0 ends the
    // program too.
    if (const std::optional<int> status = pv::AnswerWithoutStart(cl, std::cout, std::cerr)) return *status;
    switch (cl.mode) {
        case pv::CommandLine::Mode::Query:
            return pv::RunQueryCommand(cl.statement);
        case pv::CommandLine::Mode::Search:
            return pv::RunSearchCommand(cl.statement);
        case pv::CommandLine::Mode::Load:
            return pv::RunLoadCommand(cl);
        case pv::CommandLine::Mode::LoadFiles:
            return pv::RunLoadFilesCommand(cl);
        case pv::CommandLine::Mode::ChangePassword:
            return pv::RunChangePasswordCommand(pv::ReadSecretLine);
        case pv::CommandLine::Mode::Backup:
        case pv::CommandLine::Mode::Restore:
        case pv::CommandLine::Mode::Merge:
        case pv::CommandLine::Mode::Export:
            return pv::RunRepositoryFileCommand(cl, pv::ui::SavedFilterMessageIds);
        case pv::CommandLine::Mode::ExportEml:
        case pv::CommandLine::Mode::ExportMbox:
            return pv::RunMessageExportCommand(cl, pv::ui::SavedFilterMessageIds);
        case pv::CommandLine::Mode::UploadImap:
            return pv::RunUploadImapCommand(cl, pv::ui::SavedFilterMessageIds);
        // A mode without a case of its own lands here and opens the window, so a new headless mode
        // needs its case above.
        default:
            break;
    }
    // Every argument was the program's own: Qt gets none.
    char* qtArgs[] = {argv[0], nullptr};
    int qtArgc = 1;
    return pv::ui::RunGui(qtArgc, qtArgs);
}
