// The main window driven as the user drives it: placement, column widths, the commands on
// the current row, the filter boxes and their keys, the saved filter, the counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "app/settings.h"
#include "board_fixture.h"
#include "commands/command_line.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/email_grid_model.h"
#include "ui/main_board.h"
#include "ui/message_list.h"
#include "ui/search_box.h"
#include "ui/window_placement.h"

namespace pv::ui {
namespace {

using test::BoardFixture;
using test::Settle;
using test::TestMessage;

Date Day(int d, int h = 10) {
    return DateSerial(2005, 3, d) + TimeSerial(h, 0, 0);
}

// Reads the first field of the first row straight from the repository, past the window's list, so
// a test can tell what was stored from what is shown. A query without rows counts as 0.
long long CountRows(const std::string& sql) {
    jet::Recordset rs;
    rs.Open(sql, RepositoryConnection());
    return rs.Eof() ? 0 : rs.Get(0).AsLong();
}

QRect ScreenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// pos() is the corner of the frame, so the frame's size is used and not that of the client area.
// The halves are whole-number divisions: a frame 801 wide on a screen 1920 wide belongs at x 559,
// so the window must round the same way.
bool IsCentred(const MainBoard* b) {
    const QRect s = ScreenRect();
    const QSize f = b->frameGeometry().size();
    return b->pos() == QPoint(s.x() + (s.width() - f.width()) / 2, s.y() + (s.height() - f.height()) / 2);
}

// Subjects of the listed rows, top to bottom.
std::vector<std::string> Listed(const MainBoard* b) {
    std::vector<std::string> out;
    if (ListFilter().ListEmpty) return out;
    for (int r = 1; r < b->GridRows(); ++r) out.push_back(b->GridText(r, 2).toStdString());
    return out;
}

// Shared by the tests of the window. The locale is fixed before a window exists, because the date
// boxes are compared as text such as "3/1/2005".
class Board : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetLocale("en-US")); }
    // A window showing every message, newest first.
    MainBoard* StartShowingAll() {
        MainBoard* b = fx.Start();
        // A failed start is passed on as null, so the calling test can report it with its own
        // assertion.
        if (b) b->ShowAll_Click();
        return b;
    }
    BoardFixture fx;
};

TEST_F(Board, LayoutAndCaptions) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->windowTitle().toStdString(), "Postvault folder " + AppState().RepositoryFolder);
    // At 15 twips to the pixel, 11385 / 15 = 759.
    EXPECT_EQ(b->centralWidget()->width(), 759);  // 11385 twips
    // The search box above the list, the list below it.
    EXPECT_EQ(b->Search->geometry(), QRect(8, 116, 745, 21));
    EXPECT_EQ(b->EmailGrid->geometry(), QRect(8, 140, 745, 261));
    EXPECT_EQ(b->Quite->text(), "&Quit");
    EXPECT_EQ(b->DeleteCurent->text(), "&Delete Selected");
    EXPECT_EQ(b->font().family(), "Arial");
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 8.25);
    const char* headers[] = {"Date", "Subject", "From/To", "Direction", "Hot"};
    // Grid row 0 carries the captions. Column 0, the narrow one for the importance mark, is left
    // out, hence the shift by one into the array.
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(b->GridText(0, c), headers[c - 1]);
    // Every menu command of the window is live.
    for (QAction* a : {b->mnOpenRepository, b->mnCreateRepository, b->mnuFileSaveAs, b->mnuFileOpen,
                       b->mnuBackupSelected, b->mnuMerge, b->mnLoadTextFile, b->mnuFileExit, b->mnuContacts,
                       b->mnuOptions, b->mnReadMe, b->mnuHelpAbout})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(b->cbShowEmailText->isEnabled());
    // The date lists: the first and the last day of each month of this year.
    ASSERT_EQ(b->DateFrom->count(), 12);
    const int year = SplitDate(TodayLocal()).year;
    // Item 0 is January, so item 1 is February, the month whose last day varies. The expected end
    // is 28 plus one in a leap year: 28 for 2005, 29 for 2008.
    EXPECT_EQ(b->DateFrom->itemText(1).toStdString(), win::FormatShortDate(DateSerial(year, 2, 1)));
    EXPECT_EQ(b->DateTo->itemText(1).toStdString(),
              win::FormatShortDate(DateSerial(year, 2, 28 + (year % 4 == 0))));
}

// Starts the window with different stored places and checks whether the place is used or the
// window is centred. A place counts only if the whole frame fits there.
TEST_F(Board, PlacementAtStart) {
    struct Row {
        const char* name;
        bool firstLoad;
        long left, top;  // stored twips; 0 = no row
        bool centred;
    };
    const QRect s = ScreenRect();
    // The third row puts the left edge 100 pixels before the right edge of the screen and the
    // fourth puts the top 50 pixels above the bottom. The corner is on the screen in both, but
    // most of the frame would hang over, so both centre.
    const Row rows[] = {
        {"no placement rows", false, 0, 0, true},
        {"a stored place on the screen", false, 30 * 15, 20 * 15, false},
        {"left past the right edge", false, (s.width() - 100) * 15, 20 * 15, true},
        {"top past the bottom edge", false, 30 * 15, (s.height() - 50) * 15, true},
        {"first load always centres", true, 30 * 15, 20 * 15, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'XYMainBoard'");
        // A zero in the table writes no parameter row, which is how the first case gets a start
        // without any stored place.
        if (row.left) SetParameter("XYMainBoard", "1", "ParameterAmount", row.left);
        if (row.top) SetParameter("XYMainBoard", "2", "ParameterAmount", row.top);
        MainBoard* b = fx.Start();
        ASSERT_NE(b, nullptr);
        if (row.firstLoad) {
            // Closing stores the window's current place, so the rows are deleted and written again
            // afterwards. Otherwise the first-load case would start from what the window just
            // saved and not from the table's values.
            fx.CloseBoard();
            ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'XYMainBoard'");
            SetParameter("XYMainBoard", "1", "ParameterAmount", row.left);
            SetParameter("XYMainBoard", "2", "ParameterAmount", row.top);
            // Set last, directly before the window is started without the fixture's Start, so that
            // this start is the one treated as a first load.
            ProgramSession().Loads().FirstLoad = true;
            ASSERT_TRUE(fx.ui.StartMainWindow());
            b = TheMainBoard();
        }
        EXPECT_EQ(IsCentred(b), row.centred)
            << b->pos().x() << "," << b->pos().y() << " frame " << b->frameGeometry().width() << "x"
            << b->frameGeometry().height() << " screen " << ScreenRect().x() << "," << ScreenRect().y() << " "
            << ScreenRect().width() << "x" << ScreenRect().height() << " geo " << b->geometry().x() << ","
            << b->geometry().y();
        if (!row.centred) {
            // 30 * 15 and 20 * 15 twips divide back to 30 and 20 pixels.
            EXPECT_EQ(b->pos(), QPoint(s.x() + 30, s.y() + 20));
        }
        fx.CloseBoard();
    }
}

// Guards against drift: if storing used the frame and restoring the client area, or a conversion
// rounded, the window would creep or grow a little at each start. Three rounds make such an error
// add up.
TEST_F(Board, PlaceAndSizeComeBackUnchangedThroughThreeStarts) {
    const QRect s = ScreenRect();
    ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'XYMainBoard'");
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    // Odd amounts are added so that the size differs from the designed one; a start that ignored
    // the stored size would then be noticed.
    const QSize size(b->width() + 21, b->height() + 17);
    const QPoint place(s.x() + 5, s.y() + 40);
    // Precondition of the test: client size plus the frame's borders must fit on the screen at
    // that place, or the next start would rightly move the window.
    ASSERT_TRUE(s.contains(QRect(place, size + (b->frameGeometry().size() - b->size()))));
    b->resize(size);
    b->move(place);
    Settle();
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        fx.CloseBoard();
        EXPECT_EQ(GetParameter("XYMainBoard", "1", "ParameterAmount").AsLong(), place.x() * 15);
        EXPECT_EQ(GetParameter("XYMainBoard", "2", "ParameterAmount").AsLong(), place.y() * 15);
        // Parameter 3 is the height and 4 the width, the reverse of the usual order. Both hold the
        // client size, while 1 and 2 hold the frame's corner.
        EXPECT_EQ(GetParameter("XYMainBoard", "3", "ParameterAmount").AsLong(), size.height() * 15);
        EXPECT_EQ(GetParameter("XYMainBoard", "4", "ParameterAmount").AsLong(), size.width() * 15);
        b = fx.Start();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->pos(), place);
        EXPECT_EQ(b->size(), size);
    }
}

