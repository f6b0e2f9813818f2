// The contacts list and the contact card driven as the user drives them: the list and its
// search as letters are typed, the stored column widths, Select and Delete, the card's
// six fields saved on close, its addresses and the new message to them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/settings.h"
#include "contacts/contact_card.h"
#include "contacts/contacts_list.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "repository/message_store_db.h"
#include "support/scoped_env.h"
#include "ui/board_fixture.h"
#include "ui/main_board.h"
#include "ui/qt_environment.h"
#include "ui/recordset_grid_model.h"

namespace pv::contacts {
namespace {

using test::Settle;
using test::TestMessage;
namespace fs = std::filesystem;

// Reads the first column of the first row. A query without rows also gives 0, which a Count(*)
// query does not run into, as it returns a row even for an empty table.
long long Count(const std::string& sql) {
    jet::Recordset rs;
    rs.Open(sql, RepositoryConnection());
    return rs.Eof() ? 0 : rs.Get(0).AsLong();
}

// Waits for the file a started program writes.
std::string WaitForFile(const std::string& path) {
    // Tries 500 times at 10 ms, so it gives up after about five seconds and returns an empty text,
    // which then fails the caller's comparison. An empty file does not count as written.
    for (int i = 0; i < 500; ++i) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return test::ReadFileBytes(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Works on the real windows over a test repository. Rows are put in with AddContact, the list is
// opened with Open, and WithCard drives the modal card from inside. Boxes and questions go to
// fx.ui, where answers must be queued before the action that asks.
class Contacts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(win::SetLocale("en-US")); }
    // The list is closed here because fx, a member, is destroyed only after TearDown; closing the
    // window stores its column widths, which needs the repository open.
    void TearDown() override { CloseList(); }

    std::int32_t AddContact(const std::string& name, const std::vector<std::string>& addresses = {}) {
        RepositoryConnection().Execute("INSERT INTO MeContact (Name, UserName) VALUES (?, 'tester')", {name});
        // The new ID is read before the addresses are added, since a later insert on the same
        // connection could change it.
        const auto id = static_cast<std::int32_t>(RepositoryConnection().LastInsertId());
        for (const std::string& a : addresses) AddEmailID(a, id);
        return id;
    }
    // Settle runs between showing the window and handing it out. The result may be null, so
    // callers check it before use.
    frmContacts* Open() {
        ShowContactsWindow();
        Settle();
        return TheContactsWindow();
    }
    void CloseList() {
        if (frmContacts* w = TheContactsWindow()) w->close();
        Settle();
        // Deletion asked for with deleteLater() waits as a DeferredDelete event. Sending it here
        // frees the closed window at once, so the next Open() does not meet the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static std::vector<std::string> Names(const frmContacts* w) {
        std::vector<std::string> out;
        // Row 0 holds the headers, so contacts start at row 1 and GridRows() is one more than
        // their number.
        for (int r = 1; r < w->GridRows(); ++r) out.push_back(w->GridText(r, 1).toStdString());
        return out;
    }
    // Runs act on the card that Select opens, then closes the card as its Close does.
    template <class F>
    bool WithCard(frmContacts* w, F act) {
        // Stays false if Select opens no card. Callers expect true, so checks inside act cannot be
        // skipped without a failure.
        bool ran = false;
        // The handler must be in place before the click: the card is modal, and click() does not
        // return until it has been closed.
        test::AnswerModal([&](QWidget* m) {
            if (auto* card = qobject_cast<frmContact*>(m)) {
                act(card);
                ran = true;
                // Act may have closed the card already. Otherwise Close is triggered here, and on
                // a changed card that asks whether to save, which uses up one of the queued
                // answers.
                if (card->isVisible()) card->mctQuite->trigger();
            } else {
                ADD_FAILURE() << "not the card: " << m->objectName().toStdString();
                // A different dialog is closed as well as reported; left open, it would block the
                // click and the test with it.
                m->close();
            }
        });
        w->Select->click();
        Settle();
        return ran;
    }

    test::BoardFixture fx;
};

TEST_F(Contacts, LayoutAndCaptions) {
    AddContact("Anna");
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Me contacts");
    EXPECT_EQ(w->objectName(), "frmContacts");
    EXPECT_EQ(w->Select->text(), "&Select");
    EXPECT_EQ(w->ctDelete->text(), "&Delete");
    EXPECT_EQ(w->mctQuite->text(), "&Close");
    const char* headers[] = {"Name", "Address", "Home", "Buisness", "Mobilers", "Notes", "ID"};
    // The array starts at 0 while the captions start at grid column 1, hence c - 1. Column 0 has
    // no caption checked here.
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(w->GridText(0, c), headers[c - 1]);
    EXPECT_TRUE(w->tblMeContacts->isColumnHidden(frmContacts::kIdColumn));
    EXPECT_EQ(w->ColumnWidthTwips(frmContacts::kIdColumn), 0);
    EXPECT_EQ(w->StatusPanel2->width(), ui::TwipsToPixels(2000));
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    const QSize f = w->frameGeometry().size();
    // The window is expected in the middle of the primary screen, measured with its frame, because
    // pos() is the frame's corner too.
    EXPECT_EQ(w->pos(), QPoint(s.x() + (s.width() - f.width()) / 2, s.y() + (s.height() - f.height()) / 2));
    // One window: the menu item again brings the same one forward.
    ShowContactsWindow();
    EXPECT_EQ(TheContactsWindow(), w);
}

// With the header as the single row, GridRow() is 0, which stands for nothing selected. Select and
// Delete must each stop at the information box, before a card is opened or a question asked.
TEST_F(Contacts, EmptyTableHasNoRowToActOn) {
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GridRows(), 1);
    EXPECT_EQ(w->GridRow(), 0);
    EXPECT_EQ(w->StatusPanel2->text(), "0");
    w->Select->click();
    w->ctDelete->click();
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info),
              (std::vector<std::string>{"There isn't selected row.", "There isn't selected row."}));
    EXPECT_TRUE(fx.ui.questions.empty());
}

