// Benchmark of the import of message files (File > Load Text File, postvault --load-files):
// a folder of N generated .eml files of about 10 KB (the messages bench_oe_load puts into a
// store) is loaded into an empty repository (the sender dialog answered "Accept All"), then
// loaded again (nothing new). Prints messages per second and peak memory, to be set beside
// bench_oe_load's first load.
//
//   bench_text_file_load [N]      default: 10000
//
// BENCH_KEEP=1 keeps the generated folder, BENCH_SHOW_BOXES=1 writes the boxes to stderr.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>

#include "app/app_state.h"
#include "app/console_ui.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "import/run/message_store.h"
#include "repository/repository.h"
#include "support/temp_program.h"

namespace fs = std::filesystem;
using namespace pv;

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

std::string Body(int i, std::size_t size) {
    static const char* words[] = {"meeting", "report",  "budget",   "delivery", "invoice",
                                  "project", "summary", "tomorrow", "please",   "thanks",
                                  "figures", "review",  "schedule", "draft"};
    std::string b;
    unsigned x = static_cast<unsigned>(i) * 2654435761u + 1;
    while (b.size() < size) {
        std::string line;
        while (line.size() < 70) {
            x = x * 1103515245u + 12345u;
            line += words[(x >> 16) % 14];
            line += ' ';
        }
        b += line + "\r\n";
    }
    return b;
}

// One message as a mailer saves it: every fifth one sent by the user, LF line ends for
// every third (saved on Linux).
std::string Message(int serial) {
    const int day = 1 + serial % 28, year = 2003 + serial / 336 % 20;
    const int h = serial % 24, mi = serial / 24 % 60, s = serial % 60;
    char date[64];
    std::snprintf(date, sizeof date, "%d Mar %d %02d:%02d:%02d +0100", day, year, h, mi, s);
    const bool sent = serial % 5 == 0;
    std::string text = std::string("From: ") +
                       (sent ? "Me <me@bench.example>"
                             : "Sender " + std::to_string(serial % 300) + " <s" +
                                   std::to_string(serial % 300) + "@example.com>") +
                       "\r\nTo: " + (sent ? "<friend@example.org>" : "Me <me@bench.example>") +
                       "\r\nSubject: Bench message " + std::to_string(serial) + "\r\nDate: " + date +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n" +
                       Body(serial, 10 * 1024 - 300);
    if (serial % 3 == 0) {
        std::string lf;
        for (char c : text)
            if (c != '\r') lf += c;
        return lf;
    }
    return text;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    char tmpl[] = "/tmp/bench_text_file_load-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    const std::string mail = dir + "mail/";
    fs::create_directories(mail);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.eml", i);
        test::WriteFileBytes(mail + name, Message(i));
    }
    const double genSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::string app = dir + "program/";
    fs::create_directories(app);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        std::error_code ec;
        fs::copy_file(std::string(PV_PROGRAM_DIR) + "/" + f, app + f, ec);
    }
    setenv("POSTVAULT_APP_FOLDER", app.c_str(), 1);

    NullBuffer nb;
    std::ostream sink(&nb);
    ConsoleUserInterface ui(std::getenv("BENCH_SHOW_BOXES") ? nullptr : &sink);
    ui.senderAnswer = SenderAnswer::AcceptAll;
    ui.showStatus = false;
    SetUserInterface(&ui);
    if (!Main()) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    const long before = PeakKb();

    // The event log stays on, as in every run of the program.
    t0 = std::chrono::steady_clock::now();
    const TextFileLoadResult first = LoadTextFiles(ExpandMessageFiles({mail}), ProgramSession());
    const double firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peakFirst = PeakKb();
    t0 = std::chrono::steady_clock::now();
    const TextFileLoadResult repeat = LoadTextFiles(ExpandMessageFiles({mail}), ProgramSession());
    const double repeatSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dbCloseAll();
    SetMessageStore(nullptr);
    SetUserInterface(nullptr);

    std::printf("folder of %d .eml files (about 10 KB each; written in %.1f s)\n", n, genSeconds);
    std::printf("  first load : %d stored of %d in %.2f s = %.0f msg/s, peak RSS %.1f MB (%.1f MB before)\n",
                first.stored, first.files, firstSeconds, first.stored / firstSeconds, peakFirst / 1024.0,
                before / 1024.0);
    std::printf("  repeat load: %d known in %.2f s = %.0f files/s\n", repeat.known, repeatSeconds,
                repeat.files / repeatSeconds);
    std::error_code ec;
    if (std::getenv("BENCH_KEEP"))
        std::printf("  folder kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir, ec);
    return first.stored == n && repeat.known == n ? 0 : 1;
}
