#include "ui/password_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/messages.h"
#include "commands/password_command.h"
#include "repository/repository.h"

namespace pv::ui {

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmChangePassword");
    setWindowTitle("Change Password");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        "Every data file of the program (settings, template, the repository in use) is encrypted with the "
        "new "
        "password, which the desktop's keyring keeps. Backups made before keep their password.",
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
        connect(e, &QLineEdit::textChanged, this, [this] { Check(); });
    }
    form->addRow("New password", txtNewPassword);
    form->addRow("Again", txtAgain);
    layout->addLayout(form);
    lblMatch = new QLabel(this);
    lblMatch->setObjectName("lblMatch");
    layout->addWidget(lblMatch);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cmdOK = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    Check();
}

std::string ChangePasswordDialog::Password() const {
    if (txtNewPassword->text().isEmpty() || txtNewPassword->text() != txtAgain->text()) return {};
    return txtNewPassword->text().toStdString();
}

void ChangePasswordDialog::Check() {
    const bool both = !txtAgain->text().isEmpty();
    lblMatch->setText(both && txtNewPassword->text() != txtAgain->text() ? "The two passwords differ." : "");
    cmdOK->setEnabled(!Password().empty());
}

QAction* AddChangePasswordCommand(QMenu* menu, QAction* before, QWidget* owner) {
    auto* a = new QAction("Change &Password...", menu);
    a->setObjectName("mnChangePassword");
    menu->insertAction(before, a);
    QObject::connect(a, &QAction::triggered, owner, [owner] {
        if (const std::string why = WhyPasswordCannotChange(); !why.empty()) {
            ShowInfo(why);
            return;
        }
        std::string password;
        {
            ChangePasswordDialog dialog(owner);
            if (dialog.exec() != QDialog::Accepted) return;
            password = dialog.Password();
        }
        // The command closes the main window (owner among it) and shows a new one.
        if (ChangePasswordCommand(password))
            ShowInfo("The database password was changed and is kept in the keyring.");
    });
    return a;
}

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