TEST_F(Contacts, SearchNarrowsAsLettersAreTyped) {
    for (const char* n : {"Boris", "Anton", "Anna", "O'Neil", "50% off", "Annabel"}) AddContact(n);
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Names(w), (std::vector<std::string>{"50% off", "Anna", "Annabel", "Anton", "Boris", "O'Neil"}));
    EXPECT_EQ(w->GridRow(), 1);
    struct Step {
        const char* key;
        std::vector<std::string> listed;
    };
    // The letters add up in the field, so the searches are "a", "an", "ann", "anna", "annab" and
    // "annabx". "an" finds "Anton", which has the letters only as "An", so case does not matter.
    const Step steps[] = {
        {"a", {"Anna", "Annabel", "Anton"}},
        {"n", {"Anna", "Annabel", "Anton"}},
        {"n", {"Anna", "Annabel"}},
        {"a", {"Anna", "Annabel"}},
        {"b", {"Annabel"}},
        {"x", {}},
    };
    for (const Step& s : steps) {
        QTest::keyClicks(w->mctName, s.key);
        SCOPED_TRACE(w->mctName->text().toStdString());
        EXPECT_EQ(Names(w), s.listed);
        EXPECT_EQ(w->StatusPanel2->text().toStdString(), std::to_string(s.listed.size()));
    }
    w->mctName->clear();
    // An emptied search field lists all six contacts again.
    EXPECT_EQ(Names(w).size(), 6u);
    // A quote matches any one character; a percent sign is a percent sign.
    QTest::keyClicks(w->mctName, "O'N");
    EXPECT_EQ(Names(w), std::vector<std::string>{"O'Neil"});
    w->mctName->setText("%");
    // As a wildcard the sign would have listed all six names. The match also shows that the text
    // is looked for inside a name and not just at its start, as "50% off" has it in third place.
    EXPECT_EQ(Names(w), std::vector<std::string>{"50% off"});
    // An opening bracket without a closing one must simply find nothing; the check after it makes
    // sure that no error box came up.
    w->mctName->setText("[a");
    EXPECT_EQ(Names(w), std::vector<std::string>{});
    EXPECT_TRUE(fx.ui.boxes.empty());
}

