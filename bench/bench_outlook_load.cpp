// Benchmark of the Outlook load: an in-memory Outlook store of N mail items of about 10 KB
// in several folders is loaded into an empty repository (the sender dialog answered
// "Accept All"), then loaded again (nothing new). Prints items per second and peak memory,
// to compare with bench_oe_load on the same number of messages.
//
//   bench_outlook_load [N ...]      default: 20000
//
// Each size runs in a process of its own, so its peak memory is its own. The store's items
// live in memory: "before" is the peak with the store built, the load's own cost is the rest.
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
#include "app/console_ui.h"
#include "app/session.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "outlook/ol_main.h"
#include "platform/outlook/memory_model.h"
#include "repository/message_store_db.h"

namespace fs = std::filesystem;
using namespace pv;

namespace {

// A sink that sets up no put area, so characters written to it reach overflow() and are dropped
// there.
class NullBuffer : public std::streambuf {
protected:
    // Returning the character rather than end-of-file counts as success, so the stream stays
    // usable and the writer sees no error.
    int overflow(int c) override { return c; }
};

// Builds repeatable text: the same i gives the same words, so runs are comparable. Lines are
// closed at 70 to 78 characters plus CRLF and added whole, so the result has at least size bytes
// and can exceed it by up to 79.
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
            // The word is picked from the upper bits because the low bits of such a generator
            // repeat after short periods.
            line += words[(x >> 16) % 14];
            line += ' ';
        }
        b += line + "\r\n";
    }
    return b;
}

// The value is a high-water mark in kilobytes (Linux) that does not fall when memory is freed, so
// a later reading includes all earlier peaks.
long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Spreads n items over five folders in twentieths: 8 + 2 + 4 + 4 + 2 = 20. For n = 20000 that
// gives 8000, 2000, 4000, 4000 and 2000. The division truncates, so n must be a multiple of 20 for
// the counts to add up to n, which RunSize compares with the number saved.
void Fill(ol::MemoryOutlook& outlook, int n) {
    auto& s = outlook.AddStore("Outlook Data File");
    s.defaults[ol::olFolderInbox] = s.top->Add("Inbox");
    s.defaults[ol::olFolderSentMail] = s.top->Add("Sent Items");
    s.defaults[ol::olFolderDrafts] = s.top->Add("Drafts");
    s.defaults[ol::olFolderDeletedItems] = s.top->Add("Deleted Items");
    s.defaults[ol::olFolderOutbox] = s.top->Add("Outbox");
    auto work = s.top->Add("Work");
    const std::pair<std::shared_ptr<ol::MemoryFolder>, int> folders[] = {
        {s.defaults[ol::olFolderInbox], 8},
        {s.defaults[ol::olFolderSentMail], 2},
        {work, 4},
        {s.top->Add("Lists"), 4},
        {work->Add("Archive"), 2}};
    // Runs on across the folders, so subjects and entry ids differ throughout the store.
    int serial = 0;
    for (const auto& [folder, share] : folders) {
        const bool sent = folder->name == "Sent Items";
        const int count = n * share / 20;
        // Growing the vector step by step would hold the old and new arrays together and could
        // raise the "before" peak.
        folder->items.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i, ++serial) {
            ol::MemoryItem m;
            m.subject = "Bench message " + std::to_string(serial);
            m.entryId = "00000000" + std::to_string(1000000000 + serial);
            m.body = Body(serial, 10 * 1024 - 300);
            const std::string other = "s" + std::to_string(serial % 300) + "@example.com";
            m.sender = sent ? ol::Recipient{"Me", "me@bench.example"} : ol::Recipient{"Sender", other};
            m.recipients = {sent ? ol::Recipient{"Friend", other} : ol::Recipient{"Me", "me@bench.example"}};
            m.received = 37622.0 + serial * 0.01;
            m.file = m.subject + "\r\n" + m.body;  // what SaveAs writes: about the item's size
            folder->items.push_back(std::move(m));
        }
    }
}

// Measures one size and returns the process exit code. The order matters: environment and user
// interface are set before Main(), and the source gets its in-memory application before the first
// load.
int RunSize(int n) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/bench_outlook_load-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    const std::string app = dir + "program/";
    fs::create_directories(app);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        std::error_code ec;
        fs::copy_file(std::string(PV_PROGRAM_DIR) + "/" + f, app + f, ec);
    }
    setenv("POSTVAULT_APP_FOLDER", app.c_str(), 1);
    setenv("POSTVAULT_REGISTRY", (dir + "none.reg").c_str(), 1);  // no Outlook Express

    const auto t0 = std::chrono::steady_clock::now();
    ol::MemoryOutlook outlook;
    Fill(outlook, n);
    const double genSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    NullBuffer nb;
    std::ostream sink(&nb);
    // Setting the variable, even to an empty value, passes a null pointer here instead of the
    // discarding stream.
    ConsoleUserInterface ui(std::getenv("BENCH_SHOW_BOXES") ? nullptr : &sink);
    ui.yesAnswer = true;
    ui.senderAnswer = SenderAnswer::AcceptAll;
    ui.showStatus = false;
    SetUserInterface(&ui);
    if (!Main()) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    // The cast gives null both when nothing is found and when the source is of another type, so
    // one check covers both.
    auto* outlookSource = dynamic_cast<OutlookImport*>(SourcesOf(ProgramSession()).Find("MSOutlook"));
    if (!outlookSource) {
        std::fprintf(stderr, "no Outlook source registered\n");
        return 1;
    }
    // The lambda holds a reference to the local store, so no load may run after this function
    // returns.
    outlookSource->SetApplicationMaker([&outlook] { return outlook.MakeApplication(); });
    ProgramSession().Loads().FirstLoad = true;
    // Taken after start-up, so it covers the program's own start-up as well as the store.
    const long before = PeakKb();

    auto t1 = std::chrono::steady_clock::now();
    const bool ok1 = LoadMailler_Click(ProgramSession());
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    // Read before the repeat load, which works on the same session, so that it is the first load's
    // figure.
    const int saved = ProgramSession().Loads().SavedCount;
    const long peakFirst = PeakKb();

    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", false);
    SourcesOf(ProgramSession()).SetChosen("MSOutlook", true);
    t1 = std::chrono::steady_clock::now();
    const bool ok2 = LoadMailler_Click(ProgramSession());
    const double repeat = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const long peakRepeat = PeakKb();
    // ui is a local object, so it is detached before it goes out of scope.
    SetUserInterface(nullptr);

    std::printf("Outlook store of %d items (about 10 KB each, 5 folders; built in %.1f s)\n", n, genSeconds);
    std::printf(
        "  first load : %s, %d items saved in %.2f s = %.0f items/s, peak RSS %.1f MB (%.1f MB before)\n",
        ok1 ? "ran" : "FAILED", saved, first, saved / first, peakFirst / 1024.0, before / 1024.0);
    std::printf("  repeat load: %s, %.3f s = %.0f items/s (inbox and sent items only), peak RSS %.1f MB\n",
                ok2 ? "ran" : "FAILED", repeat, n / repeat, peakRepeat / 1024.0);
    // The child ends with _exit, which does not flush stdio; without this, output sent to a pipe
    // or file would be lost.
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok1 && ok2 && saved == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {20000};
    int rc = 0;
    for (int n : sizes) {
        // The parent waits for each child before starting the next, so sizes do not compete for
        // processor or memory.
        if (pid_t child = fork(); child == 0) {
            _exit(RunSize(n));
        } else {
            int status = 0;
            waitpid(child, &status, 0);
            // A child killed by a signal also counts as a failure; the remaining sizes still run.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
        }
    }
    return rc;
}
