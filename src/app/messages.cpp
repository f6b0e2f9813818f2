#include "app/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/session.h"
#include "app/user_interface.h"
#include "platform/error_numbers.h"
#include "platform/oledate.h"
#include "platform/text.h"
#include "platform/windows/locale.h"

namespace pv {

namespace {

// The log's descriptor kept open while a KeptEventLog lives (for the file it was opened on);
// entries come from the main thread and from the search indexer's.
struct LogFileState {
    std::mutex mutex;
    int holders = 0;
    int fd = -1;
    std::string path;
};

LogFileState& LogState() {
    static LogFileState state;
    return state;
}

}  // namespace

KeptEventLog::KeptEventLog() {
    LogFileState& s = LogState();
    std::lock_guard lock(s.mutex);
    ++s.holders;
}

KeptEventLog::~KeptEventLog() {
    LogFileState& s = LogState();
    std::lock_guard lock(s.mutex);
    if (--s.holders > 0 || s.fd < 0) return;
    ::close(s.fd);
    s.fd = -1;
    s.path.clear();
}

void WriteLog(const std::string& text) {
    const std::string path = AppState().LogFile;
    std::string entry = win::FormatGeneralDate(NowLocal());
    entry += "\r\n";
    entry += text;
    entry += "\r\n\r\n";
    const std::string bytes = ValidUtf8(entry);  // the log is UTF-8, readable whatever the code page
    LogFileState& s = LogState();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0 && s.path != path) {
        ::close(s.fd);
        s.fd = -1;
    }
    const bool kept = s.holders > 0;
    int fd = kept ? s.fd : -1;
    // The log names private mail (subjects, senders, paths): only the user may read it.
    if (fd < 0)
        fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) Raise(err::kPathFileAccessError, "Path/File access error");
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    if (kept && ok) {
        s.fd = fd;
        s.path = path;
        return;
    }
    // A write that failed closes a kept descriptor too: the next entry opens the file again.
    s.fd = -1;
    s.path.clear();
    if (::close(fd) != 0 || !ok) Raise(err::kDeviceIoError, "Device I/O error");
}

namespace {

// The log is the last resort of every report: a log that cannot be written is noted on
// standard error, once until a write succeeds again (a full disk would otherwise give a line
// per report), and goes no further.
void WriteLogOrNote(const std::string& text) {
    static bool failing = false;
    try {
        WriteLog(text);
        failing = false;
    } catch (const std::exception& e) {
        if (!failing)
            std::cerr << "Postvault: cannot write the event log " << AppState().LogFile << ": " << e.what()
                      << '\n';
        failing = true;
    }
}

}  // namespace