TEST_F(Contacts, StoredWidthsAppliedAndKept) {
    AddContact("Anna");
    // Column 2's stored 0 leaves its design width; column 7's stored width is not applied.
    pv::SaveColumnWidths("frmContacts", {285, 3000, 0, 1500, 1200, 900, 2400, 4500});
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    struct Row {
        int column;
        int twips;
    };
    // Column 2 is expected at 2000 although 0 was stored. The other widths are those stored,
    // turned from twips into pixels.
    const Row rows[] = {{0, 285}, {1, 3000}, {2, 2000}, {3, 1500}, {4, 1200}, {5, 900}, {6, 2400}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.column);
        EXPECT_EQ(w->tblMeContacts->columnWidth(r.column), ui::TwipsToPixels(r.twips));
    }
    EXPECT_TRUE(w->tblMeContacts->isColumnHidden(7));
    // The user widens a column; closing and opening again keeps it.
    w->tblMeContacts->setColumnWidth(2, 150);
    // Closing is what writes the widths, so they can be read back only after this.
    CloseList();
    std::vector<long> saved;
    for (const StoredColumnWidth& s : pv::LoadColumnWidths("frmContacts")) saved.push_back(s.width);
    // Widths are stored in twips, here 15 to a pixel: 150 pixels become 2250. The hidden column 7
    // is saved as 0 in place of the 4500 stored before.
    EXPECT_EQ(saved, (std::vector<long>{285, 3000, 2250, 1500, 1200, 900, 2400, 0}));
    w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tblMeContacts->columnWidth(2), 150);
    EXPECT_TRUE(w->tblMeContacts->isColumnHidden(7));
}

TEST_F(Contacts, OnlyTheRowsInViewAreRead) {
    {
        // One transaction around the 3000 inserts saves a commit for each row, and the block ends
        // it before the window reads the table.
        jet::Transaction t(RepositoryConnection());
        for (int i = 0; i < 3000; ++i)
            RepositoryConnection().Execute("INSERT INTO MeContact (Name) VALUES (?)",
                                           {"Name " + std::to_string(i)});
        t.Commit();
    }
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    w->show();
    Settle();
    EXPECT_EQ(w->GridRows() - 1, 3000);
    EXPECT_EQ(w->StatusPanel2->text(), "3000");
    // The grid reports all 3000 rows while at most two blocks have been read, because the view
    // still stands at the top.
    EXPECT_LE(w->Model()->RowsRead(), 2 * ui::RecordsetGridModel::kBlock);
    w->tblMeContacts->scrollToBottom();
    Settle();
    // Jumping to the end may add two more blocks at most. Reading through the rows in between
    // would go over this limit.
    EXPECT_LE(w->Model()->RowsRead(), 4 * ui::RecordsetGridModel::kBlock);
    EXPECT_FALSE(w->GridText(3000, 1).isEmpty());
}

// Covers the other way a list can close: the main window takes it along, and the widths must be
// stored then too, just as when the user closes the list.
TEST_F(Contacts, ClosingTheMainWindowClosesTheListAndKeepsItsWidths) {
    AddContact("Anna");
    ui::MainBoard* board = fx.Start();
    ASSERT_NE(board, nullptr);
    board->mnuContacts->trigger();
    frmContacts* w = TheContactsWindow();
    ASSERT_NE(w, nullptr);
    w->tblMeContacts->setColumnWidth(1, 120);
    fx.CloseBoard();
    EXPECT_EQ(TheContactsWindow(), nullptr);
    const auto widths = pv::LoadColumnWidths("frmContacts");
    // Columns 0 to 7 give eight entries; the size is asserted because entries 1 and 7 are read
    // next.
    ASSERT_EQ(widths.size(), 8u);
    // 120 pixels at 15 twips each.
    EXPECT_EQ(widths[1].width, 1800);
    EXPECT_EQ(widths[7].width, 0);
}

