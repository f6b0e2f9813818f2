// postvault --load: the load command without any window. Start-up runs as usual (the
// repository remembered for the user); boxes and status texts go to standard error, one
// line each; questions are answered from --yes/--no and --senders.
#include "app/console_ui.h"
#include "app/startup/command_line.h"
#include "app/startup/startup.h"
#include "app/user_interface.h"
#include "oe/oe_load.h"
#include "parse/message_store.h"

namespace pv {

int RunLoadCommand(const CommandLine& options) {
    ConsoleUserInterface console;
    console.yesAnswer = options.yes;
    console.senderAnswer = options.senders;
    SetUserInterface(&console);
    bool ran = false;
    // Start-up installs the repository's store, into which the load saves.
    if (Main()) ran = LoadMailler_Click();
    SetMessageStore(nullptr);
    SetUserInterface(nullptr);
    return ran ? 0 : 1;
}

}  // namespace pv
