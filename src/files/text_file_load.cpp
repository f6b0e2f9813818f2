#include "files/text_file_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "files/message_file_source.h"
#include "import/run/hand_over.h"
#include "import/run/import_run.h"
#include "import/run/program_parse_context.h"
#include "parse/header_parser.h"
#include "parse/mbox.h"
#include "parse/message_info.h"
#include "parse/message_record.h"
#include "parse/mime.h"
#include "platform/text.h"
#include "repository/html_text.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"

namespace pv {
namespace {

// The names a box of several files lists before it refers to the event log.
constexpr std::size_t kNamesInBox = 10;

bool IsMessageFileName(const std::filesystem::path& p) {
    const std::string ext = LowerText(p.extension().string());
    return ext == ".eml" || ext == ".txt";
}

// Empty when path is a regular file that can be read; else what is wrong with it. The
// file is opened without blocking: opening a FIFO for reading would otherwise wait for a
// writer, and reading it or a device would never reach an end.
std::string WhyNotReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return "The file does not exist:";
        return std::string("The file can't be read (") + std::strerror(e) + "):";
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(st.st_mode))
        return "This is no file of a message (only regular files are read):";
    return "";
}

std::string Names(const std::vector<std::string>& names, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < most; ++i) out += "\r\n" + names[i];
    if (names.size() > most) out += "\r\n...";
    return out;
}

void LogMissed(const std::vector<std::string>& missed) {
    if (missed.empty()) return;
    try {
        WriteLog("Message files not stored:" + Names(missed, missed.size()));
    } catch (const std::exception&) {
        // The box has said how many; a log that cannot be written has been reported once.
    }
}

std::string Summary(const TextFileLoadResult& r, std::size_t given, const std::vector<std::string>& missed) {
    std::string t =
        "Messages stored: " + std::to_string(r.stored) + " of " + std::to_string(given) + " files.";
    if (r.mboxMessages) t += "\r\nMessages read from mbox files: " + std::to_string(r.mboxMessages) + ".";
    if (r.known) t += "\r\nIn the repository already: " + std::to_string(r.known) + ".";
    if (r.notStored)
        t += "\r\nNot stored (sender refused or the save failed): " + std::to_string(r.notStored) + ".";
    if (r.unreadable) t += "\r\nNot read or not a message: " + std::to_string(r.unreadable) + ".";
    if (r.cancelled)
        t += "\r\nCancelled: " + std::to_string(given - std::size_t(r.files)) + " files not loaded.";
    t += Names(missed, kNamesInBox);
    return t;
}

// What one message of a file came to, counted into r: the steps of a parsed message, in the
// order of the parser. False when it was not stored.
bool TakeFileMessage(ImportRun& run, const FileMessage& m, bool single, bool ofMbox, TextFileLoadResult& r,
                     std::vector<std::string>& missed) {
    const SessionLoads& loads = run.session.Loads();
    const NoticePlace place(m.source);  // the file, and where in an mbox file
    MessageInfoRecord info;
    run.info = info;
    const int savedBefore = loads.SavedCount;
    ParseOutcome outcome = ParseOutcome::Cancelled;
    if (!run.Cancelled()) {
        ParsedMessage parsed = ParseMessageBytes(m.bytes, FolderContext{"none", "none", "none"}, info, "",
                                                 ProgramParseContext());
        // A message without a usable Date: header is dated by its latest Received: line, and
        // without one by the moment of its import.
        MessageRecord& record = *parsed.record;
        if (!record.CreationTime) {
            record.CreationTime = record.ReceivedTime ? *record.ReceivedTime : NowLocal();
            record.RawCopyDigest.clear();  // the keys follow the date
        }
        if (!record.ReceivedTime) record.ReceivedTime = record.CreationTime;
        HandOverParsed(run, parsed, m.bytes, "Text", false, &outcome);
    }
    switch (outcome) {
        case ParseOutcome::HandedOver:
            if (loads.SavedCount > savedBefore) {
                ++r.stored;
                r.lastSubject = loads.LastSubject;
                return true;
            }
            ++r.notStored;
            missed.push_back(m.source);
            if (run.Cancelled()) r.cancelled = true;
            return false;
        case ParseOutcome::Known:
            ++r.known;
            if (single) ShowInfo(run.session, "This email is in the repository.");
            return true;
        case ParseOutcome::Cancelled:
            // Not taken in hand after all (an mbox file was, in part).
            if (!ofMbox) --r.files;
            r.cancelled = true;
            return false;
        case ParseOutcome::Invalid:
            LogNote("Not a message (no header line before the first empty line): " + m.source);
            ++r.unreadable;
            missed.push_back(m.source);
            return false;
        case ParseOutcome::Failed:
            // The parser has said why in its own box.
            ++r.unreadable;
            missed.push_back(m.source);
            return false;
    }
    return false;
}

}  // namespace