TEST_F(Contacts, DeleteTakesTheContactItsMessagesAndAddresses) {
    const std::int32_t anna = AddContact("Anna", {"anna@x.org", "anna@y.org"});
    AddContact("Boris", {"boris@x.org"});
    // Only Anna's message has a file, so after she is deleted both the attachment table and the
    // file table must be empty.
    fx.AddMessage(
        TestMessage("To Anna", DateSerial(2005, 3, 1)).Contact("Anna").Files({"a.txt"}).Source("raw"));
    fx.AddMessage(TestMessage("To Boris", DateSerial(2005, 3, 2)).Contact("Boris"));
    ui::MainBoard* board = fx.Start();
    ASSERT_NE(board, nullptr);
    board->ShowAll_Click();
    // Two messages and the header row.
    ASSERT_EQ(board->GridRows(), 3);
    board->mnuContacts->trigger();
    frmContacts* w = TheContactsWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Names(w), (std::vector<std::string>{"Anna", "Boris"}));

    // The first pass answers No and must leave both contacts in place; the second, with Yes,
    // deletes the selected first row, which is Anna.
    fx.ui.yesNoAnswers = {false};
    w->ctDelete->click();
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact"), 2);

    fx.ui.yesNoAnswers = {true};
    w->ctDelete->click();
    EXPECT_EQ(fx.ui.questions, (std::vector<std::string>(
                                   2, "Are you realy want to delete the  contact and contact's email.")));
    EXPECT_EQ(Names(w), std::vector<std::string>{"Boris"});
    EXPECT_EQ(w->StatusPanel2->text(), "1");
    const std::string id = std::to_string(anna);
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE ID = " + id), 0);
    // FromTo holds the contact's ID, which ties a message to its contact.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email WHERE FromTo = " + id), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE ContactID = " + id), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM Attachment"), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM FileRepository"), 0);
    // Boris's message and address must survive. The counts of 1 here and below catch a deletion
    // that reaches past the chosen contact.
    EXPECT_EQ(Count("SELECT Count(*) FROM Email"), 1);
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail"), 1);
    // The main list no longer shows the messages that went.
    EXPECT_EQ(board->GridRows(), 2);
    EXPECT_EQ(board->GridText(1, 2), "To Boris");
    EXPECT_TRUE(fx.ui.BoxTexts(BoxKind::Error).empty());
}

// The keys must do what the buttons do. Enter opens the card for the current row, and after the
// card closes the same row is still current, so Delete then removes Anna and leaves Boris.
TEST_F(Contacts, EnterOpensTheCardAndDeleteAsksBeforeDeleting) {
    AddContact("Anna", {"anna@x.org"});
    AddContact("Boris", {"boris@x.org"});
    ASSERT_NE(fx.Start(), nullptr);
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    w->tblMeContacts->setFocus();
    std::string shown;
    // Set before the key press for the same reason as in WithCard: the press does not return while
    // the modal card is open. The name is copied out because the card cannot be relied on
    // afterwards.
    test::AnswerModal([&](QWidget* m) {
        if (auto* card = qobject_cast<frmContact*>(m)) {
            shown = card->ctName->text().toStdString();
            card->mctQuite->trigger();
        } else {
            m->close();
        }
    });
    QTest::keyClick(w->tblMeContacts, Qt::Key_Return);
    Settle();
    EXPECT_EQ(shown, "Anna");
    fx.ui.yesNoAnswers = {true};
    QTest::keyClick(w->tblMeContacts, Qt::Key_Delete);
    EXPECT_EQ(fx.ui.questions.size(), 1u);
    EXPECT_EQ(Names(w), std::vector<std::string>{"Boris"});
}

