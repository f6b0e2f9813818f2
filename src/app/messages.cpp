#include "app/messages.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "app/app_state.h"
#include "app/user_interface.h"
#include "platform/oledate.h"
#include "platform/text.h"
#include "platform/windows/locale.h"

namespace pv {

void WriteLog(const std::string& text) {
    const std::string& path = AppState().LogFile;
    std::string entry = win::FormatGeneralDate(NowLocal());
    entry += "\r\n";
    entry += text;
    entry += "\r\n\r\n";
    const std::string bytes = ValidUtf8(entry);  // the log is UTF-8, readable whatever the code page
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
    if (!f) Raise(75, "Path/File access error");
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) Raise(57, "Device I/O error");
}

void ShowInfo(const std::string& text) { UI().ShowBox(BoxKind::Info, text); }

void ShowError(const std::string& text, bool silent) {
    const std::string t = "Error: " + text;
    if (!silent) UI().ShowBox(BoxKind::Error, t);
    try {
        WriteLog(t);
    } catch (const std::exception& e) {
        // The log is the last resort of every report: a log that cannot be written is
        // noted on standard error and goes no further.
        std::cerr << "Postvault: cannot write the event log " << AppState().LogFile << ": " << e.what() << '\n';
    }
}

bool AskYesNo(const std::string& text) { return UI().AskYesNo(text); }

void ShowFormatError(const std::string& name) {
    ShowError("Program can't recognize file format. " + name, false);
}

void CheckApiResult(long result, long* code) {
    if (result != 0) return;
    const long err = errno;
    if (code) *code = err;
    ShowError("System message code is " + std::to_string(err), false);
    Raise(200, "Application-defined or object-defined error");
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
