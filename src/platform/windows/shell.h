#pragma once
// Handing a file to the desktop's opener (ShellExecuteEx with the verb "open"), and a new
// message to the desktop's mail composer.
//
// The opener is POSTVAULT_OPEN_COMMAND when set, else xdg-open; the composer is
// POSTVAULT_COMPOSE_COMMAND when set, else xdg-email. The command is split into words
// (blanks separate them; '...' and "..." group, a backslash takes the next character as it
// is) and run directly by fork and exec, with the file or the mailto: URL as one more
// argument of its own: no shell ever sees it, so nothing in it is interpreted.

#include <string>
#include <string_view>
#include <vector>

namespace pv::win {

std::vector<std::string> SplitCommandWords(std::string_view command);
// The words of the command the environment variable names, or fallback's when it is unset
// or empty.
std::vector<std::string> CommandOfSetting(const char* variable, const char* fallback);
// Starts argv[0] (searched in PATH) with the arguments exactly as given, as a process of
// its own that is not waited for; true when it could be started.
bool StartDetached(std::vector<std::string> argv);
// The environment every program started here gets (the opener, the composer,
// StartDetached's): the program's own without the settings that hold a secret
// (POSTVAULT_DB_PASSWORD, POSTVAULT_DB_PASSWORD_FILE).
std::vector<std::string> ChildEnvironment();

// How long an opener is watched for its own report: one that ends with a failure status
// within this time failed (xdg-open and gio report a file type without a program at
// once); one still running then has started the file's program, or is that program.
constexpr int kOpenerWatchMilliseconds = 1000;

struct OpenOutcome {
    enum class Kind {
        Started,     // the opener took the file
        NoFile,      // the file is not there (no opener was started)
        NotStarted,  // the opener could not be started: `code` is the system error number
        Failed,      // the opener ended with exit status `code` (128 + n for signal n)
    };
    Kind kind = Kind::NotStarted;
    int code = 0;
    // The command as it was run, the file included, each word quoted where a shell would
    // need it, so that the user can run it by hand.
    std::string command;
};
// Starts the opener on the file and watches it for at most watchMilliseconds. The opener
// runs on as a process of its own (never a zombie of ours) after the watch.
OpenOutcome OpenWithOpener(const std::string& path, int watchMilliseconds = kOpenerWatchMilliseconds);
// True when OpenWithOpener's outcome is Started.
bool ShellOpenFile(const std::string& path);
// Hands a "mailto:" URL to the mail composer; true when the composer could be started. Any
// other text is refused, so nothing but the URL can reach the composer's command line.
bool StartMailComposer(const std::string& mailtoUrl);

}  // namespace pv::win
