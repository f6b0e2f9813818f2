#include "oe/oe_load.h"

#include <unistd.h>
#include <fstream>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "oe/dbx_reader.h"
#include "oe/oe_discovery.h"
#include "oe/oe_folders.h"
#include "parse/header_parser.h"
#include "parse/mime.h"
#include "parse/message_info.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "repository/html_text.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"

namespace pv {

namespace {

OutlookLoad g_noOutlook;
OutlookLoad* g_outlook = &g_noOutlook;

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

OutlookLoad& Outlook() {
    return *g_outlook;
}
void SetOutlookLoad(OutlookLoad* outlook) {
    g_outlook = outlook ? outlook : &g_noOutlook;
}

bool IsRepositoryEmpty() {
    jet::Recordset rs;
    rs.Open("SELECT Email.UserName From Email", RepositoryConnection(), jet::adOpenForwardOnly,
            jet::adLockReadOnly, jet::adCmdText);
    return rs.Eof();
}

namespace {

// The main pass's handler: the parse (done already when the walk's owner started it) and
// the steps that ask and save. A message the parser refused, or failed to read, could not be
// read.
void TakeNewMessage(DbxWalkItem& item, const FolderContext& context, const std::string& path) {
    DbxMessageRead& m = item.message;
    ParsedMessage parsed =
        item.parsed.valid() ? item.parsed.get() : ParseMessageBytes(m.bytes, context, m.info, m.entryId);
    if (HandOverParsed(parsed, m.bytes, "Outlook Express", false) || AppState().CancelImport) return;
    if (ImportTally* tally = RunningImport()) ++tally->unreadableMessages;
    LogNote("Unreadable = " + context.FolderName + "\r\n" + path + "\r\nthe message " + m.entryId +
            " could not be parsed");
}

DbxItemHandler HandlerOf(const std::string& mode, const FolderContext& context, const std::string& path) {
    if (mode == "MeAddress") return [](DbxWalkItem& item) { dbxFileMeAddress(item.message.bytes); };
    if (mode == "MsgToDB") return [&context, &path](DbxWalkItem& item) { TakeNewMessage(item, context, path); };
    return {};
}

}  // namespace

void dbxReadFile(const std::string& path, const std::string& mode, const FolderContext& context) {
    if (AppState().CancelImport) return;
    DbxReaderState state{LastBlockEnd()};
    const DbxItemHandler handler = HandlerOf(mode, context, path);
    // Only the main pass counts: the address pass reads the same sent messages first.
    const bool count = mode == "MsgToDB";
    dbxWalkMailboxItems(
        path, context, state, [](const std::string& entryId) { return Store().IsEmailExist(entryId); },
        [&](DbxWalkItem&& item) {
            LastBlockEnd() = state.lastBlockEnd;
            return dbxTakeWalkItem(item, path, context, count, false, handler);
        },
        nullptr);
    LastBlockEnd() = state.lastBlockEnd;
}

void dbxFileMeAddress() {
    try {
        dbxFileMeAddress(ReadMessageFile(AppState().TempMessageFile));
    } catch (const std::exception& e) {
        ReportFailureB("dbxFileMeAddress", e);
    }
}

void dbxFileMeAddress(std::string_view bytes) {
    try {
        std::string taken;
        bool found = false;
        std::size_t at = 0;
        // Lines end at CR LF, a bare LF or a bare CR.
        auto nextLine = [&](std::string& out) -> bool {
            if (at >= bytes.size()) return false;
            std::size_t end = at;
            while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
            out.assign(bytes.substr(at, end - at));
            at = end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n'
                     ? end + 2
                     : end + 1;
            return true;
        };
        std::string line;
        while (nextLine(line)) {
            std::string rest = win::BytesToText(line);
            const std::string key = UpperText(TakeToken(rest, ":", true));
            if (key == "FROM") {
                taken = TrimBlanks(rest);
                found = true;
                break;
            }
            if (key == "SUBJECT") {
                found = true;  // the sender comes after the subject: nothing to learn
                break;
            }
        }
        if (!found || taken.empty()) return;
        const AddressEntry e = ParseAddress(taken);
        if (e.Address.empty()) return;
        dbSaveMeAddress(e, "Outlook Express");
    } catch (const std::exception& e) {
        ReportFailureB("dbxFileMeAddress", e);
    }
}

bool oeIsLoadedFolder(int s, int j) {
    const OeFolder& f = Oe().Folder(s, j);
    for (const char* excluded : {"Drafts", "Deleted Items", "Outbox"})
        if (Contains(f.Path, excluded) || f.Name == excluded) return false;
    return true;
}

namespace {

// Walks one folder's mailbox file; each folder stands on its own. A mailbox file that does
// not exist (a top folder may name one that was never made) is passed over with a log line;
// one that cannot be opened or read is a folder that could not be read, counted when
// countUnreadable is set (the main pass; the address pass walks the same files first).
void ReadFolder(const std::string& path, const std::string& mode, const FolderContext& context,
                bool countUnreadable) {
    try {
        dbxReadFile(path, mode, context);
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        const bool missing = fi.number == 53;
        LogNote(std::string(missing ? "Folder skipped = " : "Unreadable folder = ") + context.FolderName +
                "\r\n" + path + "\r\n" + std::to_string(fi.number) + " " + fi.description);
        if (!missing && countUnreadable && RunningImport()) ++RunningImport()->unreadableFolders;
    }
}

}  // namespace

void oeLoadMeAddresses() {
    for (int s = 1; s <= Oe().StoreCount() && !AppState().CancelImport; ++s) {
        const OeStore& store = Oe().Store(s);
        for (int j = 1; j <= Oe().FolderCount(s) && !AppState().CancelImport; ++j) {
            const OeFolder& f = Oe().Folder(s, j);
            if (f.Name == "Sent Items" || Contains(f.Path, "Sent Items"))
                ReadFolder(store.StoreFolder + f.FileName, "MeAddress",
                           FolderContext{f.Name, f.Path, store.UserName}, false);
        }
    }
}

void oeLoadFolders() {
    const bool manyIdentities = Oe().identities.size() > 1;
    for (int s = 1; s <= Oe().StoreCount() && !AppState().CancelImport; ++s) {
        const OeStore& store = Oe().Store(s);
        for (int j = 1; j <= Oe().FolderCount(s); ++j) {
            const OeFolder& f = Oe().Folder(s, j);
            const std::string prefix = Contains(f.Path, "Hotmail") ? "Hotmail_" : "";
            if (oeIsLoadedFolder(s, j)) {
                const std::string name =
                    manyIdentities ? store.UserName + "_" + prefix + f.Name : prefix + f.Name;
                ReadFolder(store.StoreFolder + f.FileName, "MsgToDB",
                           FolderContext{name, f.Path, store.UserName}, true);
            }
            if (AppState().CancelImport) break;
        }
    }
    ::unlink(AppState().TempMessageFile.c_str());
    UI().SetStatusText(1, "");
}

void oeLoad() {
    oeInitialize();
    if (AppState().FirstLoad) oeLoadMeAddresses();
    oeLoadFolders();
    AppState().CancelImport = false;
}

namespace {

std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The end-of-load summary when something could not be read.
std::string UnreadSummary(const ImportTally& t) {
    std::string lost;
    if (t.unreadableMessages) lost = Count(t.unreadableMessages, "message", "messages");
    if (t.unreadableFolders)
        lost += (lost.empty() ? "" : " and ") + Count(t.unreadableFolders, "folder", "folders");
    return Count(t.stored, "message", "messages") + " archived; " + lost +
           " could not be read. See the event log " + AppState().LogFile + ".";
}

std::string DiskFullText(const ImportTally& t) {
    return "The disk is full: the load stopped. " + Count(t.stored, "message was", "messages were") +
           " archived. Free some disk space and load again to archive the rest.";
}

}  // namespace

std::string LoadTallyText(const ImportTally& t) {
    return "Load = " + Count(t.stored, "message", "messages") + " archived, " + std::to_string(t.known) +
           " already in the repository, " + std::to_string(t.skipped) + " not archived by the answer, " +
           Count(t.unreadableMessages, "message", "messages") + " and " +
           Count(t.unreadableFolders, "folder", "folders") + " could not be read" +
           (t.diskFull ? "; stopped: the disk is full" : "");
}

bool LoadMailler_Click(ImportTally* outcome) {
    auto& app = AppState();
    ImportTally local;
    ImportTally& tally = outcome ? *outcome : local;
    tally = ImportTally{};
    ImportTallyScope scope(tally);
    // The raw text of the last message read is private mail: gone when the run ends, however
    // it ends.
    struct RemoveTempMessage {
        ~RemoveTempMessage() {
            if (!AppState().TempMessageFile.empty()) ::unlink(AppState().TempMessageFile.c_str());
        }
    } removeTempMessage;
    try {
        SenderDecision() = 0;
        NewMessageFound() = false;
        app.LoadDate = TodayLocal();
        app.CancelImport = false;

        if (!app.LoadOutlook && !app.LoadOutlookExpress && !app.FirstLoad) {
            ShowInfo("There isn't selected a mailer. Please, use menu bar\r\nTools!Options");
            return false;
        }

        {
            // The run's messages are committed a hundred at a time, each still saved whole or
            // not at all; what is pending is committed when the loads end, fail or wait for
            // the sender dialog.
            SaveBatch batch;
            if (app.FirstLoad) {
                // The answer is stored, and in force, before anything is read: a first load
                // cut short (a kill, a crash, a full disk) must not leave a repository that
                // holds messages but names no mail program. A first load the user agreed to
                // and that did not end goes on without asking again.
                const bool yes = IsFirstLoadUnfinished() ||
                                 AskYesNo("Would you like to load email from Outlook Express to Repository?");
                SetParameter("OutlookExpress", "1", "ParameterAmount", jet::Variant(yes ? 1 : 0));
                app.LoadOutlookExpress = yes;
                if (yes) {
                    SetFirstLoadUnfinished(true);
                    oeLoad();
                }
            } else if (app.LoadOutlookExpress) {
                oeLoad();
            }

            if (!tally.diskFull && Outlook().olAskOutlook()) {
                if (app.FirstLoad) {
                    if (Outlook().olGetMeContact()) Outlook().olLoadStores(true);
                } else {
                    Outlook().olLoadStores(false);
                }
            }
            batch.Commit();
        }

        app.CancelImport = false;
        LogNote(LoadTallyText(tally));
        if (tally.diskFull) {
            // One box, and nothing more written: what was committed stays, and the next load
            // (a first load again, when this one was) finishes the job.
            ShowError(DiskFullText(tally));
            UI().SetStatusText(1, "");
            return false;
        }
        if (!tally.AllRead())
            ShowInfo(UnreadSummary(tally));
        else if (!NewMessageFound())
            ShowInfo("There isn't new message.");

        if (app.FirstLoad)
            UI().ShowAllMessages();
        else if (NewMessageFound())
            UI().ShowLatestLoaded();

        SaveLastLoaded(NowLocal());
        UI().SetStatusText(1, "Last loaded on " + GetLastLoaded());
        if (app.FirstLoad && IsFirstLoadUnfinished()) SetFirstLoadUnfinished(false);
        app.FirstLoad = false;
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        if (IsDiskFullFailure(static_cast<int>(fi.number))) {
            tally.diskFull = true;
            LogNote(LoadTallyText(tally) + "\r\n" + std::to_string(fi.number) + " " + fi.description);
            ShowError(DiskFullText(tally));
        } else if (fi.number == 287) {
            ShowInfo(
                "The answer is not correct against message\r\n\"A program is trying to access e-mail "
                "addresses you "
                "have stored in Outlook. Do you want to allow this?\"\r\nPlease, tray again.");
        } else {
            ShowError(std::to_string(fi.number) + " " + fi.description);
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
