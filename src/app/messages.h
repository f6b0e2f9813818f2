#pragma once
// The event log, the message boxes and the layouts in which both report a failure.

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/err.h"

namespace pv {

// Appends one entry to AppState().LogFile in UTF-8 (a malformed byte as U+FFFD): the
// general-date line, the text, CR LF, CR LF.
// Raises a Failure when the log cannot be written.
void WriteLog(const std::string& text);
// While one lives, the event log stays open between its entries: a load that logs a line
// for each message it reads opens the file once, not once a line. Held by the message
// store's batch of a load; they nest.
class KeptEventLog {
public:
    KeptEventLog();
    ~KeptEventLog();
    KeptEventLog(const KeptEventLog&) = delete;
    KeptEventLog& operator=(const KeptEventLog&) = delete;
};
// WriteLog for notes that must never end what writes them (a load's account of what it
// passed over): a log that cannot be written is reported as ShowError reports it.
void LogNote(const std::string& text);
void ShowInfo(const std::string& text);
// "Error: " & text, shown unless silent, and always logged. A log that cannot be written
// is reported once on standard error and never through another box, so reporting can't loop.
void ShowError(const std::string& text, bool silent = false);
bool AskYesNo(const std::string& text);
// The same three through the given session's front end, for the code that works for a
// session (a load's boxes and questions go to the session it runs in).
class Session;
void ShowInfo(Session& session, const std::string& text);
void ShowError(Session& session, const std::string& text, bool silent = false);
bool AskYesNo(Session& session, const std::string& text);
// For a system call that returns zero on failure: on zero, the error box with the system
// error code (also stored in *code when given), then Failure 200.
void CheckApiResult(long result, long* code = nullptr);

// Repeated notices of one load: between BeginLoadNotices and EndLoadNotices (nested calls
// count as one load), a notice whose text came kRepeatsShown times already in the load is
// counted instead of shown or logged again; at the end each such text is logged once with
// the number of times it came and the first kNoticePlacesNamed places it came from (see
// NoticePlace), so that the messages can be found. The errors and "Unreadable" notes of the
// load are kept for KeepLoadReport.
constexpr int kRepeatsShown = 3;
constexpr std::size_t kNoticePlacesNamed = 5;
// A place is named with at most this many characters.
constexpr std::size_t kPlaceChars = 120;
void BeginLoadNotices();
void EndLoadNotices();
// Begin and end for the scope of one load (the load drivers hold one).
struct LoadNoticeScope {
    LoadNoticeScope() { BeginLoadNotices(); }
    ~LoadNoticeScope() { EndLoadNotices(); }
    LoadNoticeScope(const LoadNoticeScope&) = delete;
    LoadNoticeScope& operator=(const LoadNoticeScope&) = delete;
};
// Where the notices of a load come from: while one lives, a notice shown or written on its
// thread came from place (a file, a folder and a message of it), as the count of a repeated
// notice names it; the innermost one names the place. Cheap: the text is only read when a
// notice comes.
class NoticePlace {
public:
    explicit NoticePlace(std::string place);
    ~NoticePlace();
    NoticePlace(const NoticePlace&) = delete;
    NoticePlace& operator=(const NoticePlace&) = delete;

private:
    std::string place_;
    const std::string* previous_;
};
// Keeps the end-of-load report (the summary, with the errors and "Unreadable" notes of the
// load so far, and its first kRepeatedInReport repeated notices with their counts and
// places) in LogEvent/Loads.log, which holds the reports of the last kLoadReportsKept loads
// whatever happens to the event log.
constexpr int kLoadReportsKept = 20;
constexpr std::size_t kRepeatedInReport = 10;
void KeepLoadReport(const std::string& summary);

// The two report layouts of a routine that catches a failure:
//   A: routine, CR LF, number, blank, description
//   B: number, blank, description, blank, routine
std::string ReportLayoutA(const std::string& routine, const FailureInfo& f);
std::string ReportLayoutB(const std::string& routine, const FailureInfo& f);
// ShowError (shown) of the report of the exception in flight, in layout A or B.
void ReportFailureA(const std::string& routine, const std::exception& e);
void ReportFailureB(const std::string& routine, const std::exception& e);

// What a step that must not show or write anything (the parser and the mailbox reader on a
// worker thread) would have reported, in its order: boxes, error reports (logged, shown
// unless silent), log notes, and the request to keep a copy of the message in the log
// folder. The thread that owns the windows replays them.
struct Notice {
    enum class Kind { Info, Error, Log, KeepCopy };
    Kind kind = Kind::Info;
    std::string text;
    bool silent = false;
};
using NoticeList = std::vector<Notice>;

// While one lives, ShowInfo, ShowError and LogNote of its thread add to the list instead of
// showing or writing (captures nest: the innermost one takes them).
class NoticeCapture {
public:
    explicit NoticeCapture(NoticeList& into);
    ~NoticeCapture();
    NoticeCapture(const NoticeCapture&) = delete;
    NoticeCapture& operator=(const NoticeCapture&) = delete;

private:
    NoticeList* previous_;
};
// The list of the capture of this thread, or nullptr.
NoticeList* CapturedNotices();
// Shows and writes the notices from index from on, in order; a KeepCopy notice calls
// keepCopy (nothing when it is empty).
void ReplayNotices(const NoticeList& notices, const std::function<void()>& keepCopy = {},
                   std::size_t from = 0);

}  // namespace pv