TEST_F(Board, AStoredPlaceOffTheScreensIsMovedOntoTheNearestOne) {
    struct Row {
        const char* name;
        long left, top, height, width;  // stored twips
        bool centred;
    };
    const QRect s = ScreenRect();
    // Zero height or width means that no size is stored. In the last row the place is good but the
    // size is 300 pixels too large each way, so the place is kept and the size alone is refused.
    const Row rows[] = {
        {"the top-left corner of the screen is a place", s.x() * 15L, s.y() * 15L, 0, 0, false},
        {"far to the right of every screen", (s.right() + 5000) * 15L, s.y() * 15L + 300, 0, 0, true},
        {"far above every screen", s.x() * 15L + 300, (s.y() - 5000) * 15L, 0, 0, true},
        {"larger than the screen keeps the designed size", s.x() * 15L, s.y() * 15L, (s.height() + 300) * 15L,
         (s.width() + 300) * 15L, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'XYMainBoard'");
        // Left and top are written even when they are 0: a stored 0 is a real place at the
        // screen's edge and must not be taken for a missing row.
        SetParameter("XYMainBoard", "1", "ParameterAmount", row.left);
        SetParameter("XYMainBoard", "2", "ParameterAmount", row.top);
        if (row.height) SetParameter("XYMainBoard", "3", "ParameterAmount", row.height);
        if (row.width) SetParameter("XYMainBoard", "4", "ParameterAmount", row.width);
        MainBoard* b = fx.Start();
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(s.intersects(b->frameGeometry()));
        // Holds for each case: either no size was stored or the stored one was too large, so the
        // designed size remains.
        EXPECT_EQ(b->size(), b->sizeHint());
        EXPECT_EQ(IsCentred(b), row.centred) << b->pos().x() << "," << b->pos().y();
        if (!row.centred) {
            EXPECT_EQ(b->pos(), QPoint(int(row.left / 15), int(row.top / 15)));
        }
        fx.CloseBoard();
    }
}

// Checks the placement arithmetic on made-up rectangles, with no window and no real screens, so a
// layout with two monitors can be tested on a machine that has one.
TEST(WindowPlacement, ScreensAPlaceLiesOnAndTheNearestOne) {
    // A primary screen and one to the left of it, at negative coordinates.
    const QRect primary(0, 0, 1920, 1080), left(-1280, 56, 1280, 1024);
    const QList<QRect> screens{primary, left};
    const QSize frame(800, 500);
    struct Row {
        const char* name;
        QPoint place;
        bool liesOn;
        QRect nearest;
    };
    // At {-300, 100} the frame covers x -300 to 499: 300 columns on the left screen and 500 on the
    // primary, which wins. At {-500, 20} the left part begins 36 rows above that screen's top at
    // 56, so the frame is not fully covered; the left screen still holds the larger share, 500 x
    // 464 against 300 x 500. At {1500, 100} the frame would end at 2300, past 1920.
    const Row rows[] = {
        {"inside the primary screen", {100, 100}, true, primary},
        {"inside the left screen", {-1200, 100}, true, left},
        {"across both screens, on each", {-300, 100}, true, primary},
        {"across both, partly above the left one", {-500, 20}, false, left},
        {"past the primary's right edge", {1500, 100}, false, primary},
        {"below every screen", {-900, 2000}, false, left},
        {"far to the right", {5000, 0}, false, primary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect r(row.place, frame);
        EXPECT_EQ(LiesOnScreens(r, screens), row.liesOn);
        EXPECT_EQ(NearestScreen(r, screens), row.nearest);
    }
    // Half of the spare room, added to the screen's own corner: (1280 - 800) / 2 = 240 and (1024 -
    // 500) / 2 = 262.
    EXPECT_EQ(CentredOn(frame, left), QPoint(-1280 + 240, 56 + 262));
    // Without any screen the answer is an empty rectangle, which a caller has to expect.
    EXPECT_TRUE(NearestScreen(QRect(0, 0, 10, 10), {}).isEmpty());
}

// Widths are stored per column in twips. The test covers both directions: what a start takes from
// the stored rows, and what closing writes back.
TEST_F(Board, ColumnWidthsStoredAndRestored) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'EmailGrid'");
    MainBoard* b = fx.Start();
    ASSERT_NE(b, nullptr);
    // Measured while no widths are stored; the stored 0 for this column must later lead to the
    // same width.
    const int defaultDate = b->EmailGrid->columnWidth(1);
    fx.CloseBoard();
    // Rows as a previous run left them: 0 is not applied, a width for column 7 is ignored.
    ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'EmailGrid'");
    // 450 / 15 gives 30 pixels and 3000 / 15 gives 200. Column 7 is one of the hidden ones, so its
    // 1500 must not bring it into view.
    const std::pair<int, int> stored[] = {{0, 450}, {1, 0}, {2, 3000}, {7, 1500}};
    for (auto [c, w] : stored) SetParameter("EmailGrid", std::to_string(c), "ParameterAmount", w);
    b = fx.Start();
    EXPECT_EQ(b->EmailGrid->columnWidth(0), 30);
    EXPECT_EQ(b->EmailGrid->columnWidth(1), defaultDate);
    EXPECT_EQ(b->EmailGrid->columnWidth(2), 200);
    // The columns from 6 on carry data for the program and not for the reader; column 6 is where
    // GetSelectedId finds the message's ID.
    for (int c = 6; c < EmailGridModel::kColumns; ++c) EXPECT_TRUE(b->EmailGrid->isColumnHidden(c)) << c;
    // Closing stores every column, the hidden ones as 0.
    b->EmailGrid->setColumnWidth(3, 100);
    fx.CloseBoard();
    for (int c = 0; c < EmailGridModel::kColumns; ++c) {
        const long long w = GetParameter("EmailGrid", std::to_string(c), "ParameterAmount").AsLong();
        if (c == 3) {
            // The 100 pixels set before closing, times 15.
            EXPECT_EQ(w, 1500);
        } else if (c >= 6) {
            EXPECT_EQ(w, 0) << c;
        } else {
            EXPECT_GT(w, 0) << c;
        }
    }
}

// A query joined with the attachments would list "Files" three times. Seven messages and the
// caption row make 8 rows; a join would make 10.
TEST_F(Board, CountsAndAMessageWithThreeAttachmentsListedOnce) {
    for (int i = 1; i <= 6; ++i) fx.AddMessage(TestMessage("Note " + std::to_string(i), Day(i)));
    fx.AddMessage(TestMessage("Files", Day(7)).Files({"a.doc", "b.xls", "c.pdf"}));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GridRows(), 8);
    EXPECT_EQ(fx.ui.LastStatus(2), "7; 7 In; 0 Out");
    EXPECT_EQ(b->PanelText(2), "7; 7 In; 0 Out");
    // Newest first: Sort by Date with the Ascending option.
    EXPECT_EQ(Listed(b).front(), "Files");
    // Part of a name is enough: "b.x" is found in "b.xls". Setting the text queries at once, so
    // the counts can be read on the next line.
    b->cmbFile->setEditText("b.x");
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Files"});
    EXPECT_EQ(fx.ui.LastStatus(2), "1; 1 In; 0 Out");
    b->cmbFile->setEditText("");
    // The file box is empty again by now, so this click alone limits the list to messages that
    // have an attachment.
    b->AttachedFile->click();
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Files"});
}

