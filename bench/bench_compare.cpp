// Comparison benchmark of the first load and of search, on the messages of the shared store
// generator (`oestore.py store DIR --synth N --seed 7`; the same messages as a maildir come
// from `oestore.py synth N --seed 7`, which writes the generator's messages 0..N-1 as files).
// Every round times, each step in a process of its own and after a sync of the disk:
//   - our first load of the store (sender dialog "Accept All"), with the search index kept on
//     a thread and connection of its own as the window keeps it, and the indexing that
//     follows the load's last commit, timed apart;
//   - `notmuch new` on the maildir, and `mu index` when installed (each from nothing);
//   - a bare write into an SQLCipher file set up as the repository is (4 KB cipher pages,
//     WAL, synchronous NORMAL, 100 messages a commit) of the bytes the repository stores
//     for the loaded messages (raw copy, Body and HTMLBody), and of the raw bytes alone;
//   - `postvault --export-mbox` of the loaded repository (a process), against a `cp` of the
//     mbox it wrote (and the cp with a sync, as the export syncs its file before the rename),
//     and against its floor: the same rows read and decrypted by SQLCipher alone (the
//     Email fields the export reads and every raw piece, in one statement each, a
//     process of its own, the key given ready);
//   - search: one word (a rare, a middling and a common one) on the loaded repository, in
//     the process (count of the matches, and the matches' lines of `--search`), against
//     `notmuch count WORD` on the same messages;
// then prints each round's figures and min/median/max of each ratio over the rounds.
//
//   bench_compare [N [ROUNDS]]      default 20000 messages, 3 rounds
//
// BENCH_KEEP=1 keeps the generated files; BENCH_DIR=DIR uses (and keeps) DIR, generating
// the messages only when DIR has none yet; BENCH_OURS_ONLY=1 times our load and searches
// alone (no notmuch, mu or bare write). The generator is python3 with
// /work/shared/tools/oestore.py, or the script BENCH_OESTORE names.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/console_ui.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_auth.h"
#include "platform/jet/sqlite_functions.h"  // SQLCipher's header, with sqlite3_key
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/search_index.h"

namespace fs = std::filesystem;
using namespace pv;

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The words searched: one rare, one middling, one common in the generator's messages.
const char* const kWords[] = {"angebot", "invoice", "meeting"};
constexpr int kWordCount = 3;

// A step's figures, passed back from its process through a pipe (plain data only).
struct Timed {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
    int messages = 0;
    double indexSeconds = 0;                  // ours: the indexing after the load's last commit
    double repeatSeconds = 0;                 // ours: the same load again (nothing new)
    double repositoryMb = 0, indexMb = 0;     // ours: the file, and the search index in it
    double countMs[kWordCount] = {};          // ours: the matches counted, in the process
    double linesMs[kWordCount] = {};          // ours: the matches' lines (as --search prints them)
    double processMs[kWordCount] = {};        // ours: `postvault --search WORD`, a process
    double exportSeconds = 0, exportMb = 0;   // ours: `postvault --export-mbox`, a process
    double cpSeconds = 0, cpSyncSeconds = 0;  // cp of the mbox written, and cp with a sync
    double floorSeconds = 0, floorMb = 0;     // the export's rows read by SQLCipher alone
    long long hits[kWordCount] = {};
};

Timed InChild(const std::function<Timed()>& step) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Timed t = step();
        t.peakMb = PeakKb() / 1024.0;
        if (write(fds[1], &t, sizeof t) != sizeof t) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Timed t;
    if (read(fds[0], &t, sizeof t) != sizeof t) t = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return t;
}

