// The main window on the bundled sample profile, as a new user first sees it: start-up,
// "Load from Mailer" pressed, every sample message listed. With PV_SCREENSHOT=PATH the
// window is also saved as a PNG image there (the README's picture is made this way).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "app/settings.h"
#include "board_fixture.h"
#include "commands/startup.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/import_run.h"
#include "import/run/message_store.h"
#include "platform/jet/jet.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "qt_environment.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/oe_sample_profile.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"
#include "ui/message_list.h"
#include "ui/options_window.h"

namespace pv::ui {
namespace {

namespace fs = std::filesystem;

class SampleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ResetListFilter();
        ASSERT_TRUE(win::SetLocale("en-US"));
        program = dir / "program/";
        fs::create_directories(program);
        test::CopyDataFiles(program);
        test::WriteSampleProfile(dir / "profile");
        setenv("POSTVAULT_APP_FOLDER", program.c_str(), 1);
        setenv("POSTVAULT_REGISTRY", (dir / "profile/user.reg").c_str(), 1);
        setenv("POSTVAULT_DRIVES", ("C=" + dir / "profile/drive_c").c_str(), 1);
        unsetenv("POSTVAULT_DB_PASSWORD");
        win::ReloadRegistry();
        SetMessageStore(&RepositoryStore());
    }
    void TearDown() override {
        if (MainBoard* b = TheMainBoard()) b->close();
        test::Settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetListFilter();
        SetMessageStore(nullptr);
        dbCloseAll();
        for (const char* v : {"POSTVAULT_APP_FOLDER", "POSTVAULT_REGISTRY", "POSTVAULT_DRIVES"}) unsetenv(v);
        win::ReloadRegistry();
        ResetAppState();
    }

    test::TempDir dir;
    std::string program;
};

TEST_F(SampleWindow, LoadFromMailerListsTheSampleMessages) {
    test::BoardUserInterface ui;
    ASSERT_TRUE(Main());
    MainBoard* b = TheMainBoard();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(ListFilter().ListEmpty);  // a new repository
    ui.yesNoAnswers = {true, false};      // load from Outlook Express, not from Outlook
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    b->show();
    b->LoadMailler->click();
    test::Settle();
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();
    jet::Recordset rs;
    rs.Open("SELECT Count(*), Sum(Direction = 'In') FROM Email", RepositoryConnection());
    const long long stored = rs.Get(0).AsLong(), incoming = rs.Get(1).AsLong();
    rs.Close();
    ASSERT_GE(stored, 20);
    // The first load ends with Show All: every message listed, newest first.
    EXPECT_FALSE(ListFilter().ListEmpty);
    EXPECT_EQ(b->GridRows() - 1, stored);
    EXPECT_EQ(b->PanelText(2).toStdString(), FormatListCounts(stored, incoming));
    EXPECT_EQ(b->PanelText(1).left(15), "Last loaded on ");
    EXPECT_GT(b->PanelText(1).size(), 15);
    EXPECT_GT(b->cmbFromTo->count(), 0);
    EXPECT_EQ(b->GridRow(), 1);
    rs.Open("SELECT Subject FROM Email ORDER BY ReceivedTime DESC", RepositoryConnection());
    EXPECT_EQ(b->GridText(1, 2).toStdString(), rs.Get(0).AsText());
    rs.Close();
    if (const char* path = std::getenv("PV_SCREENSHOT")) {
        b->EmailGrid->setFocus();
        test::Settle();
        ASSERT_TRUE(b->grab().save(QString::fromLocal8Bit(path), "PNG")) << path;
    }
}

// The viewer beside the main window on a Russian message of the sample, and the Options
// window after the first load. PV_SCREENSHOT_VIEWER=PATH and PV_SCREENSHOT_OPTIONS=PATH save
// them as PNG images (the README's pictures are made this way). Offscreen windows have no
// frame, so the viewer's picture gets a caption bar drawn with its title.
TEST_F(SampleWindow, ViewerAndOptionsAfterTheFirstLoad) {
    test::BoardUserInterface ui;
    ASSERT_TRUE(Main());
    MainBoard* b = TheMainBoard();
    ASSERT_NE(b, nullptr);
    ui.yesNoAnswers = {true, false};  // load from Outlook Express, not from Outlook
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    b->show();
    b->LoadMailler->click();
    test::Settle();
    // Of the messages with a Russian subject, the one with the longest text.
    int russian = 0;
    std::size_t longest = 0;
    for (int r = 1; r < b->GridRows(); ++r) {
        const QString subject = b->GridText(r, 2);
        if (std::none_of(subject.begin(), subject.end(),
                         [](QChar c) { return c.script() == QChar::Script_Cyrillic; }))
            continue;
        jet::Recordset body;
        body.Open("SELECT Body FROM Email WHERE ID = " + b->GridText(r, 6).toStdString(),
                  RepositoryConnection());
        const std::size_t size = body.Eof() ? 0 : body.Get(0).AsText().size();
        if (size > longest || !russian) {
            russian = r;
            longest = size;
        }
    }
    ASSERT_NE(russian, 0) << "the sample has a Russian message";
    b->SetGridRow(russian);
    b->cbShowEmailText->click();
    test::Settle();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->isVisible());
    jet::Recordset rs;
    rs.Open("SELECT Subject, Body FROM Email WHERE ID = " + b->GridText(russian, 6).toStdString(),
            RepositoryConnection());
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(v->windowTitle().toStdString(), rs.Get(0).AsText());
    EXPECT_EQ(v->EmailText->toPlainText(), QString::fromStdString(rs.Get(1).AsText()).replace("\r\n", "\n"));
    rs.Close();
    EXPECT_FALSE(v->EmailText->toPlainText().isEmpty());
    if (const char* path = std::getenv("PV_SCREENSHOT_VIEWER")) {
        const int bar = 22;
        const QRect viewer = v->geometry().adjusted(-1, -bar, 1, 1);
        const QRect area = b->geometry().united(viewer);
        QPixmap canvas(area.size());
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        p.drawPixmap(b->geometry().topLeft() - area.topLeft(), b->grab());
        const QRect frame = viewer.translated(-area.topLeft());
        p.fillRect(frame, QColor(0x3c, 0x5a, 0x8c));
        p.setPen(Qt::white);
        QFont f = v->font();
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(frame.x() + 6, frame.y(), frame.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft,
                   v->windowTitle());
        p.drawPixmap(v->geometry().topLeft() - area.topLeft(), v->grab());
        p.end();
        ASSERT_TRUE(canvas.save(QString::fromLocal8Bit(path), "PNG")) << path;
    }
    // The Options window as the next start shows it: Outlook Express answered Yes.
    SourcesOf(ProgramSession())
        .SetChosen("OutlookExpress", GetParameter("OutlookExpress", "1", "ParameterAmount").AsLong() == 1);
    OptionsWindow options(b);
    options.Open();
    EXPECT_TRUE(options.SourceBox("OutlookExpress")->isChecked());
    EXPECT_FALSE(options.SourceBox("MSOutlook")->isChecked());
    if (const char* path = std::getenv("PV_SCREENSHOT_OPTIONS")) {
        options.show();
        test::Settle();
        ASSERT_TRUE(options.grab().save(QString::fromLocal8Bit(path), "PNG")) << path;
    }
}

