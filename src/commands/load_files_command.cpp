// postvault --load-files FILE...: the import of message files without any window. Start-up
// runs as usual (the repository remembered for the user); boxes and status texts go to
// standard error, one line each; questions are answered from --yes/--no and --senders.
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "files/text_file_load.h"

namespace pv {

int RunLoadFilesCommand(const CommandLine& options) {
    ConsoleUserInterface console;
    console.yesAnswer = options.yes;
    console.senderAnswer = options.senders;
    const HeadlessRun run(console);
    // 0: every file was read; 2: some file could not be read or was no message (the last
    // box and the event log say which); 1: start-up failed, or the disk is full. As with --load.
    int status = 1;
    if (Main()) {
        const TextFileLoadResult r = LoadTextFiles(ExpandMessageFiles(options.files), ProgramSession());
        // A message already stored, or kept out by the sender answer, is no failure: a
        // folder can be loaded again and again. A file that is no message, or can't be read
        // or saved, is.
        // A full disk stopped it: 1, as --load.
        status = r.diskFull ? 1 : r.unreadable == 0 ? 0 : 2;
        if (r.unanswered > 0) {
            UnansweredLine(r.unanswered);
            if (status == 0) status = 2;
        }
    }
    return status;
}

}  // namespace pv
