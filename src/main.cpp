// The program's entry: the headless modes, or Main with the Qt front end.
#include <iostream>
#include <vector>

#include "app/startup/command_line.h"
#include "ui/repository_file_commands.h"
#include "ui/run_gui.h"

int main(int argc, char** argv) {
    const pv::CommandLine cl = pv::ParseCommandLine(argc, argv);
    if (!cl.error.empty()) {
        std::cerr << "postvault: " << cl.error << "\n\n" << pv::UsageText();
        return 2;
    }
    switch (cl.mode) {
        case pv::CommandLine::Mode::Help:
            std::cout << pv::UsageText();
            return 0;
        case pv::CommandLine::Mode::Query:
            return pv::RunQueryCommand(cl.statement);
        case pv::CommandLine::Mode::Load:
            return pv::RunLoadCommand(cl);
        case pv::CommandLine::Mode::Backup:
        case pv::CommandLine::Mode::Restore:
        case pv::CommandLine::Mode::Merge:
        case pv::CommandLine::Mode::Export:
            return pv::RunRepositoryFileCommand(cl, pv::ui::SavedFilterMessageIds);
        case pv::CommandLine::Mode::Gui:
            break;
    }
    // Qt takes the arguments the program did not use.
    std::vector<char*> qtArgs{argv[0]};
    for (const auto& a : cl.rest) qtArgs.push_back(const_cast<char*>(a.c_str()));
    qtArgs.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size()) - 1;
    return pv::ui::RunGui(qtArgc, qtArgs.data());
}
