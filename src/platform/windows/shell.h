#pragma once
// Handing a file to the desktop's opener (ShellExecuteEx with the verb "open").
//
// The opener is POSTVAULT_OPEN_COMMAND when set, else xdg-open. The command is split into
// words (blanks separate them; '...' and "..." group, a backslash takes the next character
// as it is) and run directly by fork and exec, with the file as one more argument of its
// own: no shell ever sees the file name, so nothing in it is interpreted.

#include <string>
#include <string_view>
#include <vector>

namespace pv::win {

std::vector<std::string> SplitCommandWords(std::string_view command);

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

}  // namespace pv::win
