#include "oe/oe_load.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
#include "parse/message_info.h"
#include "parse/mime.h"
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

namespace {

// The main pass's handler: the parse (done already when the walk's owner started it) and
// the steps that ask and save. A message the parser refused, or failed to read, could not be
// read.
void TakeNewMessage(ImportRun& run, DbxWalkItem& item, const FolderContext& context,
                    const std::string& path) {
    DbxMessageRead& m = item.message;
    const std::string& bytes = item.sharedBytes ? *item.sharedBytes : m.bytes;
    ParsedMessage parsed =
        item.parsed.valid() ? item.parsed.get() : ParseMessageBytes(bytes, context, m.info, m.entryId);
    if (HandOverParsed(run, parsed, bytes, "Outlook Express", false) || run.Cancelled()) return;
    ++run.tally.unreadableMessages;
    LogNote("Unreadable = " + context.FolderName + "\r\n" + path + "\r\nthe message " + m.entryId +
            " could not be parsed");
}

DbxItemHandler HandlerOf(ImportRun& run, const std::string& mode, const FolderContext& context,
                         const std::string& path) {
    if (mode == "MeAddress")
        return [&run](DbxWalkItem& item) {
            dbxFileMeAddress(item.sharedBytes ? *item.sharedBytes : item.message.bytes, &run);
        };
    if (mode == "MsgToDB")
        return [&run, &context, &path](DbxWalkItem& item) { TakeNewMessage(run, item, context, path); };
    return {};
}

}  // namespace

void dbxReadFile(ImportRun& run, const std::string& path, const std::string& mode,
                 const FolderContext& context) {
    if (run.Cancelled()) return;
    DbxReaderState state{run.lastBlockEnd};
    const DbxItemHandler handler = HandlerOf(run, mode, context, path);
    // Only the main pass counts: the address pass reads the same sent messages first.
    const bool count = mode == "MsgToDB";
    dbxWalkMailboxItems(
        path, context, state,
        [&run](const std::string& entryId) { return Store(run.session).IsEmailExist(entryId); },
        [&](DbxWalkItem&& item) {
            run.lastBlockEnd = state.lastBlockEnd;
            return dbxTakeWalkItem(run, item, path, context, count, false, handler);
        },
        nullptr);
    run.lastBlockEnd = state.lastBlockEnd;
}

void dbxFileMeAddress(ImportRun* run) {
    try {
        dbxFileMeAddress(ReadMessageFile(AppState().TempMessageFile), run);
    } catch (const std::exception& e) {
        ReportFailureB("dbxFileMeAddress", e);
    }
}

void dbxFileMeAddress(std::string_view bytes, ImportRun* run) {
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
        dbSaveMeAddress(e, "Outlook Express", run);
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

ImportMode g_importMode = ImportMode::Pipelined;

// One folder of a pass: its mailbox file, the pass's mode and the folder's context.
struct FolderJob {
    std::string path;
    std::string mode;
    FolderContext context;
    bool countUnreadable;
};

// What a failure that ended a folder's walk comes to. A top folder's mailbox file that does
// not exist (a top folder may name one that was never made) is passed over with a log line;
// one that cannot be opened or read, or is missing below a parent, is a folder that could
// not be read, counted when countUnreadable is set (the main pass; the address pass walks
// the same files first).
void FolderFailed(ImportRun& run, const FolderJob& job, const std::exception& e) {
    const FailureInfo fi = DescribeFailure(e);
    const bool missing = fi.number == 53 && job.context.FolderPath.empty();
    LogNote(std::string(missing ? "Folder skipped = " : "Unreadable folder = ") + job.context.FolderName +
            "\r\n" + job.path + "\r\n" + std::to_string(fi.number) + " " + fi.description);
    if (!missing && job.countUnreadable) run.tally.FolderNotRead(job.context.FolderName);
}

// Walks one folder's mailbox file; each folder stands on its own.
void ReadFolder(ImportRun& run, const FolderJob& job) {
    try {
        dbxReadFile(run, job.path, job.mode, job.context);
    } catch (const std::exception& e) {
        FolderFailed(run, job, e);
    }
}

// Threads that parse messages, each job's result in its future.
class ParsePool {
public:
    explicit ParsePool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
    }
    ~ParsePool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    ParsePool(const ParsePool&) = delete;
    ParsePool& operator=(const ParsePool&) = delete;

    std::future<ParsedMessage> Submit(std::function<ParsedMessage()> job) {
        std::packaged_task<ParsedMessage()> task(std::move(job));
        std::future<ParsedMessage> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result;
    }

private:
    void Run() {
        for (;;) {
            std::packaged_task<ParsedMessage()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<ParsedMessage()>> jobs_;
    std::vector<std::thread> threads_;
    bool done_ = false;
};

// The items of a pass on their way from the reader's thread to the main thread, in the
// walk's order. Bounded by count and by the bytes of the messages it holds, so memory
// does not grow with the store; Push waits for room unless the pass has stopped.
class ItemQueue {
public:
    struct Entry {
        std::size_t job = 0;
        bool jobEnd = false;  // the job's walk is over
        DbxWalkItem item;
    };

    bool Push(Entry entry) {
        const std::size_t bytes = Bytes(entry);
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] {
            return stopped_ || entries_.empty() ||
                   (entries_.size() < kMostItems && bytes_ + bytes <= kMostBytes);
        });
        if (stopped_) return false;
        bytes_ += bytes;
        entries_.push_back(std::move(entry));
        ready_.notify_one();
        return true;
    }
    // The next entry, or none when waiting longer than the wait.
    std::optional<Entry> Pop(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_for(lock, wait, [&] { return !entries_.empty(); })) return std::nullopt;
        Entry e = std::move(entries_.front());
        entries_.pop_front();
        bytes_ -= Bytes(e);
        room_.notify_one();
        return e;
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        entries_.clear();
        bytes_ = 0;
        room_.notify_all();
    }

