#pragma once
// The program's command line: setting options (each the same as its POSTVAULT_...
// environment variable, which the option sets for the whole run) and the mode.

#include <functional>
#include <string>
#include <vector>

#include "app/user_interface.h"

namespace pv {

struct CommandLine {
    enum class Mode { Gui, Query, Load, Help, Backup, Restore, Merge, Export };
    Mode mode = Mode::Gui;
    std::string statement;                           // --query STATEMENT
    std::string file;                                // --backup, --restore, --merge, --export FILE
    bool yes = false;                                // --yes / --no (headless questions)
    SenderAnswer senders = SenderAnswer::Cancel;     // --senders accept|accept-all|ignore|reject|cancel
    std::vector<std::string> rest;                   // arguments left for the front end
    std::string error;                               // set when the line cannot be understood
};

// One setting option and the variable it sets.
struct SettingOption {
    const char* option;    // "--registry"
    const char* variable;  // "POSTVAULT_REGISTRY"
    const char* meaning;
};
const std::vector<SettingOption>& SettingOptions();

// Parses argv; setting options are applied to the environment at once.
CommandLine ParseCommandLine(int argc, char** argv);
std::string UsageText();

// The modes. Each runs Main without windows where it says so and returns the exit status.
int RunQueryCommand(const std::string& statement);
int RunLoadCommand(const CommandLine& options);
// --backup, --restore, --merge and --export FILE. listedIds gives the messages the list
// shows for the saved filter (the front end's list query), which --export exports.
int RunRepositoryFileCommand(const CommandLine& options,
                             const std::function<std::vector<long long>()>& listedIds);

}  // namespace pv
