#include "import/load_from_mailer.h"

#include <unistd.h>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "import/mail_source.h"
#include "import/run/import_run.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "repository/html_text.h"
#include "repository/message_store_db.h"

namespace pv {

namespace {

std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The end-of-load summary when something could not be read.
std::string UnreadSummary(const ImportTally& t) {
    std::string lost;
    if (t.unreadableMessages) lost = Count(t.unreadableMessages, "message", "messages");
    if (t.unreadableFolders) {
        lost += (lost.empty() ? "" : " and ") + Count(t.unreadableFolders, "folder", "folders");
        // The folders by name (the first few).
        std::string names;
        for (const std::string& place : t.unreadablePlaces) names += (names.empty() ? "" : ", ") + place;
        if (static_cast<std::size_t>(t.unreadableFolders) > t.unreadablePlaces.size()) names += ", ...";
        if (!t.unreadablePlaces.empty()) lost += " (" + names + ")";
    }
    return Count(t.stored, "message", "messages") + " archived; " + lost +
           " could not be read. See the event log " + AppState().LogFile + "." +
           (t.unreadWhy.empty() ? "" : "\r\n" + t.unreadWhy);
}

std::string DiskFullText(const ImportTally& t) {
    return "The disk is full: the load stopped. " + Count(t.stored, "message was", "messages were") +
           " archived. Free some disk space and load again to archive the rest.";
}

// One source's part of a first load: its question (not asked again of a source the user
// agreed to in a first load that did not end), its stores, the answer stored and in force
// before any of its mail is read, its own addresses, then its mail.
void FirstLoadOf(ImportRun& run, MailSources& sources, std::size_t i, bool resumed) {
    MailSource& source = sources.At(i);
    const bool yes = (resumed && sources.IsChosen(i)) || source.AskFirstLoad(run);
    if (!yes) {
        sources.Choose(i, false);
        return;
    }
    const bool open = source.Open(run);
    sources.Choose(i, open);
    if (!open) return;
    // A first load cut short (a kill, a crash, a full disk) must not leave a repository that
    // holds messages but names no mail program: the next start goes on with it.
    if (!IsFirstLoadUnfinished()) SetFirstLoadUnfinished(true);
    if (source.LoadOwnAddresses(run)) source.LoadMessages(run, true);
}

}  // namespace

std::string LoadTallyText(const ImportTally& t) {
    return "Load = " + Count(t.stored, "message", "messages") + " archived, " + std::to_string(t.known) +
           " already in the repository, " + std::to_string(t.skipped) + " not archived by the answer, " +
           Count(t.unreadableMessages, "message", "messages") + " and " +
           Count(t.unreadableFolders, "folder", "folders") + " could not be read" +
           (t.diskFull ? "; stopped: the disk is full" : "");
}

bool LoadMailler_Click(Session& session, ImportTally* outcome) {
    auto& app = AppState();
    SessionLoads& loads = session.Loads();
    MailSources& sources = SourcesOf(session);
    const LoadNoticeScope notices;  // repeated notices counted, logged once each
    ImportRun run(session);
    ImportTally& tally = run.tally;
    // The caller's copy of the tally, however the run ends.
    struct HandTally {
        ImportTally* outcome;
        const ImportTally& tally;
        ~HandTally() {
            if (outcome) *outcome = tally;
        }
    } handTally{outcome, tally};
    // The raw text of the last message read is private mail: gone when the run ends, however
    // it ends.
    struct RemoveTempMessage {
        ~RemoveTempMessage() {
            if (!AppState().TempMessageFile.empty()) ::unlink(AppState().TempMessageFile.c_str());
        }
    } removeTempMessage;
    try {
        loads.LoadDate = TodayLocal();
        loads.LoadLatest.reset();

        if (!sources.AnyChosen() && !loads.FirstLoad) {
            ShowInfo(session, "There isn't selected a mailer. Please, use menu bar\r\nTools!Options");
            return false;
        }

        {
            // The run's messages are committed a hundred at a time, each still saved whole or
            // not at all; what is pending is committed when the loads end, fail or wait for
            // the sender dialog.
            SaveBatch batch(run);
            const bool resumed = loads.FirstLoad && IsFirstLoadUnfinished();
            for (std::size_t i = 0; i < sources.Count() && !tally.diskFull; ++i) {
                if (loads.FirstLoad) {
                    FirstLoadOf(run, sources, i, resumed);
                } else if (sources.IsChosen(i)) {
                    MailSource& source = sources.At(i);
                    if (source.Open(run)) source.LoadMessages(run, false);
                }
                // A Cancel ends this source's part; the next source still runs.
                run.ResetCancel();
            }
            batch.Commit();
        }

        run.ResetCancel();
        LogNote(LoadTallyText(tally));
        KeepLoadReport(LoadTallyText(tally));
        if (tally.diskFull) {
            // One box, and nothing more written: what was committed stays, and the next load
            // (a first load again, when this one was) finishes the job.
            ShowError(session, DiskFullText(tally));
            session.Ui().SetStatusText(1, "");
            return false;
        }
        if (!tally.AllRead())
            ShowInfo(session, UnreadSummary(tally));
        else if (!run.newMessageFound)
            ShowInfo(session, "There isn't new message.");

        if (loads.FirstLoad)
            session.Ui().ShowAllMessages();
        else if (run.newMessageFound)
            session.Ui().ShowLatestLoaded();

        SaveLastLoaded(NowLocal());
        session.Ui().SetStatusText(1, "Last loaded on " + GetLastLoaded());
        if (loads.FirstLoad && IsFirstLoadUnfinished()) SetFirstLoadUnfinished(false);
        loads.FirstLoad = false;
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        if (IsDiskFullFailure(static_cast<int>(fi.number))) {
            tally.diskFull = true;
            LogNote(LoadTallyText(tally) + "\r\n" + std::to_string(fi.number) + " " + fi.description);
            KeepLoadReport(LoadTallyText(tally) + "\r\n" + std::to_string(fi.number) + " " + fi.description);
            ShowError(session, DiskFullText(tally));
        } else if (fi.number == err::kAddressBookAccessRefused) {
            ShowInfo(session,
                     "The answer is not correct against message\r\n\"A program is trying to access e-mail "
                     "addresses you "
                     "have stored in Outlook. Do you want to allow this?\"\r\nPlease, tray again.");
        } else {
            ShowError(session, std::to_string(fi.number) + " " + fi.description);
        }
        return false;
    }
    try {
        if (app.HtmlConverter) app.HtmlConverter->CloseHTML();
    } catch (...) {
        // The HTML engine's shutdown is not part of the load's result.
    }
    return true;
}

}  // namespace pv
