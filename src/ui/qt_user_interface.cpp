/*
 * Answers the program's requests for user interaction with Qt windows, converting between
 * std::string and QString on the way. Boxes and dialogs take their parent from DialogOwner and run
 * modally, so a call returns only when the user has finished. Where the result is optional,
 * nullopt means the user cancelled, which callers must keep apart from an empty answer. Calls
 * meant for the main window are passed to TheMainBoard() and do nothing while there is none.
 */
#include "ui/qt_user_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include "ui/main_board.h"
#include "ui/sender_dialog.h"
#include "ui/upload_imap_dialogs.h"

namespace pv::ui {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
// Box texts break lines with CR LF; Qt draws a lone CR as a glyph.
QString BoxText(const std::string& s) {
    // The pairs must be replaced before the lone CRs. "a\r\nb" becomes "a\nb" this way, while the
    // other order would turn it into "a\n\nb" and double each line break.
    return Q(s).replace("\r\n", "\n").replace('\r', '\n');
}
}  // namespace

// activeWindow() is null when no window of the program has the focus, for example while another
// program is in front. The result can still be null before the main window exists; Qt then shows
// the dialog without a parent.
QWidget* DialogOwner() {
    if (QWidget* w = QApplication::activeWindow()) return w;
    return TheMainBoard();
}

// Qt separates the entries with ";;". A description "Text" with pattern "*.txt" becomes "Text
// (*.txt)", while one that already has a "(" is used as it is, so its parentheses must hold the
// pattern.
QString QtFilterText(const std::vector<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& f : filters) {
        QString d = Q(f.description);
        const QString p = Q(f.pattern);
        // A description that does not show its pattern gets it added, as Qt reads the
        // pattern from the parentheses.
        if (!d.contains('(')) d += " (" + p + ")";
        parts << d;
    }
    return parts.join(";;");
}

