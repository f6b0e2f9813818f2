// InitRepository: the repository part of start-up, run by Main and again whenever another
// repository is opened or created.

#include "app/app_state.h"
#include "app/connections.h"
#include "app/messages.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "commands/mail_sources.h"
#include "commands/startup.h"
#include "commands/windows_sources.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"

namespace pv {

namespace {

// A switch row is on only when its ParameterAmount is exactly 1; a missing row, an empty
// field, 0 or any other value is off.
bool SwitchOn(const char* group) {
    const jet::Variant v = GetParameter(group, "1", "ParameterAmount");
    return !v.IsNull() && v.AsDouble() == 1.0;
}

// The program's mail sources, installed in the program's session at its first repository;
// a source's session over its stores (Outlook's) lives as long as the program.
MailSources& ProgramSources() {
    static MailSources sources = RegisteredMailSources();
    return sources;
}

}  // namespace

bool InitRepository() {
    // 1. The settings file, the repository and the kept recordsets; on failure the cause
    //    has been reported and start-up ends without a window.
    if (!dbOpenRepository()) return false;
    // Where the mail of the old Windows lies: --windows DIR, else the source kept in the
    // settings file (each for the settings the command line and the environment leave open).
    if (!UseMailSourceSettings()) return false;

    // Every import from now on saves through the repository's message store, which works
    // on RepositoryConnection() and Kept().
    SetMessageStore(&RepositoryStore());
    // The mail programs of "Load from Mailer"; another repository closes their sessions.
    MailSources& sources = ProgramSources();
    ProgramSession().SetMailSources(&sources);
    SetOutlookCloser([] { ProgramSources().CloseAll(); });

    auto& s = AppState();
    try {
        // 2. A repository without any message makes the next import a first load, and so
        //    does a first load that was interrupted (its messages so far make the repository
        //    look loaded, but the rest of them and the own addresses may be missing).
        {
            jet::Recordset rs;
            rs.Open("SELECT Email.UserName From Email", RepositoryConnection(), jet::adOpenForwardOnly,
                    jet::adLockReadOnly, jet::adCmdText);
            ProgramSession().Loads().FirstLoad = rs.Eof() || IsFirstLoadUnfinished();
        }
        // 3. The start-up switches.
        sources.ReadChoices();
        s.ShowEmailText = SwitchOn("ShowEmailText");
    } catch (const std::exception& e) {
        // Reported rather than ending the process: start-up ends after the box.
        const FailureInfo f = DescribeFailure(e);
        ShowError(std::to_string(f.number) + " " + f.description, false);
        return false;
    }
    // 4. The list initialisation and the main window.
    return UI().StartMainWindow();
}

}  // namespace pv
