// The status bar's counts of the main list, taken on the window's thread for a short list
// and by the counting thread for a longer one: always the numbers of the list's own
// query, also when messages are saved or deleted while a count runs, and always those of
// the newest filter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/app_state.h"
#include "app/connections.h"
#include "board_fixture.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "repository/repository.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::TestMessage;

Date Day(int d, int h = 10) {
    return DateSerial(2005, 3, d) + TimeSerial(h, 0, 0);
}

// The counts as the list query defines them, in its own words: the distinct messages the
// list statement's joins give under the clause, and of them those with Direction 'In'.
std::string CountsOfTheQuery() {
    if (ListFilter().ListEmpty) return "0; 0 In; 0 Out";
    const std::string from =
        "SELECT Count(*) FROM (SELECT DISTINCT Email.ID FROM (Email LEFT JOIN MeContact ON Email.FromTo = "
        "MeContact.ID)\r\nLEFT JOIN Attachment ON Email.ID = Attachment.EmailID\r\n";
    auto count = [&](const std::string& where) {
        jet::Recordset rs;
        rs.Open(from + where + ")", RepositoryConnection());
        return rs.Get(0).AsLong();
    };
    const std::string& where = ListFilter().LastWhere;
    return FormatListCounts(count(where), count(where + " AND Direction = 'In'"));
}

// Holds the counting thread before its count statements until released (at most 5 s, so
// a failing test cannot hang).
class CountGate {
public:
    CountGate() {
        SetBeforeCountHook([this] {
            std::unique_lock<std::mutex> lock(m_);
            ++entered_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
        });
    }
    ~CountGate() {
        Open();
        SetBeforeCountHook(nullptr);
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = false;
        entered_ = 0;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until a count stands at the gate.
    bool WaitForCount() {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return entered_ > 0; });
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool open_ = true;
    int entered_ = 0;
};

class ListCountsShown : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        const char* names[] = {"Ann Lee", "Bob Marsh", "Carla O'Neil", ""};
        for (int i = 0; i < 40; ++i) {
            TestMessage m(
                std::string(i % 3 ? "Re: " : "") + (i % 2 ? "Plan " : "Budget ") + std::to_string(i),
                Day(1 + i % 28, i % 24));
            m.Dir(i % 4 == 0 ? "Out" : "In")
                .Contact(names[i % 4])
                .Body(i % 5 ? "see the holiday invoice" : "Grüße");
            if (i % 7 == 0) m.Files({"report" + std::to_string(i) + ".doc", "sheet.xls", "photo.jpg"});
            if (i % 9 == 0) m.High();
            fx.AddMessage(m);
        }
        fx.Start();
        board = TheMainBoard();
        ASSERT_NE(board, nullptr);
        board->ShowAll_Click();
        ASSERT_TRUE(fx.WaitForCounts());
    }
    void TearDown() override { SetRowsCountedAtOnce(200); }

    BoardFixture fx;
    MainBoard* board = nullptr;
};

TEST_F(ListCountsShown, EqualTheQuerysForATableOfFiltersOnEitherThread) {
    struct Row {
        const char* name;
        std::function<void(MainBoard*)> set;
    };
    const Row rows[] = {
        {"every message", [](MainBoard*) {}},
        {"incoming", [](MainBoard* b) { b->In->click(); }},
        {"outgoing", [](MainBoard* b) { b->Out->click(); }},
        {"a correspondent", [](MainBoard* b) { b->cmbFromTo->setEditText("ann"); }},
        {"an attachment name (three files a message)", [](MainBoard* b) { b->cmbFile->setEditText(".doc"); }},
        {"with attachments", [](MainBoard* b) { b->AttachedFile->click(); }},
        {"a subject", [](MainBoard* b) { b->Subject->setText("plan"); }},
        {"a body text",
         [](MainBoard* b) {
             b->MailText->setText("HOLIDAY invoice");
             b->ShowRefresh();
         }},
        {"a non-ASCII body text",
         [](MainBoard* b) {
             b->MailText->setText("GRÜSSE");
             b->ShowRefresh();
         }},
        {"body and subject and direction",
         [](MainBoard* b) {
             b->Subject->setText("budget");
             b->In->click();
             b->MailText->setText("invoice");
             b->ShowRefresh();
         }},
        {"nothing matches: the placeholder row",
         [](MainBoard* b) { b->Subject->setText("no such subject"); }},
    };
    for (int atOnce : {200, 0}) {
        SetRowsCountedAtOnce(atOnce);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (atOnce ? ", counted from the rows" : ", counted by the thread"));
            board->ShowAll_Click();
            ASSERT_TRUE(fx.WaitForCounts());
            row.set(board);
            ASSERT_TRUE(fx.WaitForCounts());
            EXPECT_EQ(board->PanelText(2).toStdString(), CountsOfTheQuery());
            if (!ListFilter().ListEmpty) {
                EXPECT_EQ(board->GridRows() - 1, ListRecordCount());
            }
        }
    }
    board->MailText->setText("");
}

