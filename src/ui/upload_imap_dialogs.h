#pragma once
// The dialogs of the upload to an IMAP mailbox: the address and the choice of folders
// ("frmImapUpload"), and the password with its "Remember" box ("frmImapPassword").

#include <QDialog>
#include <optional>

#include "app/user_interface.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace pv::ui {

class ImapUploadDialog : public QDialog {
public:
    ImapUploadDialog(const ImapUploadRequest& defaults, QWidget* parent);
    ImapUploadRequest Request() const;

    QLineEdit* Address;
    QRadioButton* KeepFolders;
    QRadioButton* OneFolder;
    QCheckBox* AllowInsecure;
};

class ImapPasswordDialog : public QDialog {
public:
    ImapPasswordDialog(const QString& prompt, QWidget* parent);
    PasswordAnswer Answer() const;

    QLineEdit* Password;
    QCheckBox* Remember;
};

}  // namespace pv::ui