// Reaches the empty list in three ways, because the counts and the placeholder must come out the
// same whether a query found nothing or the last row was deleted.
TEST_F(Board, AnEmptyListCountsNoMessageAndKeepsItsPlaceholderRow) {
    struct Row {
        const char* name;
        bool withMessage;                         // one message in the repository
        std::function<void(MainBoard*)> emptyIt;  // what makes the list empty
    };
    const Row rows[] = {
        {"an empty repository", false, [](MainBoard* b) { b->ShowAll_Click(); }},
        {"a subject that matches nothing", true,
         [](MainBoard* b) { b->Subject->setText("no such subject"); }},
        {"the only message deleted", true,
         [this](MainBoard* b) {
             // The answer has to be queued before the click, since the question is asked during
             // it. The lambda captures the fixture for this.
             fx.ui.yesNoAnswers = {true};
             b->DeleteCurent->click();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The repository outlives the window closed at the end of each round, so messages of the
        // previous case are removed first.
        RepositoryConnection().Execute("DELETE * FROM Email");
        if (row.withMessage) fx.AddMessage(TestMessage("Hello", Day(1)));
        MainBoard* b = StartShowingAll();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->PanelText(2).toStdString(), row.withMessage ? "1; 1 In; 0 Out" : "0; 0 In; 0 Out");
        row.emptyIt(b);
        EXPECT_TRUE(ListFilter().ListEmpty);
        EXPECT_EQ(ListRecordCount(), 0);
        EXPECT_EQ(fx.ui.LastStatus(2), "0; 0 In; 0 Out");
        // The text is checked both as sent to the interface and as shown in the window's panel,
        // which could otherwise go on showing the old count.
        EXPECT_EQ(b->PanelText(2).toStdString(), "0; 0 In; 0 Out");
        // The placeholder row is still there, blank and out of reach of the commands.
        EXPECT_EQ(b->GridRows(), 2);
        EXPECT_EQ(b->GridText(1, 2).trimmed(), "");
        EXPECT_FALSE(b->EmailGrid->isEnabled());
        fx.CloseBoard();
    }
}

TEST_F(Board, ImportantRowsShowTheMark) {
    fx.AddMessage(TestMessage("Plain", Day(1)));
    fx.AddMessage(TestMessage("Urgent", Day(2)).High());
    MainBoard* b = StartShowingAll();
    ASSERT_EQ(Listed(b), (std::vector<std::string>{"Urgent", "Plain"}));
    EXPECT_EQ(b->GridText(1, 0), "!");
    EXPECT_EQ(b->GridText(2, 0), "");
}

TEST_F(Board, DeleteSelectedMovesToTheNextOrLastRowAndEndsAtThePlaceholder) {
    for (int i = 1; i <= 3; ++i) fx.AddMessage(TestMessage("M" + std::to_string(i), Day(i)));
    MainBoard* b = StartShowingAll();
    // The newest message is on top, so M1 is in row 3. The row numbers used below depend on this
    // order.
    ASSERT_EQ(Listed(b), (std::vector<std::string>{"M3", "M2", "M1"}));
    // The last row: the new last row becomes current.
    b->SetGridRow(3);
    fx.ui.yesNoAnswers = {true};
    b->DeleteCurent->click();
    // The subject in the question proves that the command took the row just made current and not
    // the first one.
    EXPECT_EQ(fx.ui.questions.back(), "Are you realy want to delete the email with subject \r\nM1");
    EXPECT_EQ(Listed(b), (std::vector<std::string>{"M3", "M2"}));
    // Row 3 no longer exists, so the current row falls back to 2, now the last.
    EXPECT_EQ(b->GridRow(), 2);
    // No: nothing changes.
    fx.ui.yesNoAnswers = {false};
    b->DeleteCurent->click();
    EXPECT_EQ(Listed(b).size(), 2u);
    // A middle row: the row after it moves up into its place.
    b->SetGridRow(1);
    fx.ui.yesNoAnswers = {true};
    b->DeleteCurent->click();
    EXPECT_EQ(Listed(b), std::vector<std::string>{"M2"});
    EXPECT_EQ(b->GridRow(), 1);
    // The only message: the placeholder row, and the commands on it do nothing.
    fx.ui.yesNoAnswers = {true};
    b->DeleteCurent->click();
    EXPECT_TRUE(ListFilter().ListEmpty);
    EXPECT_EQ(CountRows("SELECT Count(*) FROM Email"), 0);
    EXPECT_GE(b->GridRows(), 2);
    EXPECT_FALSE(b->EmailGrid->isEnabled());
    // Taken before the clicks and compared after them: on the placeholder row the commands must
    // stay silent, with neither a question nor a message box.
    const std::size_t questions = fx.ui.questions.size(), boxes = fx.ui.boxes.size();
    b->SetGridRow(1);
    for (QPushButton* c : {b->ShowEmail, b->DeleteCurent, b->cmRelated, b->MarkActive}) c->click();
    // The placeholder has no message behind it, so its ID reads as 0.
    EXPECT_EQ(b->GetSelectedId(6, true), 0);
    EXPECT_EQ(fx.ui.questions.size(), questions);
    EXPECT_EQ(fx.ui.boxes.size(), boxes);
}

TEST_F(Board, ShowRelatedFiltersOnTheSubjectAfterTheFirstColon) {
    struct Row {
        const char* subject;
        const char* filter;
    };
    // With a colon, the filter is the text after the first one without the leading space, so only
    // one "Re:" is removed. When nothing follows the colon, as in "Status:", the part before it is
    // used. Without a colon the whole subject is taken.
    const Row rows[] = {{"Re: Re: Plan", "Re: Plan"}, {"Status:", "Status"}, {"Hello", "Hello"}};
    const char* others[] = {"Re: Plan", "Plan B", "Status: green", "Hello again", "Other"};
    for (const char* s : others) fx.AddMessage(TestMessage(s, Day(1)));
    for (int i = 0; i < 3; ++i) fx.AddMessage(TestMessage(rows[i].subject, Day(10 + i)));
    MainBoard* b = StartShowingAll();
    ASSERT_NE(b, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subject);
        // The previous round left a subject filter in place that would hide the row looked for
        // next.
        b->ShowAll_Click();
        int r = 1;
        while (r < b->GridRows() && b->GridText(r, 2) != row.subject) ++r;
        ASSERT_LT(r, b->GridRows());
        b->SetGridRow(r);
        b->cmRelated->click();
        EXPECT_EQ(b->Subject->text(), row.filter);
        // The filter is a part of the subject and not its start, so "Re: Re: Plan" is itself still
        // found by "Re: Plan". The check for a non-empty list after the loop keeps the loop from
        // passing with nothing to look at.
        for (const std::string& s : Listed(b)) EXPECT_NE(s.find(row.filter), std::string::npos) << s;
        EXPECT_FALSE(Listed(b).empty());
    }
}

