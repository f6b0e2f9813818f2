/*
 * Asks for the target and options of an IMAP upload, and for the mailbox password. Each dialog
 * builds its fields in the constructor, closes through the standard accept and reject slots, and
 * hands its values back as a plain struct from Request() or Answer(). Neither checks nor stores
 * what was entered; that is left to the caller. Both getters read the live widgets, so they must
 * be called while the dialog exists, and they return values after Cancel too, so the caller has to
 * look at the dialog's result first.
 */
#include "ui/upload_imap_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/window_helpers.h"

namespace pv::ui {

ImapUploadDialog::ImapUploadDialog(const ImapUploadRequest& defaults, QWidget* parent) : QDialog(parent) {
    setObjectName("frmImapUpload");
    setWindowTitle("Upload to IMAP Mailbox");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        "The mailbox: imaps://user@host[:port]/Folder (TLS from the start), or imap://... "
        "(with STARTTLS)",
        this);
    label->setWordWrap(true);
    layout->addWidget(label);
    Address = new QLineEdit(QString::fromStdString(defaults.url), this);
    Address->setObjectName("Address");
    Address->setPlaceholderText("imaps://user@mail.example.org/Archive");
    // The buddy gives the label's text an accelerator role: GiveFreeMnemonics counts letters only
    // in labels that have one.
    label->setBuddy(Address);
    layout->addWidget(Address);
    // Radio buttons with the same parent exclude each other, so checking one clears the other and
    // Request() needs to read only KeepFolders.
    KeepFolders = new QRadioButton("&Keep the archive's folders below that folder", this);
    KeepFolders->setObjectName("KeepFolders");
    OneFolder = new QRadioButton("Put every message into that &one folder", this);
    OneFolder->setObjectName("OneFolder");
    (defaults.keepFolders ? KeepFolders : OneFolder)->setChecked(true);
    layout->addWidget(KeepFolders);
    layout->addWidget(OneFolder);
    AllowInsecure =
        new QCheckBox("Go on when an imap:// server offers no STARTTLS (the password goes in clear)", this);
    AllowInsecure->setObjectName("AllowInsecure");
    AllowInsecure->setChecked(defaults.allowInsecure);
    layout->addWidget(AllowInsecure);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("&Upload");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Runs after the OK button is renamed, so the letters K, O and U are already taken. The check
    // box has none and gets the G of "Go".
    GiveFreeMnemonics(*this);
    resize(560, sizeHint().height());
}

ImapUploadRequest ImapUploadDialog::Request() const {
    ImapUploadRequest r;
    // Blanks around a pasted address are removed; an empty address is returned as an empty string.
    r.url = Address->text().trimmed().toStdString();
    r.keepFolders = KeepFolders->isChecked();
    r.allowInsecure = AllowInsecure->isChecked();
    return r;
}

ImapPasswordDialog::ImapPasswordDialog(const QString& prompt, QWidget* parent) : QDialog(parent) {
    setObjectName("frmImapPassword");
    setWindowTitle("Postvault");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    layout->addWidget(label);
    Password = new QLineEdit(this);
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    label->setBuddy(Password);
    layout->addWidget(Password);
    // Starts unchecked, so remembering the password takes a deliberate choice. The box only
    // reports that choice through Answer().
    Remember = new QCheckBox("&Remember (kept in the desktop's keyring)", this);
    Remember->setObjectName("Remember");
    layout->addWidget(Remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

PasswordAnswer ImapPasswordDialog::Answer() const {
    // The password is not trimmed, unlike the address, because blanks can be part of it.
    return {Password->text().toStdString(), Remember->isChecked()};
}

}  // namespace pv::ui
