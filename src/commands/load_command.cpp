// postvault --load: the load command without any window. Start-up runs as usual (the
// repository remembered for the user); boxes and status texts go to standard error, one
// line each; questions are answered from --yes/--no and --senders.
#include "app/messages.h"
#include "app/session.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "commands/windows_sources.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_source.h"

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
        // --sources: this run reads the sources named, each chosen, and no other; the
        // choices of the Options window stay as they are.
        MailSources* installed = ProgramSession().InstalledSources();
        MailSources named;
        if (!options.sources.empty()) {
            for (const std::string& name : options.sources) {
                MailSource* source = installed ? installed->Find(name) : nullptr;
                if (!source) continue;
                named.Add(*source);
                named.SetChosen(named.Count() - 1, true);
            }
            ProgramSession().SetMailSources(&named);
        }
        struct Restore {
            MailSources* installed;
            bool named;
            ~Restore() {
                if (named) ProgramSession().SetMailSources(installed);
            }
        } restore{installed, !options.sources.empty()};
        // --recover-deleted: this run brings back deleted Outlook Express mail.
        OeMailSource* oe =
            installed ? dynamic_cast<OeMailSource*>(installed->Find("OutlookExpress")) : nullptr;
        struct Recover {
            OeMailSource* oe;
            bool before;
            ~Recover() {
                if (oe) oe->recoverDeleted = before;
            }
        } recover{oe, oe ? oe->recoverDeleted : false};
        if (oe && options.recoverDeleted) oe->recoverDeleted = true;
        if (LoadMailler_Click(ProgramSession(), &tally)) status = tally.AllRead() ? 0 : 2;
        if (tally.unanswered > 0) {
            UnansweredLine(tally.unanswered);
            if (status == 0) status = 2;
        }
    }
    return status;
}

}  // namespace pv
