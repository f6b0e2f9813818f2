// The main list on a generated repository of 100,000 (or the given number of) messages: for
// the default filter (sorted by date), a three-letter subject filter typed as one
// keystroke and two body filters, the time until the first screen of rows is shown and
// until the status bar shows the counts (which must equal the list statement's own), and
// the peak memory with the list shown.
//
//   build/bench/bench_list [messages]
#include <sys/resource.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/console_ui.h"
#include "app/session.h"
#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "repository/list_statements.h"
#include "repository/repository.h"
#include "repository/schema.h"
#include "support/temp_program.h"
#include "ui/core_links.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchUi : public pv::ConsoleUserInterface {
public:
    BenchUi() { showStatus = false; }
    void ShowBox(pv::BoxKind kind, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", pv::BoxKindName(kind), text.c_str());
    }
    bool StartMainWindow() override { return pv::ui::InitListFilter(); }
    // The status bar of the window, as the Qt front end writes it.
    void SetStatusText(int panel, const std::string& text) override {
        if (pv::ui::MainBoard* b = pv::ui::TheMainBoard())
            b->SetPanelText(panel, QString::fromStdString(text));
    }
};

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

// The indexes of the tables the generator fills, dropped while it fills them and made again
// from the schema's own statements afterwards (building an index once from the finished
// table is several times faster than keeping it up to date row by row).
std::vector<std::string> FilledTablesIndexes() {
    std::vector<std::string> out;
    for (const std::string& s : pv::RepositorySchema())
        if (s.rfind("CREATE INDEX ", 0) == 0 &&
            (s.find(" ON Email ") != std::string::npos || s.find(" ON Attachment ") != std::string::npos))
            out.push_back(s);
    return out;
}

void Generate(int messages) {
    pv::jet::Connection& db = pv::RepositoryConnection();
    const std::vector<std::string> indexes = FilledTablesIndexes();
    for (const std::string& s : indexes) db.Execute("DROP INDEX " + s.substr(13, s.find(' ', 13) - 13));
    std::mt19937 rng(20050313);
    const int contacts = 1000;
    db.BeginTrans();
    for (int c = 0; c < contacts; ++c) {
        db.Execute("INSERT INTO MeContact (Name) VALUES (?)",
                   {"Contact " + std::to_string(c) + " " + Words(rng, 1)});
    }
    db.CommitTrans();
    std::uniform_int_distribution<int> contact(1, contacts), bodyWords(40, 400), pct(0, 99), files(1, 3);
    const pv::Date first = pv::DateSerial(2001, 1, 1);
    const double span = pv::DateSerial(2006, 1, 1) - first;
    std::uniform_real_distribution<double> when(0, span);
    for (int i = 0; i < messages; ++i) {
        if (i % 2000 == 0) db.BeginTrans();
        const pv::Date received = first + when(rng);
        const int nFiles = pct(rng) < 10 ? files(rng) : 0;
        const bool high = pct(rng) < 3;
        db.Execute(
            "INSERT INTO Email (Subject, Body, Direction, ReceivedTime, CreationTime, EntryID, Application, FromTo, "
            "FilesNum, EmailImportance, UserName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {(pct(rng) < 30 ? "Re: " : "") + Words(rng, 4), Words(rng, bodyWords(rng)),
             pct(rng) < 70 ? "In" : "Out", pv::jet::Variant::FromDate(received),
             pv::jet::Variant::FromDate(received), "entry_" + std::to_string(i), "Outlook Express",
             static_cast<long long>(contact(rng)), static_cast<long long>(nFiles),
             high ? pv::jet::Variant("HIGH") : pv::jet::Variant(), "bench"});
        const long long id = db.LastInsertId();
        for (int f = 0; f < nFiles; ++f) {
            db.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (?, ?)",
                       {id, Words(rng, 1) + std::to_string(f) + ".doc"});
        }
        if (i % 2000 == 1999 || i == messages - 1) db.CommitTrans();
    }
    for (const std::string& s : indexes) db.Execute(s);
}

