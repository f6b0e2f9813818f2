// The main list on a generated repository of 100,000 messages: the time of ShowRefresh with
// the default filter (sorted by date), with a three-letter subject filter typed as one
// keystroke, and with the body filter, and the peak memory with the list shown.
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
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "repository/repository.h"
#include "ui/core_links.h"
#include "app/console_ui.h"
#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "support/temp_program.h"
#include "ui/list_query.h"
#include "ui/main_board.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchUi : public pv::ConsoleUserInterface {
public:
    BenchUi() { showStatus = false; }
    void ShowBox(pv::BoxKind kind, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", pv::BoxKindName(kind), text.c_str());
    }
    bool StartMainWindow() override { return pv::ui::InitListFilter(); }
};

const char* const kWords[] = {"plan",   "budget", "meeting", "report", "lunch",   "status", "project", "review",
                              "update", "travel", "invoice", "draft",  "holiday", "photos", "family",  "weekly",
                              "notes",  "agenda", "contract", "offer", "question", "answer", "party",  "release"};

std::string Words(std::mt19937& rng, int n) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[pick(rng)];
    }
    return s;
}

void Generate(int messages) {
    pv::jet::Connection& db = pv::RepositoryConnection();
    std::mt19937 rng(20050313);
    const int contacts = 1000;
    db.BeginTrans();
    for (int c = 0; c < contacts; ++c) {
        db.Execute("INSERT INTO MeContact (Name) VALUES (?)", {"Contact " + std::to_string(c) + " " + Words(rng, 1)});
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

    pv::AppState().FirstLoad = false;
    if (!ui.StartMainWindow()) return 1;
    pv::ui::MainBoard* b = pv::ui::TheMainBoard();
    QCoreApplication::processEvents();
    auto shown = [&] {
        b->EmailGrid->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    auto listed = [] { return pv::ui::ListRecordCount(); };

    auto run = [&](const char* schema) {
        std::printf("-- %s\n", schema);
        b->CleareFilter();
        b->SetFilterField();
        const double all = MedianMs(5, [&] {
            b->ShowRefresh();
            shown();
        });
        std::printf("ShowRefresh, default filter (%lld listed, sorted by date): %.0f ms (target < 300)\n", listed(),
                    all);
        // Its parts: the statement and the counts, the grid bound, the rows on screen.
        const std::string where = pv::ui::ListWhere();
        const double open = MedianMs(3, [&] { pv::ui::OpenEmailList(where); });
        const double bind = MedianMs(3, [&] { b->BindEmailGrid(); });
        const double paint = MedianMs(3, [&] {
            b->BindEmailGrid();
            shown();
        }) - bind;
        std::printf("   open + counts %.0f ms, bind %.0f ms, first screen of rows %.0f ms\n", open, bind, paint);
        // The third keystroke of a subject filter, typed after two.
        std::vector<double> third;
        for (int i = 0; i < 5; ++i) {
            b->Subject->setText("pl");
            const auto a = Clock::now();
            b->Subject->setText("pla");
            shown();
            third.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        }
        std::sort(third.begin(), third.end());
        std::printf("Subject keystroke \"pla\" (%lld listed): %.0f ms (target < 100)\n", listed(), third[2]);
        b->Subject->setText("");

        b->MailText->setText("holiday invoice");
        const double body = MedianMs(3, [&] {
            b->ShowRefresh();
            shown();
        });
        std::printf("ShowRefresh, body filter \"holiday invoice\" (%lld listed): %.0f ms\n", listed(), body);
        b->MailText->setText("");
        b->ShowRefresh();
        shown();
        b->EmailGrid->scrollToBottom();
        shown();
    };
    // The schema's EmailList index holds every column the list reads (all but the body),
    // so the list and its counts run on the index alone.
    run("schema as built");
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
