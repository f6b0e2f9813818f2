// Comparison benchmark of the first load: on one set of generated messages (realistic
// sizes, plain and HTML, several charsets, attachments), in one run, it times
//   - our first load of an Outlook Express store that holds them (sender dialog "Accept All"),
//   - our repeat load of the same store (nothing new),
//   - `notmuch new` on the same messages as a maildir (a full-text indexer), when installed,
//   - a bare write of their raw bytes into an SQLCipher file with the repository's page
//     settings (4 KB cipher pages, WAL, synchronous NORMAL) and its batching (100 a commit),
// and prints messages per second, peak memory and the ratios the load aims at.
//
//   bench_compare [N]      default 20000
//
// Each step runs in a process of its own, so each peak memory is its own. BENCH_KEEP=1 keeps
// the generated files.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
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
#include "oe/oe_load.h"
#include "parse/message_store.h"
#include "platform/jet/jet.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/dbx_writer.h"

namespace fs = std::filesystem;
using namespace pv;

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

const char* const kWords[] = {"meeting",  "report", "budget",   "delivery", "invoice", "project",  "summary",
                              "tomorrow", "please", "thanks",   "figures",  "review",  "schedule", "draft",
                              "customer", "order",  "contract", "weekend",  "holiday", "question"};

std::string Words(std::mt19937& rng, std::size_t bytes) {
    std::string text;
    std::string line;
    while (text.size() < bytes) {
        line += kWords[rng() % 20];
        line += ' ';
        if (line.size() > 68) {
            text += line + "\r\n";
            line.clear();
        }
    }
    return text;
}

std::string Base64(const std::string& bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t col = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        out += t[a >> 2];
        out += t[((a & 3) << 4) | (b >> 4)];
        out += i + 1 < bytes.size() ? t[((b & 15) << 2) | (c >> 6)] : '=';
        out += i + 2 < bytes.size() ? t[c & 63] : '=';
        if ((col += 4) >= 76) {
            out += "\r\n";
            col = 0;
        }
    }
    return out + "\r\n";
}

