// Backup, restore, export and import of a generated repository of 100,000 messages (the
// list benchmark's repository with raw copies, recipients and projects): seconds and MB/s
// of each, against a plain copy of the repository file made in the same run (and that copy
// with its sync to the disk, which a backup and a restore need before their rename), and
// the import's messages per second against the same messages saved as a first load saves
// them (a batch of the message store, a raw file written per message). The parts of the
// file copies are timed alone; with --rows, the row copies that a backup and a restore make
// when the schemas differ are timed too.
//
//   build/bench/bench_repository_files [messages] [--merge N] [--rows]
//
// Targets: backup and restore within 5 times the plain copy; the import at the rate of a
// first load.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/console_ui.h"
#include "parse/message_record.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_copy.h"
#include "platform/oledate.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "support/temp_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pv::jet::Variant;

const char* const kWords[] = {"plan",     "budget", "meeting",  "report", "lunch",   "status",
                              "project",  "review", "update",   "travel", "invoice", "draft",
                              "holiday",  "photos", "family",   "weekly", "notes",   "agenda",
                              "contract", "offer",  "question", "answer", "party",   "release"};

std::string Words(std::mt19937& rng, int n) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[pick(rng)];
    }
    return s;
}

constexpr int kContacts = 1000;
constexpr int kProjects = 20;

// One generated message: its record and its raw text.
struct Generated {
    pv::MessageRecord record;
    std::string raw;
};

Generated Make(std::mt19937& rng, int i) {
    std::uniform_int_distribution<int> contact(0, kContacts - 1), bodyWords(40, 400), pct(0, 99), files(1, 3),
        rawBytes(2000, 20000), to(1, 3), project(0, kProjects - 1);
    static const pv::Date first = pv::DateSerial(2001, 1, 1);
    std::uniform_real_distribution<double> when(0, pv::DateSerial(2006, 1, 1) - first);
    Generated g;
    pv::MessageRecord& r = g.record;
    const int c = contact(rng);
    r.Direction = pct(rng) < 70 ? pv::MessageDirection::In : pv::MessageDirection::Out;
    r.Subject = (pct(rng) < 30 ? "Re: " : "") + Words(rng, 4);
    r.Body = Words(rng, bodyWords(rng));
    r.CreationTime = first + when(rng);
    r.ReceivedTime = r.CreationTime;
    r.gwTimeShift = "+0300";
    r.EntryID = "entry_" + std::to_string(i);
    r.Identity = "Main Identity";
    r.Folder = "Folder " + std::to_string(project(rng));
    r.Parent = "Local Folders";
    r.Charset = "windows-1252";
    r.Encoding = "7bit";
    const std::string name = "Contact " + std::to_string(c);
    const std::string address = "contact" + std::to_string(c) + "@example.org";
    if (r.Direction == pv::MessageDirection::In) {
        r.NameFrom = r.FromToName = name;
        r.AddressFrom = r.FromToAddress = address;
        r.MailTo[0] = {"Me", "me@example.org"};
        r.CountMailTo = 1;
    } else {
        r.NameFrom = "Me";
        r.AddressFrom = "me@example.org";
        r.FromToName = name;
        r.FromToAddress = address;
        r.CountMailTo = static_cast<std::int16_t>(to(rng));
        for (int k = 0; k < r.CountMailTo; ++k) {
            const int o = (c + k) % kContacts;
            r.MailTo[static_cast<std::size_t>(k)] = {"Contact " + std::to_string(o),
                                                     "contact" + std::to_string(o) + "@example.org"};
        }
    }
    if (pct(rng) < 20) {
        r.CC[0] = {"Copy", "copy@example.org"};
        r.CountCC = 1;
    }
    if (pct(rng) < 10) {
        r.FilesNum = static_cast<std::int16_t>(files(rng));
        for (int f = 0; f < r.FilesNum; ++f)
            r.AttachFiles[static_cast<std::size_t>(f)] = Words(rng, 1) + ".doc";
    }
    g.raw = "From: " + r.NameFrom + " <" + r.AddressFrom + ">\r\nSubject: " + r.Subject + "\r\n\r\n";
    const std::size_t size = static_cast<std::size_t>(rawBytes(rng));
    while (g.raw.size() < size) g.raw += Words(rng, 12) + "\r\n";
    return g;
}

