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
#include <unordered_set>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "import/run/hand_over.h"
#include "import/run/program_parse_context.h"
#include "import/source_steps.h"
#include "oe/dbx_reader.h"
#include "oe/oe_discovery.h"
#include "oe/oe_folders.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "parse/mime.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "repository/html_text.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"

namespace pv {

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

namespace {

// The main pass's handler: the parse (done already when the walk's owner started it) and
// the steps that ask and save. A message the parser refused, or failed to read, could not be
// read.
void TakeNewMessage(ImportRun& run, DbxWalkItem& item, const FolderContext& context,
                    const std::string& path) {
    DbxMessageRead& m = item.message;
    const std::string& bytes = item.sharedBytes ? *item.sharedBytes : m.bytes;
    ParsedMessage parsed = item.parsed.valid()
                               ? item.parsed.get()
                               : ParseMessageBytes(bytes, context, m.info, m.entryId, ProgramParseContext());
    TakeParsedMessage(run, parsed, bytes, "Outlook Express", context.FolderName, path, m.entryId);
}

DbxItemHandler HandlerOf(ImportRun& run, DbxReadMode mode, const FolderContext& context,
                         const std::string& path) {
    if (mode == DbxReadMode::MeAddress)
        return [&run](DbxWalkItem& item) {
            dbxFileMeAddress(item.sharedBytes ? *item.sharedBytes : item.message.bytes, &run);
        };
    if (mode == DbxReadMode::MsgToDB)
        return [&run, &context, &path](DbxWalkItem& item) { TakeNewMessage(run, item, context, path); };
    return {};
}

}  // namespace

void dbxReadFile(ImportRun& run, const std::string& path, DbxReadMode mode, const FolderContext& context) {
    if (run.Cancelled()) return;
    DbxReaderState state{run.lastBlockEnd};
    const DbxItemHandler handler = HandlerOf(run, mode, context, path);
    // Only the main pass counts: the address pass reads the same sent messages first.
    const bool count = mode == DbxReadMode::MsgToDB;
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

void dbxFileMeAddress(std::string_view bytes, ImportRun* run) {
    try {
        const AddressEntry e = SenderOfMessage(bytes);
        if (e.Address.empty()) return;
        dbSaveMeAddress(e, "Outlook Express", run);
    } catch (const std::exception& e) {
        ReportFailureB("dbxFileMeAddress", e);
    }
}

namespace {

// Folder chains are cut at this depth, as the folder paths are.
constexpr std::size_t kMaxExclusionDepth = 1000;

// One of the store's own folders a load leaves out (Drafts, Deleted Items, Outbox): by its
// type in the folders file where it has one, else by its exact name. "Old Drafts" or
// "Recovered Deleted Items" are folders of the user's like any other.
bool IsExcludedSpecialFolder(const OeFolder& f) {
    if (f.Special >= 0)
        return f.Special == kOeSpecialDrafts || f.Special == kOeSpecialDeleted ||
               f.Special == kOeSpecialOutbox;
    return f.Name == "Drafts" || f.Name == "Deleted Items" || f.Name == "Outbox";
}

}  // namespace

bool oeIsLoadedFolder(OeTables& tables, int s, int j) {
    // The folder and the folders it lies in (a folder deleted into Deleted Items is left out
    // with it); the walk up ends at a top folder, a missing parent, a cycle or kMaxFolderDepth.
    std::unordered_set<int> seen;
    for (int k = j;
         k >= 1 && k <= tables.FolderCount(s) && seen.size() < kMaxExclusionDepth && seen.insert(k).second;) {
        const OeFolder& f = tables.Folder(s, k);
        if (IsExcludedSpecialFolder(f)) return false;
        if (f.ParentId == 0) break;
        k = oeFindFolder(tables, f.ParentId, s);
    }
    return true;
}

namespace {

// One folder of a pass: its mailbox file, the pass's mode and the folder's context.
struct FolderJob {
    std::string path;
    DbxReadMode mode;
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
    const bool missing = fi.number == err::kFileNotFound && job.context.FolderPath.empty();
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
            const bool parse = job.mode == DbxReadMode::MsgToDB;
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
                                return ParseMessageBytes(*bytes, context, info, id, ProgramParseContext());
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
            const bool count = fj.mode == DbxReadMode::MsgToDB;
            if (!dbxTakeWalkItem(run, item, fj.path, fj.context, count, true, handler)) break;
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

void RunPass(ImportRun& run, const std::vector<FolderJob>& jobs, ImportMode mode) {
    if (mode == ImportMode::Pipelined) {
        RunPipelined(run, jobs);
        return;
    }
    for (const FolderJob& job : jobs) {
        if (run.Cancelled()) break;
        ReadFolder(run, job);
    }
}

}  // namespace

void oeLoadMeAddresses(ImportRun& run, OeTables& tables, ImportMode mode) {
    std::vector<FolderJob> jobs;
    for (int s = 1; s <= tables.StoreCount(); ++s) {
        const OeStore& store = tables.Store(s);
        for (int j = 1; j <= tables.FolderCount(s); ++j) {
            const OeFolder& f = tables.Folder(s, j);
            if (f.Name == "Sent Items" || Contains(f.Path, "Sent Items"))
                jobs.push_back({store.StoreFolder + f.FileName, DbxReadMode::MeAddress,
                                FolderContext{f.Name, f.Path, store.UserName}, false});
        }
    }
    if (!run.Cancelled()) RunPass(run, jobs, mode);
}

void oeLoadFolders(ImportRun& run, OeTables& tables, ImportMode mode) {
    const bool manyIdentities = tables.identities.size() > 1;
    std::vector<FolderJob> jobs;
    for (int s = 1; s <= tables.StoreCount(); ++s) {
        const OeStore& store = tables.Store(s);
        for (int j = 1; j <= tables.FolderCount(s); ++j) {
            const OeFolder& f = tables.Folder(s, j);
            const std::string prefix = Contains(f.Path, "Hotmail") ? "Hotmail_" : "";
            if (oeIsLoadedFolder(tables, s, j)) {
                const std::string name =
                    manyIdentities ? store.UserName + "_" + prefix + f.Name : prefix + f.Name;
                jobs.push_back({store.StoreFolder + f.FileName, DbxReadMode::MsgToDB,
                                FolderContext{name, f.Path, store.UserName}, true});
            }
        }
    }
    if (!run.Cancelled()) RunPass(run, jobs, mode);
    ::unlink(AppState().TempMessageFile.c_str());
    run.session.Ui().SetStatusText(1, "");
}

}  // namespace pv