// Text of a charset: Latin-1 accents, KOI8-R Cyrillic, or UTF-8 (base64).
struct Charset {
    const char* name;
    std::string sample;  // a few words in that charset's bytes
};
const Charset kCharsets[] = {
    {"iso-8859-1", "caf\xe9 cr\xe8me \xe0 la fa\xe7on"},
    {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2"},
    {"windows-1252", "na\xefve \x93quoted\x94 r\xe9sum\xe9"},
    {"utf-8",
     "Gr\xc3\xbc\xc3\x9f"
     "e \xe2\x82\xac \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
};

struct Generated {
    std::string subject;
    std::string text;
    int year, month, day, hour, minute, second;
};

// One message of a mix like a real mailbox: mostly plain text, a third HTML with a plain
// alternative, one in eight with an attachment; sizes spread around 16 KB.
Generated MakeMessage(int i, std::mt19937& rng) {
    Generated g;
    g.year = 2001 + i % 20;
    g.month = 1 + (i / 28) % 12;
    g.day = 1 + i % 28;
    g.hour = i % 24;
    g.minute = (i / 24) % 60;
    g.second = i % 60;
    g.subject = "Message " + std::to_string(i) + " " + kWords[rng() % 20];
    const Charset& cs = kCharsets[rng() % 4];
    std::lognormal_distribution<double> size(8.6, 0.7);  // median about 5.4 KB of text
    const std::size_t textBytes = std::min<std::size_t>(200000, static_cast<std::size_t>(size(rng)));
    char date[80];
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(date, sizeof date, "%d %s %d %02d:%02d:%02d +0100", g.day, months[g.month - 1], g.year,
                  g.hour, g.minute, g.second);
    const bool sent = i % 10 == 0;
    std::string h =
        std::string("From: ") +
        (sent ? "Me <me@bench.example>"
              : "Sender " + std::to_string(i % 500) + " <s" + std::to_string(i % 500) + "@example.com>") +
        "\r\nTo: " +
        (sent ? "Friend " + std::to_string(i % 50) + " <f@example.org>" : "Me <me@bench.example>") +
        (i % 5 == 0 ? "\r\nCc: Team <team@example.com>, Boss <boss@example.com>" : "") +
        "\r\nSubject: " + g.subject + "\r\nDate: " + date + "\r\nMessage-ID: <" + std::to_string(i) +
        "@bench.example>\r\nMIME-Version: 1.0\r\n";
    std::string body = Words(rng, textBytes);
    body.insert(body.size() / 2, cs.sample + "\r\n");
    const bool html = rng() % 3 == 0;
    const bool attachment = rng() % 8 == 0;
    const bool utf8 = std::string(cs.name) == "utf-8";
    auto textPart = [&](const char* type, const std::string& content) {
        return std::string("Content-Type: ") + type + "; charset=\"" + cs.name +
               "\"\r\nContent-Transfer-Encoding: " + (utf8 ? "base64" : "8bit") + "\r\n\r\n" +
               (utf8 ? Base64(content) : content);
    };
    std::string part;
    if (html) {
        const std::string markup =
            "<html><head><style>p{margin:0}</style></head><body><p>" + body + "</p></body></html>\r\n";
        part = "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n" +
               textPart("text/plain", body) + "--alt\r\n" + textPart("text/html", markup) + "--alt--\r\n";
    } else {
        part = textPart("text/plain", body);
    }
    if (attachment) {
        std::string bytes(4000 + rng() % 60000, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        g.text = h + "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n" + part +
                 "--mix\r\nContent-Type: application/octet-stream; name=\"file" + std::to_string(i) +
                 ".bin\"\r\nContent-Disposition: attachment; filename=\"file" + std::to_string(i) +
                 ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(bytes) + "--mix--\r\n";
    } else {
        g.text = h + part;
    }
    return g;
}

struct FolderShare {
    const char* name;
    std::uint32_t id, parent;
    int share;  // of 20
};
const FolderShare kFolders[] = {
    {"Inbox", 2, 1, 8}, {"Sent Items", 4, 1, 2}, {"Work", 7, 1, 4}, {"Lists", 8, 1, 4}, {"Archive", 9, 7, 2}};

// The store (registry, folders file, mailboxes), the same messages as a maildir, and the raw
// bytes in one file (length-prefixed) for the bare write. Returns the bytes in all.
std::uint64_t WriteAll(const std::string& dir, int n) {
    std::mt19937 rng(7);
    const std::string store = dir + "drive_c/oe/";
    fs::create_directories(store);
    fs::create_directories(dir + "maildir/cur");
    fs::create_directories(dir + "maildir/new");
    fs::create_directories(dir + "maildir/tmp");
    std::ofstream raw(dir + "raw.bin", std::ios::binary);
    std::uint64_t total = 0;
    std::vector<test::DbxFolder> folders = {{0, 0xffffffff, "Outlook Express", ""},
                                            {1, 0, "Local Folders", ""}};
    int serial = 0;
    for (const auto& f : kFolders) {
        const int count = n * f.share / 20;
        std::vector<test::DbxMessage> msgs;
        for (int i = 0; i < count; ++i, ++serial) {
            Generated g = MakeMessage(serial, rng);
            std::ofstream(dir + "maildir/cur/" + std::to_string(serial) + ".bench:2,S", std::ios::binary)
                << g.text;
            const std::uint32_t len = static_cast<std::uint32_t>(g.text.size());
            raw.write(reinterpret_cast<const char*>(&len), 4);
            raw << g.text;
            total += g.text.size();
            test::DbxMessage m;
            m.subject = g.subject;
            m.time = test::MakeFileTime(g.year, g.month, g.day, g.hour, g.minute, g.second);
            m.text = std::move(g.text);
            msgs.push_back(std::move(m));
        }
        test::WriteMailbox(store + f.name + ".dbx", msgs);
        folders.push_back({f.id, f.parent, f.name, std::string(f.name) + ".dbx"});
    }
    test::WriteFolders(store + "Folders.dbx", folders);
    test::WriteOeRegistry(dir + "user.reg", {{"{BENCH}", "Main Identity", "C:\\oe"}});
    return total;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Timed {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
    int messages = 0;
};

// Runs step in a child process; its figures come back through a pipe.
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

// Our first and repeat load, in one process (the repeat needs the first's repository).
void OurLoads(const std::string& dir, Timed& first, Timed& repeat) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string app = dir + "program/";
        fs::create_directories(app);
        for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            fs::copy_file(std::string(PV_PROGRAM_DIR) + "/" + f, app + f,
                          fs::copy_options::overwrite_existing);
        setenv("POSTVAULT_APP_FOLDER", app.c_str(), 1);
        setenv("POSTVAULT_REGISTRY", (dir + "user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir + "drive_c").c_str(), 1);
        NullBuffer nb;
        std::ostream sink(&nb);
        ConsoleUserInterface ui(&sink);
        ui.yesAnswer = true;
        ui.senderAnswer = SenderAnswer::AcceptAll;
        ui.showStatus = false;
        SetUserInterface(&ui);
        Timed t[2];
        if (Main()) {
            SetMessageStore(&RepositoryStore());
            AppState().FirstLoad = true;
            auto t0 = std::chrono::steady_clock::now();
            t[0].ok = LoadMailler_Click(ProgramSession());
            t[0].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            t[0].messages = AppState().SavedCount;
            t[0].peakMb = PeakKb() / 1024.0;
            SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
            t0 = std::chrono::steady_clock::now();
            t[1].ok = LoadMailler_Click(ProgramSession());
            t[1].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            t[1].messages = t[0].messages;
            t[1].peakMb = PeakKb() / 1024.0;
            dbCloseAll();
        }
        if (write(fds[1], t, sizeof t) != sizeof t) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Timed t[2];
    if (read(fds[0], t, sizeof t) == sizeof t) {
        first = t[0];
        repeat = t[1];
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

Timed Notmuch(const std::string& dir, int n) {
    if (std::system("command -v notmuch >/dev/null 2>&1") != 0) return {};
    const std::string config = dir + "notmuch-config";
    std::ofstream(config)
        << "[database]\npath=" << dir << "maildir\n[user]\nname=Me\nprimary_email=me@bench.example\n"
        << "[new]\ntags=inbox;\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n";
    const std::string command = "NOTMUCH_CONFIG='" + config + "' notmuch new --quiet >/dev/null 2>&1";
    Timed t;
    const auto t0 = std::chrono::steady_clock::now();
    t.ok = std::system(command.c_str()) == 0;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.messages = n;
    return t;
}

// The raw bytes alone into an SQLCipher file set up as the repository is: 4 KB cipher pages,
// WAL, synchronous NORMAL, checkpoints every 10,000 pages, pieces of 32,767 bytes, a
// commit every 100 messages.
Timed BareWrite(const std::string& dir) {
    Timed t;
    const std::string file = dir + "bare.db";
    jet::Connection::OpenOptions create;
    create.createNew = true;
    jet::Connection c;
    c.Open(file, "bench password", create);
    c.Execute("PRAGMA journal_mode = WAL");
    c.Execute("PRAGMA synchronous = NORMAL");
    c.Execute(
        "CREATE TABLE FileRepository (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileID INTEGER, FileBody BLOB)");
    std::ifstream raw(dir + "raw.bin", std::ios::binary);
    const auto t0 = std::chrono::steady_clock::now();
    c.BeginTrans();
    for (std::uint32_t len = 0; raw.read(reinterpret_cast<char*>(&len), 4);) {
        std::string bytes(len, '\0');
        raw.read(bytes.data(), len);
        for (std::size_t at = 0; at < bytes.size(); at += 32767)
            c.Execute("INSERT INTO FileRepository (FileID, FileBody) VALUES (?, ?)",
                      {jet::Variant(t.messages), jet::Variant::FromBytes(bytes.substr(at, 32767))});
        if (++t.messages % 100 == 0) {
            c.CommitTrans();
            c.BeginTrans();
        }
    }
    c.CommitTrans();
    c.Close();
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.ok = true;
    return t;
}

double Rate(const Timed& t) {
    return t.seconds > 0 ? t.messages / t.seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    char tmpl[] = "/tmp/bench_compare-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    std::uint64_t bytes = 0;
    const Timed gen = InChild([&] {
        Timed t;
        const auto t0 = std::chrono::steady_clock::now();
        bytes = WriteAll(dir, n);
        t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t.messages = static_cast<int>(bytes / 1024);  // KB, for the line below
        t.ok = true;
        return t;
    });
    if (!gen.ok) return 1;
    std::printf(
        "%d generated messages, %.0f MB (%.1f KB average; plain and HTML, four charsets, one in eight "
        "with an attachment), written in %.1f s\n",
        n, gen.messages / 1024.0, gen.messages / static_cast<double>(n), gen.seconds);
    std::fflush(stdout);

    Timed first, repeat;
    OurLoads(dir, first, repeat);
    const Timed notmuch = InChild([&] { return Notmuch(dir, n); });
    const Timed bare = InChild([&] { return BareWrite(dir); });

    std::printf("  first load   : %s, %d messages in %.2f s = %.0f msg/s, peak RSS %.0f MB\n",
                first.ok ? "ran" : "FAILED", first.messages, first.seconds, Rate(first), first.peakMb);
    std::printf("  repeat load  : %s, %.3f s = %.0f msg/s, peak RSS %.0f MB\n", repeat.ok ? "ran" : "FAILED",
                repeat.seconds, repeat.seconds > 0 ? n / repeat.seconds : 0, repeat.peakMb);
    if (notmuch.ok)
        std::printf("  notmuch new  : %d messages in %.2f s = %.0f msg/s\n", notmuch.messages,
                    notmuch.seconds, Rate(notmuch));
    else
        std::printf("  notmuch new  : not run (notmuch is not installed, or it failed)\n");
    std::printf("  bare write   : %d messages in %.2f s = %.0f msg/s, peak RSS %.0f MB\n", bare.messages,
                bare.seconds, Rate(bare), bare.peakMb);
    std::printf(
        "  ratios       : first load / notmuch new = %.2f (aim: 8 or more); first load / bare write = %.2f "
        "(aim: 0.40 or more); repeat load %.1f x faster than the first (aim: 20 or more)\n",
        notmuch.ok && Rate(notmuch) > 0 ? Rate(first) / Rate(notmuch) : 0.0,
        Rate(bare) > 0 ? Rate(first) / Rate(bare) : 0.0,
        repeat.seconds > 0 ? first.seconds / repeat.seconds : 0.0);
    // What the rates can be at most: the load stores the decoded text and the HTML beside
    // the raw copy, through the same cipher and page writes as the bare write, so its rate
    // is bounded by the bare write's times the ratio of the two files' sizes.
    std::error_code ec;
    const double ours = static_cast<double>(fs::file_size(dir + "program/emlRepository.pvd", ec));
    const double raw = static_cast<double>(fs::file_size(dir + "bare.db", ec));
    if (ours > 0 && raw > 0) {
        std::printf(
            "  bytes stored : repository %.0f MB, bare file %.0f MB: the load writes %.2f times the bare "
            "write's bytes, so its rate is at most %.2f of the bare write's",
            ours / 1048576, raw / 1048576, ours / raw, raw / ours);
        if (notmuch.ok && Rate(bare) > 0)
            std::printf("; 8 times notmuch new is %.2f of it", 8 * Rate(notmuch) / Rate(bare));
        std::printf("\n");
    }
    if (std::getenv("BENCH_KEEP"))
        std::printf("  files kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir, ec);
    return first.ok && repeat.ok && bare.ok ? 0 : 1;
}