TEST_F(ListCountsShown, ASaveAndADeleteWhileACountRunsAreCounted) {
    SetRowsCountedAtOnce(0);
    CountGate gate;
    gate.Close();
    board->ShowAll_Click();
    ASSERT_TRUE(gate.WaitForCount());
    EXPECT_FALSE(ListCountsKnown());
    EXPECT_EQ(board->PanelText(2), "");  // no number until it is known
    // A message saved while the count stands at the gate, then one deleted from the list.
    fx.AddMessage(TestMessage("Saved meanwhile", Day(20)));
    fx.ui.yesNoAnswers = {true};
    board->SetGridRow(1);
    board->DeleteCurent_Click();
    gate.Open();
    ASSERT_TRUE(fx.WaitForCounts());
    EXPECT_EQ(board->PanelText(2).toStdString(), CountsOfTheQuery());
    EXPECT_EQ(board->PanelText(2).toStdString(), "40; 30 In; 10 Out");
    EXPECT_EQ(board->GridRows(), 41);
    // A save alone while a count runs: the count is taken again after it.
    gate.Close();
    board->ShowAll_Click();
    ASSERT_TRUE(gate.WaitForCount());
    fx.AddMessage(TestMessage("Saved during the count", Day(21)).Dir("Out"));
    gate.Open();
    ASSERT_TRUE(fx.WaitForCounts());
    EXPECT_EQ(board->PanelText(2).toStdString(), "41; 30 In; 11 Out");
    EXPECT_EQ(board->PanelText(2).toStdString(), CountsOfTheQuery());
}

TEST_F(ListCountsShown, AFilterTypedWhileACountRunsShowsItsOwnNumbers) {
    SetRowsCountedAtOnce(0);
    CountGate gate;
    gate.Close();
    fx.ui.statusTexts.clear();
    board->Subject->setText("b");  // every "Budget" subject and more: a count at the gate
    ASSERT_TRUE(gate.WaitForCount());
    board->Subject->setText("bu");
    board->Subject->setText("budget 1");
    gate.Open();
    ASSERT_TRUE(fx.WaitForCounts());
    const std::string newest = CountsOfTheQuery();
    EXPECT_EQ(board->PanelText(2).toStdString(), newest);
    // The older filters' numbers never reached the status bar: only blanks while counting,
    // then the newest filter's.
    for (const auto& [panel, text] : fx.ui.statusTexts) {
        if (panel == 2) {
            EXPECT_TRUE(text.empty() || text == newest) << text;
        }
    }
    EXPECT_EQ(board->GridRows() - 1, ListRecordCount());
}

}  // namespace
}  // namespace pv::ui

namespace pv::ui {
namespace {

TEST_F(ListCountsShown, ABodySearchListsTheRowsOfTheQueryWhetherFewOrManyMatch) {
    SetFewBodyMatches(10);
    struct Row {
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {"no message: the placeholder row", "no such text"},
        {"few messages, taken by their IDs", "grüsse"},
        {"many messages, walked in the list's order", "Invoice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        board->oDescending->click();  // oldest first
        board->MailText->setText(row.text);
        board->ShowRefresh();
        ASSERT_TRUE(fx.WaitForCounts());
        std::vector<std::string> expected;
        jet::Recordset rs;
        rs.Open(ListStatement(ListFilter().LastWhere), RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) expected.push_back(rs.Get("ID").AsText());
        rs.Close();
        std::vector<std::string> listed;
        if (!ListFilter().ListEmpty)
            for (int r = 1; r < board->GridRows(); ++r) listed.push_back(board->GridText(r, 6).toStdString());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(board->PanelText(2).toStdString(), CountsOfTheQuery());
    }
    SetFewBodyMatches(5000);
}

TEST_F(ListCountsShown, ClosingTheRepositoryClosesTheCountingConnections) {
    SetRowsCountedAtOnce(0);
    board->ShowAll_Click();
    ASSERT_TRUE(fx.WaitForCounts());
    const std::string file = RepositoryConnection().DataSource();
    fx.CloseBoard();
    dbCloseAll();
    // Leaving the write-ahead log (what a password change does first) needs the file to
    // itself.
    {
        jet::Connection c;
        c.Open(file, GetDatabasePassword());
        jet::Recordset rs;
        rs.Open("PRAGMA journal_mode = DELETE", c);
        EXPECT_EQ(rs.Get(0).AsText(), "delete");
        rs.Close();
        c.Execute("PRAGMA journal_mode = WAL");
        c.Close();
    }
    ASSERT_TRUE(dbOpenRepository());
}

}  // namespace
}  // namespace pv::ui