int Run(const std::string& command) {
    return std::system(command.c_str());
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool Generate(const std::string& dir, int n) {
    const char* script = std::getenv("BENCH_OESTORE");
    const std::string tool = script ? script : "/work/shared/tools/oestore.py";
    const std::string jobs = std::to_string(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    fs::create_directories(dir + "maildir/new");
    fs::create_directories(dir + "maildir/tmp");
    return Run("python3 " + Quoted(tool) + " store " + Quoted(dir + "profile") + " --synth " +
               std::to_string(n) + " --seed 7 --user bench >/dev/null") == 0 &&
           Run("python3 " + Quoted(tool) + " synth " + std::to_string(n) + " " + Quoted(dir + "maildir/cur") +
               " --seed 7 --jobs " + jobs + " >/dev/null") == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The export of the loaded repository as a process, and a cp of its mbox.
void ExportMbox(const std::string& dir, Timed& t) {
    const std::string mbox = dir + "export.mbox", copy = dir + "copy.mbox";
    fs::remove(mbox);
    sync();
    auto t0 = Clock::now();
    Run(Quoted(std::string(PV_PROGRAM_DIR) + "/postvault") + " --export-mbox " + Quoted(mbox) +
        " --yes >/dev/null 2>&1");
    t.exportSeconds = Since(t0);
    std::error_code ec;
    t.exportMb = static_cast<double>(fs::file_size(mbox, ec)) / 1048576;
    for (bool withSync : {false, true}) {
        fs::remove(copy);
        sync();
        t0 = Clock::now();
        Run("cp " + Quoted(mbox) + " " + Quoted(copy) +
            (withSync ? " && sync " + Quoted(copy) : std::string()));
        (withSync ? t.cpSyncSeconds : t.cpSeconds) = Since(t0);
    }
    fs::remove(copy);
    fs::remove(mbox);
}

// Our first load into a fresh program folder, the indexer on a thread of its own; then the
// index's size and the searches, all in one process.
Timed OurLoad(const std::string& dir, const std::string& app) {
    Timed t;
    fs::remove_all(app);
    fs::create_directories(app);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        fs::copy_file(std::string(PV_PROGRAM_DIR) + "/" + f, app + f, fs::copy_options::overwrite_existing);
    setenv("POSTVAULT_APP_FOLDER", app.c_str(), 1);
    setenv("POSTVAULT_REGISTRY", (dir + "profile/user.reg").c_str(), 1);
    setenv("POSTVAULT_DRIVES", ("C=" + dir + "profile/drive_c").c_str(), 1);
    setenv("USERPROFILE", "C:\\users\\bench", 1);
    NullBuffer nb;
    std::ostream sink(&nb);
    ConsoleUserInterface ui(&sink);
    ui.yesAnswer = true;
    ui.senderAnswer = SenderAnswer::AcceptAll;
    ui.showStatus = false;
    SetUserInterface(&ui);
    if (!Main()) return t;
    SetMessageStore(&RepositoryStore());
    std::mutex m;
    std::condition_variable done;
    bool complete = false;
    StartSearchIndexer(RepositoryConnection().DataSource(), GetDatabasePassword(),
                       [&](const SearchIndexProgress& p) {
                           std::lock_guard lock(m);
                           complete = p.pending == 0 && p.indexed > 0;
                           done.notify_all();
                       });
    ProgramSession().Loads().FirstLoad = true;
    auto t0 = Clock::now();
    t.ok = LoadMailler_Click(ProgramSession());
    t.seconds = Since(t0);
    t.messages = ProgramSession().Loads().SavedCount;
    t0 = Clock::now();
    {
        std::unique_lock lock(m);
        done.wait_for(lock, std::chrono::minutes(30), [&] { return complete; });
    }
    t.indexSeconds = Since(t0);
    StopSearchIndexer();
    jet::Connection& c = RepositoryConnection();
    auto scalar = [&](const std::string& sql) {
        jet::Recordset rs;
        rs.Open(sql, c);
        return rs.Eof() ? 0.0 : rs.Get(0).AsDouble();
    };
    t.indexMb = (scalar("SELECT Sum(Length(block)) FROM EmailSearch_segments") +
                 scalar("SELECT Sum(Length(root)) FROM EmailSearch_segdir")) /
                1048576;
    t.repositoryMb = scalar("PRAGMA page_count") * scalar("PRAGMA page_size") / 1048576;
    for (int w = 0; w < kWordCount; ++w) {
        const SearchQuery q = ParseSearchQuery(kWords[w]);
        CountSearchMatches(c, q);  // the pages read once
        std::vector<double> counts, lines;
        for (int k = 0; k < 7; ++k) {
            auto s0 = Clock::now();
            t.hits[w] = CountSearchMatches(c, q);
            counts.push_back(Since(s0) * 1000);
            s0 = Clock::now();
            SearchMessages(c, q);
            lines.push_back(Since(s0) * 1000);
        }
        t.countMs[w] = Median(counts);
        t.linesMs[w] = Median(lines);
    }
    // The repeat load: every message is known, by the source's entries.
    t0 = Clock::now();
    LoadMailler_Click(ProgramSession());
    t.repeatSeconds = Since(t0);
    dbCloseAll();
    for (int w = 0; w < kWordCount; ++w) {
        std::vector<double> runs;
        for (int k = 0; k < 7; ++k) {
            const auto s0 = Clock::now();
            Run(Quoted(std::string(PV_PROGRAM_DIR) + "/postvault") + " --search " + kWords[w] +
                " >/dev/null 2>&1");
            runs.push_back(Since(s0) * 1000);
        }
        t.processMs[w] = Median(runs);
    }
    ExportMbox(dir, t);
    return t;
}

// The rows the export reads, by SQLCipher alone: the repository opened with its key ready,
// then the Email fields and every raw piece stepped through, each value's bytes touched.
Timed ExportFloor(const std::string& app) {
    Timed t;
    const std::string file = app + "emlRepository.pvd";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return t;
    jet::WithFileKey(file, DefaultDatabasePassword(), [&](const std::string& key) {
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    });
    sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    const auto t0 = Clock::now();
    unsigned long long bytes = 0, check = 0;
    for (
        const char* sql :
        {"SELECT ID, Subject, ReceivedTime, CreationTime, AddressFrom, Application, EntryID, Folder, Parent, "
         "Active FROM Email",
         "SELECT FileID, FileBody FROM FileRepository"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) break;
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < columns; ++i) {
                const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
                const int n = sqlite3_column_bytes(st, i);
                bytes += static_cast<unsigned>(n);
                if (p && n > 0) check += p[0] + p[n - 1];
            }
        sqlite3_finalize(st);
    }
    t.floorSeconds = Since(t0);
    t.floorMb = bytes / 1048576.0;
    t.ok = check != 1;  // the bytes were read
    sqlite3_close(db);
    return t;
}

std::string NotmuchConfig(const std::string& dir) {
    const std::string config = dir + "notmuch-config";
    std::ofstream(config)
        << "[database]\npath=" << dir << "maildir\n[user]\nname=Me\nprimary_email=me@bench.example\n"
        << "[new]\ntags=inbox;\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n";
    return config;
}

Timed Notmuch(const std::string& dir, int n) {
    Timed t;
    if (Run("command -v notmuch >/dev/null 2>&1") != 0) return t;
    fs::remove_all(dir + "maildir/.notmuch");
    const std::string env = "NOTMUCH_CONFIG=" + Quoted(NotmuchConfig(dir)) + " ";
    const auto t0 = Clock::now();
    t.ok = Run(env + "notmuch new --quiet >/dev/null 2>&1") == 0;
    t.seconds = Since(t0);
    t.messages = n;
    for (int w = 0; w < kWordCount; ++w) {
        std::vector<double> runs;
        for (int k = 0; k < 7; ++k) {
            const auto s0 = Clock::now();
            Run(env + "notmuch count " + kWords[w] + " >/dev/null 2>&1");
            runs.push_back(Since(s0) * 1000);
        }
        t.countMs[w] = Median(runs);
    }
    return t;
}

Timed Mu(const std::string& dir, int n) {
    Timed t;
    if (Run("command -v mu >/dev/null 2>&1") != 0) return t;
    const std::string home = dir + "mu";
    fs::remove_all(home);
    if (Run("mu init --muhome=" + Quoted(home) + " --maildir=" + Quoted(dir + "maildir") +
            " >/dev/null 2>&1") != 0)
        return t;
    const auto t0 = Clock::now();
    t.ok = Run("mu index --muhome=" + Quoted(home) + " --quiet >/dev/null 2>&1") == 0;
    t.seconds = Since(t0);
    t.messages = n;
    return t;
}

// The loaded messages' bytes as the repository holds them, for the bare writes: per
// message its raw pieces, Body and HTMLBody, length-prefixed.
bool DumpStored(const std::string& app, const std::string& out) {
    jet::Connection c;
    c.Open(app + "emlRepository.pvd", DefaultDatabasePassword());
    std::ofstream f(out, std::ios::binary);
    auto put = [&](const std::string& s) {
        const auto len = static_cast<std::uint32_t>(s.size());
        f.write(reinterpret_cast<const char*>(&len), 4);
        f << s;
    };
    jet::Recordset ids;
    ids.Open("SELECT group_concat(ID) FROM (SELECT ID FROM Email ORDER BY ID)", c);
    const std::string list = ids.Eof() ? std::string() : ids.Get(0).AsText();
    ids.Close();
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string id = list.substr(at, end - at);
        at = end + 1;
        jet::Recordset e, r;
        e.Open("SELECT Body, HTMLBody FROM Email WHERE ID = " + id, c);
        std::string raw;
        r.Open("SELECT FileBody FROM FileRepository WHERE FileID = " + id + " ORDER BY ID", c);
        for (; !r.Eof(); r.MoveNext()) raw += r.Get(0).Raw();
        put(raw);
        put(e.Get(0).AsText());
        put(e.Get(1).AsText());
    }
    return true;
}

// The dumped messages into a bare SQLCipher file: their raw pieces, and with `texts` their
// Body and HTMLBody in a table beside, one row each.
Timed BareWrite(const std::string& dir, const std::string& dump, bool texts) {
    Timed t;
    const std::string file = dir + (texts ? "bare-stored.db" : "bare-raw.db");
    fs::remove(file);
    fs::remove(file + "-wal");
    fs::remove(file + "-shm");
    jet::Connection::OpenOptions create;
    create.createNew = true;
    jet::Connection c;
    c.Open(file, "bench password", create);
    c.Execute("PRAGMA journal_mode = WAL");
    c.Execute("PRAGMA synchronous = NORMAL");
    c.Execute(
        "CREATE TABLE FileRepository (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileID INTEGER, FileBody BLOB)");
    c.Execute("CREATE TABLE Email (ID INTEGER PRIMARY KEY AUTOINCREMENT, Body TEXT, HTMLBody TEXT)");
    std::ifstream in(dump, std::ios::binary);
    auto get = [&](std::string& s) {
        std::uint32_t len = 0;
        if (!in.read(reinterpret_cast<char*>(&len), 4)) return false;
        s.assign(len, '\0');
        return static_cast<bool>(in.read(s.data(), len));
    };
    const auto t0 = Clock::now();
    c.BeginTrans();
    std::string raw, body, html;
    while (get(raw) && get(body) && get(html)) {
        if (texts)
            c.Execute("INSERT INTO Email (Body, HTMLBody) VALUES (?, ?)",
                      {jet::Variant(body), jet::Variant(html)});
        for (std::size_t at = 0; at < raw.size(); at += 32767)
            c.Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (?, ?)",
                      {jet::Variant(t.messages), jet::Variant::FromBytes(raw.substr(at, 32767))});
        if (++t.messages % 100 == 0) {
            c.CommitTrans();
            c.BeginTrans();
        }
    }
    c.CommitTrans();
    c.Close();
    t.seconds = Since(t0);
    t.ok = true;
    std::error_code ec;
    t.repositoryMb = static_cast<double>(fs::file_size(file, ec)) / 1048576;
    return t;
}