TEST_F(Contacts, CardShowsTheContactOverTheList) {
    const std::int32_t anna = AddContact("Anna", {"anna@x.org", "anna@y.org"});
    // The address is stored with a Windows line break, CR and LF. The card's text field shows it
    // as a single LF, which the check on toPlainText() expects.
    RepositoryConnection().Execute(
        "UPDATE MeContact SET PostAddress = ?, PhoneHome = '1', PhoneBuisness = '2', PhoneMobiler = '3', "
        "Remark = "
        "'note' WHERE ID = ?",
        {"Street 1\r\nTown", static_cast<long long>(anna)});
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(WithCard(w, [&](frmContact* card) {
        EXPECT_EQ(card->windowTitle(), "Contact");
        EXPECT_EQ(card->ContactID, anna);
        const QPoint grid = w->tblMeContacts->mapTo(w, QPoint(0, 0));
        // The card is placed at the grid's top left corner, 30 pixels further down. The corner is
        // first worked out inside the list window and then moved by that window's own position.
        EXPECT_EQ(card->pos(), QPoint(w->pos().x() + grid.x(), w->pos().y() + grid.y() + 30));
        EXPECT_EQ(card->ctName->text(), "Anna");
        EXPECT_EQ(card->ctAddress->toPlainText(), "Street 1\nTown");
        EXPECT_EQ(card->ctPhoneHome->text(), "1");
        EXPECT_EQ(card->ctPhoneBuisness->text(), "2");
        EXPECT_EQ(card->ctPhoneMobiler->text(), "3");
        EXPECT_EQ(card->ctRemark->toPlainText(), "note");
        // Two addresses and the header row; the first address is selected from the start, so the
        // commands have a row to act on.
        EXPECT_EQ(card->GridRows(), 3);
        EXPECT_EQ(card->GridRow(), 1);
        EXPECT_EQ(card->GridText(1, 1), "anna@x.org");
        EXPECT_EQ(card->GridText(2, 1), "anna@y.org");
        EXPECT_EQ(card->ctEmail->columnWidth(0), ui::TwipsToPixels(285));
        EXPECT_TRUE(card->ctEmail->isColumnHidden(2));
        const char* captions[] = {"Send To &All", "Send To &Selected", "&Delete Address",
                                  "&New Email Address", "&Close"};
        const QAction* actions[] = {card->mctSendToAll, card->mctSendToOne, card->mctDeleteAddress,
                                    card->mctEmaiAddress, card->mctQuite};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(actions[i]->text(), captions[i]);
    }));
    // An unchanged card asks nothing (the scripted front end would fail on a question).
    EXPECT_TRUE(fx.ui.questions.empty());
}

// Follows the save question through a No, a Yes and a card left alone, and checks the table after
// the first two.
TEST_F(Contacts, CardSavesItsSixFieldsAfterAYes) {
    const std::int32_t anna = AddContact("Anna");
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    // A No keeps the row as it was.
    fx.ui.yesNoAnswers = {false};
    EXPECT_TRUE(WithCard(w, [](frmContact* card) { card->ctRemark->setPlainText("not kept"); }));
    // AddContact leaves Remark unset, so a note that was refused must still be NULL in the table,
    // not an empty text.
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE Remark IS NULL"), 1);
    // Changing only the note asks once and saves all six fields.
    fx.ui.yesNoAnswers = {true};
    EXPECT_TRUE(WithCard(w, [](frmContact* card) {
        card->ctName->setText("Anna Smith");
        card->ctAddress->setPlainText("Street 1\nTown");
        card->ctPhoneHome->setText("11");
        card->ctPhoneBuisness->setText("22");
        card->ctPhoneMobiler->setText("33");
        card->ctRemark->setPlainText("met in 2004");
    }));
    EXPECT_EQ(fx.ui.questions,
              (std::vector<std::string>(2, "Information was changed. Would you like to save it?")));
    jet::Recordset rs;
    rs.Open("SELECT * FROM MeContact WHERE ID = " + std::to_string(anna), RepositoryConnection());
    EXPECT_EQ(rs.Get("Name").AsText(), "Anna Smith");
    // Saving turns the field's LF back into CR and LF, the form in which
    // CardShowsTheContactOverTheList stores an address.
    EXPECT_EQ(rs.Get("PostAddress").AsText(), "Street 1\r\nTown");
    EXPECT_EQ(rs.Get("PhoneHome").AsText(), "11");
    EXPECT_EQ(rs.Get("PhoneBuisness").AsText(), "22");
    EXPECT_EQ(rs.Get("PhoneMobiler").AsText(), "33");
    EXPECT_EQ(rs.Get("Remark").AsText(), "met in 2004");
    rs.Close();
    // The list was queried again and shows the saved row.
    EXPECT_EQ(Names(w), std::vector<std::string>{"Anna Smith"});
    EXPECT_EQ(w->GridText(1, 6), "met in 2004");
    // Opened again, the saved card is unchanged: no question.
    EXPECT_TRUE(
        WithCard(w, [](frmContact* card) { EXPECT_EQ(card->ctAddress->toPlainText(), "Street 1\nTown"); }));
    // Still the two questions from before. If the line breaks of the saved address were compared
    // without being converted, this card would seem changed and ask a third time.
    EXPECT_EQ(fx.ui.questions.size(), 2u);
}