TEST_F(Board, HotToggleKeepsTheRow) {
    fx.AddMessage(TestMessage("A", Day(1)));
    const long id = fx.AddMessage(TestMessage("B", Day(2)));
    fx.AddMessage(TestMessage("C", Day(3)));
    MainBoard* b = StartShowingAll();
    // B sits between C and A. A refresh that jumped to the first or the last row would be noticed
    // from here, but not from either end.
    b->SetGridRow(2);
    const std::string active = "SELECT Count(*) FROM Email WHERE Active = '+' AND ID = " + std::to_string(id);
    b->MarkActive->click();
    EXPECT_EQ(CountRows(active), 1);
    EXPECT_EQ(b->GridText(2, 5), "+");
    EXPECT_EQ(b->GridRow(), 2);
    b->MarkActive->click();
    EXPECT_EQ(CountRows(active), 0);
    // Switching off has to store Null, not an empty text; the count above would be 0 in both
    // cases.
    EXPECT_EQ(CountRows("SELECT Count(*) FROM Email WHERE Active IS NULL AND ID = " + std::to_string(id)), 1);
    EXPECT_EQ(b->GridText(2, 5), "");
    EXPECT_EQ(b->GridRow(), 2);
}

// The two boxes differ on purpose in the test: the subject box queries for each key typed, the
// mail text box only when it is left with a changed text.
TEST_F(Board, SubjectQueriesAtEachKeyMailTextOnce) {
    fx.AddMessage(TestMessage("Budget plan", Day(1)).Body("about the budget"));
    fx.AddMessage(TestMessage("Lunch", Day(2)).Body("pizza"));
    MainBoard* b = StartShowingAll();
    b->Subject->setFocus();
    Settle();
    // The counter is read after Settle, so that queries caused by the change of focus are not
    // mixed with those of the keys.
    int before = b->RefreshCount();
    QTest::keyClicks(b->Subject, "Bud");
    EXPECT_EQ(b->RefreshCount() - before, 3);
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Budget plan"});
    b->Subject->clear();
    b->MailText->setFocus();
    Settle();
    before = b->RefreshCount();
    QTest::keyClicks(b->MailText, "pizz");
    // Four keys and still no query; the single one comes with the Tab key that leaves the box.
    EXPECT_EQ(b->RefreshCount(), before);
    QTest::keyClick(b->MailText, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(b->RefreshCount() - before, 1);
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Lunch"});
    // Leaving it again unchanged queries nothing.
    b->MailText->setFocus();
    Settle();
    before = b->RefreshCount();
    b->Subject->setFocus();
    Settle();
    EXPECT_EQ(b->RefreshCount(), before);
}

// Covers the one box in which Enter may query by itself. It must do so when the text is unchanged
// and must not repeat the query that typing has already made.
TEST_F(Board, EnterInTheFileBox) {
    fx.AddMessage(TestMessage("Files", Day(1)).Files({"report.doc"}));
    MainBoard* b = StartShowingAll();
    b->cmbFile->setFocus();
    Settle();
    // Unchanged text: Enter queries again and moves on to the Hot Email box.
    int before = b->RefreshCount();
    QTest::keyClick(b->cmbFile, Qt::Key_Return);
    EXPECT_EQ(b->RefreshCount() - before, 1);
    EXPECT_EQ(QApplication::focusWidget(), b->ckbActive);
    // Changed text: the typing queried; Enter only moves on.
    b->cmbFile->setFocus();
    Settle();
    QTest::keyClicks(b->cmbFile, "rep");
    // Read after the typing, whose queries would otherwise hide whether Enter added one.
    before = b->RefreshCount();
    QTest::keyClick(b->cmbFile, Qt::Key_Return);
    EXPECT_EQ(b->RefreshCount(), before);
    EXPECT_EQ(QApplication::focusWidget(), b->ckbActive);
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Files"});
}

TEST_F(Board, EscapeRestoresTheTextOnEntry) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    // Set before the box gets the focus, so "Hel" is the text on entry. Escape must go back to it
    // and not to an empty box.
    b->Subject->setText("Hel");
    b->Subject->setFocus();
    Settle();
    QTest::keyClicks(b->Subject, "xyz");
    QTest::keyClick(b->Subject, Qt::Key_Escape);
    EXPECT_EQ(b->Subject->text(), "Hel");
    // The list follows the restored text: with "Helxyz" still applied it would be empty.
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Hello"});
}