double Rate(const Timed& t) {
    return t.seconds > 0 ? t.messages / t.seconds : 0;
}

struct Ratio {
    const char* name;
    const char* aim;
    std::vector<double> values;
};

void PrintRatio(const Ratio& r) {
    if (r.values.empty()) {
        std::printf("  %-46s not measured\n", r.name);
        return;
    }
    std::vector<double> v = r.values;
    std::sort(v.begin(), v.end());
    std::printf("  %-46s min %7.2f  median %7.2f  max %7.2f   (%s)\n", r.name, v.front(), v[v.size() / 2],
                v.back(), r.aim);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char tmpl[] = "/tmp/bench_compare-XXXXXX";
    const char* given = std::getenv("BENCH_DIR");
    const bool oursOnly = std::getenv("BENCH_OURS_ONLY") != nullptr;
    const std::string dir = given ? std::string(given) + "/" : std::string(mkdtemp(tmpl)) + "/";
    auto t0 = Clock::now();
    if (!(given && fs::exists(dir + "profile/user.reg") && fs::exists(dir + "maildir/cur")) &&
        !Generate(dir, n)) {
        std::fprintf(stderr, "bench_compare: the generator failed (python3 and oestore.py)\n");
        return 1;
    }
    std::printf("%d messages of oestore.py --synth %d --seed 7 (store and maildir) generated in %.0f s\n", n,
                n, Since(t0));
    std::fflush(stdout);

    Ratio loadBareStored{"first load / bare write of the stored bytes", "aim: 0.45 or more", {}};
    Ratio loadBareRaw{"first load / bare write of the raw bytes", "for reference", {}};
    Ratio loadNotmuch{"first load / notmuch new", "aim: 10 or more", {}};
    Ratio loadMu{"first load / mu index", "for reference", {}};
    Ratio repeatFaster{"repeat load: times faster than the first", "aim: 20 or more", {}};
    Ratio exportCp{"export-mbox time / cp of its mbox", "aim: 4 or less", {}};
    Ratio exportCpSync{"export-mbox time / cp of its mbox and sync", "for reference", {}};
    Ratio exportFloor{"export-mbox time / its rows read by SQLCipher", "for reference", {}};
    Ratio indexShare{"search index / repository size", "aim: 0.15 or less", {}};
    Ratio searchNotmuch[kWordCount] = {{"notmuch count / our count: rare word", "aim: above 1", {}},
                                       {"notmuch count / our count: middling word", "aim: above 1", {}},
                                       {"notmuch count / our count: common word", "aim: above 1", {}}};
    Ratio processNotmuch[kWordCount] = {
        {"notmuch count / postvault --search: rare", "processes both", {}},
        {"notmuch count / postvault --search: middling", "processes both", {}},
        {"notmuch count / postvault --search: common", "processes both", {}}};
    const std::string app = dir + "program/";
    const std::string dump = dir + "stored.bin";
    for (int round = 1; round <= rounds; ++round) {
        sync();
        const Timed ours = InChild([&] { return OurLoad(dir, app); });
        sync();
        const Timed floor = InChild([&] { return ExportFloor(app); });
        if (round == 1 && !oursOnly) {
            sync();
            InChild([&] {
                Timed t;
                t.ok = DumpStored(app, dump);
                return t;
            });
        }
        Timed notmuch, mu, bareStored, bareRaw;
        if (!oursOnly) {
            sync();
            notmuch = InChild([&] { return Notmuch(dir, n); });
            sync();
            mu = InChild([&] { return Mu(dir, n); });
            sync();
            bareStored = InChild([&] { return BareWrite(dir, dump, true); });
            sync();
            bareRaw = InChild([&] { return BareWrite(dir, dump, false); });
        }

        std::printf("round %d\n", round);
        std::printf(
            "  first load   : %s, %d messages in %.2f s = %.0f msg/s, peak RSS %.0f MB; indexed after "
            "its last commit, on the indexer's thread, in %.2f s more\n",
            ours.ok ? "ran" : "FAILED", ours.messages, ours.seconds, Rate(ours), ours.peakMb,
            ours.indexSeconds);
        std::printf("  repeat load  : %.2f s\n", ours.repeatSeconds);
        if (ours.repeatSeconds > 0) repeatFaster.values.push_back(ours.seconds / ours.repeatSeconds);
        std::printf("  repository   : %.0f MB, of it the search index %.1f MB (%.1f%%)\n", ours.repositoryMb,
                    ours.indexMb, ours.repositoryMb > 0 ? 100 * ours.indexMb / ours.repositoryMb : 0);
        for (int w = 0; w < kWordCount; ++w)
            std::printf(
                "  search %-8s: %lld messages; in the process counted in %.2f ms, their lines in %.2f ms; "
                "postvault --search %.1f ms, notmuch count %.1f ms (processes)\n",
                kWords[w], ours.hits[w], ours.countMs[w], ours.linesMs[w], ours.processMs[w],
                notmuch.countMs[w]);
        std::printf(
            "  export-mbox  : %.0f MB in %.2f s (a process); cp of it %.2f s, with its sync %.2f s; the "
            "rows read by SQLCipher alone (%.0f MB) in %.2f s\n",
            ours.exportMb, ours.exportSeconds, ours.cpSeconds, ours.cpSyncSeconds, floor.floorMb,
            floor.floorSeconds);
        if (ours.cpSeconds > 0) exportCp.values.push_back(ours.exportSeconds / ours.cpSeconds);
        if (ours.cpSyncSeconds > 0) exportCpSync.values.push_back(ours.exportSeconds / ours.cpSyncSeconds);
        if (floor.ok && floor.floorSeconds > 0)
            exportFloor.values.push_back(ours.exportSeconds / floor.floorSeconds);
        if (notmuch.ok)
            std::printf("  notmuch new  : %d messages in %.2f s = %.0f msg/s\n", notmuch.messages,
                        notmuch.seconds, Rate(notmuch));
        else
            std::printf("  notmuch new  : not run (not installed, or it failed)\n");
        if (mu.ok)
            std::printf("  mu index     : %d messages in %.2f s = %.0f msg/s\n", mu.messages, mu.seconds,
                        Rate(mu));
        else
            std::printf("  mu index     : not run (not installed, or it failed)\n");
        std::printf(
            "  bare write   : the stored bytes, %d messages in %.2f s = %.0f msg/s (%.0f MB); the raw "
            "bytes alone in %.2f s = %.0f msg/s (%.0f MB)\n",
            bareStored.messages, bareStored.seconds, Rate(bareStored), bareStored.repositoryMb,
            bareRaw.seconds, Rate(bareRaw), bareRaw.repositoryMb);
        std::fflush(stdout);
        if (!ours.ok) continue;
        if (bareStored.ok && Rate(bareStored) > 0)
            loadBareStored.values.push_back(Rate(ours) / Rate(bareStored));
        if (bareRaw.ok && Rate(bareRaw) > 0) loadBareRaw.values.push_back(Rate(ours) / Rate(bareRaw));
        if (notmuch.ok && Rate(notmuch) > 0) loadNotmuch.values.push_back(Rate(ours) / Rate(notmuch));
        if (mu.ok && Rate(mu) > 0) loadMu.values.push_back(Rate(ours) / Rate(mu));
        if (ours.repositoryMb > 0) indexShare.values.push_back(ours.indexMb / ours.repositoryMb);
        for (int w = 0; w < kWordCount; ++w)
            if (notmuch.ok && ours.countMs[w] > 0) {
                searchNotmuch[w].values.push_back(notmuch.countMs[w] / ours.countMs[w]);
                processNotmuch[w].values.push_back(notmuch.countMs[w] / ours.processMs[w]);
            }
    }
    std::printf("over %d rounds (messages per second against messages per second)\n", rounds);
    for (const Ratio* r : {&loadBareStored, &loadBareRaw, &loadNotmuch, &loadMu, &repeatFaster, &indexShare,
                           &exportCp, &exportCpSync, &exportFloor})
        PrintRatio(*r);
    for (const Ratio& r : searchNotmuch) PrintRatio(r);
    for (const Ratio& r : processNotmuch) PrintRatio(r);
    std::error_code ec;
    if (std::getenv("BENCH_KEEP") || given)
        std::printf("  files kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir, ec);
    return 0;
}
