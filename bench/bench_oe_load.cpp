// Benchmark of the Outlook Express load: a generated store of N messages of about 10 KB in
// several folders is loaded into an empty repository (the sender dialog answered "Accept
// All"), then loaded again (nothing new). Prints messages per second and peak memory.
//
//   bench_oe_load [N ...]      default: 5000 20000
//
// BENCH_CHECK=1 lists the messages that did not reach the repository, BENCH_KEEP=1 keeps
// the generated store, BENCH_SHOW_BOXES=1 writes the boxes and questions to stderr.
//
// Each size runs in a process of its own, so its peak memory is its own; the store is
// written by a further child process, so the writer's buffers do not count.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/console_ui.h"
#include "app/session.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "repository/message_store_db.h"
#include "support/dbx_writer.h"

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

// A folder of the generated store and its share of the messages.
struct StoreFolder {
    const char* name;
    std::uint32_t id, parent;
    int share;  // of 20
};
const StoreFolder kFolders[] = {
    {"Inbox", 2, 1, 8}, {"Sent Items", 4, 1, 2}, {"Work", 7, 1, 4}, {"Lists", 8, 1, 4}, {"Archive", 9, 7, 2}};

// Writes the profile (registry and one store) for n messages below dir.
void WriteStore(const std::string& dir, int n) {
    const std::string store = dir + "drive_c/oe/";
    fs::create_directories(store);
    std::vector<test::DbxFolder> folders = {{0, 0xffffffff, "Outlook Express", ""},
                                            {1, 0, "Local Folders", ""},
                                            {3, 1, "Outbox", "Outbox.dbx"},
                                            {5, 1, "Deleted Items", "Deleted Items.dbx"},
                                            {6, 1, "Drafts", "Drafts.dbx"}};
    for (const char* empty : {"Outbox.dbx", "Deleted Items.dbx", "Drafts.dbx"})
        test::WriteMailbox(store + empty, {});
    int serial = 0;
    for (const auto& f : kFolders) {
        const int count = n * f.share / 20;
        std::vector<test::DbxMessage> msgs;
        msgs.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i, ++serial) {
            const int day = 1 + serial % 28, month = 1 + (serial / 28) % 12, year = 2003 + serial / 336 % 20;
            const int h = serial % 24, mi = serial / 24 % 60, s = serial % 60;
            char date[64];
            std::snprintf(date, sizeof date, "%d Mar %d %02d:%02d:%02d +0100", day, year, h, mi, s);
            const bool sent = std::string(f.name) == "Sent Items";
            const std::string subject = "Bench message " + std::to_string(serial);
            std::string text =
                std::string("From: ") +
                (sent ? "Me <me@bench.example>"
                      : "Sender " + std::to_string(serial % 300) + " <s" + std::to_string(serial % 300) +
                            "@example.com>") +
                "\r\nTo: " + (sent ? "<friend@example.org>" : "Me <me@bench.example>") +
                "\r\nSubject: " + subject + "\r\nDate: " + date +
                "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n" +
                Body(serial, 10 * 1024 - 300);
            test::DbxMessage m;
            m.text = std::move(text);
            m.subject = subject;
            m.time = test::MakeFileTime(year, month, day, h, mi, s);
            msgs.push_back(std::move(m));
        }
        test::WriteMailbox(store + f.name + ".dbx", msgs);
        folders.push_back({f.id, f.parent, f.name, std::string(f.name) + ".dbx"});
    }
    test::WriteFolders(store + "Folders.dbx", folders);
    test::WriteOeRegistry(dir + "user.reg", {{"{BENCH}", "Main Identity", "C:\\oe"}});
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int RunSize(int n) {
    char tmpl[] = "/tmp/bench_oe_load-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    const auto t0 = std::chrono::steady_clock::now();
    if (pid_t child = fork(); child == 0) {
        WriteStore(dir, n);
        _exit(0);
    } else {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    const double genSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // A fresh program folder with the data files the build made.
    const std::string app = dir + "program/";
    fs::create_directories(app);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        std::error_code ec;
        fs::copy_file(std::string(PV_PROGRAM_DIR) + "/" + f, app + f, ec);
    }
    setenv("POSTVAULT_APP_FOLDER", app.c_str(), 1);
    setenv("POSTVAULT_REGISTRY", (dir + "user.reg").c_str(), 1);
    setenv("POSTVAULT_DRIVES", ("C=" + dir + "drive_c").c_str(), 1);

    NullBuffer nb;
    std::ostream sink(&nb);
    ConsoleUserInterface ui(std::getenv("BENCH_SHOW_BOXES") ? nullptr : &sink);
    ui.yesAnswer = true;
    ui.senderAnswer = SenderAnswer::AcceptAll;
    ui.showStatus = false;
    SetUserInterface(&ui);
    if (!Main()) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    SetMessageStore(&RepositoryStore());
    // The event log stays on, as in every run of the program (an entry per message).
    ProgramSession().Loads().FirstLoad = true;
    const long before = PeakKb();

    auto t1 = std::chrono::steady_clock::now();
    const bool ok1 = LoadMailler_Click(ProgramSession());
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const int saved = ProgramSession().Loads().SavedCount;
    if (std::getenv("BENCH_CHECK")) {
        std::vector<bool> seen(static_cast<std::size_t>(n));
        jet::Recordset rs;
        rs.Open("SELECT Subject FROM Email", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) {
            const std::string s = rs.Get(0).AsText();
            const auto p = s.rfind(' ');
            if (p != std::string::npos)
                seen.at(static_cast<std::size_t>(std::atoi(s.c_str() + p + 1))) = true;
        }
        for (int i = 0; i < n; ++i)
            if (!seen[static_cast<std::size_t>(i)]) std::printf("not stored: %d\n", i);
    }
    const long peakFirst = PeakKb();

    // The first load's answer, as the next start reads it.
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
    t1 = std::chrono::steady_clock::now();
    const bool ok2 = LoadMailler_Click(ProgramSession());
    const double repeat = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const long peakRepeat = PeakKb();
    SetUserInterface(nullptr);

    std::printf("store of %d messages (about 10 KB each, %zu folders; written in %.1f s)\n", n,
                sizeof kFolders / sizeof kFolders[0], genSeconds);
    std::printf(
        "  first load : %s, %d messages saved in %.2f s = %.0f msg/s, peak RSS %.1f MB (%.1f MB before)\n",
        ok1 ? "ran" : "FAILED", saved, first, saved / first, peakFirst / 1024.0, before / 1024.0);
    std::printf("  repeat load: %s, %.3f s = %.0f msg/s, %.1f x faster, peak RSS %.1f MB\n",
                ok2 ? "ran" : "FAILED", repeat, n / repeat, first / repeat, peakRepeat / 1024.0);
    std::fflush(stdout);
    std::error_code ec;
    if (std::getenv("BENCH_KEEP"))
        std::printf("  store kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir, ec);
    return ok1 && ok2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {5000, 20000};
    int rc = 0;
    for (int n : sizes) {
        if (pid_t child = fork(); child == 0) {
            _exit(RunSize(n));
        } else {
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
        }
    }
    return rc;
}