TEST_F(Board, AnInvalidDateKeepsTheFocusButShowAllStillWorks) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    b->DateFrom->setFocus();
    Settle();
    // Clearing the text raises no error yet. The box is validated on the way out, by Tab, by a
    // click elsewhere or by Enter.
    b->DateFrom->setEditText("");
    QTest::keyClick(b->DateFrom, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error), std::vector<std::string>{"Error: Invalid date format."});
    EXPECT_EQ(QApplication::focusWidget(), b->DateFrom);
    // A click on another validating control is refused the same way.
    QTest::mouseClick(b->Subject, Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), b->DateFrom);
    // Enter validates too.
    QTest::keyClick(b->DateFrom, Qt::Key_Return);
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 3u);
    // Show All does not validate and puts the default range back.
    const int before = b->RefreshCount();
    // A real mouse click is used here and not click(), because it also does whatever the mouse
    // does to the focus; that is where a validation could wrongly start.
    QTest::mouseClick(b->ShowAll, Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 3u);
    EXPECT_GT(b->RefreshCount(), before);
    // The invalid empty text has been replaced by a date that can be read, so the user is no
    // longer held in the box.
    EXPECT_TRUE(ParseDateBox(b->DateFrom->currentText().toStdString()));
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Hello"});
}

TEST_F(Board, ADateBoxQueriesOnlyWhenLeftChanged) {
    fx.AddMessage(TestMessage("Early", Day(1)));
    fx.AddMessage(TestMessage("Late", Day(20)));
    MainBoard* b = StartShowingAll();
    b->DateFrom->setFocus();
    Settle();
    int before = b->RefreshCount();
    // Changing the text alone does not query, as a half-typed date would be invalid. Enter leaves
    // the box for DateTo, and that applies the change once.
    b->DateFrom->setEditText("3/10/2005");
    EXPECT_EQ(b->RefreshCount(), before);
    QTest::keyClick(b->DateFrom, Qt::Key_Return);
    EXPECT_EQ(b->RefreshCount() - before, 1);
    EXPECT_EQ(QApplication::focusWidget(), b->DateTo);
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Late"});
    // Leaving DateTo with the text it had on entry queries nothing.
    before = b->RefreshCount();
    QTest::keyClick(b->DateTo, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(b->RefreshCount(), before);
}

TEST_F(Board, TheFilterRowComesBackAtTheNextStart) {
    fx.AddMessage(TestMessage("Budget", Day(5)).Dir("Out").Contact("Ann"));
    MainBoard* b = StartShowingAll();
    b->DateFrom->setEditText("3/1/2005");
    b->DateTo->setEditText("3/31/2005");
    b->cmbFromTo->setEditText("An");
    b->Subject->setText("Bud");
    // The box was never left, so this text has not filtered the list. It is saved all the same and
    // must be back after the restart.
    b->MailText->setText("not applied yet");
    b->Out->click();
    b->oSubject->click();
    b->oDescending->click();
    b->ckbActive->setChecked(true);
    // Reopen and Start together stand for ending the program and starting it again, so what is
    // read next comes from storage and not from the old window.
    fx.Reopen();
    b = fx.Start();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->DateFrom->currentText(), "3/1/2005");
    EXPECT_EQ(b->DateTo->currentText(), "3/31/2005");
    EXPECT_EQ(b->cmbFromTo->currentText(), "An");
    EXPECT_EQ(b->Subject->text(), "Bud");
    EXPECT_EQ(b->MailText->text(), "not applied yet");
    EXPECT_TRUE(b->Out->isChecked());
    EXPECT_TRUE(b->oSubject->isChecked());
    EXPECT_TRUE(b->oDescending->isChecked());
    EXPECT_TRUE(b->ckbActive->isChecked());
    // The sort choice is checked twice: the buttons show it, and the filter behind the query must
    // hold it too.
    EXPECT_EQ(ListFilter().SortOrder, 2);
    // An invalid date box is stored as Null and comes back as the default range.
    b->DateFrom->setEditText("never");
    fx.Reopen();
    b = fx.Start();
    EXPECT_EQ(b->DateFrom->currentText().toStdString(),
              win::FormatShortDate(AppState().DefaultDateFrom.value_or(0)));
}

// With no saved filter, the default range must be wide enough to include both messages, and no
// Show All is pressed to help it.
TEST_F(Board, WithoutASavedFilterTheFirstListShowsAll) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    fx.AddMessage(TestMessage("Later", Day(40)));
    MainBoard* b = fx.Start();
    EXPECT_FALSE(ListFilter().ListEmpty);
    EXPECT_EQ(ListRecordCount(), 2);
    EXPECT_TRUE(b->odAscending->isChecked());
    EXPECT_TRUE(b->oDate->isChecked());
    EXPECT_TRUE(b->All->isChecked());
    EXPECT_EQ(b->DateFrom->currentText().toStdString(),
              win::FormatShortDate(AppState().DefaultDateFrom.value_or(0)));
}

TEST_F(Board, FilterTextsNeverBreakTheStatement) {
    fx.AddMessage(
        TestMessage("it's 100% _done_", Day(1)).Contact("O'Brien").Body("say \"hi\"").Files({"x'y.doc"}));
    MainBoard* b = StartShowingAll();
    // Quotes and wildcards test the escaping, the 10000 letters the length, the rest control
    // characters. The explicit lengths matter for the last one: without the 3, the string would
    // end at its zero byte and be just "a".
    const std::string texts[] = {"'",
                                 "\"",
                                 "%",
                                 "_",
                                 "it's",
                                 "'; DELETE * FROM Email; --",
                                 std::string(10000, 'a'),
                                 std::string("\x01\x02\t\r\n\x1f", 6),
                                 std::string("a\0b", 3)};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t.substr(0, 30));
        const QString q = QString::fromStdString(t);
        b->Subject->setText(q);
        b->cmbFromTo->setEditText(q);
        b->cmbFile->setEditText(q);
        b->MailText->setText(q);
        // The mail text box does not query when its text is set from code, so the query with all
        // four filters is run explicitly.
        b->ShowRefresh();
        EXPECT_TRUE(fx.ui.BoxTexts(BoxKind::Error).empty()) << fx.ui.BoxTexts(BoxKind::Error).front();
        // Cleared in each round, so an error is reported for the text that caused it.
        fx.ui.boxes.clear();
    }
    // The one message is still there, so the text containing a DELETE was treated as something to
    // search for and not run.
    EXPECT_EQ(CountRows("SELECT Count(*) FROM Email"), 1);
    // The apostrophe is an underscore: a wildcard in the body filter, a literal in the subject's.
    b->ShowAll_Click();
    // Each underscore stands for any one character here and so matches the quotation marks in the
    // stored body say "hi".
    b->MailText->setText("say _hi_");
    b->ShowRefresh();
    EXPECT_EQ(Listed(b).size(), 1u);
    b->MailText->clear();
    b->Subject->setText("it's");
    // The filter looks for a literal "it_s", which the stored "it's 100% _done_" does not contain.
    // The next filter, "_done_", is found because its underscores really are in the subject.
    EXPECT_TRUE(Listed(b).empty());
    b->Subject->setText("_done_");
    EXPECT_EQ(Listed(b).size(), 1u);
}

