#pragma once
// AskAboutEmail, the modal sender dialog "Current Email": the subject, body, date and
// sender of an incoming message from a sender the repository does not know, and the five
// answers the message store acts on.

#include <QDialog>

#include "app/user_interface.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pv::ui {

class AskAboutEmailDialog : public QDialog {
    Q_OBJECT
public:
    explicit AskAboutEmailDialog(const SenderDialogRequest& request, QWidget* parent = nullptr);

    // The answer of the button that closed the dialog; Cancel when it was closed otherwise
    // (the close box or Escape stop the import as Cancel does).
    SenderAnswer Answer() const { return answer_; }

    QLineEdit* Subject = nullptr;
    QPlainTextEdit* Body = nullptr;
    QLineEdit* Date = nullptr;
    QLineEdit* From = nullptr;
    QPushButton* AcceptFuture = nullptr;
    QPushButton* AcceptAll = nullptr;
    QPushButton* Ignore = nullptr;
    QPushButton* Reject = nullptr;
    QPushButton* btCancel = nullptr;

private:
    void Choose(SenderAnswer answer);
    SenderAnswer answer_ = SenderAnswer::Closed;  // the close box and Esc leave it
};

// The sender text of the dialog: the request's From text, else the name, two blanks and
// the address in angle brackets.
std::string SenderText(const SenderDialogRequest& request);

}  // namespace pv::ui
