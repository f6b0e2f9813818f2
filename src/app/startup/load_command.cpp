// postvault --load: the load command without any window. Start-up runs as usual (the
// repository remembered for the user); boxes and status texts go to standard error, one
// line each; questions are answered from --yes/--no and --senders.
#include "app/console_ui.h"
#include "app/startup/command_line.h"
#include "app/startup/startup.h"
#include "app/user_interface.h"
#include "oe/oe_load.h"
#include "parse/message_store.h"
#include "repository/message_store_db.h"

namespace pv {

int RunLoadCommand(const CommandLine& options) {
    ConsoleUserInterface console;
    console.yesAnswer = options.yes;
    console.senderAnswer = options.senders;
    SetUserInterface(&console);
    bool ran = false;
    if (Main()) {
        // The parser hands every message to the repository's store.
        SetMessageStore(&RepositoryStore());
        ran = LoadMailler_Click();
    }
    SetMessageStore(nullptr);
    SetUserInterface(nullptr);
    return ran ? 0 : 1;
}

}  // namespace pv