TEST_F(Board, ARepositoryErrorInACommandIsReportedAndTheWindowGoesOn) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    b->SetGridRow(1);
    // Renaming the table makes the statements on Email fail while the connection stays open, and
    // renaming it back undoes this without losing the message.
    RepositoryConnection().Execute("ALTER TABLE Email RENAME TO EmailAway");
    b->MarkActive->click();
    ASSERT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 1u);
    // rfind from position 0 matches only at the start: the box must open with the name of the
    // command that failed.
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error)[0].rfind("Error: MarkActive\r\n", 0), 0u);
    b->Subject->setText("H");
    // A failing query while typing is reported in the same way, and the earlier failure has not
    // stopped the window from reacting.
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 2u);
    RepositoryConnection().Execute("ALTER TABLE EmailAway RENAME TO Email");
    b->ShowAll->click();
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Hello"});
}

TEST_F(Board, ShowLatestLoadedListsFromTheLoadDate) {
    fx.AddMessage(TestMessage("Old", Day(1)));
    fx.AddMessage(TestMessage("New", Day(20, 15)));
    MainBoard* b = fx.Start();
    // Exactly the time at which "New" was received, so the lower limit has to include its own
    // moment.
    ProgramSession().Loads().LoadDate = Day(20, 15);
    fx.ui.ShowLatestLoaded();
    EXPECT_EQ(Listed(b), std::vector<std::string>{"New"});
    // The box shows just the day, although the load date also has an hour.
    EXPECT_EQ(b->DateFrom->currentText(), "3/20/2005");
    EXPECT_EQ(b->DateTo->currentText().toStdString(), win::FormatShortDate(TodayLocal()));
}

TEST_F(Board, ShowLatestLoadedListsMailReceivedAfterToday) {
    // A load whose messages carry received times after now (a clock ahead, a zone misread):
    // the list of the load still shows them.
    const Date later = TodayLocal() + 30 + TimeSerial(9, 0, 0);
    fx.AddMessage(TestMessage("Old", Day(1)));
    fx.AddMessage(TestMessage("Ahead", later));
    MainBoard* b = fx.Start();
    ProgramSession().Loads().LoadDate = TodayLocal();
    // The end of the range follows this value when it lies after today. With today as the end,
    // "Ahead", 30 days on, would be missing.
    ProgramSession().Loads().LoadLatest = later;
    fx.ui.ShowLatestLoaded();
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Ahead"});
    EXPECT_EQ(b->DateTo->currentText().toStdString(), win::FormatShortDate(DateOnly(later)));
}

TEST_F(Board, ShowEmailWritesTheStoredSource) {
    std::string source = "Subject: Hello\r\n\r\n";
    source += std::string(40000, 'x');  // two pieces
    fx.AddMessage(TestMessage("Hello", Day(1)).Source(source));
    fx.AddMessage(TestMessage("No copy", Day(2)));
    MainBoard* b = StartShowingAll();
    // Row 1 is "No copy", the newer of the two. It has no stored source, so the command only
    // informs and writes no file.
    b->SetGridRow(1);
    b->ShowEmail->click();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"There isn't nature email copy."});
    b->SetGridRow(2);
    b->ShowEmail->click();
    std::vector<std::string> written;
    // The name of the file is not known in advance, so the folder is searched for names beginning
    // with "Temp". Exactly one may be found, which also confirms that the first click wrote
    // nothing.
    for (const auto& e : std::filesystem::directory_iterator(AppState().EmailFileFolder)) {
        if (e.path().filename().string().rfind("Temp", 0) == 0) written.push_back(e.path().string());
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(std::filesystem::path(written[0]).extension(), ".eml");
    // Compared byte for byte, so line ends must stay CR LF and the pieces must join without a gap.
    EXPECT_EQ(test::ReadFileBytes(written[0]), source);
}

TEST_F(Board, NoSelectedRow) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    // An invalid index takes the current row away, a state the window itself avoids by making a
    // row current after each query.
    b->EmailGrid->setCurrentIndex(QModelIndex());
    // Called with false, the lookup reports no selection by its 0 alone. The command that follows
    // tells the user as well.
    EXPECT_EQ(b->GetSelectedId(6, false), 0);
    EXPECT_TRUE(fx.ui.boxes.empty());
    b->MarkActive->click();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info), std::vector<std::string>{"There isn't selected row."});
}

// A list bound anew has its first row current, at start-up and after every query, so the
// commands act on it without the user picking a row first.
TEST_F(Board, AListBoundAnewHasItsFirstRowCurrent) {
    const long older = fx.AddMessage(TestMessage("Budget old", Day(1)));
    const long newer = fx.AddMessage(TestMessage("Budget new", Day(2)));
    fx.AddMessage(TestMessage("Lunch", Day(3)));
    MainBoard* b = StartShowingAll();
    EXPECT_EQ(b->GridRow(), 1);
    b->Subject->setFocus();
    Settle();
    QTest::keyClicks(b->Subject, "Bud");
    ASSERT_EQ(Listed(b), (std::vector<std::string>{"Budget new", "Budget old"}));
    // Three keys caused three queries, and the current row is again the first and not lost with
    // the old list.
    EXPECT_EQ(b->GridRow(), 1);
    b->MarkActive->click();
    EXPECT_TRUE(fx.ui.boxes.empty()) << fx.ui.BoxTexts().front();
    // The mark is looked up by ID in the repository, which shows that the command reached the
    // newer message, the one in row 1.
    EXPECT_EQ(CountRows("SELECT Count(*) FROM Email WHERE Active = '+' AND ID = " + std::to_string(newer)),
              1);
    // The next start lists the saved filter with its first row current.
    fx.Reopen();
    b = fx.Start();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Listed(b), (std::vector<std::string>{"Budget new", "Budget old"}));
    EXPECT_EQ(b->GetSelectedId(6, true), newer);
    // This choice puts the oldest message first. The current row stays number 1 but now stands for
    // another message, so the ID must be read anew.
    b->oDescending->click();
    EXPECT_EQ(b->GetSelectedId(6, true), older);
    EXPECT_TRUE(fx.ui.boxes.empty());
}

