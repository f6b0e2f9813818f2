// Saving messages into a repository that already holds many: messages per second with
// 1,000 and with 100,000 stored messages, and the peak memory. The messages are generated,
// about 10 KB each: plain, HTML-only, multipart with attachments and many recipients, and
// plain with copies; incoming ones from a pool of correspondents, some new (the sender
// dialog is answered "Accept"), outgoing ones to the same pool.
//
//   bench_store [--small N] [--large N] [--measure N] [--only single|batched]
//
// --only measures one of the two ways of saving (for a profile of that one).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/console_ui.h"
#include "app/user_interface.h"
#include "parse/message_record.h"
#include "platform/oledate.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/sender.h"
#include "support/temp_program.h"

namespace {

using namespace pv;

constexpr int kPoolNames = 3000;

std::string Words(std::size_t bytes, unsigned seed) {
    static const char* words[] = {"archive", "message",  "meeting",  "report",  "invoice",
                                  "the",     "and",      "tomorrow", "project", "review",
                                  "please",  "attached", "thanks",   "regards"};
    std::string s;
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < bytes) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
        s += ((x >> 8) % 13 == 0) ? "\r\n" : " ";
    }
    return s;
}

std::string Html(std::size_t bytes, unsigned seed) {
    std::string s = "<html><head><style>p{margin:0}</style></head><body>";
    while (s.size() < bytes) {
        s += "<p><font face=Arial size=2>" + Words(300, seed++) + "</font></p>\r\n";
        s += "<table><tr><td>" + Words(40, seed) + "</td><td>&nbsp;" + Words(30, seed + 7) +
             "</td></tr></table>";
    }
    return s + "</body></html>";
}

struct Generator {
    std::string raw[4];  // the raw texts: the load saves a message's raw text from memory
    std::string plain = Words(8000, 1);
    std::string html = Html(9000, 2);
    std::string partText = Words(4000, 3);
    std::string partHtml = Html(5000, 4);

    void MakeRawTexts() {
        for (int k = 0; k < 4; ++k)
            raw[k] = "From: someone\r\nSubject: generated\r\n\r\n" + Words(10000 + 500 * k, 10 + k);
    }

    static std::string Name(unsigned n) { return "Correspondent " + std::to_string(n); }
    static std::string Address(unsigned n) { return "person" + std::to_string(n) + "@example.org"; }

    // Message number i; names come from the pool, one in ten is new.
    MessageRecord Make(long long i, int& kind) {
        MessageRecord r;
        kind = static_cast<int>(i % 4);
        const unsigned who = (i % 10 == 9) ? static_cast<unsigned>(kPoolNames + i)
                                           : static_cast<unsigned>(i * 7919 % kPoolNames);
        r.EntryID = "Generated subject " + std::to_string(i) + "_2024" + std::to_string(100000 + i % 800000);
        r.Subject = "Generated subject " + std::to_string(i);
        r.CreationTime = DateSerial(2020, 1, 1) + static_cast<double>(i % 1500) + 0.25;
        r.ReceivedTime = r.CreationTime;
        r.gwTimeShift = "+0100";
        r.Folder = "Folder " + std::to_string(i % 40);
        r.Parent = "Local Folders";
        r.Identity = "Main Identity";
        r.Charset = "windows-1252";
        r.Encoding = "quoted-printable";
        auto to = [&r](unsigned n) {
            r.MailTo[static_cast<std::size_t>(r.CountMailTo++)] = {Name(n), Address(n)};
        };
        auto cc = [&r](unsigned n) { r.CC[static_cast<std::size_t>(r.CountCC++)] = {Name(n), Address(n)}; };
        if (kind == 2) {
            r.Direction = MessageDirection::Out;
            r.NameFrom = "Me Myself";
            r.AddressFrom = "me@example.org";
            for (unsigned k = 0; k < 3; ++k) to((who + k) % kPoolNames);
            for (unsigned k = 3; k < 5; ++k) cc((who + k) % kPoolNames);
            r.FromToName = r.MailTo[0].Name;
            r.FromToAddress = r.MailTo[0].Address;
            r.Body = partText;
            r.HTMLBody = partHtml;
            r.FilesNum = 2;
            r.AttachFiles[0] = "report " + std::to_string(i) + ".pdf";
            r.AttachFiles[1] = "photo.jpg";
        } else {
            r.Direction = MessageDirection::In;
            r.NameFrom = Name(who);
            r.AddressFrom = (i % 5 == 0) ? "other" + std::to_string(who) + "@example.net" : Address(who);
            r.FromToName = r.NameFrom;
            r.FromToAddress = r.AddressFrom;
            to(0xFFFFu);
            if (kind == 1)
                r.HTMLBody = html;
            else
                r.Body = plain;
            if (kind == 3) cc((who + 1) % kPoolNames);
        }
        return r;
    }
};

