// "Where is your old Windows?" on a mounted XP-style tree of two users (the mount table a
// file the test writes): the rows it lists, what choosing one sets and keeps, the folder
// and Outlook files the user points at, the password box, its keys, and the load it starts
// from the menu through to the messages in the repository.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/settings.h"
#include "board_fixture.h"
#include "commands/windows_sources.h"
#include "import/run/message_store.h"
#include "platform/startup_settings.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "qt_environment.h"
#include "repository/message_store_db.h"
#include "support/fake_keyring.h"
#include "support/windows_trees.h"
#include "ui/mail_sources_dialog.h"
#include "ui/main_board.h"

namespace pv::ui {
namespace {

namespace fs = std::filesystem;
using test::BoardFixture;

const char* const kVariables[] = {"POSTVAULT_REGISTRY", "POSTVAULT_DRIVES", "POSTVAULT_OE_FOLDER",
                                  "POSTVAULT_OUTLOOK_STORES", "POSTVAULT_WINDOWS"};

class MailSourcesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVariables) unsetenv(v);
        ProgramSettings() = StartupSettings{};
        win::ReloadRegistry();
        ASSERT_TRUE(win::SetLocale("en-US"));
        disk = trees / "media/old disk";
        ASSERT_TRUE(test::WriteXpProfile(disk, "ann", "{A}", {"ann one", "ann two"}));
        ASSERT_TRUE(test::WriteXpProfile(disk, "bob", "{B}", {"bob one"}));
        dbx = trees / "dbx";
        test::WriteOeStore(dbx, {"loose one"});
        test::WriteFileBytes(trees / "mounts",
                             "/dev/sdb1 " + (trees / "media/old\\040disk") + " ntfs3 ro 0 0\n");
        places.mountTable = trees / "mounts";
        board = fx.Start();
        ASSERT_NE(board, nullptr);
    }
    void TearDown() override {
        for (const char* v : kVariables) unsetenv(v);
        ProgramSettings() = StartupSettings{};
        win::ReloadRegistry();
    }
    static QStringList Rows(const MailSourcesDialog& d) {
        QStringList rows;
        for (int i = 0; i < d.lstSources->count(); ++i) rows << d.lstSources->item(i)->text();
        return rows;
    }

    BoardFixture fx;
    test::TempDir trees;
    std::string disk, dbx;
    win::WindowsSearchPlaces places;
    MainBoard* board = nullptr;
};

TEST_F(MailSourcesWindow, ListsTheProfilesAndAChosenOneIsSetAndKept) {
    MailSourcesDialog d(board, places);
    EXPECT_EQ(d.windowTitle(), "Where is your old Windows?");
    EXPECT_EQ(Rows(d), QStringList({QString::fromStdString("ann - Windows XP at " + disk),
                                    QString::fromStdString("bob - Windows XP at " + disk)}));
    EXPECT_FALSE(d.lblNothing->isVisibleTo(&d));
    // Two to choose from: none is chosen for the user, and there is nothing to load yet.
    EXPECT_EQ(d.lstSources->currentRow(), -1);
    EXPECT_FALSE(d.cmdLoad->isEnabled());

    d.lstSources->setCurrentRow(1);
    const std::string hive = disk + "/Documents and Settings/bob/NTUSER.DAT";
    EXPECT_EQ(win::RegistryFilePath(), hive);
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_DRIVES"), "C=" + disk);
    EXPECT_EQ(GetParameter("WindowsSource", "Registry", "ParameterText").AsText(), hive);
    EXPECT_EQ(GetParameter("WindowsSource", "Drives", "ParameterText").AsText(), "C=" + disk);
    const QString summary = d.txtSummary->toPlainText();
    EXPECT_TRUE(summary.contains("1 message in 2 mailboxes")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QString::fromStdString("Registry: " + hive))) << summary.toStdString();
    EXPECT_TRUE(d.cmdLoad->isEnabled());

    // Opened again, the source in use is the one shown chosen.
    MailSourcesDialog again(board, places);
    EXPECT_EQ(again.lstSources->currentRow(), 1);

    // With PV_SCREENSHOT_ASSISTANT=PATH the dialog, ann's row chosen, is saved as a PNG image
    // there (the README's picture is made this way).
    if (const char* path = std::getenv("PV_SCREENSHOT_ASSISTANT")) {
        d.lstSources->setCurrentRow(0);
        d.show();
        d.lstSources->setFocus();
        test::Settle();
        // Offscreen windows have no frame: a caption bar with the title is drawn above it.
        const int bar = 22;
        const QPixmap inside = d.grab();
        QPixmap canvas(inside.width() + 2, inside.height() + bar + 1);
        canvas.fill(QColor(0x3c, 0x5a, 0x8c));
        QPainter p(&canvas);
        p.drawPixmap(1, bar, inside);
        p.setPen(Qt::white);
        QFont f = d.font();
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(8, 0, canvas.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, d.windowTitle());
        p.end();
        ASSERT_TRUE(canvas.save(QString::fromLocal8Bit(path), "PNG")) << path;
    }
}

