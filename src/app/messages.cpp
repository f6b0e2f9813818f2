#include "app/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>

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
    if (fd < 0) fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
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

}  // namespace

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
                if (!n.silent) UI().ShowBox(BoxKind::Error, n.text);
                WriteLogOrNote(n.text);
                break;
            case Notice::Kind::Log:
                WriteLogOrNote(n.text);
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
    WriteLogOrNote(text);
}

void ShowInfo(const std::string& text) {
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Info, text, false});
        return;
    }
    UI().ShowBox(BoxKind::Info, text);
}

void ShowError(const std::string& text, bool silent) {
    const std::string t = "Error: " + text;
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Error, t, silent});
        return;
    }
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
    session.Ui().ShowBox(BoxKind::Info, text);
}

void ShowError(Session& session, const std::string& text, bool silent) {
    const std::string t = "Error: " + text;
    if (t_capture) {
        t_capture->push_back({Notice::Kind::Error, t, silent});
        return;
    }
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