// The generated repository, written with plain statements (a load would take minutes).
void Generate(int messages) {
    pv::jet::Connection& db = pv::RepositoryConnection();
    std::mt19937 rng(20050313);
    db.BeginTrans();
    for (int c = 0; c < kContacts; ++c) {
        db.Execute("INSERT INTO MeContact (ID, Name, UserName) VALUES (?, ?, 'bench')",
                   {c + 1, "Contact " + std::to_string(c)});
        db.Execute("INSERT INTO ContactEmail (ContactID, Address) VALUES (?, ?)",
                   {c + 1, "contact" + std::to_string(c) + "@example.org"});
    }
    for (int p = 0; p < kProjects; ++p)
        db.Execute("INSERT INTO tblProject (ID, ProjectName) VALUES (?, ?)",
                   {p + 1, "Folder " + std::to_string(p)});
    db.Execute(
        "INSERT INTO MeAddress (Address, FromName, Application) VALUES ('me@example.org', 'Me', 'bench')");
    db.CommitTrans();
    for (int i = 0; i < messages; ++i) {
        if (i % 2000 == 0) db.BeginTrans();
        const Generated g = Make(rng, i);
        const pv::MessageRecord& r = g.record;
        const long long id = i + 1;
        const long long project = std::atoi(r.Folder.c_str() + 7) + 1;
        const long long contact = std::atoi(r.FromToName.c_str() + 8) + 1;
        db.Execute(
            "INSERT INTO Email (ID, Subject, Body, HTMLBody, Direction, CreationTime, ReceivedTime, "
            "gwTimeShift, "
            "EntryID, Application, Identity, Folder, Parent, NameFrom, AddressFrom, FromToName, "
            "FromToAddress, "
            "FromTo, CountMailTo, CountCC, FilesNum, EmailImportance, Charset, Encoding, ProjectID, "
            "UserName) "
            "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, 'Outlook Express', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, "
            "?, ?, "
            "'bench')",
            {id,
             r.Subject,
             r.Body,
             pv::DirectionText(r.Direction),
             Variant(r.CreationTime),
             Variant(r.ReceivedTime),
             r.gwTimeShift,
             r.EntryID,
             r.Identity,
             r.Folder,
             r.Parent,
             r.NameFrom,
             r.AddressFrom,
             r.FromToName,
             r.FromToAddress,
             contact,
             static_cast<int>(r.CountMailTo),
             static_cast<int>(r.CountCC),
             static_cast<int>(r.FilesNum),
             r.Charset,
             r.Encoding,
             project});
        for (int k = 0; k < r.CountMailTo; ++k)
            db.Execute("INSERT INTO ToRecipient (EmailID, Address, Name) VALUES (?, ?, ?)",
                       {id, r.MailTo[static_cast<std::size_t>(k)].Address,
                        r.MailTo[static_cast<std::size_t>(k)].Name});
        for (int k = 0; k < r.CountCC; ++k)
            db.Execute(
                "INSERT INTO ccRecipient (EmailID, Address, Name) VALUES (?, ?, ?)",
                {id, r.CC[static_cast<std::size_t>(k)].Address, r.CC[static_cast<std::size_t>(k)].Name});
        for (int f = 0; f < r.FilesNum; ++f)
            db.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (?, ?)",
                       {id, r.AttachFiles[static_cast<std::size_t>(f)]});
        for (std::size_t at = 0; at < g.raw.size(); at += 32767)
            db.Execute(
                "INSERT INTO FileRepository (FileID, FileBody, Application) VALUES (?, ?, 'Outlook Express')",
                {id, Variant::FromBytes(g.raw.substr(at, 32767))});
        if (i % 2000 == 1999 || i == messages - 1) db.CommitTrans();
    }
    // The digests the store keeps with every message (EmailDigest), as a load leaves them.
    pv::AddMessageDigests(db);
    db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double MB(const std::string& file) {
    std::error_code ec;
    return static_cast<double>(fs::file_size(file, ec)) / 1e6;
}

// The program folder's repository replaced by an empty one and opened.
bool FreshRepository(const pv::test::TempDir& dir) {
    pv::dbCloseAll();
    fs::remove(dir / "emlRepository.pvd");
    fs::remove(dir / "emlRepository.pvd-wal");
    fs::remove(dir / "emlRepository.pvd-shm");
    fs::copy_file(dir / "emlTemplate.pvd", dir / "emlRepository.pvd");
    return pv::dbOpenRepository();
}

}  // namespace

