// The search box of the main window: Ctrl+F, Enter and Esc; its results within the filters,
// newest first; the words marked in the viewer; a search run before the background indexer
// has filled the index of an older repository lists every match once it has.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "app/connections.h"
#include "board_fixture.h"
#include "platform/windows/locale.h"
#include "repository/search_index.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"
#include "ui/message_list.h"
#include "ui/search_box.h"

namespace pv::ui {
namespace {

using test::TestMessage;

Date Day(int d) {
    return DateSerial(2005, 3, d) + TimeSerial(10, 0, 0);
}

std::vector<std::string> Listed(const MainBoard* b) {
    std::vector<std::string> out;
    if (ListFilter().ListEmpty) return out;
    for (int r = 1; r < b->GridRows(); ++r) out.push_back(b->GridText(r, 2).toStdString());
    return out;
}

// Lets the events run until the background indexer has indexed everything.
void WaitForIndex() {
    for (int i = 0; i < 500 && SearchIndexerBusy(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(SearchIndexerBusy());
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class SearchBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        fx.AddMessage(TestMessage("Budget draft", Day(1)).Body("the budget for Zürich"));
        fx.AddMessage(TestMessage("Lunch", Day(2)).Body("no budget talk today"));
        fx.AddMessage(TestMessage("Budget final", Day(3)).Body("final numbers").Files({"budget.xls"}));
        fx.AddMessage(TestMessage("Weather", Day(4)).Body("rain in zurich"));
    }
    MainBoard* StartShowingAll() {
        MainBoard* b = fx.Start();
        if (b) b->ShowAll_Click();
        return b;
    }
    void Run(MainBoard* b, const QString& query) {
        b->Search->setFocus();
        b->Search->setText(query);
        QTest::keyClick(b->Search, Qt::Key_Return);
    }
    test::BoardFixture fx;
};

TEST_F(SearchBoxTest, EnterRunsEscClearsCtrlFFocuses) {
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    WaitForIndex();
    ASSERT_EQ(Listed(b).size(), 4u);

    b->EmailGrid->setFocus();
    QTest::keyClick(b, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(b->Search->hasFocus());

    b->Search->setText("budget");
    EXPECT_EQ(Listed(b).size(), 4u) << "typing alone runs nothing";
    QTest::keyClick(b->Search, Qt::Key_Return);
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"Budget final", "Lunch", "Budget draft"}))
        << "newest first";

    Run(b, "ZURICH");
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"Weather", "Budget draft"}));
    Run(b, "file:xls");
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Budget final"});
    Run(b, "subject:budget");
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"Budget final", "Budget draft"}));
    // Combined with the filters: the Subject box narrows the search's rows.
    b->Subject->setText("draft");
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Budget draft"});
    b->Subject->setText("");
    Run(b, "nothinglikethis");
    EXPECT_TRUE(Listed(b).empty());

    QTest::keyClick(b->Search, Qt::Key_Escape);
    EXPECT_EQ(b->Search->text(), "");
    EXPECT_EQ(Listed(b).size(), 4u);
}

TEST_F(SearchBoxTest, TheViewerMarksTheWordsFound) {
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    WaitForIndex();
    Run(b, "zurich budg*");
    ASSERT_EQ(Listed(b), std::vector<std::string>{"Budget draft"});
    b->cbShowEmailText->setChecked(true);
    b->SetGridRow(1);
    FillEmailText(*b);
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->EmailText->toPlainText().toStdString(), "the budget for Zürich");
    std::vector<std::string> marked;
    for (const QTextEdit::ExtraSelection& s : v->EmailText->extraSelections())
        marked.push_back(s.cursor.selectedText().toStdString());
    EXPECT_EQ(marked, (std::vector<std::string>{"budget", "Zürich"}));
}

TEST_F(SearchBoxTest, ASearchTypedWhileTheIndexIsBuiltListsEveryMatchOnceItIs) {
    // Many messages with no index yet: the window's indexer fills it after the window shows.
    for (int i = 0; i < 3000; ++i)
        fx.AddMessage(TestMessage("Filler " + std::to_string(i), Day(5) + i / 100.0)
                          .Body(i % 500 == 3 ? "a needle in it" : "hay, only hay"));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    Run(b, "needle");
    const std::size_t early = Listed(b).size();
    EXPECT_LE(early, 6u);
    WaitForIndex();
    EXPECT_EQ(Listed(b).size(), 6u) << "the list is queried again once the index is complete";
    EXPECT_NE(b->PanelText(1).toStdString().find("The search index is complete"), std::string::npos)
        << b->PanelText(1).toStdString();
}

}  // namespace
}  // namespace pv::ui
