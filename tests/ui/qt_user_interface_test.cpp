// The Qt side of the user-interface seam: the four kinds of box, the dialogs and input box.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "qt_environment.h"
#include "support/temp_program.h"
#include "ui/qt_user_interface.h"

namespace pv::ui {
namespace {

// What a message box showed, copied while it is open so that a test can check it after the
// blocking call has returned.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Reads the modal box and presses `press` (its default button when NoButton).
void ReadBox(SeenBox& seen, QMessageBox::StandardButton press = QMessageBox::NoButton) {
    // Must be armed before the call that opens the box, because that call blocks until the box is
    // answered. `seen` is captured by reference and filled from the timer, so it has to outlive
    // that call.
    test::AnswerModal([&seen, press](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        // Without a default button the field keeps the value it had, NoButton in a fresh SeenBox.
        if (QAbstractButton* d = box->defaultButton()) seen.defaultButton = box->standardButton(d);
        if (press != QMessageBox::NoButton)
            box->button(press)->click();
        else
            QTest::keyClick(box, Qt::Key_Return);
    });
}

TEST(QtBoxes, EachKindHasItsIconAndButtons) {
    struct Row {
        BoxKind kind;
        QMessageBox::Icon icon;
        const char* title;
    };
    const Row rows[] = {
        {BoxKind::Info, QMessageBox::Information, "Postvault"},
        {BoxKind::Error, QMessageBox::Critical, "Postvault"},
        {BoxKind::Plain, QMessageBox::NoIcon, "Postvault"},
    };
    QtUserInterface ui;
    for (const Row& row : rows) {
        SCOPED_TRACE(BoxKindName(row.kind));
        SeenBox seen;
        // The timer is armed anew for each row, since one AnswerModal call serves one window.
        ReadBox(seen);
        ui.ShowBox(row.kind, "Line one\r\nLine two");
        EXPECT_EQ(seen.title, row.title);
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
        // The CRLF passed to ShowBox has to reach the box as a single LF.
        EXPECT_EQ(seen.text, "Line one\nLine two");
    }
}

TEST(QtBoxes, QuestionIsYesNoWithYesTheDefault) {
    QtUserInterface ui;
    SeenBox seen;
    ReadBox(seen);  // Enter takes the default button
    EXPECT_TRUE(ui.AskYesNo("Delete?"));
    EXPECT_EQ(seen.title, "Postvault");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Yes);
    // Here the No button itself is clicked, so the answer false comes from the button and not from
    // the default.
    ReadBox(seen, QMessageBox::No);
    EXPECT_FALSE(ui.AskYesNo("Delete?"));
}

TEST(QtDialogs, InputBoxGivesTheTextOrNothing) {
    QtUserInterface ui;
    // The callback checks the prompt and the proposed text before it replaces "old" with "new", so
    // the value returned below can only come from the edited field.
    test::AnswerModal([](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->labelText(), "Name?");
        EXPECT_EQ(d->textValue(), "old");
        d->setTextValue("new");
        d->accept();
    });
    EXPECT_EQ(ui.InputBox("Name?", "Title", "old"), std::optional<std::string>("new"));
    // Cancelling gives nullopt, which callers can tell apart from an accepted empty text.
    test::AnswerModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(ui.InputBox("Name?", "Title", "old"), std::nullopt);
}

TEST(QtDialogs, FileDialogsUseTheFilterAndProposedName) {
    test::TempDir dir;
    QtUserInterface ui;
    const std::vector<FileFilter> filters{{"Backup file (*.pvb)", "*.pvb"}};
    // A description that already holds its pattern is left alone: "Backup file (*.pvb)" does not
    // get a second "(*.pvb)". In the next check "Text" and "*.txt" are joined to "Text (*.txt)",
    // and two filters are separated by ";;", the form Qt expects.
    EXPECT_EQ(QtFilterText(filters), "Backup file (*.pvb)");
    EXPECT_EQ(QtFilterText({{"Text", "*.txt"}, {"All", "*"}}), "Text (*.txt);;All (*)");
    test::AnswerModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Select backup file");
        EXPECT_EQ(d->nameFilters(), QStringList{"Backup file (*.pvb)"});
        d->selectFile(QString::fromStdString(dir / "Email_20050313.pvb"));
        // QFileDialog declares accept() protected, while QDialog has it public. The call through
        // the base is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(ui.AskSaveFile("Select backup file", filters, dir.path(), "Email_20050313.pvb"),
              std::optional<std::string>(dir / "Email_20050313.pvb"));
    // The open dialog is cancelled, so here only the nullopt result is checked.
    test::AnswerModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(ui.AskOpenFile("Select backup file", filters, dir.path()), std::nullopt);
}

}  // namespace
}  // namespace pv::ui
