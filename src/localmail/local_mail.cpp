/*
 * Recognises folders by name, reads message files within a size limit, and parses messages on
 * worker threads while the calling thread saves them. StoreMessageBatch works in two stages: held_
 * gathers messages as the walk adds them, and parsing_ is the batch whose parses run while the
 * next one fills. When held_ is full its parses start first and the older batch is handed over
 * after that, which keeps the walk's order. Workers fill separate slots of a batch; the tally, the
 * log and the saves stay with the calling thread. A walk must end with Flush, or messages still
 * waiting are dropped.
 */
#include "localmail/local_mail.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/messages.h"
#include "app/user_interface.h"
#include "import/run/message_store.h"
#include "import/run/program_parse_context.h"
#include "import/source_steps.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "parse/text_routines.h"
#include "platform/text.h"

namespace pv {

namespace {

// OLE day count of 1970-01-01 00:00.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

FolderRole RoleOfFolderName(std::string_view name) {
    const std::string n = LowerText(name);
    struct Named {
        const char* name;
        FolderRole role;
    };
    static const Named kNames[] = {
        {"inbox", FolderRole::Inbox},
        {"sent", FolderRole::Sent},
        {"sent items", FolderRole::Sent},
        {"sent mail", FolderRole::Sent},
        {"sent messages", FolderRole::Sent},
        {"drafts", FolderRole::Drafts},
        {"outbox", FolderRole::Outbox},
        {"unsent messages", FolderRole::Outbox},
        {"deleted items", FolderRole::Deleted},
        {"deleted messages", FolderRole::Deleted},
        {"trash", FolderRole::Deleted},
        {"junk", FolderRole::Junk},
        {"junk e-mail", FolderRole::Junk},
        {"junk email", FolderRole::Junk},
        {"spam", FolderRole::Junk},
        {"bulk mail", FolderRole::Junk},
        {"templates", FolderRole::Templates},
        {"archive", FolderRole::Archives},
        {"archives", FolderRole::Archives},
    };
    // The whole name has to match, so "Sent 2010" is Normal.
    for (const Named& k : kNames)
        if (n == k.name) return k.role;
    return FolderRole::Normal;
}

bool IsExcludedRole(FolderRole role) {
    return role == FolderRole::Drafts || role == FolderRole::Outbox || role == FolderRole::Deleted ||
           role == FolderRole::Templates;
}

std::string TrimSpace(std::string_view text) {
    // The cast matters: isspace is undefined for the negative values that bytes above 127 have
    // where char is signed.
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

std::string BytesDigest(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("the digest of a message could not be made");
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Half of the 32 digest bytes are kept, which gives 32 hex digits. An ID built from this text
    // matches across loads only while its length and digits stay the same.
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

Date FileChangeTime(std::int64_t unixSeconds) {
    // For example, 43200 seconds give 25569.5, noon on 1 January 1970.
    return kUnixEpochDays + static_cast<double>(unixSeconds) / kSecondsPerDay;
}

// Checks the path first and then the opened descriptor, because the name may lead to another file
// by the time it is opened. The size is checked twice too, since a file can grow while it is read.
// On failure bytes may hold a part of the file, and modified is set only on success.
bool ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes, std::string& why,
                     OptDate* modified) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "no regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    // O_NONBLOCK: a file swapped for a FIFO after the check does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        why = "no regular file";
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Tested before the append, so bytes does not grow past maxBytes.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            why = "larger than " + std::to_string(maxBytes) + " bytes";
            ::close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (modified) *modified = FileChangeTime(opened.st_mtime);
    return true;
}

namespace {

// The parse of a message and its direction by the folder's role (pure: any thread).
ParsedMessage ParseStoreMessage(const StoreMessage& message) {
    // A record of its own, not the run's info, lets several threads parse at once.
    MessageInfoRecord info;
    info.Time = message.time;
    ParsedMessage parsed =
        ParseMessageBytes(message.bytes, message.context, info, message.entryId, ProgramParseContext());
    // Roles other than Sent and Inbox leave the direction as the parse set it. A failed parse is
    // passed on unchanged for TakeParsedMessage to count.
    if (!parsed.failed && parsed.record) {
        if (message.role == FolderRole::Sent)
            parsed.record->Direction = MessageDirection::Out;
        else if (message.role == FolderRole::Inbox)
            parsed.record->Direction = MessageDirection::In;
    }
    return parsed;
}

// Passed over (and counted) when the repository holds the message's entry ID.
bool IsKnown(ImportRun& run, const StoreMessage& message) {
    if (!Store(run.session).IsEmailExist(message.entryId)) return false;
    ++run.tally.known;
    return true;
}

}  // namespace

bool TakeStoreMessage(ImportRun& run, const StoreMessage& message, const std::string& application) {
    // The known test comes before the parse, so a message loaded earlier costs only a lookup.
    if (run.Cancelled() || IsKnown(run, message)) return false;
    run.newMessageFound = true;
    const NoticePlace place(message.context.FolderName + ", " + message.where);
    ParsedMessage parsed = ParseStoreMessage(message);
    return TakeParsedMessage(run, parsed, message.bytes, application, message.context.FolderName,
                             message.where, message.entryId);
}

struct StoreMessageBatch::Batch {
    std::vector<Held> items;
    std::vector<ParsedMessage> parsed;
    std::vector<std::thread> workers;
    // A batch dropped by a failure of the hand-over still waits for its parses.
    ~Batch() { Wait(); }
    // Clearing the list lets the destructor call this again after Take has waited; joining a
    // thread twice would throw.
    void Wait() {
        for (std::thread& w : workers) w.join();
        workers.clear();
    }
};

StoreMessageBatch::StoreMessageBatch(ImportRun& run, std::string application)
    : run_(run), application_(std::move(application)), knownNow_(Store(run.session).KnownNow()) {
}

// Defined here because Batch is complete only in this file. parsing_ is the last member and so is
// destroyed first: its threads are joined while knownNow_, which they use, still exists.
StoreMessageBatch::~StoreMessageBatch() = default;

void StoreMessageBatch::Add(StoreMessage message, std::string bytes) {
    // A view set here could dangle: held_ moves its entries as it grows, and a short string
    // carries its characters inside itself. Start sets the view.
    message.bytes = {};
    if (run_.Cancelled()) return;
    // What the repository held as the walk began is told without a query.
    if (knownNow_ ? knownNow_(message.entryId) : Store(run_.session).IsEmailExist(message.entryId)) {
        ++run_.tally.known;
        return;
    }
    // Read before the call, since the string is moved from in the same argument list.
    const std::size_t size = bytes.size();
    Hold(Held{std::move(message), std::move(bytes), {}, {}, false, false}, size);
}

// No known test here, because load may be what sets the entry ID. A worker tests it after the
// load, and Take asks the store again before the hand-over.
void StoreMessageBatch::Add(StoreMessage message, std::string bytes, std::size_t expectedBytes, Loader load) {
    message.bytes = {};
    if (run_.Cancelled()) return;
    Hold(Held{std::move(message), std::move(bytes), std::move(load), {}, false, false}, expectedBytes);
}

void StoreMessageBatch::Hold(Held held, std::size_t bytes) {
    bytes_ += bytes;
    held_.push_back(std::move(held));
    // The message that reaches a limit stays in the batch: with 30 MB held, one of 5 MB starts a
    // batch of 35 MB.
    if (held_.size() >= kMostMessages || bytes_ >= kMostBytes) {
        // Starting before taking lets the new parses run during the older batch's saves. For the
        // first full batch parsing_ is null and Take returns at once.
        std::unique_ptr<Batch> next = Start();
        Take(std::move(parsing_));
        parsing_ = std::move(next);
    }
}

void StoreMessageBatch::Flush() {
    std::unique_ptr<Batch> next = Start();
    // The older batch goes first to keep the walk's order.
    Take(std::move(parsing_));
    Take(std::move(next));
}

std::unique_ptr<StoreMessageBatch::Batch> StoreMessageBatch::Start() {
    if (held_.empty()) return nullptr;
    auto batch = std::make_unique<Batch>();
    batch->items = std::move(held_);
    held_.clear();
    bytes_ = 0;
    // The views into the bytes, now that they stay where they are.
    for (Held& h : batch->items)
        if (!h.load) h.message.bytes = h.bytes;
    // Sized before the threads start, so each worker writes its own elements without a lock and
    // the vector does not move under them.
    batch->parsed.resize(batch->items.size());
    // One to three threads, and no more than there are messages. hardware_concurrency may answer
    // 0, which counts as 1.
    const std::size_t threads = std::min<std::size_t>(
        batch->items.size(), std::max(1u, std::min(3u, std::thread::hardware_concurrency())));
    Batch* b = batch.get();
    const auto* knownNow = &knownNow_;
    for (std::size_t t = 0; t < threads; ++t)
        b->workers.emplace_back([b, t, threads, knownNow] {
            // The threads share the items by stride: with three, thread 0 takes 0, 3, 6 and thread
            // 1 takes 1, 4, 7.
            for (std::size_t i = t; i < b->items.size(); i += threads) {
                Held& h = b->items[i];
                if (h.load) {
                    // An exception that left the thread would end the program, so a load that
                    // throws becomes a failed message with its reason.
                    try {
                        h.failed = !h.load(h.message, h.bytes, h.why);
                    } catch (const std::exception& e) {
                        h.failed = true;
                        h.why = e.what();
                    }
                    // The parsed slot stays empty here; Take sees the flag and skips the message
                    // before it uses that slot.
                    if (h.failed) continue;
                    h.message.bytes = h.bytes;
                    // The known test of the walk's start may run on any thread.
                    if (*knownNow && (*knownNow)(h.message.entryId)) {
                        h.known = true;
                        continue;
                    }
                }
                b->parsed[i] = ParseStoreMessage(h.message);
            }
        });
    return batch;
}

void StoreMessageBatch::Take(std::unique_ptr<Batch> batch) {
    if (!batch) return;
    // The window's events run while the parses finish.
    run_.session.Ui().DoEvents();
    // After the join the workers' results can be read without a lock.
    batch->Wait();
    for (std::size_t i = 0; i < batch->items.size(); ++i) {
        const Held& h = batch->items[i];
        const StoreMessage& m = h.message;
        // Asked for each message, because DoEvents may have let the user cancel; the rest of the
        // batch is then dropped uncounted.
        if (run_.Cancelled()) break;
        // Workers only set flags; counting and logging here keeps the notes in the walk's order.
        if (h.failed) {
            LogNote("Unreadable = " + m.context.FolderName + "\r\n" + m.where + "\r\n" + h.why);
            ++run_.tally.unreadableMessages;
            continue;
        }
        if (h.known) {
            ++run_.tally.known;
            continue;
        }
        // A copy of the message handed over before it may have been saved since.
        if (Store(run_.session).IsEmailExist(m.entryId)) {
            ++run_.tally.known;
            continue;
        }
        run_.newMessageFound = true;
        const NoticePlace place(m.context.FolderName + ", " + m.where);
        TakeParsedMessage(run_, batch->parsed[i], m.bytes, application_, m.context.FolderName, m.where,
                          m.entryId);
        run_.session.Ui().DoEvents();
    }
}

}  // namespace pv