TEST_F(Contacts, CardAddsAndDeletesAddresses) {
    const std::int32_t anna = AddContact("Anna", {"anna@x.org"});
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    // One answer for each of the five triggers below, in this order: empty, without an @ sign, too
    // long, with a line break, and good. The empty one is dropped silently, the next three each
    // bring a box, and the last is added.
    fx.ui.inputAnswers = {std::string(), std::string("no address"), std::string(10000, 'a'),
                          std::string("b@x.org\r\nBcc: c@x.org"), std::string("anna@y.org")};
    fx.ui.yesNoAnswers = {true};
    EXPECT_TRUE(WithCard(w, [](frmContact* card) {
        for (int i = 0; i < 5; ++i) card->mctEmaiAddress->trigger();
        // The header, the old address and the one good new one.
        EXPECT_EQ(card->GridRows(), 3);
        EXPECT_EQ(card->GridText(2, 1), "anna@y.org");
        card->SetGridRow(1);
        card->mctDeleteAddress->trigger();
        EXPECT_EQ(card->GridRows(), 2);
        EXPECT_EQ(card->GridText(1, 1), "anna@y.org");
    }));
    const auto infos = fx.ui.BoxTexts(BoxKind::Info);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0], "Invalid email address\r\nno address");
    EXPECT_NE(infos[1].find("at most 254 characters"), std::string::npos);
    // An address is later written into a message's To line, where a line break would start a
    // header of its own, here a Bcc.
    EXPECT_NE(infos[2].find("line break"), std::string::npos);
    EXPECT_EQ(fx.ui.questions,
              std::vector<std::string>{"Are you realy want to delete the email with subject \r\nanna@x.org"});
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE ContactID = " + std::to_string(anna)), 1);
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE Address = 'anna@y.org'"), 1);
}

// Puts a shell script in the place of the mail program. What the card hands over can then be read
// from two sides: the script's arguments in the file named by OUT, and the message files in the
// working folder.
class Compose : public Contacts {
protected:
    void SetUp() override {
        Contacts::SetUp();
        script = fx.dir / "composer.sh";
        // The script writes one argument to a line under a temporary name and then renames the
        // file. WaitForFile therefore sees it complete or not at all.
        test::WriteFileBytes(script,
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.tmp\"\nmv "
                             "\"$OUT.tmp\" \"$OUT\"\n");
        ::chmod(script.c_str(), 0755);
        composer = std::make_unique<test::ScopedEnv>("POSTVAULT_COMPOSE_COMMAND", script);
    }
    // The message files of the working folder, in the order they were written.
    std::vector<std::string> MessageTexts() {
        std::vector<std::pair<fs::file_time_type, std::string>> files;
        for (const auto& e : fs::directory_iterator(AppState().EmailFileFolder))
            if (e.path().extension() == ".eml") files.emplace_back(e.last_write_time(), e.path().string());
        // Pairs are sorted by write time first and by path where the times are equal.
        std::sort(files.begin(), files.end());
        std::vector<std::string> texts;
        for (const auto& f : files) texts.push_back(test::ReadFileBytes(f.second));
        return texts;
    }
    // Cuts off the From and To lines for comparison. If there is no Subject, find() gives npos and
    // the whole text is returned.
    static std::string Head(const std::string& text) { return text.substr(0, text.find("Subject:")); }