TEST_F(MailSourcesWindow, AFolderOrOutlookFilesThePersonPointsAt) {
    MailSourcesDialog d(board, places);
    fx.ui.folderAnswers = {dbx};
    d.cmdChooseFolder->click();
    ASSERT_EQ(d.lstSources->count(), 3);
    EXPECT_EQ(d.lstSources->currentRow(), 2);
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_OE_FOLDER"), dbx);
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_REGISTRY"), "");
    EXPECT_TRUE(d.txtSummary->toPlainText().contains("1 message in 2 mailboxes"))
        << d.txtSummary->toPlainText().toStdString();

    // A folder with no mail says so and adds nothing.
    fs::create_directories(trees / "empty");
    fx.ui.folderAnswers = {trees / "empty"};
    d.cmdChooseFolder->click();
    EXPECT_EQ(d.lstSources->count(), 3);
    ASSERT_EQ(fx.ui.BoxTexts(BoxKind::Info).size(), 1u);
    EXPECT_NE(fx.ui.BoxTexts(BoxKind::Info)[0].find(trees / "empty"), std::string::npos);

    const std::string pst = std::string(PV_TEST_DATA_DIR) + "/pst/sample1.pst";
    fx.ui.filesAnswers = {{pst}};
    d.cmdChooseOutlook->click();
    ASSERT_EQ(d.lstSources->count(), 4);
    EXPECT_EQ(ProgramSettings().Get("POSTVAULT_OUTLOOK_STORES"), pst);
    EXPECT_TRUE(d.txtSummary->toPlainText().contains("Outlook: 1 item in"))
        << d.txtSummary->toPlainText().toStdString();
}

TEST_F(MailSourcesWindow, APasswordOfOnesOwnMustBeTypedTwiceTheSame) {
    MailSourcesDialog d(board, places);
    d.lstSources->setCurrentRow(0);
    EXPECT_TRUE(d.fraPassword->isVisibleTo(&d));
    EXPECT_TRUE(d.lblPasswordNote->text().contains("protects nothing"));
    EXPECT_FALSE(d.txtPassword->isEnabled());
    d.ckbOwnPassword->click();
    EXPECT_FALSE(d.cmdLoad->isEnabled());
    QTest::keyClicks(d.txtPassword, "secret");
    QTest::keyClicks(d.txtAgain, "secreT");
    EXPECT_EQ(d.lblMatch->text(), "The two passwords differ.");
    EXPECT_FALSE(d.cmdLoad->isEnabled());
    d.txtAgain->setText("secret");
    EXPECT_TRUE(d.cmdLoad->isEnabled());
    EXPECT_EQ(d.NewPassword(), "secret");
    d.ckbOwnPassword->click();
    EXPECT_EQ(d.NewPassword(), "");
}