// The user presses Quit while the import lets the window's events run: the program ends,
// so the import stops at once instead of going on without a window.
TEST_F(SampleWindow, QuitDuringALoadStopsTheLoad) {
    struct QuitOnYield : test::BoardUserInterface {
        void DoEvents() override {
            test::BoardUserInterface::DoEvents();
            if (doEventsCount == 2 && TheMainBoard()) TheMainBoard()->Quite->click();
        }
    } ui;
    ASSERT_TRUE(Main());
    MainBoard* b = TheMainBoard();
    ASSERT_NE(b, nullptr);
    ui.yesNoAnswers = {true, false};
    ui.senderAnswers = {SenderAnswer::Accept, SenderAnswer::Accept, SenderAnswer::Accept};
    b->show();
    b->LoadMailler->click();
    test::Settle();
    EXPECT_EQ(TheMainBoard(), nullptr);
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();
    // Two messages went through before the press; the one under way when it came is the last.
    EXPECT_LE(ui.senderDialogs.size(), 3u);
    jet::Recordset rs;
    rs.Open("SELECT Count(*) FROM Email", RepositoryConnection());
    EXPECT_LE(rs.Get(0).AsLong(), 3);
    rs.Close();
    EXPECT_EQ(CurrentImportRun(), nullptr);  // the cancelled run ended: the next run starts afresh
}

// Opening or creating another repository while an import runs would close the connections
// under it and send the rest of the load into the other repository, and a load from files or
// the options would run inside it: these commands are greyed for the length of the run.
TEST_F(SampleWindow, RepositoryCommandsWaitForTheLoad) {
    struct SwitchOnYield : test::BoardUserInterface {
        std::string other;
        int offered = -1;
        void DoEvents() override {
            test::BoardUserInterface::DoEvents();
            MainBoard* b = TheMainBoard();
            if (doEventsCount != 2 || !b) return;
            offered = int(b->mnOpenRepository->isEnabled()) + int(b->mnCreateRepository->isEnabled()) +
                      int(b->mnLoadTextFile->isEnabled()) + int(b->mnuOptions->isEnabled());
            b->mnCreateRepository->trigger();
            b->mnOpenRepository->trigger();
            b->mnLoadTextFile->trigger();  // no file dialog: the load from files waits too
            b->mnuOptions->trigger();      // no modal window either
        }
    } ui;
    ui.other = dir / "other/";
    fs::create_directories(ui.other);
    ASSERT_TRUE(Main());
    MainBoard* b = TheMainBoard();
    ASSERT_NE(b, nullptr);
    const std::string repository = AppState().RepositoryFolder;
    ui.yesNoAnswers = {true, false};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ui.folderAnswers = {ui.other, ui.other};  // were the commands to ask
    b->show();
    b->LoadMailler->click();
    test::Settle();
    EXPECT_EQ(ui.offered, 0);
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty()) << ui.BoxTexts(BoxKind::Error).front();
    EXPECT_EQ(AppState().RepositoryFolder, repository);
    EXPECT_FALSE(fs::exists(ui.other + "emlRepository.pvd"));
    EXPECT_EQ(TheMainBoard(), b);
    for (QAction* a : {b->mnOpenRepository, b->mnCreateRepository, b->mnLoadTextFile, b->mnuOptions})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    jet::Recordset rs;
    rs.Open("SELECT Count(*) FROM Email", RepositoryConnection());
    EXPECT_EQ(rs.Get(0).AsLong(), b->GridRows() - 1);
    EXPECT_GE(rs.Get(0).AsLong(), 20);
    rs.Close();
}

}  // namespace
}  // namespace pv::ui