// Processor time (user and system) of the process so far, in seconds: steadier than the
// wall clock on a shared machine, and it leaves out waits for the disk.
double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

double g_lastCpu = 0;  // processor seconds of the last Save

double Save(Generator& g, long long from, long long count, bool batched = true) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    ImportRun run(ProgramSession());
    std::optional<SaveBatch> batch;
    if (batched) batch.emplace(run);
    for (long long i = from; i < from + count; ++i) {
        int kind = 0;
        MessageRecord r = g.Make(i, kind);
        SaveMessageBytes(g.raw[kind], r, "Outlook Express", false, &run);
    }
    batch.reset();
    g_lastCpu = CpuSeconds() - cpu0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long long StoredMessages() {
    jet::Recordset rs;
    rs.Open("SELECT Count(*) FROM Email", RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly,
            jet::adCmdText);
    return rs.Get(0).AsLong();
}

long PeakMegabytes() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    long long small = 1000, large = 100000, measure = 3000;
    bool runSingle = true, runBatched = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--only")) {
            runSingle = !std::strcmp(argv[i + 1], "single");
            runBatched = !std::strcmp(argv[i + 1], "batched");
        }
        if (!std::strcmp(argv[i], "--small"))
            small = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--large"))
            large = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--measure"))
            measure = std::atoll(argv[i + 1]);
    }

    pv::test::TempDir dir;
    pv::test::UseProgramFolder(dir);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        std::filesystem::copy_file(pv::test::ProgramDir() + f, dir / f);
    AppState().UserName = "bench";
    std::ostringstream quiet;  // the console front end's lines are of no interest here
    ConsoleUserInterface ui(&quiet);
    ui.senderAnswer = SenderAnswer::Accept;
    ui.showStatus = false;
    SetUserInterface(&ui);
    if (!dbOpenRepository()) {
        std::fprintf(stderr, "cannot open the repository\n");
        return 1;
    }
    Generator g;
    g.MakeRawTexts();

    // A repository with `small` messages, `measure` more saved one commit each and `measure`
    // more in batches (as the import runs save); then filled up to `large` and measured again.
    long long next = 0;
    auto measureAt = [&](const char* label, long long stored) {
        double single = 0, batched = 0, singleCpu = 0, batchedCpu = 0;
        if (runSingle) {
            single = measure / Save(g, next, measure, false);
            singleCpu = g_lastCpu * 1e6 / measure;
            next += measure;
        }
        if (runBatched) {
            batched = measure / Save(g, next, measure, true);
            batchedCpu = g_lastCpu * 1e6 / measure;
            next += measure;
        }
        std::printf("%s: %lld messages stored: %.0f msg/s one commit per message, %.0f msg/s in batches\n",
                    label, stored, single, batched);
        std::printf("%s: processor time per message: %.0f us one commit per message, %.0f us in batches\n",
                    label, singleCpu, batchedCpu);
        std::fflush(stdout);
        return std::make_pair(single, batched);
    };
    Save(g, next, small);
    next += small;
    const auto atSmall = measureAt("small", small);
    const auto tFill0 = std::chrono::steady_clock::now();
    Save(g, next, std::max(0LL, large - next));
    const double fillRate = std::max(0LL, large - next) /
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - tFill0).count();
    next = std::max(next, large);
    std::printf("filled to %lld messages at %.0f msg/s (in batches)\n", large, fillRate);
    const auto atLarge = measureAt("large", large);

    std::printf("stored at the end: %lld messages\n", StoredMessages());
    std::printf("ratio small/large: %.2f one commit per message, %.2f in batches\n",
                atSmall.first / atLarge.first, atSmall.second / atLarge.second);
    std::printf("peak memory: %ld MB\n", PeakMegabytes());
    std::printf(
        "repository file: %.1f MB\n",
        static_cast<double>(std::filesystem::file_size(AppState().RepositoryFolder + "emlRepository.pvd")) /
            (1 << 20));
    dbCloseAll();
    SetUserInterface(nullptr);
    return 0;
}