TEST_F(MailSourcesWindow, TheNewPasswordIsKeptInTheKeyringOrAskedAtEachStart) {
    struct Case {
        const char* name;
        bool keyringRuns;
        PasswordKeeping chosen;  // before the user chooses
    };
    for (const Case& c : {Case{"a keyring runs", true, PasswordKeeping::Keyring},
                          Case{"no keyring runs", false, PasswordKeeping::Asked}}) {
        SCOPED_TRACE(c.name);
        test::FakeKeyring keyring;
        keyring.running = c.keyringRuns;
        MailSourcesDialog d(board, places);
        // Off until the box is ticked; the keyring's choice only where one runs.
        EXPECT_FALSE(d.keeping.optKeyring->isEnabled());
        EXPECT_FALSE(d.keeping.optAsked->isEnabled());
        d.ckbOwnPassword->click();
        EXPECT_EQ(d.keeping.optKeyring->isEnabled(), c.keyringRuns);
        EXPECT_TRUE(d.keeping.optAsked->isEnabled());
        EXPECT_EQ(d.NewPasswordKeeping(), c.chosen);
        d.keeping.optAsked->click();
        EXPECT_EQ(d.NewPasswordKeeping(), PasswordKeeping::Asked);
        if (c.keyringRuns) {
            d.keeping.optKeyring->click();
            EXPECT_EQ(d.NewPasswordKeeping(), PasswordKeeping::Keyring);
        }
    }
}

TEST_F(MailSourcesWindow, EveryButtonHasAMnemonicOfItsOwnAndEscapeCloses) {
    MailSourcesDialog d(board, places);
    std::set<QChar> keys;
    for (QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
        const int amp = b->text().indexOf('&');
        ASSERT_GE(amp, 0) << b->text().toStdString();
        EXPECT_TRUE(keys.insert(b->text()[amp + 1].toLower()).second) << b->text().toStdString();
    }
    for (QLabel* l : d.findChildren<QLabel*>()) {
        const int amp = l->text().indexOf('&');
        if (amp >= 0) {
            EXPECT_TRUE(keys.insert(l->text()[amp + 1].toLower()).second) << l->text().toStdString();
        }
    }
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.LoadChosen());
}

TEST_F(MailSourcesWindow, FromTheMenuToALoadedList) {
    ProgramSession().Loads().FirstLoad = true;  // the empty repository of a first start
    SetMessageStore(&RepositoryStore());
    struct StoreBack {
        ~StoreBack() { SetMessageStore(nullptr); }
    } storeBack;
    // The machine's own places hold nothing for this test: the one row is the folder chosen.
    fx.ui.folderAnswers = {disk + "/Documents and Settings/ann"};
    fx.ui.yesNoAnswers = {true, false};  // Outlook Express yes, Outlook no
    fx.ui.senderAnswers = {SenderAnswer::AcceptAll};
    bool seen = false;
    test::AnswerModal([&](QWidget* w) {
        seen = w->objectName() == "frmMailSources";
        EXPECT_EQ(w->parentWidget(), board);
        auto* d = static_cast<MailSourcesDialog*>(w);
        d->cmdChooseFolder->click();
        // The shortcuts of a window answer while it is the active one.
        QApplication::setActiveWindow(w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_L, Qt::AltModifier);
        // A mnemonic presses its button as a click does, a moment later.
        if (!QTest::qWaitFor([d] { return !d->isVisible(); }, 2000)) {
            ADD_FAILURE() << "Alt+L did not press Load from Mailer";
            d->reject();
        }
    });
    board->mnuMailSources->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fx.ui.BoxTexts(BoxKind::Error).empty()) << fx.ui.BoxTexts(BoxKind::Error).front();
    jet::Recordset rs;
    rs.Open("SELECT Subject FROM Email ORDER BY Subject", RepositoryConnection());
    std::vector<std::string> subjects;
    for (; !rs.Eof(); rs.MoveNext()) subjects.push_back(rs.Get("Subject").AsText());
    EXPECT_EQ(subjects, (std::vector<std::string>{"ann one", "ann two"}));
}

TEST_F(MailSourcesWindow, LoadFromMailerWithNowhereToReadFromAsksOnce) {
    setenv("POSTVAULT_REGISTRY", (trees / "no such user.reg").c_str(), 1);
    fx.ui.yesNoAnswers = {false};
    board->LoadMailler->click();
    ASSERT_EQ(fx.ui.questions.size(), 1u);
    EXPECT_NE(fx.ui.questions[0].find("the registry file " + (trees / "no such user.reg")), std::string::npos)
        << fx.ui.questions[0];
    EXPECT_NE(fx.ui.questions[0].find("Where is your old Windows?"), std::string::npos);
    EXPECT_EQ(fx.ui.boxes.size(), 1u);  // the question's
}

}  // namespace
}  // namespace pv::ui
