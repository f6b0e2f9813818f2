#pragma once
// The program's command line: setting options (each the same as its POSTVAULT_...
// environment variable; the option's value takes its place in ProgramSettings() for the
// whole run) and the mode.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/user_interface.h"

namespace pv {

struct CommandLine {
    enum class Mode {
        Gui,
        Query,
        Search,
        Load,
        LoadFiles,
        ChangePassword,
        Help,
        Version,
        Backup,
        Restore,
        Merge,
        Export,
        ExportEml,
        ExportMbox,
        UploadImap
    };
    Mode mode = Mode::Gui;
    std::string statement;                        // --query STATEMENT, --search QUERY
    std::string file;                             // --backup, --restore, --merge, --export FILE,
                                                  // --export-eml DIR, --export-mbox FILE
    bool yes = false;                             // --yes / --no (headless questions)
    SenderAnswer senders = SenderAnswer::Closed;  // --senders accept|accept-all|ignore|reject|cancel
    std::vector<std::string> files;               // --load-files FILE...: files and folders
    struct Imap {
        std::string url;           // --upload-imap URL
        std::string passwordFile;  // --imap-password-file FILE
        std::string trust;         // --imap-trust SHA256-FINGERPRINT
        bool insecure = false;     // --imap-insecure
        bool flatten = false;      // --imap-flatten
    } imap;
    bool recoverDeleted = false;       // --recover-deleted (with --load)
    std::vector<std::string> sources;  // --sources LIST: the chosen sources' switch
                                       // names, for this --load only; empty: as chosen
    std::string error;                 // set when the line cannot be understood
};

// One setting option and the variable it stands for.
struct SettingOption {
    const char* option;    // "--registry"
    const char* variable;  // "POSTVAULT_REGISTRY"
    const char* meaning;
    const char* value;  // what the option takes: "FILE"
};
const std::vector<SettingOption>& SettingOptions();

// Parses argv; setting options are applied to the environment at once. Every argument
// must be one of the program's options: anything else (an unknown option, a word that is
// no option's value, an option without its value) sets `error`.
CommandLine ParseCommandLine(int argc, char** argv);
// The name --sources knows a mail source by: its switch name in lower case.
std::string SourceOptionName(const std::string& switchName);

// The --help text: the options in aligned columns.
std::string UsageText();
// "postvault VERSION".
std::string VersionText();
// The command lines answered without starting: a line with an error (the error and the
// usage text on err, exit status 2), --help (the usage text on out, 0), --version (0).
// Empty for a line that starts the program.
std::optional<int> AnswerWithoutStart(const CommandLine& line, std::ostream& out, std::ostream& err);

// The modes. Each runs Main without windows where it says so and returns the exit status.
int RunQueryCommand(const std::string& statement);
// --search QUERY: one line per message found, newest first; 0 with hits, 1 without (or on a
// failure), 2 for a query that cannot be read.
int RunSearchCommand(const std::string& query);
int RunLoadCommand(const CommandLine& options);
int RunLoadFilesCommand(const CommandLine& options);
// --backup, --restore, --merge and --export FILE. listedIds gives the messages the list
// shows for the saved filter (the front end's list query), which --export exports.
int RunRepositoryFileCommand(const CommandLine& options,
                             const std::function<std::vector<long long>()>& listedIds);
// --export-eml DIR and --export-mbox FILE: the messages the list shows for the saved filter
// as .eml files in DIR, or as one mbox file.
int RunMessageExportCommand(const CommandLine& options,
                            const std::function<std::vector<long long>()>& listedIds);
// --upload-imap URL: the messages the list shows for the saved filter uploaded to an IMAP
// mailbox.
int RunUploadImapCommand(const CommandLine& options,
                         const std::function<std::vector<long long>()>& listedIds);

}  // namespace pv