namespace {

thread_local NoticeList* t_capture = nullptr;
thread_local const std::string* t_place = nullptr;

// What one text of the load came to: the times, and the first places it came from.
struct SeenText {
    long times = 0;
    std::vector<std::string> places;  // distinct, at most kNoticePlacesNamed, each cut
    bool morePlaces = false;          // a place beyond those came too
};

// The notices of the load in progress.
struct LoadNotices {
    std::mutex lock;
    int depth = 0;
    std::map<std::string, SeenText> seen;  // kind and text -> what it came to
    std::vector<std::string> repeated;     // the keys that came more than kRepeatsShown times, in order
    std::vector<std::string> unread;       // errors and "Unreadable" notes, for the load's report
    std::size_t placeBytes = 0;            // of all the places kept
};

LoadNotices& Load() {
    static LoadNotices notices;
    return notices;
}

// Distinct texts counted in one load, and notes kept for its report; beyond, texts pass.
constexpr std::size_t kMaxCountedTexts = 20000;
constexpr std::size_t kMaxReportNotes = 50;
// What the places of one load may take in all; beyond, texts are counted without them.
constexpr std::size_t kMaxPlaceBytes = std::size_t(1) << 20;

// A place as it is named: on one line (a subject or a file name of a hostile store may hold
// line ends and other controls, which would make lines of their own in the log), and at most
// kPlaceChars characters: a longer one keeps its beginning and its end (the folder, and the
// message's own part: a file's name, a byte offset), with "..." between.
std::string PlaceName(const std::string& place) {
    std::string line = ValidUtf8(place);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    const std::size_t chars = CharCount(line);
    if (chars <= kPlaceChars) return line;
    constexpr std::size_t kHead = kPlaceChars / 3;
    constexpr std::size_t kTail = kPlaceChars - kHead - 3;
    std::size_t tailAt = 0;
    for (std::size_t skipped = 0; skipped < chars - kTail; ++skipped) NextChar(line, tailAt);
    return LeftChars(line, kHead) + "..." + line.substr(tailAt);
}

// Notes the place of the notice, if it is a new one for the text.
void NotePlace(LoadNotices& l, SeenText& seen) {
    if (!t_place || t_place->empty() || seen.morePlaces) return;
    const std::string place = PlaceName(*t_place);
    for (const std::string& p : seen.places)
        if (p == place) return;
    if (seen.places.size() >= kNoticePlacesNamed || l.placeBytes + place.size() > kMaxPlaceBytes) {
        seen.morePlaces = true;
        return;
    }
    l.placeBytes += place.size();
    seen.places.push_back(place);
}

// True when the notice is to be shown or written.
bool Pass(char kind, const std::string& text) {
    LoadNotices& l = Load();
    const std::lock_guard<std::mutex> guard(l.lock);
    if (l.depth == 0) return true;
    const std::string key = std::string(1, kind) + text;
    auto it = l.seen.find(key);
    if (it == l.seen.end()) {
        if (l.seen.size() >= kMaxCountedTexts) return true;
        it = l.seen.emplace(key, SeenText{}).first;
    }
    const long n = ++it->second.times;
    NotePlace(l, it->second);
    if (n == kRepeatsShown + 1) l.repeated.push_back(key);
    if (n <= kRepeatsShown && l.unread.size() < kMaxReportNotes &&
        (kind == 'E' || text.rfind("Unreadable", 0) == 0))
        l.unread.push_back(text);
    return n <= kRepeatsShown;
}

// The log entry of a repeated text: its count, the text, and the first places it came from.
std::string RepeatedText(const std::string& key, const SeenText& seen) {
    std::string t = "Repeated = " + std::to_string(seen.times) + " times in this load, the first " +
                    std::to_string(kRepeatsShown) + " shown and logged:\r\n" + key.substr(1);
    if (seen.places.empty()) return t;
    t += "\r\nFirst from:";
    for (const std::string& place : seen.places) t += "\r\n  " + place;
    if (seen.morePlaces) t += "\r\n  ...";
    return t;
}

}  // namespace

NoticePlace::NoticePlace(std::string place) : place_(std::move(place)), previous_(t_place) {
    t_place = &place_;
}
NoticePlace::~NoticePlace() {
    t_place = previous_;
}

void BeginLoadNotices() {
    LoadNotices& l = Load();
    const std::lock_guard<std::mutex> guard(l.lock);
    if (l.depth++ == 0) {
        l.seen.clear();
        l.repeated.clear();
        l.unread.clear();
        l.placeBytes = 0;
    }
}

void EndLoadNotices() {
    std::vector<std::string> lines;
    {
        LoadNotices& l = Load();
        const std::lock_guard<std::mutex> guard(l.lock);
        if (l.depth == 0 || --l.depth > 0) return;
        for (const std::string& key : l.repeated) lines.push_back(RepeatedText(key, l.seen[key]));
        l.seen.clear();
        l.repeated.clear();
        l.placeBytes = 0;
    }
    for (const std::string& line : lines) WriteLogOrNote(line);
}

