#pragma once
// File, Change Password...: the dialog that asks for the new database password twice, the
// command behind it, and the main window's note while the program's default password is
// in use.

#include <QDialog>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;

namespace pv::ui {

class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);
    // The password typed twice; empty until both boxes hold the same text.
    std::string Password() const;

    QLineEdit *txtNewPassword, *txtAgain;
    QLabel* lblMatch;
    QPushButton* cmdOK;

private:
    void Check();
};

// Adds "Change &Password..." (mnChangePassword) to the menu before `before`; owner owns the dialog.
QAction* AddChangePasswordCommand(QMenu* menu, QAction* before, QWidget* owner);

// A note in the status bar (lblDefaultPassword) while the data files use the program's
// default password, which anyone who has the program knows.
void ShowDefaultPasswordNote(QStatusBar* bar);

}  // namespace pv::ui
