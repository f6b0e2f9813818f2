// What the parser reads of every message file in a folder, for comparison with another
// reader of the same bytes (tests/support/compare_fields.py), and how long the reading
// takes. Usage: bench_field_reading DIR (its *.eml files, sorted by name). One line per
// file on standard output, fields separated by tabs:
//   file name, Subject, NameFrom, AddressFrom, CreationTime, ReceivedTime, Body
// the times as local "YYYY-MM-DD HH:MM:SS" ("-" for a message without a readable Date),
// the body as the store keeps it (the HTML's text when there is no plain text), CR LF as
// "\n", tabs and backslashes escaped. The total time goes to standard error. The zone and
// the locale are the process's own (TZ, POSTVAULT_LOCALE), as at the program's start.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/services.h"
#include "commands/startup.h"
#include "import/run/program_parse_context.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "parse/mime.h"
#include "platform/oledate.h"
#include "repository/html_text.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace {

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\r' || c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string TimeText(const pv::OptDate& d, pv::Date unset) {
    if (!d || *d == unset) return "-";
    const pv::DateParts p = pv::SplitDate(*d);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pv;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_field_reading DIR\n");
        return 0;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(argv[1]))
        if (e.path().extension() == ".eml") files.push_back(e.path());
    std::sort(files.begin(), files.end());

    test::TempDir dir;
    test::UseProgramFolder(dir);
    test::ScriptedUserInterface ui;
    AppState().TimeZoneHours = GetTimeZoneHours();
    FillMonthNames();
    const Date unset = DateSerial(1970, 1, 1);
    MessageInfoRecord info;
    info.Time = unset;

    double seconds = 0;
    for (const auto& path : files) {
        const std::string bytes = ReadMessageFile(path.string());
        const auto t0 = std::chrono::steady_clock::now();
        ParsedMessage parsed =
            ParseMessageBytes(bytes, {"Inbox", "", "main"}, info, "", ProgramParseContext());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const MessageRecord& r = *parsed.record;
        std::string body = r.Body;
        if (body.empty() || body.starts_with("<!DOCTYPE") || body.starts_with("<html"))
            body = HtmlToPlainText(
                r.HTMLBody.find_first_not_of(" \t\r\n") == std::string::npos && !r.Body.empty() ? r.Body
                                                                                                : r.HTMLBody);
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", path.filename().c_str(), Escape(r.Subject).c_str(),
                    Escape(r.NameFrom).c_str(), Escape(r.AddressFrom).c_str(),
                    TimeText(r.CreationTime, unset).c_str(), TimeText(r.ReceivedTime, unset).c_str(),
                    Escape(body).c_str());
    }
    std::fprintf(stderr, "%zu messages parsed in %.3f s\n", files.size(), seconds);
    return 0;
}
