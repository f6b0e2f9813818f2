// postvault --load: the load command without any window. Start-up runs as usual (the
// repository remembered for the user); boxes and status texts go to standard error, one
// line each; questions are answered from --yes/--no and --senders.
#include "app/session.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/windows_sources.h"
#include "commands/startup.h"
#include "app/messages.h"
#include "import/load_from_mailer.h"
#include "parse/message_store.h"

namespace pv {

int RunLoadCommand(const CommandLine& options) {
    ConsoleUserInterface console;
    console.yesAnswer = options.yes;
    console.senderAnswer = options.senders;
    const HeadlessRun run(console);
    // 0: the load ran and read everything; 2: it ran, and some mail could not be read (the
    // summary box and the event log say what); 1: start-up or the load failed.
    int status = 1;
    // Start-up installs the repository's store, into which the load saves.
    if (Main()) {
        // Nowhere to read mail from: one box that says where the registry was looked for.
        if (const std::string missing = MissingMailSourceText(); !missing.empty()) {
            ShowError(missing);
            return 1;
        }
        ImportTally tally;
        if (LoadMailler_Click(ProgramSession(), &tally)) status = tally.AllRead() ? 0 : 2;
        if (tally.unanswered > 0) {
            UnansweredLine(tally.unanswered);
            if (status == 0) status = 2;
        }
    }
    return status;
}

}  // namespace pv