private:
    static constexpr std::size_t kMostItems = 256;
    static constexpr std::size_t kMostBytes = 48u << 20;
    static std::size_t Bytes(const Entry& e) {
        return e.item.message.bytes.size() + (e.item.sharedBytes ? e.item.sharedBytes->size() : 0);
    }
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Entry> entries_;
    std::size_t bytes_ = 0;
    bool stopped_ = false;
};

// A pass whose reading and parsing run ahead on other threads: one thread walks the
// folders in order, a few parse the new messages it finds, and the main thread takes the
// items in the walk's order and does all the rest as the sequential pass does it (every
// box, question, status text, test against the repository and save), so both give the same
// repository and the same boxes in the same order. Cancel stops after the message being
// saved; the main thread lets the window's events run while it waits.
void RunPipelined(ImportRun& run, const std::vector<FolderJob>& jobs) {
    if (jobs.empty()) return;
    // What the store knows as the pass begins; a store that gives nothing has every message
    // read, and the main thread asks it about each one.
    const DbxKnownTest knownTest = Store(run.session).KnownNow();
    std::atomic<bool> stop{false};
    ItemQueue queue;
    DbxReaderState state{run.lastBlockEnd};
    std::atomic<std::uint32_t> lastBlockEnd{state.lastBlockEnd};
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    std::optional<ParsePool> pool;
    pool.emplace(std::min(3u, cores - 1));
    std::thread reader([&] {
        for (std::size_t j = 0; j < jobs.size() && !stop.load(); ++j) {
            const FolderJob& job = jobs[j];
            const bool parse = job.mode == "MsgToDB";
            try {
                dbxWalkMailboxItems(
                    job.path, job.context, state, knownTest,
                    [&](DbxWalkItem&& item) {
                        if (parse && item.kind == DbxWalkItem::Kind::Message &&
                            item.message.result == DbxMessageResult::New) {
                            auto bytes = std::make_shared<const std::string>(std::move(item.message.bytes));
                            item.message.bytes.clear();
                            item.sharedBytes = bytes;
                            item.parsed = pool->Submit([bytes, context = job.context,
                                                        info = item.message.info, id = item.message.entryId] {
                                return ParseMessageBytes(*bytes, context, info, id);
                            });
                        }
                        lastBlockEnd.store(state.lastBlockEnd);
                        return queue.Push({j, false, std::move(item)});
                    },
                    &stop);
            } catch (const std::exception& e) {
                DbxWalkItem failed;
                failed.kind = DbxWalkItem::Kind::FolderFailed;
                failed.failure = DescribeFailure(e);
                queue.Push({j, false, std::move(failed)});
            }
            lastBlockEnd.store(state.lastBlockEnd);
            if (!queue.Push({j, true, {}})) break;
        }
    });

    std::size_t job = 0;
    bool skipping = false;  // the rest of a folder whose walk failed on the main thread
    while (job < jobs.size()) {
        std::optional<ItemQueue::Entry> entry = queue.Pop(std::chrono::milliseconds(20));
        if (!entry) {
            run.session.Ui().DoEvents();
            continue;
        }
        if (entry->jobEnd) {
            ++job;
            skipping = false;
            if (run.Cancelled()) break;
            continue;
        }
        if (skipping) continue;
        const FolderJob& fj = jobs[entry->job];
        DbxWalkItem& item = entry->item;
        run.lastBlockEnd = lastBlockEnd.load();
        try {
            const DbxItemHandler handler = HandlerOf(run, fj.mode, fj.context, fj.path);
            // Waiting for the item's parse lets the window's events run.
            while (item.parsed.valid() &&
                   item.parsed.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                run.session.Ui().DoEvents();
            if (!dbxTakeWalkItem(run, item, fj.path, fj.context, fj.mode == "MsgToDB", true, handler)) break;
        } catch (const std::exception& e) {
            FolderFailed(run, fj, e);
            skipping = true;
        }
    }
    stop.store(true);
    queue.Stop();
    reader.join();
    pool.reset();
    run.lastBlockEnd = lastBlockEnd.load();
}

void RunPass(ImportRun& run, const std::vector<FolderJob>& jobs) {
    if (g_importMode == ImportMode::Pipelined) {
        RunPipelined(run, jobs);
        return;
    }
    for (const FolderJob& job : jobs) {
        if (run.Cancelled()) break;
        ReadFolder(run, job);
    }
}

}  // namespace

