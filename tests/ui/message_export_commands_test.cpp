// File > Export as EML Files, Export as mbox File and Save Attachments, and the viewer's
// Save Attachments, driven through the real windows: the dialogs, the files, the progress
// panel.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <filesystem>

#include "app/app_state.h"
#include "board_fixture.h"
#include "parse/encoding.h"
#include "parse/mbox.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/email_text_window.h"
#include "ui/main_board.h"

namespace pv::ui {
namespace {

namespace fs = std::filesystem;
using test::BoardFixture;
using test::TestMessage;
using Strings = std::vector<std::string>;

// Drives the export and save commands through a live main window whose dialogs are scripted. The
// fixture stores two messages, starts the board and lists them; a test then queues an answer in
// fx.ui, triggers a menu action and checks the files written, the boxes shown and the status
// panel. Answers have to be queued before the trigger, because the command asks for its folder or
// file while it runs. Box texts pile up in fx.ui.boxes, so they are cleared between steps whose
// boxes are compared as a whole.
Date Day(int d) {
    return DateSerial(2005, 3, d) + TimeSerial(10, 0, 0);
}

// The attachment's name carries a parent-folder prefix on purpose: the save test expects plain
// "beach.jpg" inside the chosen folder, so the path part must be dropped before writing.
const std::string kWithFile =
    "From: ann@x.example\r\nSubject: Photos\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n"
    "Content-Type: text/plain\r\n\r\nHere.\r\n--q\r\nContent-Type: image/jpeg; name=\"../beach.jpg\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n" +
    EncodeBase64("JPEG bytes") + "\r\n--q--\r\n";

class ExportCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        // The body starts a line with "From ", the text that separates messages in an mbox file,
        // so this message exercises the quoting there.
        fx.AddMessage(
            TestMessage("Budget plan", Day(1)).Source("From: ann@x.example\r\n\r\nFrom budget\r\n"));
        fx.AddMessage(TestMessage("Photos", Day(2)).Source(kWithFile).Files({"beach.jpg"}));
        b = fx.Start();
        ASSERT_NE(b, nullptr);
        b->ShowAll_Click();
    }
    // Emits aboutToShow without opening the menu, so that whatever the window does just before
    // showing File has run by the time the action is looked up and used.
    QAction* Item(const char* name) {
        QMenu* file = b->findChild<QMenu*>("mnuFile");
        emit file->aboutToShow();
        return b->findChild<QAction*>(name);
    }
    // Starts at row 1 because row 0 holds no message. With duplicate subjects the last match stays
    // selected; with no match the selection is unchanged.
    void SelectSubject(const std::string& subject) {
        for (int r = 1; r < b->GridRows(); ++r)
            if (b->GridText(r, 2).toStdString() == subject) b->SetGridRow(r);
    }
    // Sorted because directory_iterator gives no fixed order. Subfolders are listed too, which
    // matters for counts.
    static Strings Files(const std::string& folder) {
        Strings out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    BoardFixture fx;
    test::TempDir out;
    MainBoard* b = nullptr;
};

TEST_F(ExportCommands, EmlAndMboxOfTheListedMessages) {
    QAction* eml = Item("mnExportEml");
    ASSERT_NE(eml, nullptr);
    ASSERT_TRUE(eml->isEnabled());
    fx.ui.folderAnswers = {out.path()};
    eml->trigger();
    EXPECT_EQ(Files(out.path()), (Strings{"2005-03-01 1000 Budget plan.eml", "2005-03-02 1000 Photos.eml"}));
    EXPECT_EQ(test::ReadFileBytes(out / "2005-03-02 1000 Photos.eml"), kWithFile);
    EXPECT_EQ(fx.ui.BoxTexts(BoxKind::Info),
              Strings{"Export is done. 2 Email(s) is exported to " + out.path() + "."});
    const auto& status = fx.ui.statusTexts;
    EXPECT_NE(
        std::find(status.begin(), status.end(), std::make_pair(1, std::string("Exported 2 of 2 Email(s)"))),
        status.end());
    // Panel 1 carried the progress text during the export and must be blank again afterwards.
    EXPECT_EQ(b->PanelText(1), "");
    EXPECT_FALSE(b->Loading());

    fx.ui.boxes.clear();
    fx.ui.fileAnswers = {out / "all.mbox"};
    Item("mnExportMbox")->trigger();
    EXPECT_EQ(fx.ui.fileDialogs.back(), "Select mbox file");
    const std::string mbox = test::ReadFileBytes(out / "all.mbox");
    // In the raw mbox the body line has gained a ">", so a reader cannot take it for the start of
    // a third message.
    EXPECT_NE(mbox.find("\r\n\r\n>From budget\r\n"), std::string::npos) << mbox;
    const Strings messages = SplitMbox(mbox);
    // In list order, and the body's "From " line unquoted again.
    EXPECT_EQ(messages, (Strings{kWithFile, "From: ann@x.example\r\n\r\nFrom budget\r\n"}));

    // The selected message alone.
    fx.ui.boxes.clear();
    fs::create_directories(out / "one");
    SelectSubject("Photos");
    fx.ui.folderAnswers = {out / "one"};
    Item("mnExportSelectedEml")->trigger();
    EXPECT_EQ(Files(out / "one"), Strings{"2005-03-02 1000 Photos.eml"});
    EXPECT_EQ(fx.ui.BoxTexts(), Strings{"Export is done. 1 Email(s) is exported to " + out / "one" + "."});

    // Cancelled dialogs write nothing.
    fx.ui.boxes.clear();
    // An empty optional is the scripted form of cancelling the folder dialog.
    fx.ui.folderAnswers = {std::nullopt};
    Item("mnExportEml")->trigger();
    EXPECT_TRUE(fx.ui.BoxTexts().empty());
    // Four entries: two .eml files, all.mbox and the subfolder "one".
    EXPECT_EQ(Files(out.path()).size(), 4u);
}

TEST_F(ExportCommands, SaveAttachmentsFromTheMainWindowAndTheViewer) {
    SelectSubject("Photos");
    fx.ui.folderAnswers = {out.path()};
    Item("mnSaveAttachments")->trigger();
    EXPECT_EQ(Files(out.path()), Strings{"beach.jpg"});
    EXPECT_EQ(test::ReadFileBytes(out / "beach.jpg"), "JPEG bytes");

    b->cbShowEmailText->click();
    EmailTextWindow* v = EmailTextViewer(*b);
    ASSERT_NE(v, nullptr);
    // Emitting the signal by hand stands for a right click; the menu is then found as a named
    // child of the text box.
    emit v->EmailText->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = v->EmailText->findChild<QMenu*>("EmailTextMenu");
    ASSERT_NE(menu, nullptr);
    QAction* save = menu->findChild<QAction*>("mnViewerSaveAttachments");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isEnabled());
    fx.ui.folderAnswers = {out.path()};
    save->trigger();
    menu->close();
    // The second save must not overwrite the first, so the new copy gets " (2)". It sorts first
    // because a space comes before a dot.
    EXPECT_EQ(Files(out.path()), (Strings{"beach (2).jpg", "beach.jpg"}));

    // A message without attachments says so before any folder is asked for (the scripted
    // folder browser has no answer: a question would fail the test).
    fx.ui.boxes.clear();
    SelectSubject("Budget plan");
    Item("mnSaveAttachments")->trigger();
    EXPECT_EQ(fx.ui.BoxTexts(), Strings{"This email has no attachment."});
}

}  // namespace
}  // namespace pv::ui
