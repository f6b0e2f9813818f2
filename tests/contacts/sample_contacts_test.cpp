// The contacts windows on the bundled sample profile, after a first "Load from Mailer":
// every correspondent of the sample mail listed, and the card of one with its addresses.
// With PV_SCREENSHOT=PATH the window under test is also saved as a PNG image there (the
// README's pictures are made this way).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <cstdlib>
#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/startup.h"
#include "contacts/contact_card.h"
#include "contacts/contacts_list.h"
#include "import/run/message_store.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/oe_sample_profile.h"
#include "ui/board_fixture.h"
#include "ui/main_board.h"
#include "ui/message_list.h"
#include "ui/qt_environment.h"

namespace pv::contacts {
namespace {

namespace fs = std::filesystem;

// Does nothing unless PV_SCREENSHOT is set. The ASSERT leaves only this helper, so after a failed
// save the calling test is marked failed but runs on. Both tests shoot to the same path, so when
// both run the later picture replaces the earlier one.
void Shoot(QWidget* w) {
    if (const char* path = std::getenv("PV_SCREENSHOT")) {
        test::Settle();
        ASSERT_TRUE(w->grab().save(QString::fromLocal8Bit(path), "PNG")) << path;
    }
}

class SampleContacts : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ui::ResetListFilter();
        ASSERT_TRUE(win::SetLocale("en-US"));
        program = dir / "program/";
        fs::create_directories(program);
        test::CopyDataFiles(program);
        test::WriteSampleProfile(dir / "profile");
        // The variables are set before ReloadRegistry and Main(), so that both run against the
        // temporary profile. setenv copies its value, so the temporary strings behind c_str() need
        // only last for the call.
        setenv("POSTVAULT_APP_FOLDER", program.c_str(), 1);
        setenv("POSTVAULT_REGISTRY", (dir / "profile/user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "profile/drive_c").c_str(), 1);
        unsetenv("POSTVAULT_DB_PASSWORD");
        win::ReloadRegistry();
        SetMessageStore(&RepositoryStore());
        ASSERT_TRUE(Main());
        board = ui::TheMainBoard();
        ASSERT_NE(board, nullptr);
        // Answers are laid out before the click because the load asks its questions while it runs.
        ui.yesNoAnswers = {true, false};  // load from Outlook Express, not from Outlook
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        board->show();
        board->LoadMailler->click();
        test::Settle();
        // The streamed front() is evaluated only when the assertion fails, that is, when there is
        // at least one error text to show.
        ASSERT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();
        board->mnuContacts->trigger();
        test::Settle();
        list = TheContactsWindow();
        // A fatal failure in SetUp skips the test body, so the tests use list without a null
        // check.
        ASSERT_NE(list, nullptr);
    }
    // Runs even when SetUp stopped halfway, hence the null tests on both windows. The windows go
    // first, then the store and databases, and last the environment and the application state.
    void TearDown() override {
        if (frmContacts* w = TheContactsWindow()) w->close();
        if (ui::MainBoard* b = ui::TheMainBoard()) b->close();
        test::Settle();
        // Deletions requested with deleteLater can stay queued while no event loop runs; sending
        // them here destroys such objects before the databases are closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::ResetListFilter();
        SetMessageStore(nullptr);
        dbCloseAll();
        for (const char* v : {"POSTVAULT_APP_FOLDER", "POSTVAULT_REGISTRY", "POSTVAULT_DRIVES"}) unsetenv(v);
        // Reloaded after the variables are gone, as SetUp does after setting them, so the next
        // test does not start on this profile's registry.
        win::ReloadRegistry();
        ResetAppState();
    }

    // Declared first and so destroyed last, after the other members of the fixture.
    test::TempDir dir;
    std::string program;
    test::BoardUserInterface ui;
    ui::MainBoard* board = nullptr;
    frmContacts* list = nullptr;
};

TEST_F(SampleContacts, ListShowsEveryCorrespondent) {
    jet::Recordset rs;
    rs.Open("SELECT Name FROM MeContact ORDER BY Name", RepositoryConnection());
    std::vector<std::string> names;
    for (; !rs.Eof(); rs.MoveNext()) names.push_back(rs.Get(0).AsText());
    rs.Close();
    // Keeps the comparison below from passing on an empty or nearly empty table.
    ASSERT_GE(names.size(), 3u);
    // Row 0 of the grid is not a contact: three names make four rows, with names[0] in row 1. This
    // has to be an ASSERT, since extra rows would make the loop below read past the end of names.
    ASSERT_EQ(list->GridRows() - 1, static_cast<int>(names.size()));
    for (int r = 1; r < list->GridRows(); ++r) EXPECT_EQ(list->GridText(r, 1).toStdString(), names[r - 1]);
    EXPECT_EQ(list->StatusPanel2->text().toStdString(), std::to_string(names.size()));
    list->tblMeContacts->setFocus();
    Shoot(list);
}

// The user opens the card of a correspondent of the sample mail, adds a second address
// and fills in the phone numbers and a note; closing the card saves them after a Yes.
TEST_F(SampleContacts, CardOfACorrespondentFilledIn) {
    const std::string name = "Olga Ivanova";
    list->mctName->setText(QString::fromStdString(name));
    // Typing the name narrows the list to one contact, which leaves row 0 and row 1.
    ASSERT_EQ(list->GridRows(), 2);
    ASSERT_EQ(list->GridText(1, 1).toStdString(), name);
    ui.inputAnswers = {std::string("olga.ivanova@example.net")};
    ui.yesNoAnswers = {true};  // save the changes
    bool shown = false;
    // The handler is set before the click on Select, because a modal card holds that click until
    // it is closed. It captures name and shown by reference, and both outlive the click.
    test::AnswerModal([&](QWidget* m) {
        if (auto* card = qobject_cast<frmContact*>(m)) {
            shown = true;
            EXPECT_EQ(card->ctName->text().toStdString(), name);
            card->mctEmaiAddress->trigger();
            // Row 0, the address from the mail and the one just given through inputAnswers make
            // three rows.
            EXPECT_EQ(card->GridRows(), 3);
            card->ctAddress->setPlainText("12 Garden Street\nRiga");
            card->ctPhoneHome->setText("+371 6700 1234");
            card->ctPhoneMobiler->setText("+371 2900 5678");
            card->ctRemark->setPlainText("Met at the 2004 conference.");
            card->SetGridRow(1);
            card->ctEmail->setFocus();
            Shoot(card);
            // Leaving the card with changes raises the save question, which takes the Yes prepared
            // above.
            card->mctQuite->trigger();
        } else {
            // Closes an unexpected window so the test cannot hang on it; shown then stays false
            // and the check after the click fails.
            m->close();
        }
    });
    list->Select->click();
    test::Settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(ui.questions.back(), "Information was changed. Would you like to save it?");
    // The list is read again after the card has closed, so these two checks cover the way from the
    // card's fields back to the grid.
    EXPECT_EQ(list->GridText(1, 3).toStdString(), "+371 6700 1234");
    EXPECT_EQ(list->GridText(1, 6).toStdString(), "Met at the 2004 conference.");
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
}

}  // namespace
}  // namespace pv::contacts