int main(int argc, char** argv) {
    int messages = 100000;
    int merged = -1;
    bool rows = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = true;
        else if (std::strcmp(argv[i], "--merge") == 0 && i + 1 < argc)
            merged = std::atoi(argv[++i]);
        else
            messages = std::atoi(argv[i]);
    }
    if (merged < 0) merged = messages;
    pv::ConsoleUserInterface ui;
    ui.yesAnswer = true;
    ui.showStatus = false;
    pv::SetUserInterface(&ui);

    pv::test::TempDir dir;
    pv::test::UseProgramFolder(dir);
    pv::AppState().UserName = "bench";
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        fs::copy_file(pv::test::ProgramDir() + f, dir / f);
    if (!pv::dbOpenRepository()) return 1;
    auto t = Clock::now();
    Generate(messages);
    const std::string repository = dir / "emlRepository.pvd";
    const double size = MB(repository);
    std::printf("generated %d messages (%.0f MB) in %.1f s\n", messages, size, Seconds(t));

    // The yardstick: the file copied as it is, the fastest of three copies (the generated
    // file on the disk first, so that its writing does not slow the copies down).
    pv::dbCloseAll();
    ::sync();
    if (!pv::dbOpenRepository()) return 1;
    double copy = 1e9, synced = 1e9;
    for (int i = 0; i < 3; ++i) {
        t = Clock::now();
        fs::copy_file(repository, dir / "plain-copy.pvd");
        const double copied = Seconds(t);
        {
            const int fd = ::open((dir / "plain-copy.pvd").c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
        const double withSync = Seconds(t);
        std::printf("plain copy of the repository file: %.2f s, %.0f MB/s; with its sync: %.2f s\n", copied,
                    size / copied, withSync);
        copy = std::min(copy, copied);
        synced = std::min(synced, withSync);
        fs::remove(dir / "plain-copy.pvd");
    }
    auto report = [&](const char* what, double seconds) {
        std::printf(
            "%s: %.2f s, %.0f MB/s, %.1f times the plain copy (target within 5), %.1f times the copy "
            "with its sync\n",
            what, seconds, size / seconds, seconds / copy, seconds / synced);
    };

    // The parts of a page copy, each alone.
    {
        const std::string password = pv::GetDatabasePassword();
        const std::string part = dir / "part.pvd";
        t = Clock::now();
        {
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (!pv::jet::CopyFileBytes(repository, password, fd, part)) return 1;
            const double bytes = Seconds(t);
            ::fsync(fd);
            ::close(fd);
            std::printf("  snapshot of the file's bytes: %.2f s; with its sync: %.2f s\n", bytes, Seconds(t));
        }
        // The check of a restore, alone: SQLite's quick_check on one thread, and the check
        // the restore runs (VerifyFile), whole and by halves.
        t = Clock::now();
        {
            pv::jet::Connection c;
            c.Open(part, password);
            pv::jet::Recordset rs;
            rs.Open("PRAGMA quick_check", c);
            std::printf("  quick_check of the copy: %.2f s (%s)\n", Seconds(t), rs.Get(0).AsText().c_str());
        }
        const struct {
            const char* name;
            std::string (*check)(const std::string&, const std::string&);
        } checks[] = {{"VerifyFile", pv::jet::VerifyFile},
                      {"its pages alone (VerifyPages)", pv::jet::VerifyPages},
                      {"its tables and indexes alone (VerifyTrees)", pv::jet::VerifyTrees}};
        for (const auto& check : checks) {
            t = Clock::now();
            const std::string verdict = check.check(part, password);
            std::printf("  %s of the copy: %.2f s (%s)\n", check.name, Seconds(t), verdict.c_str());
        }
        fs::remove(part);
    }

    // Each command is timed on a quiet disk, as the plain copies are: the writes of the steps
    // before it (the parts' copies, their removal) are on the disk first.
    const std::string backup = dir / "backup.pvb";
    ::sync();
    t = Clock::now();
    if (!pv::MakeBackup(backup)) return 1;
    report("backup", Seconds(t));

    // The steps of a restore, each alone, as RestoreBackup makes them on the backup (its copy
    // beside the repository is part.pvd here).
    {
        const std::string password = pv::GetDatabasePassword();
        const std::string part = dir / "part.pvd";
        std::vector<std::string> schema;
        t = Clock::now();
        pv::IsItFullBackup(backup, &schema);
        std::printf("  restore's steps: the kind and schema of the backup (one opening): %.3f s\n",
                    Seconds(t));
        t = Clock::now();
        pv::jet::SchemaOf(pv::RepositoryConnection());
        std::printf("  the repository's schema on its connection: %.3f s\n", Seconds(t));
        t = Clock::now();
        pv::jet::SchemaOf(repository, password);
        std::printf("  (the repository's schema by an opening of its own: %.3f s)\n", Seconds(t));
        t = Clock::now();
        {
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            double check = 0;
            std::string verdict;
            if (!pv::jet::CopyFileBytes(backup, password, fd, part, [&] {
                    const auto from = Clock::now();
                    verdict = pv::jet::VerifyFile(backup, password);
                    check = Seconds(from);
                }))
                return 1;
            const double copied = Seconds(t);
            ::fsync(fd);
            ::close(fd);
            std::printf("  the copy, the check alongside: %.2f s (the check %.2f s, %s); its sync: %.2f s\n",
                        copied, check, verdict.c_str(), Seconds(t) - copied);
        }
        t = Clock::now();
        pv::jet::ExecuteOn(part, password, {"UPDATE sqlite_sequence SET seq = seq + 1"});
        std::printf("  the counters raised in the copy (an opening, a write): %.3f s\n", Seconds(t));
        t = Clock::now();
        {
            pv::jet::Connection c;
            c.Open(part, password);
            c.Execute("PRAGMA journal_mode = WAL");
            c.Execute("PRAGMA synchronous = NORMAL");
            std::printf("  the copy opened as the repository is (an opening, the log begun): %.3f s\n",
                        Seconds(t));
        }
        fs::remove(part);
    }

    ::sync();
    t = Clock::now();
    if (!pv::RestoreBackup(backup)) return 1;
    report("restore", Seconds(t));

    if (rows) {
        // An index of the repository's own: its schema is no longer the template's nor the
        // backup's, and both commands copy the rows.
        pv::RepositoryConnection().Execute("CREATE INDEX BenchOwn ON Email (Subject)");
        const std::string byRows = dir / "rows.pvb";
        t = Clock::now();
        if (!pv::MakeBackup(byRows)) return 1;
        report("backup by rows", Seconds(t));
        fs::remove(byRows);
        t = Clock::now();
        if (!pv::RestoreBackup(backup)) return 1;
        report("restore by rows", Seconds(t));
        pv::RepositoryConnection().Execute("DROP INDEX BenchOwn");
    }

    std::vector<long long> ids;
    for (int i = 1; i <= merged; ++i) ids.push_back(i);
    const std::string exported = dir / "export.pvb";
    t = Clock::now();
    if (!pv::ExportList(exported, ids)) return 1;
    const double exportTime = Seconds(t);
    std::printf("export of %d messages: %.2f s, %.0f MB/s\n", merged, exportTime, MB(exported) / exportTime);

    // The import into an empty repository, and the same messages saved as a first load
    // saves them.
    if (!FreshRepository(dir)) return 1;
    t = Clock::now();
    if (!pv::pvMakeMarge(exported, pv::ProgramSession())) return 1;
    const double merge = Seconds(t);
    std::printf("import of %d messages: %.1f s, %.0f messages/s, %.1f MB/s\n", merged, merge, merged / merge,
                MB(exported) / merge);

    if (!FreshRepository(dir)) return 1;
    std::mt19937 rng(20050313);
    t = Clock::now();
    {
        pv::ImportRun run(pv::ProgramSession());
        pv::SaveBatch batch(run);
        for (int i = 0; i < merged; ++i) {
            Generated g = Make(rng, i);
            pv::test::WriteFileBytes(pv::AppState().TempMessageFile, g.raw);
            pv::dbSaveMesage(pv::AppState().TempMessageFile, g.record, "Outlook Express", true, &run);
        }
    }
    const double load = Seconds(t);
    std::printf(
        "first load's saves of the same %d messages: %.1f s, %.0f messages/s; the import runs at %.2f of "
        "that rate (target 1)\n",
        merged, load, merged / load, load / merge);
    pv::dbCloseAll();
    pv::SetUserInterface(nullptr);
    return 0;
}