void SetImportMode(ImportMode mode) {
    g_importMode = mode;
}

void oeLoadMeAddresses(ImportRun& run) {
    std::vector<FolderJob> jobs;
    for (int s = 1; s <= Oe().StoreCount(); ++s) {
        const OeStore& store = Oe().Store(s);
        for (int j = 1; j <= Oe().FolderCount(s); ++j) {
            const OeFolder& f = Oe().Folder(s, j);
            if (f.Name == "Sent Items" || Contains(f.Path, "Sent Items"))
                jobs.push_back({store.StoreFolder + f.FileName, "MeAddress",
                                FolderContext{f.Name, f.Path, store.UserName}, false});
        }
    }
    if (!run.Cancelled()) RunPass(run, jobs);
}

void oeLoadFolders(ImportRun& run) {
    const bool manyIdentities = Oe().identities.size() > 1;
    std::vector<FolderJob> jobs;
    for (int s = 1; s <= Oe().StoreCount(); ++s) {
        const OeStore& store = Oe().Store(s);
        for (int j = 1; j <= Oe().FolderCount(s); ++j) {
            const OeFolder& f = Oe().Folder(s, j);
            const std::string prefix = Contains(f.Path, "Hotmail") ? "Hotmail_" : "";
            if (oeIsLoadedFolder(s, j)) {
                const std::string name =
                    manyIdentities ? store.UserName + "_" + prefix + f.Name : prefix + f.Name;
                jobs.push_back({store.StoreFolder + f.FileName, "MsgToDB",
                                FolderContext{name, f.Path, store.UserName}, true});
            }
        }
    }
    if (!run.Cancelled()) RunPass(run, jobs);
    ::unlink(AppState().TempMessageFile.c_str());
    run.session.Ui().SetStatusText(1, "");
}

void oeLoad(ImportRun& run) {
    oeInitialize(&run);
    if (AppState().FirstLoad) oeLoadMeAddresses(run);
    oeLoadFolders(run);
    run.ResetCancel();
}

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

bool LoadMailler_Click(ImportTally* outcome, Session& session) {
    auto& app = AppState();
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
        app.LoadDate = TodayLocal();

        if (!app.LoadOutlook && !app.LoadOutlookExpress && !app.FirstLoad) {
            ShowInfo("There isn't selected a mailer. Please, use menu bar\r\nTools!Options");
            return false;
        }

        {
            // The run's messages are committed a hundred at a time, each still saved whole or
            // not at all; what is pending is committed when the loads end, fail or wait for
            // the sender dialog.
            SaveBatch batch(run);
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
                    oeLoad(run);
                }
            } else if (app.LoadOutlookExpress) {
                oeLoad(run);
            }

            if (!tally.diskFull && Outlook().olAskOutlook(run)) {
                if (app.FirstLoad) {
                    if (Outlook().olGetMeContact(run)) Outlook().olLoadStores(run, true);
                } else {
                    Outlook().olLoadStores(run, false);
                }
            }
            batch.Commit();
        }

        run.ResetCancel();
        LogNote(LoadTallyText(tally));
        KeepLoadReport(LoadTallyText(tally));
        if (tally.diskFull) {
            // One box, and nothing more written: what was committed stays, and the next load
            // (a first load again, when this one was) finishes the job.
            ShowError(DiskFullText(tally));
            run.session.Ui().SetStatusText(1, "");
            return false;
        }
        if (!tally.AllRead())
            ShowInfo(UnreadSummary(tally));
        else if (!run.newMessageFound)
            ShowInfo("There isn't new message.");

        if (app.FirstLoad)
            run.session.Ui().ShowAllMessages();
        else if (run.newMessageFound)
            run.session.Ui().ShowLatestLoaded();

        SaveLastLoaded(NowLocal());
        run.session.Ui().SetStatusText(1, "Last loaded on " + GetLastLoaded());
        if (app.FirstLoad && IsFirstLoadUnfinished()) SetFirstLoadUnfinished(false);
        app.FirstLoad = false;
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        if (IsDiskFullFailure(static_cast<int>(fi.number))) {
            tally.diskFull = true;
            LogNote(LoadTallyText(tally) + "\r\n" + std::to_string(fi.number) + " " + fi.description);
            KeepLoadReport(LoadTallyText(tally) + "\r\n" + std::to_string(fi.number) + " " + fi.description);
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
