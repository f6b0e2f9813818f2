/*
 * Builds the modal window that shows one incoming message and offers five answers about its
 * sender. The constructor fills read-only fields from the request and ties each button to one
 * SenderAnswer; a click goes through Choose, which stores the answer and closes the dialog. The
 * caller reads Answer() once the dialog has ended.
 */
#include "ui/sender_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/window_helpers.h"

namespace pv::ui {

std::string SenderText(const SenderDialogRequest& request) {
    if (!request.from.empty()) return request.from;
    return request.senderName + "  <" + request.senderAddress + ">";
}

AskAboutEmailDialog::AskAboutEmailDialog(const SenderDialogRequest& request, QWidget* parent)
    : QDialog(parent) {
    setObjectName("AskAboutEmail");
    setWindowTitle("Current Email");
    setModal(true);

    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const char* caption, QWidget* box) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(box);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(box, row, 1);
    };
    Subject = new QLineEdit(QString::fromStdString(request.subject), this);
    Subject->setObjectName("Subject");
    Body = new QPlainTextEdit(QString::fromStdString(request.text), this);
    Body->setObjectName("Body");
    Date = new QLineEdit(QString::fromStdString(request.date), this);
    Date->setObjectName("Date");
    From = new QLineEdit(QString::fromStdString(SenderText(request)), this);
    From->setObjectName("From");
    for (QLineEdit* e : {Subject, Date, From}) {
        e->setReadOnly(true);
        // Shows the start of a text too long for its box, not the end.
        e->setCursorPosition(0);
    }
    Body->setReadOnly(true);
    addRow(0, "Subject", Subject);
    addRow(1, "Body", Body);
    addRow(2, "Date", Date);
    addRow(3, "From", From);

    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const char* name, const char* caption, SenderAnswer answer) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // A focused button doesn't become the default this way, so Accept keeps that role.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, answer] { Choose(answer); });
        buttons->addWidget(b);
        return b;
    };
    AcceptFuture = addButton("AcceptFuture", "Accept", SenderAnswer::Accept);
    AcceptAll = addButton("AcceptAll", "Accept All", SenderAnswer::AcceptAll);
    Ignore = addButton("Ignore", "Ignore", SenderAnswer::Ignore);
    Reject = addButton("Reject", "Reject this Sender", SenderAnswer::RejectSender);
    btCancel = addButton("btCancel", "Cancel", SenderAnswer::Cancel);
    AcceptFuture->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(560, 360);
    // Needs the captions in place. Accept gets A, so Accept All falls back to its first c, and
    // Cancel, finding c and a taken, gets n.
    GiveFreeMnemonics(*this);
}

// Every button ends in accept(), Cancel included, so the dialog's result code doesn't tell the
// answers apart; only Answer() does.
void AskAboutEmailDialog::Choose(SenderAnswer answer) {
    answer_ = answer;
    accept();
}

}  // namespace pv::ui