// The Enter or Escape that closes a message box is released in the box that has the focus
// again; only a key pressed in the box itself counts.
TEST_F(Board, AKeyReleasedWithoutItsPressDoesNothing) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* b = StartShowingAll();
    b->DateFrom->setFocus();
    Settle();
    b->DateFrom->setEditText("");
    // keyClick sends a press and a release. The press validates and brings up the box; the lone
    // release sent afterwards is what the window would get from the key that closed it.
    QTest::keyClick(b->DateFrom, Qt::Key_Return);
    ASSERT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 1u);
    // The user closes the error box with Enter: its release reaches the date box.
    QTest::keyRelease(b->DateFrom, Qt::Key_Return);
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), b->DateFrom);
    // The box is still empty from above, so the typed date stands alone and is valid. A full Enter
    // then moves on without another error.
    QTest::keyClicks(b->DateFrom, "3/1/2005");
    QTest::keyClick(b->DateFrom, Qt::Key_Return);
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), b->DateTo);
    // Escape likewise: a lone release leaves the typed text alone.
    b->Subject->setFocus();
    Settle();
    QTest::keyClicks(b->Subject, "Hel");
    QTest::keyRelease(b->Subject, Qt::Key_Escape);
    EXPECT_EQ(b->Subject->text(), "Hel");
    // With its press the key counts. The subject box was empty when it got the focus, so that is
    // what comes back.
    QTest::keyClick(b->Subject, Qt::Key_Escape);
    EXPECT_EQ(b->Subject->text(), "");
}

// The drop-down boxes hold the text as typed; their lists never complete it.
TEST_F(Board, DropDownBoxesKeepTheTypedText) {
    fx.AddMessage(TestMessage("Files", Day(1)).Contact("Olga Ivanova").Files({"report.doc"}));
    MainBoard* b = StartShowingAll();
    // Without entries in the lists nothing could be completed, and the checks below would pass for
    // the wrong reason.
    ASSERT_GT(b->cmbFromTo->count(), 0);
    ASSERT_GT(b->cmbFile->count(), 0);
    struct Row {
        const char* name;
        QComboBox* box;
        const char* typed;
    };
    // Each text is the beginning of an entry in its list: "Olg" of Olga Ivanova, "rep" of
    // report.doc, "2/1" of the first of February, "2/2" of that month's last day. A box that
    // completes would therefore show more than was typed.
    const Row rows[] = {{"From/To", b->cmbFromTo, "Olg"},
                        {"File", b->cmbFile, "rep"},
                        {"Date From", b->DateFrom, "2/1"},
                        {"Date To", b->DateTo, "2/2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.box->setFocus();
        Settle();
        row.box->setEditText("");
        QTest::keyClicks(row.box, row.typed);
        EXPECT_EQ(row.box->currentText(), row.typed);
        row.box->setEditText("3/1/2005");  // a date box may be left again
    }
    // An incomplete date stays refused.
    b->DateTo->setEditText("");
    QTest::keyClicks(b->DateTo, "2/2");
    QTest::keyClick(b->DateTo, Qt::Key_Return);
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Error), std::vector<std::string>{"Error: Invalid date format."});
    EXPECT_EQ(QApplication::focusWidget(), b->DateTo);
}