template <class F>
double MedianMs(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchUi ui;
    pv::SetUserInterface(&ui);

    pv::test::TempDir dir;
    pv::test::UseProgramFolder(dir);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        std::filesystem::copy_file(pv::test::ProgramDir() + f, dir / f);
    }
    if (!pv::dbOpenRepository()) return 1;
    const auto g0 = Clock::now();
    Generate(messages);
    std::printf("generated %d messages in %.1f s\n", messages,
                std::chrono::duration<double>(Clock::now() - g0).count());

    pv::ProgramSession().Loads().FirstLoad = false;
    if (!ui.StartMainWindow()) return 1;
    pv::ui::MainBoard* b = pv::ui::TheMainBoard();
    QCoreApplication::processEvents();
    auto shown = [&] {
        b->EmailGrid->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    // Lets the events run until the counting thread's counts are in the status bar.
    auto counted = [&] {
        while (!pv::ui::ListCountsKnown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        QCoreApplication::processEvents();
    };
    auto ms = [](Clock::time_point a) {
        return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    };
    // The counts shown (from the list's first rows, the counting thread's parts or a body
    // search's IDs) must be those of the list's clause counted here on the window's
    // connection.
    auto check = [&](const char* what) {
        const std::string where = pv::ui::ListWhere();
        // One count of the list's clause on the window's connection, in one statement.
        const pv::ListCounts c = pv::CountList(pv::RepositoryConnection(), where);
        const std::string expected =
            pv::ui::ListFilter().ListEmpty ? "0; 0 In; 0 Out" : pv::FormatListCounts(c.total, c.incoming);
        const std::string shownText = b->PanelText(2).toStdString();
        if (shownText != expected) {
            std::printf("!! %s: the status bar shows \"%s\", the clause counts \"%s\"\n", what,
                        shownText.c_str(), expected.c_str());
            std::exit(2);
        }
    };
    struct Timing {
        double screen = 0, counts = 0;
    };
    // First screen of rows and counts shown, each the median of `runs`, for one change of
    // the filter.
    auto measureAfter = [&](int runs, auto&& setup, auto&& change) {
        std::vector<double> screen, counts;
        for (int i = 0; i < runs; ++i) {
            setup();
            shown();
            counted();
            const auto a = Clock::now();
            change();
            shown();
            screen.push_back(ms(a));
            counted();
            counts.push_back(ms(a));
        }
        std::sort(screen.begin(), screen.end());
        std::sort(counts.begin(), counts.end());
        return Timing{screen[screen.size() / 2], counts[counts.size() / 2]};
    };
    auto measure = [&](int runs, auto&& change) {
        return measureAfter(
            runs, [] {}, change);
    };

    b->CleareFilter();
    b->SetFilterField();
    const Timing all = measure(5, [&] { b->ShowRefresh(); });
    check("default filter");
    std::printf(
        "default list (%lld listed, sorted by date): first screen %.0f ms (target < 50), counts shown %.0f ms "
        "(target < 1000)\n",
        pv::ui::ListRecordCount(), all.screen, all.counts);
    // The third keystroke of a subject filter, typed after two.
    const Timing key = measureAfter(
        5, [&] { b->Subject->setText("pl"); }, [&] { b->Subject->setText("pla"); });
    check("subject filter");
    std::printf(
        "subject keystroke \"pla\" (%lld listed): first screen %.0f ms (target < 100), counts shown %.0f ms\n",
        pv::ui::ListRecordCount(), key.screen, key.counts);
    b->Subject->setText("");
    counted();

    b->MailText->setText("holiday invoice");
    const Timing body = measure(3, [&] { b->ShowRefresh(); });
    check("body filter");
    std::printf(
        "body filter \"holiday invoice\" (%lld listed): first screen %.0f ms, counts shown %.0f ms (target "
        "%s)\n",
        pv::ui::ListRecordCount(), body.screen, body.counts, messages > 100000 ? "< 3000" : "< 300");
    b->MailText->setText("invoice holidays");
    const Timing none = measure(3, [&] { b->ShowRefresh(); });
    check("body filter matching nothing");
    std::printf("body filter that matches nothing: first screen %.0f ms, counts shown %.0f ms\n", none.screen,
                none.counts);
    b->MailText->setText("");
    b->ShowRefresh();
    shown();
    counted();
    b->EmailGrid->scrollToBottom();
    shown();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak memory with the list shown: %.0f MB (target < 300)\n", ru.ru_maxrss / 1024.0);
    b->close();
    QCoreApplication::processEvents();
    pv::ui::ResetListFilter();
    pv::dbCloseAll();
    pv::SetUserInterface(nullptr);
    return 0;
}
