/*
 * Lets the user replace the database password and choose whether the keyring keeps it. The menu
 * action first asks whether a change is possible, then runs the dialog, copies its answer out, and
 * passes it to ChangePasswordAndSay, which runs the command and reports the result. Inside the
 * dialog, each edit of either box runs Check, which relies on Password() to decide whether OK is
 * available. The status bar note is separate and depends only on where the password in force came
 * from.
 */
#include "ui/password_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/messages.h"
#include "commands/password_command.h"
#include "platform/keyring.h"
#include "repository/repository.h"

namespace pv::ui {

// Reads optAsked alone, as the two buttons exclude each other. Both pointers start null, so
// AddPasswordKeepingChoice must have filled the struct first.
PasswordKeeping PasswordKeepingChoice::Keeping() const {
    return optAsked->isChecked() ? PasswordKeeping::Asked : PasswordKeeping::Keyring;
}

PasswordKeepingChoice AddPasswordKeepingChoice(QWidget* parent, QBoxLayout* layout) {
    PasswordKeepingChoice c;
    // Radio buttons with the same parent are exclusive in Qt, so checking one clears the other
    // without a button group. Other radio buttons placed directly under this parent would join the
    // same group.
    c.optKeyring = new QRadioButton("Keep it in the desktop's &keyring", parent);
    c.optKeyring->setObjectName("optKeyring");
    c.optAsked = new QRadioButton("Ask for it at each s&tart (it is kept nowhere)", parent);
    c.optAsked->setObjectName("optAsked");
    const bool keyring = Keyring().Available();
    c.optKeyring->setEnabled(keyring);
    if (!keyring) c.optKeyring->setToolTip("No keyring (Secret Service) is running.");
    (keyring ? c.optKeyring : c.optAsked)->setChecked(true);
    layout->addWidget(c.optKeyring);
    layout->addWidget(c.optAsked);
    return c;
}

// The comparison with the password in force has to come before the command, since after a
// successful change the new password may be the one in force and a real change would read as a
// move. When the command returns false, no message is shown here.
bool ChangePasswordAndSay(const std::string& password, PasswordKeeping keeping) {
    // The password in force typed again only moves it into the keyring or out of it.
    const bool moved = password == GetDatabasePassword();
    if (!ChangePasswordCommand(password, keeping)) return false;
    const bool asked = keeping == PasswordKeeping::Asked;
    if (moved)
        ShowInfo(asked ? "The database password is kept nowhere now: Postvault asks for it at each start."
                       : "The database password is kept in the keyring now.");
    else
        ShowInfo(asked
                     ? "The database password was changed. It is kept nowhere: Postvault asks for it at each "
                       "start."
                     : "The database password was changed and is kept in the keyring.");
    return true;
}

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmChangePassword");
    setWindowTitle("Change Password");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        "Every data file of the program (settings, template, the repository in use) is encrypted with the "
        "new password, which the desktop's keyring keeps or Postvault asks for at each start. Backups made "
        "before keep their password.",
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout;
    txtNewPassword = new QLineEdit(this);
    txtNewPassword->setObjectName("txtNewPassword");
    txtAgain = new QLineEdit(this);
    txtAgain->setObjectName("txtAgain");
    for (QLineEdit* e : {txtNewPassword, txtAgain}) {
        e->setEchoMode(QLineEdit::Password);
        // Check uses lblMatch and cmdOK, which are set further down. Putting text into a box
        // before then would run it on unset pointers.
        connect(e, &QLineEdit::textChanged, this, [this] { Check(); });
    }
    form->addRow("New password", txtNewPassword);
    form->addRow("Again", txtAgain);
    layout->addLayout(form);
    keeping = AddPasswordKeepingChoice(this, layout);
    // The way the password in force is kept is chosen; the same password typed with the
    // other choice only moves it into the keyring or out of it (the files keep it).
    if (DatabasePasswordSource() == PasswordSource::Typed) keeping.optAsked->setChecked(true);
    lblMatch = new QLabel(this);
    lblMatch->setObjectName("lblMatch");
    layout->addWidget(lblMatch);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cmdOK = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Both boxes are empty at this point, so this first call turns OK off until a password has
    // been typed twice.
    Check();
}

// Empty stands for "not usable yet" and covers both an empty first box and two texts that differ,
// so an empty password can't be chosen.
std::string ChangePasswordDialog::Password() const {
    if (txtNewPassword->text().isEmpty() || txtNewPassword->text() != txtAgain->text()) return {};
    return txtNewPassword->text().toStdString();
}

// The mismatch is reported only once the second box has text, so typing the first password raises
// no complaint. With "abc" and nothing, the label is blank and OK is off; with "abc" and "ab" the
// label speaks up; with "abc" twice it is blank again and OK is on.
void ChangePasswordDialog::Check() {
    const bool both = !txtAgain->text().isEmpty();
    lblMatch->setText(both && txtNewPassword->text() != txtAgain->text() ? "The two passwords differ." : "");
    cmdOK->setEnabled(!Password().empty());
}

QAction* AddChangePasswordCommand(QMenu* menu, QAction* before, QWidget* owner) {
    auto* a = new QAction("Change &Password...", menu);
    a->setObjectName("mnChangePassword");
    menu->insertAction(before, a);
    // Passing owner as the context ends the connection when owner is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(a, &QAction::triggered, owner, [owner] {
        if (const std::string why = WhyPasswordCannotChange(); !why.empty()) {
            ShowInfo(why);
            return;
        }
        std::string password;
        PasswordKeeping keeping = PasswordKeeping::Keyring;
        {
            // The dialog lives on the stack with owner as its parent. The inner block destroys it
            // before the command can close the window; otherwise deleting owner would also delete
            // a stack object. That is why the answer is copied to locals first.
            ChangePasswordDialog dialog(owner);
            if (dialog.exec() != QDialog::Accepted) return;
            password = dialog.Password();
            keeping = dialog.keeping.Keeping();
        }
        // The command closes the main window (owner among it) and shows a new one.
        ChangePasswordAndSay(password, keeping);
    });
    return a;
}

// The source is looked at once, when this is called; a later change of password does not remove
// the label. As a permanent widget it is not covered by the bar's temporary messages, and the bar
// takes ownership of it.
void ShowDefaultPasswordNote(QStatusBar* bar) {
    if (DatabasePasswordSource() != PasswordSource::Default) return;
    auto* note = new QLabel("Default database password: File, Change Password", bar);
    note->setObjectName("lblDefaultPassword");
    note->setToolTip(
        "The data files are encrypted with the program's built-in password, which anyone who has the "
        "program can use.");
    note->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    note->setContentsMargins(2, 0, 2, 0);
    bar->addPermanentWidget(note);
}

}  // namespace pv::ui