void QtUserInterface::ShowBox(BoxKind kind, const std::string& text) {
    QMessageBox box(DialogOwner());
    box.setWindowTitle(kind == BoxKind::Plain ? QApplication::applicationName()
                                              : QStringLiteral("Postvault"));
    box.setText(BoxText(text));
    // Plain text keeps Qt from guessing the format: a message holding something like "<b>" is
    // shown as written instead of being read as markup.
    box.setTextFormat(Qt::PlainText);
    switch (kind) {
        case BoxKind::Info:
            box.setIcon(QMessageBox::Information);
            break;
        case BoxKind::Error:
        case BoxKind::Question:
            box.setIcon(QMessageBox::Critical);
            break;
        case BoxKind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// Enter answers Yes, the default button. Escape or closing the box counts as No, since Qt takes
// the single button with the No role as the escape button.
bool QtUserInterface::AskYesNo(const std::string& text) {
    QMessageBox box(DialogOwner());
    box.setWindowTitle("Postvault");
    box.setText(BoxText(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

void QtUserInterface::SetStatusText(int panel, const std::string& text) {
    if (MainBoard* b = TheMainBoard()) b->SetPanelText(panel, Q(text));
}

// Handlers for waiting clicks, timers and repaints run inside this call, so a long-running caller
// can be re-entered here and must have its state in order first.
void QtUserInterface::DoEvents() {
    QCoreApplication::processEvents();
}

std::optional<std::string> QtUserInterface::BrowseForFolder(const std::string& title) {
    const QString dir = QFileDialog::getExistingDirectory(DialogOwner(), Q(title));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
}

std::optional<std::string> QtUserInterface::AskOpenFile(const std::string& title,
                                                        const std::vector<FileFilter>& filters,
                                                        const std::string& initialDir) {
    const QString f =
        QFileDialog::getOpenFileName(DialogOwner(), Q(title), Q(initialDir), QtFilterText(filters));
    if (f.isEmpty()) return std::nullopt;
    return f.toStdString();
}

// Cancelling gives an empty list here, not nullopt, so callers test for emptiness.
std::vector<std::string> QtUserInterface::AskOpenFiles(const std::string& title,
                                                       const std::vector<FileFilter>& filters,
                                                       const std::string& initialDir) {
    const QStringList chosen =
        QFileDialog::getOpenFileNames(DialogOwner(), Q(title), Q(initialDir), QtFilterText(filters));
    std::vector<std::string> out;
    for (const QString& f : chosen) out.push_back(f.toStdString());
    return out;
}

std::optional<std::string> QtUserInterface::AskSaveFile(const std::string& title,
                                                        const std::vector<FileFilter>& filters,
                                                        const std::string& initialDir,
                                                        const std::string& defaultName) {
    QString start = Q(initialDir);
    // The dialog starts at the folder joined with the name: "/data" and "a.pvb" give
    // "/data/a.pvb". Without a folder the name stands alone, and without a name the dialog just
    // opens in the folder.
    if (!defaultName.empty()) start = start.isEmpty() ? Q(defaultName) : QDir(start).filePath(Q(defaultName));
    // The commands that save ask themselves before they replace a file.
    const QString f = QFileDialog::getSaveFileName(DialogOwner(), Q(title), start, QtFilterText(filters),
                                                   nullptr, QFileDialog::DontConfirmOverwrite);
    if (f.isEmpty()) return std::nullopt;
    return f.toStdString();
}

void SetUpDatabasePasswordBox(QInputDialog& box, const QString& prompt) {
    box.setObjectName("dlgDatabasePassword");
    box.setWindowTitle(QStringLiteral("Postvault"));
    box.setTextEchoMode(QLineEdit::Password);
    box.setLabelText(prompt);
    // A long prompt wraps instead of stretching the box across the screen.
    if (auto* label = box.findChild<QLabel*>()) {
        label->setWordWrap(true);
        label->setMinimumWidth(LayoutPixels(5400));
    }
}

// OK on an empty box returns an empty string; only a dismissed box returns nullopt.
std::optional<std::string> QtUserInterface::AskDatabasePassword(const std::string& prompt) {
    QInputDialog box(DialogOwner());
    SetUpDatabasePasswordBox(box, Q(prompt));
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue().toStdString();
}

std::optional<std::string> QtUserInterface::InputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText) {
    // getText returns an empty string both for a cancelled box and for OK on an empty one; only
    // this flag tells them apart.
    bool ok = false;
    const QString t =
        QInputDialog::getText(DialogOwner(), title.empty() ? QStringLiteral("Postvault") : Q(title),
                              Q(prompt), QLineEdit::Normal, Q(defaultText), &ok);
    if (!ok) return std::nullopt;
    return t.toStdString();
}

std::optional<ImapUploadRequest> QtUserInterface::AskImapUpload(const ImapUploadRequest& defaults) {
    ImapUploadDialog dialog(defaults, DialogOwner());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Request();
}

std::optional<PasswordAnswer> QtUserInterface::AskPassword(const std::string& prompt) {
    ImapPasswordDialog dialog(Q(prompt), DialogOwner());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Answer();
}

// The result of exec() is not looked at: the answer is read however the dialog was closed, so the
// dialog itself must hold a meaningful one even when it is dismissed.
SenderAnswer QtUserInterface::AskAboutEmail(const SenderDialogRequest& request) {
    AskAboutEmailDialog dialog(request, DialogOwner());
    dialog.exec();
    return dialog.Answer();
}

bool QtUserInterface::StartMainWindow() {
    return InitListFilter();
}

// SetComboBoxAndHigh follows the change of list here and in ShowLatestLoaded, so a further way of
// switching the list should keep the same two steps.
void QtUserInterface::ShowAllMessages() {
    if (MainBoard* b = TheMainBoard()) {
        b->ShowAll_Click();
        b->SetComboBoxAndHigh();
    }
}

void QtUserInterface::UnloadMainWindow() {
    // close() sends a close event that the window may refuse, and the result is dropped, so
    // callers can't take it that the window is gone.
    if (MainBoard* b = TheMainBoard()) b->close();
}

void QtUserInterface::ShowLatestLoaded() {
    if (MainBoard* b = TheMainBoard()) {
        b->ShowLatestLoaded();
        b->SetComboBoxAndHigh();
    }
}

}  // namespace pv::ui
