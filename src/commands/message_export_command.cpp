// postvault --export-eml DIR and --export-mbox FILE: the messages the list shows for the
// saved filter written out for other mail programs, without any window. Start-up runs as
// usual; boxes go to standard error; the question about an existing mbox file takes the
// --yes/--no answer. Exit status 0 when every listed message that has an Internet message
// was written, 1 when start-up failed or the export was refused or stopped.

#include <iostream>

#include "app/messages.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "repository/message_export.h"
#include "repository/repository.h"

namespace pv {

int RunMessageExportCommand(const CommandLine& options,
                            const std::function<std::vector<long long>()>& listedIds) {
    ConsoleUserInterface console;
    console.yesAnswer = options.yes;
    console.showStatus = false;
    const HeadlessRun run(console);
    bool done = false;
    if (Main()) {
        std::vector<long long> ids;
        bool listed = true;
        try {
            if (listedIds) ids = listedIds();
        } catch (const std::exception& e) {
            ReportFailureA(
                options.mode == CommandLine::Mode::ExportEml ? "ExportMessagesAsEml" : "ExportMessagesAsMbox",
                e);
            listed = false;
        }
        if (listed) {
            if (ids.empty())
                std::cerr
                    << "postvault: the list of the saved filter shows no message: nothing is exported\n";
            const MessageExportResult r = options.mode == CommandLine::Mode::ExportEml
                                              ? ExportMessagesAsEml(options.file, ids)
                                              : ExportMessagesAsMbox(options.file, ids);
            done = !r.failed;
        }
    }
    return done ? 0 : 1;
}

}  // namespace pv
