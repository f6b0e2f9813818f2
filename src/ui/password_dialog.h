#pragma once
// File, Change Password...: the dialog that asks for the new database password twice, the
// command behind it, and the main window's note while the program's default password is
// in use.

#include <QDialog>
#include <string>

#include "repository/repository.h"

class QAction;
class QBoxLayout;
class QLabel;
class QRadioButton;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;

namespace pv::ui {

// Where a new password is kept: the two option buttons optKeyring ("in the desktop's
// keyring") and optAsked ("asked at each start"), added to `layout`. Keyring is chosen
// where one runs, else asked (the keyring's button is off then).
struct PasswordKeepingChoice {
    QRadioButton *optKeyring = nullptr, *optAsked = nullptr;
    PasswordKeeping Keeping() const;
};
PasswordKeepingChoice AddPasswordKeepingChoice(QWidget* parent, QBoxLayout* layout);

// Encrypts the data files with the new password kept as chosen (ChangePasswordCommand),
// records the choice in the settings file and says what was done. True when changed.
bool ChangePasswordAndSay(const std::string& password, PasswordKeeping keeping);

class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);
    // The password typed twice; empty until both boxes hold the same text.
    std::string Password() const;

    QLineEdit *txtNewPassword, *txtAgain;
    QLabel* lblMatch;
    QPushButton* cmdOK;
    PasswordKeepingChoice keeping;

private:
    void Check();
};

// Adds "Change &Password..." (mnChangePassword) to the menu before `before`; owner owns the dialog.
QAction* AddChangePasswordCommand(QMenu* menu, QAction* before, QWidget* owner);

// A note in the status bar (lblDefaultPassword) while the data files use the program's
// default password, which anyone who has the program knows.
void ShowDefaultPasswordNote(QStatusBar* bar);

}  // namespace pv::ui