// The current row, which the commands act on, keeps its mark whatever the user clicks.
TEST_F(Board, TheCurrentRowStaysMarked) {
    fx.AddMessage(TestMessage("First", Day(1)));
    fx.AddMessage(TestMessage("Second", Day(2)));
    MainBoard* b = StartShowingAll();
    b->show();
    Settle();
    QAbstractItemView* grid = b->EmailGrid;
    // The model does not count the caption row, so its row 1 is grid row 2. The selection model
    // used below counts the same way.
    const QRect second = grid->visualRect(b->Model()->index(1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(b->GridRow(), 2);
    // Three row heights under the last row, in the empty part of the grid. The assertion after it
    // makes sure that no row lies there, as the click would otherwise test nothing.
    const QPoint below(second.center().x(), second.bottom() + 3 * second.height());
    ASSERT_FALSE(grid->indexAt(below).isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(b->GridRow(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
    // Ctrl and a click commonly take a row out of the selection in a Qt view. Here the row must
    // stay both current and marked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    EXPECT_EQ(b->GridRow(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
}

TEST_F(Board, BackupFileDialogs) {
    MainBoard* b = fx.Start();
    const std::string proposed = "Email_" + win::FormatDatePicture(TodayLocal(), "yyyyMMdd") + ".pvb";
    // The answers are used up in this order, one for each call below. An empty optional stands for
    // a cancelled dialog.
    fx.ui.fileAnswers = {std::string("/tmp/chosen.pvb"),
                         std::string("/tmp/typed"),
                         std::string("/tmp/Old.PVB"),
                         std::string("/tmp/a.bak"),
                         std::nullopt,
                         proposed,
                         std::string("/tmp/in.pvb"),
                         std::nullopt};
    EXPECT_EQ(b->AskBackupFileToSave("Select backup file"), "/tmp/chosen.pvb");
    // A name typed without ".pvb" gets it; one that has it, in any case, keeps its own.
    EXPECT_EQ(b->AskBackupFileToSave("Select backup file"), "/tmp/typed.pvb");
    EXPECT_EQ(b->AskBackupFileToSave("Select backup file"), "/tmp/Old.PVB");
    // The ending is added and does not replace another one, so "a.bak" becomes "a.bak.pvb".
    EXPECT_EQ(b->AskBackupFileToSave("Select backup file"), "/tmp/a.bak.pvb");
    EXPECT_EQ(b->AskBackupFileToSave("Select backup file"), "");
    // This call gets the bare proposed name, without a folder, and treats it like a cancelled
    // dialog: the result is empty.
    EXPECT_EQ(b->AskBackupFileToSave("Select export file"), "");
    EXPECT_EQ(b->AskBackupFileToOpen("Select saved backup file"), "/tmp/in.pvb");
    EXPECT_EQ(b->AskBackupFileToOpen("Select saved backup file"), "");
}

TEST_F(Board, LoadingMoreMessagesReadsOnlyTheRowsInView) {
    jet::Connection& db = RepositoryConnection();
    // One transaction around the 3000 inserts saves a commit for each of them.
    db.BeginTrans();
    for (int i = 0; i < 3000; ++i) fx.AddMessage(TestMessage("S" + std::to_string(i), Day(1) + i / 2000.0));
    db.CommitTrans();
    MainBoard* b = StartShowingAll();
    // The first rows are shown before the list is counted; the grid takes the count's
    // length when it comes.
    ASSERT_TRUE(fx.WaitForCounts());
    ASSERT_EQ(b->GridRows(), 3001);
    // Rows are read as they are painted, so painting is forced here before the number of rows read
    // is checked.
    b->EmailGrid->viewport()->repaint();
    EXPECT_LE(b->Model()->RowsRead(), 2 * EmailGridModel::kBlock);
    b->EmailGrid->scrollToBottom();
    b->EmailGrid->viewport()->repaint();
    // The list runs from newest to oldest, so S0, the earliest, is in the last row.
    EXPECT_EQ(b->GridText(3000, 2), "S0");
    // The counter goes on from the first check: two blocks for the top and at most two more for
    // the end. The rows between are never read, which would take far more than four blocks if the
    // list were loaded whole.
    EXPECT_LE(b->Model()->RowsRead(), 4 * EmailGridModel::kBlock);
}

}  // namespace
}  // namespace pv::ui

namespace pv::ui {
namespace {

// Reuses the fixture unchanged and gives the menu tests a suite name of their own.
class BoardMenus : public Board {};

TEST_F(BoardMenus, CreateAndOpenRepositoryShowTheWindowAnew) {
    fx.AddMessage(TestMessage("Hello", Day(1)));
    MainBoard* first = StartShowingAll();
    ASSERT_NE(first, nullptr);
    const std::string original = AppState().RepositoryFolder;
    test::TempDir other;
    std::string otherFolder = other.path();
    // The temporary folder's path ends in a separator and the chosen one does not. The program has
    // to put it back, as the comparison with other.path() requires.
    otherFolder.pop_back();  // as the folder browser gives it
    fx.ui.folderAnswers = {otherFolder};
    first->mnCreateRepository->trigger();
    Settle();
    // Widgets released with deleteLater are not deleted by ordinary event processing at this
    // level, so their deletion is carried out here. From then on the old pointer must not be used,
    // and the window is asked for again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainBoard* b = TheMainBoard();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AppState().RepositoryFolder, other.path());
    EXPECT_EQ(b->windowTitle().toStdString(), "Postvault folder " + other.path());
    EXPECT_TRUE(ListFilter().ListEmpty);  // Show All on the new, empty repository
    EXPECT_TRUE(fx.ui.BoxTexts(BoxKind::Error).empty()) << fx.ui.BoxTexts(BoxKind::Error).front();
    // And back: the messages of the first repository are listed again.
    std::string back = original;
    back.pop_back();
    fx.ui.folderAnswers = {back};
    b->mnOpenRepository->trigger();
    Settle();
    b = TheMainBoard();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AppState().RepositoryFolder, original);
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Hello"});
    // A cancelled folder browser changes nothing.
    fx.ui.folderAnswers = {std::nullopt};
    b->mnOpenRepository->trigger();
    // The same window object is still there: cancelling must not even rebuild it.
    EXPECT_EQ(TheMainBoard(), b);
    EXPECT_EQ(Listed(b), std::vector<std::string>{"Hello"});
}

TEST_F(BoardMenus, ExitClosesAndStoresThePlacement) {
    MainBoard* b = fx.Start();
    // Removed while the window is open, so the values read at the end can only have been written
    // by this close.
    ParameterConnection().Execute("DELETE * FROM Parameter WHERE ParameterGroup = 'XYMainBoard'");
    b->move(40, 30);
    b->mnuFileExit->trigger();
    Settle();
    EXPECT_EQ(TheMainBoard(), nullptr);
    EXPECT_EQ(GetParameter("XYMainBoard", "1", "ParameterAmount").AsLong(), 40 * 15);
    EXPECT_EQ(GetParameter("XYMainBoard", "2", "ParameterAmount").AsLong(), 30 * 15);
}

TEST_F(BoardMenus, HiddenLabelMovesHtmlToBodyOnYes) {
    const long id = fx.AddMessage(TestMessage("Html only", Day(1)));
    // The test message comes with no HTML part, so the columns are set directly to give a message
    // that has HTML and no plain body.
    RepositoryConnection().Execute(
        "UPDATE Email SET Body = NULL, HTMLBody = '<html><body><p>Hello there</p></body></html>' "
        "WHERE ID = " +
        std::to_string(id));
    MainBoard* b = StartShowingAll();
    fx.ui.yesNoAnswers = {false};
    // The command hides behind a label, which has no click() of its own, so a mouse event is sent
    // to it.
    QTest::mouseClick(b->Label2, Qt::LeftButton);
    EXPECT_EQ(fx.ui.questions.back(), "Do you want to move HTML to body?");
    // After No the body is still Null, so the text found further down comes from the second click.
    EXPECT_EQ(CountRows("SELECT Count(*) FROM Email WHERE Body IS NULL"), 1);
    fx.ui.yesNoAnswers = {true};
    QTest::mouseClick(b->Label2, Qt::LeftButton);
    jet::Recordset rs;
    rs.Open("SELECT Body FROM Email WHERE ID = " + std::to_string(id), RepositoryConnection());
    EXPECT_NE(rs.Get(0).AsText().find("Hello there"), std::string::npos);
}

TEST_F(BoardMenus, AboutShowsTheVersion) {
    MainBoard* b = fx.Start();
    QString version, licence;
    // The handler is prepared before the menu is triggered, because the modal dialog holds up the
    // trigger until it is closed. It copies the texts while the labels exist and then closes the
    // dialog.
    test::AnswerModal([&](QWidget* w) {
        if (auto* l = w->findChild<QLabel*>("lblVersion")) version = l->text();
        if (auto* l = w->findChild<QLabel*>("lblLicence")) licence = l->text();
        static_cast<QDialog*>(w)->accept();
    });
    b->mnuHelpAbout->trigger();
    EXPECT_TRUE(version.startsWith("Version ")) << version.toStdString();
    // "Version " has 8 characters, so a longer text means that a number follows; mid(8) below cuts
    // it out for the comparison.
    EXPECT_GT(version.size(), 8);
    // The version of --version: both come from the project's one version.
    EXPECT_EQ("postvault " + version.mid(8).toStdString() + "\n", VersionText());
    EXPECT_TRUE(licence.contains("GNU General Public License, version 3 or later")) << licence.toStdString();
}

}  // namespace
}  // namespace pv::ui

namespace pv::ui {
namespace {

TEST_F(Board, AFailingListInitialisationEndsStartUpAfterItsBox) {
    // Without this table the saved filter cannot be read, so the failure comes while the window is
    // being set up and not in a later command.
    ParameterConnection().Execute("DROP TABLE Filter");
    ProgramSession().Loads().FirstLoad = false;
    // The start must report failure and leave no half-built window behind, with one box and not a
    // series of them.
    EXPECT_FALSE(fx.ui.StartMainWindow());
    EXPECT_EQ(TheMainBoard(), nullptr);
    const auto errors = fx.ui.BoxTexts(BoxKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error: ", 0), 0u);
    // The message has to name the table, so the user learns more than that something failed.
    EXPECT_NE(errors[0].find("Filter"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace pv::ui
