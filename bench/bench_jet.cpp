// The engine's cost per operation on small and large repositories: AddNew/Update on a kept
// recordset (table Email, keyset, pessimistic) and Requery + Find on rsMeContact
// ("SELECT * FROM MeContact ", keyset), with 100 and 100,000 rows already in the tables.
// The message store does both for every message, so neither may grow with the tables.
//
//   bench_jet [operations]    (default 3000 per measurement)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/jet/jet.h"
#include "repository/schema.h"
#include "support/temp_program.h"

using namespace pv::jet;

namespace {

const char* kPassword = "bench-pass";

double Micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
    double addNew = 0, findHit = 0, findMiss = 0;
    double listOpen = 0, listPage = 0;
};

// The main list's statement, as the list query builds it.
const char* kMainList =
    "SELECT DISTINCT Format$(Email.ReceivedTime, 'Short Date') & ' ' & Format$(Email.ReceivedTime, 'hh:mm') "
    "As "
    "Received, Email.Subject, MeContact.Name AS FromTo, Email.Direction, Email.Active, Email.ID, "
    "Email.EmailImportance, Email.Application, Email.ReceivedTime \r\nFROM (Email LEFT JOIN MeContact ON "
    "Email.FromTo "
    "= MeContact.ID)\r\nLEFT JOIN Attachment ON Email.ID = Attachment.EmailID\r\nWHERE ReceivedTime BETWEEN "
    "#01/01/1990 00:00:00# AND #12/31/2030 23:59:59#\r\nORDER BY Email.ReceivedTime DESC";

Figures Measure(int rows, int ops) {
    pv::test::TempDir dir;
    const std::string path = dir / "emlRepository.pvd";
    pv::CreateDataFile(path, kPassword, pv::RepositorySchema());
    Connection c;
    c.Open(path, kPassword);
    c.Execute("PRAGMA journal_mode = WAL");
    c.Execute("PRAGMA synchronous = NORMAL");
    {
        Transaction t(c);
        for (int i = 0; i < rows; ++i) {
            c.Execute("INSERT INTO MeContact (Name, UserName) VALUES (?, 'bench')",
                      {"Contact " + std::to_string(i)});
            c.Execute("INSERT INTO Email (Subject, EntryID, Direction, ReceivedTime) VALUES (?, ?, 'In', ?)",
                      {"Subject " + std::to_string(i), "entry_" + std::to_string(i), "2004-01-02 03:04:05"});
        }
        t.Commit();
    }
    Recordset rsEmail, rsMeContact;
    rsEmail.Open("Email", c, adOpenKeyset, adLockPessimistic, adCmdTable);
    rsMeContact.Open("SELECT * FROM MeContact ", c, adOpenKeyset, adLockPessimistic, adCmdText);
    std::mt19937 rng(42);
    Figures f;

    // AddNew/Update, 100 rows a transaction as a load commits them.
    auto start = std::chrono::steady_clock::now();
    long long sink = 0;
    for (int i = 0; i < ops;) {
        Transaction t(c);
        for (int j = 0; j < 100 && i < ops; ++j, ++i) {
            rsEmail.AddNew();
            rsEmail.Set("Subject", "new " + std::to_string(i));
            rsEmail.Set("EntryID", "new_" + std::to_string(i));
            rsEmail.Set("Direction", "In");
            rsEmail.Update();
            sink += rsEmail.Get("ID").AsLong();
        }
        t.Commit();
    }
    f.addNew = Micros(std::chrono::steady_clock::now() - start) / ops;

    // Requery + Find of an existing name, then of a missing one.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < ops; ++i) {
        rsMeContact.Requery();
        if (!rsMeContact.Eof()) {
            rsMeContact.MoveFirst();
            rsMeContact.Find("Name = 'Contact " + std::to_string(rng() % static_cast<unsigned>(rows)) + "'");
            if (!rsMeContact.Eof()) sink += rsMeContact.Get("ID").AsLong();
        }
    }
    f.findHit = Micros(std::chrono::steady_clock::now() - start) / ops;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < ops; ++i) {
        rsMeContact.Requery();
        rsMeContact.MoveFirst();
        rsMeContact.Find("Name = 'Nobody " + std::to_string(i) + "'");
        sink += rsMeContact.Eof() ? 1 : 0;
    }
    f.findMiss = Micros(std::chrono::steady_clock::now() - start) / ops;

    // What a grid does with the main list: open it, count it, show 30 rows in the middle.
    start = std::chrono::steady_clock::now();
    Recordset list;
    list.Open(kMainList, c, adOpenKeyset, adLockOptimistic, adCmdText);
    const long long n = list.RecordCount();
    f.listOpen = Micros(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    for (long long p = n / 2; p < n / 2 + 30 && p <= n; ++p) {
        list.SetAbsolutePosition(p);
        for (int k = 0; k < list.FieldCount(); ++k)
            sink += static_cast<long long>(list.Get(k).AsText().size());
    }
    f.listPage = Micros(std::chrono::steady_clock::now() - start);
    if (sink == 42) std::printf(" ");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int ops = argc > 1 ? std::atoi(argv[1]) : 3000;
    std::printf("operations per measurement: %d\n", ops);
    std::printf("%-28s %14s %14s %8s\n", "operation", "100 rows", "100000 rows", "ratio");
    const Figures small = Measure(100, ops);
    const Figures large = Measure(100000, ops);
    auto line = [](const char* name, double a, double b) {
        std::printf("%-28s %11.1f us %11.1f us %8.2f\n", name, a, b, b / a);
    };
    line("AddNew/Update (rsEmail)", small.addNew, large.addNew);
    line("Requery + Find, found", small.findHit, large.findHit);
    line("Requery + Find, not found", small.findMiss, large.findMiss);
    std::printf("\nThe main list (all messages, sorted; grows with the table by nature):\n");
    line("open + RecordCount", small.listOpen, large.listOpen);
    line("30 rows from the middle", small.listPage, large.listPage);
    return 0;
}