void KeepLoadReport(const std::string& summary) {
    const std::string& folder = AppState().LogFolder;
    if (folder.empty()) return;
    std::string entry = win::FormatGeneralDate(NowLocal()) + "\r\n" + summary;
    {
        LoadNotices& l = Load();
        const std::lock_guard<std::mutex> guard(l.lock);
        for (const std::string& note : l.unread) entry += "\r\n" + note;
        for (std::size_t i = 0; i < l.repeated.size() && i < kRepeatedInReport; ++i)
            entry += "\r\n" + RepeatedText(l.repeated[i], l.seen[l.repeated[i]]);
        if (l.repeated.size() > kRepeatedInReport)
            entry += "\r\nRepeated = " + std::to_string(l.repeated.size() - kRepeatedInReport) +
                     " more texts; see the event log";
    }
    // One report a block; blocks are parted by a line of its own.
    static const std::string kPart = "\r\n----\r\n";
    const std::string path = folder + "Loads.log";
    std::string kept;
    {
        std::ifstream in(path, std::ios::binary);
        kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> reports;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t end = kept.find(kPart, at);
        reports.push_back(kept.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + kPart.size();
    }
    reports.push_back(ValidUtf8(entry));
    const std::size_t from = reports.size() > static_cast<std::size_t>(kLoadReportsKept)
                                 ? reports.size() - static_cast<std::size_t>(kLoadReportsKept)
                                 : 0;
    std::string text;
    for (std::size_t i = from; i < reports.size(); ++i) text += reports[i] + kPart;
    // Written whole under a new name, then renamed: a crash never leaves the reports cut.
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

NoticeCapture::NoticeCapture(NoticeList& into) : previous_(t_capture) {
    t_capture = &into;
}
NoticeCapture::~NoticeCapture() {
    t_capture = previous_;
}
NoticeList* CapturedNotices() {
    return t_capture;
}

void ReplayNotices(const NoticeList& notices, const std::function<void()>& keepCopy, std::size_t from) {
    for (std::size_t i = from; i < notices.size(); ++i) {
        const Notice& n = notices[i];
        switch (n.kind) {
            case Notice::Kind::Info:
                ShowInfo(n.text);
                break;
            case Notice::Kind::Error:
                if (!Pass('E', n.text)) break;
                if (!n.silent) UI().ShowBox(BoxKind::Error, n.text);
                WriteLogOrNote(n.text);
                break;
            case Notice::Kind::Log:
                if (Pass('L', n.text)) WriteLogOrNote(n.text);
                break;
            case Notice::Kind::KeepCopy:
                if (keepCopy) keepCopy();
                break;
        }
    }
}

void LogNote(const std::string& text) {
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Log, text, false});
        return;
    }
    if (Pass('L', text)) WriteLogOrNote(text);
}

void ShowInfo(const std::string& text) {
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Info, text, false});
        return;
    }
    if (Pass('I', text)) UI().ShowBox(BoxKind::Info, text);
}

void ShowError(const std::string& text, bool silent) {
    const std::string t = "Error: " + text;
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Error, t, silent});
        return;
    }
    if (!Pass('E', t)) return;
    if (!silent) UI().ShowBox(BoxKind::Error, t);
    WriteLogOrNote(t);
}

bool AskYesNo(const std::string& text) {
    return UI().AskYesNo(text);
}

void ShowInfo(Session& session, const std::string& text) {
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Info, text, false});
        return;
    }
    if (Pass('I', text)) session.Ui().ShowBox(BoxKind::Info, text);
}

void ShowError(Session& session, const std::string& text, bool silent) {
    const std::string t = "Error: " + text;
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Error, t, silent});
        return;
    }
    if (!Pass('E', t)) return;
    if (!silent) session.Ui().ShowBox(BoxKind::Error, t);
    WriteLogOrNote(t);
}

bool AskYesNo(Session& session, const std::string& text) {
    return session.Ui().AskYesNo(text);
}

void CheckApiResult(long result, long* code) {
    if (result != 0) return;
    const long err = errno;
    if (code) *code = err;
    ShowError("System message code is " + std::to_string(err), false);
    Raise(err::kApplicationDefined, "Application-defined or object-defined error");
}

std::string ReportLayoutA(const std::string& routine, const FailureInfo& f) {
    return routine + "\r\n" + std::to_string(f.number) + " " + f.description;
}

std::string ReportLayoutB(const std::string& routine, const FailureInfo& f) {
    return std::to_string(f.number) + " " + f.description + " " + routine;
}

void ReportFailureA(const std::string& routine, const std::exception& e) {
    ShowError(ReportLayoutA(routine, DescribeFailure(e)), false);
}

void ReportFailureB(const std::string& routine, const std::exception& e) {
    ShowError(ReportLayoutB(routine, DescribeFailure(e)), false);
}

}  // namespace pv