std::vector<std::string> ExpandMessageFiles(const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    for (const std::string& name : names) {
        std::error_code ec;
        if (!fs::is_directory(name, ec)) {
            out.push_back(name);
            continue;
        }
        std::vector<std::string> found;
        fs::directory_iterator it(name, ec), end;
        if (ec) {
            out.push_back(name);  // the load reports that it can't be read
            continue;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            if (IsMessageFileName(it->path())) found.push_back(it->path().string());
        }
        for (std::string& mbox : MboxFilesOfFolder(name)) found.push_back(std::move(mbox));
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

MessageFilesSource::MessageFilesSource(const std::vector<std::string>& files, TextFileLoadResult& result)
    : files_(files), result_(result), single_(files.size() == 1 && !IsMboxFile(files[0])) {
}

void MessageFilesSource::LoadMessages(ImportRun& run, bool /*firstLoad*/) {
    TextFileLoadResult& r = result_;
    for (const std::string& path : files_) {
        if (run.Cancelled()) {
            r.cancelled = true;
            break;
        }
        ++r.files;
        const NoticePlace place(path);
        if (const std::string why = WhyNotReadable(path); !why.empty()) {
            ShowError(run.session, why + "\r\n" + path);
            ++r.unreadable;
            missed_.push_back(path);
            continue;
        }
        // An mbox file gives its messages one by one; any other file is one message.
        MessageFileSource source(path);
        try {
            for (FileMessage m; !(source.IsMbox() && run.Cancelled()) && source.Next(m.bytes, m.source);)
                TakeFileMessage(run, m, single_, source.IsMbox(), r, missed_);
        } catch (const std::exception& e) {
            ShowError(run.session, ReportLayoutB("dbxParseMessage", DescribeFailure(e)));
            ++r.unreadable;
            missed_.push_back(path);
        }
        r.mboxMessages += source.Messages();
        r.unreadable += source.Unreadable();
        missed_.insert(missed_.end(), source.Missed().begin(), source.Missed().end());
    }
}

TextFileLoadResult LoadTextFiles(const std::vector<std::string>& files, Session& session) {
    auto& app = AppState();
    SessionLoads& loads = session.Loads();
    TextFileLoadResult r;
    // A run of its own: a Cancel in the sender dialog of an earlier load, and its standing
    // answer, belong to that load (left set, the Cancel would make every file here "in the
    // repository").
    const LoadNoticeScope notices;  // repeated notices counted, logged once each
    ImportRun run(session);
    loads.LoadDate = TodayLocal();
    loads.LoadLatest.reset();
    MessageFilesSource source(files, r);
    {
        // Committed a hundred messages at a time, each still saved whole or not at all.
        SaveBatch batch(run);
        if (source.Open(run)) source.LoadMessages(run, false);
    }
    if (run.tally.diskFull) {
        // A write failed for lack of space: the batch it was in is undone, only what was
        // committed before is stored; the load says so once, whatever the number of files.
        r.diskFull = true;
        r.cancelled = false;
        r.stored = run.tally.stored;
        LogMissed(source.Missed());
        const std::string text =
            "The disk is full: the load stopped. " + std::to_string(r.stored) +
            (r.stored == 1 ? " message was" : " messages were") +
            " archived. Free some disk space and load the files again to archive the rest.";
        KeepLoadReport("Message files: " + text);
        ShowError(session, text);
    } else if (!source.Single()) {
        LogMissed(source.Missed());
        const std::string text = Summary(r, files.size(), source.Missed());
        KeepLoadReport("Message files: " + text);
        ShowInfo(session, text);
    }
    run.session.Ui().SetStatusText(1, "");
    r.loadDate = loads.LoadDate;
    r.loadLatest = loads.LoadLatest;
    r.unanswered = run.tally.unanswered;
    if (app.HtmlConverter) {
        try {
            app.HtmlConverter->CloseHTML();
        } catch (...) {
            // The engine's shutdown is not part of the load's result.
        }
    }
    return r;
}

}  // namespace pv