    std::string script;
    // fx belongs to the base class and is built before this member, so its folder can be used
    // here.
    test::ScopedEnv out{"OUT", fx.dir / "args"};
    test::ScopedEnv handover{"POSTVAULT_COMPOSE_HANDOVER", std::nullopt};
    std::unique_ptr<test::ScopedEnv> composer;
};

// The name and the addresses hold characters with a meaning of their own in a header or a mailto
// link, and each place needs its own escaping.
TEST_F(Compose, SendToAllAndToSelected) {
    AddContact("Jim \"Boss\" O'Neil", {"a+1@x.org", "b&2@x.org", "c%3@x.org"});
    fx.AddMessage(TestMessage("Mine", DateSerial(2005, 3, 1)).Dir("Out"));
    // The sender expected in the From line below is the one written to this message, which lies in
    // the Out folder.
    RepositoryConnection().Execute("UPDATE Email SET NameFrom = 'Me', AddressFrom = 'me@x.org'");
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    std::string all, one;
    EXPECT_TRUE(WithCard(w, [&](frmContact* card) {
        card->mctSendToAll->trigger();
        all = WaitForFile(fx.dir / "args");
        // Without this the second wait would find the first file and return the old arguments at
        // once.
        fs::remove(fx.dir / "args");
        card->SetGridRow(2);
        card->mctSendToOne->trigger();
        one = WaitForFile(fx.dir / "args");
    }));
    // In the link +, & and % become %2B, %26 and %25, and the addresses are joined by commas. The
    // message file below keeps them as they are.
    EXPECT_EQ(all, "mailto:a%2B1@x.org,b%262@x.org,c%253@x.org\n");
    EXPECT_EQ(one, "mailto:b%262@x.org\n");
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 2u);
    // The quotes inside the name are escaped with a backslash, and each further recipient goes on
    // a continued line that starts with blanks, so there is still a single To header.
    EXPECT_EQ(Head(texts[0]),
              "From: \"Me\" <me@x.org>\r\n"
              "To: \"Jim \\\"Boss\\\" O'Neil\" <a+1@x.org>,\r\n"
              "        \"Jim \\\"Boss\\\" O'Neil\" <b&2@x.org>,\r\n"
              "        \"Jim \\\"Boss\\\" O'Neil\" <c%3@x.org>\r\n");
    EXPECT_EQ(Head(texts[1]), "From: \"Me\" <me@x.org>\r\nTo: \"Jim \\\"Boss\\\" O'Neil\" <b&2@x.org>\r\n");
    EXPECT_TRUE(fx.ui.boxes.empty());
}

TEST_F(Compose, CyrillicNameAsTheCardShowsIt) {
    AddContact("Борис", {"boris@x.org"});
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(WithCard(w, [&](frmContact* card) {
        // The message goes to the name as the card shows it, saved or not.
        card->ctName->setText("Борис Петров");
        card->mctSendToOne->trigger();
        // Waits until the script has run before the name is put back; the arguments themselves are
        // not needed.
        WaitForFile(fx.dir / "args");
        // With the old name back, the card counts as unchanged and closes without a question, for
        // which no answer is queued.
        card->ctName->setText("Борис");
    }));
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    // The repository has no message to take a sender from, so From comes out empty. A name beyond
    // ASCII is written as an encoded word, marked as UTF-8 in Base64, and without quotes.
    EXPECT_EQ(Head(texts[0]),
              "From: \"\" <>\r\nTo: =?UTF-8?B?0JHQvtGA0LjRgSDQn9C10YLRgNC+0LI=?= <boris@x.org>\r\n");
}

// The three commands that need an address must stop at the same information box, with no message
// file written and no question asked.
TEST_F(Compose, ContactWithoutAddress) {
    AddContact("Anna");
    frmContacts* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(WithCard(w, [](frmContact* card) {
        card->mctSendToAll->trigger();
        card->mctSendToOne->trigger();
        card->mctDeleteAddress->trigger();
    }));
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info), std::vector<std::string>(3, "There isn't selected row."));
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(fx.ui.questions.empty());
}

}  // namespace
}  // namespace pv::contacts
