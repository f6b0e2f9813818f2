#pragma once
// frmContact, "Contact": one correspondent's name, postal address, three phone numbers
// and note, its e-mail addresses, and a new message to all of them or to the selected
// one. Shown modally by the contacts list, which sets ContactID and opens rsContact first.
// Added and deleted addresses are written at once; the six fields only when the card
// closes and the user agrees.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/jet.h"
#include "repository/contacts.h"

class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QTableView;

namespace pv::ui {
class RecordsetGridModel;
}

namespace pv::contacts {

class frmContacts;

class frmContact : public QDialog {
    Q_OBJECT
public:
    // Grid columns: 0 narrow and fixed, 1 Address, 2 ID.
    static constexpr int kColumns = 3;

    explicit frmContact(frmContacts* list);
    ~frmContact() override;

    std::int32_t ContactID = 0;
    jet::Recordset rsContact;  // the contact's row, opened by the list

    // Window load: placed over the list's grid, the six boxes filled, the addresses.
    void LoadCard();
    void ShowAddresses(std::int32_t contactId);
    // The address and ID of the selected row; false after "There isn't selected row.".
    bool GetSelectedAddress(std::string& address, std::int32_t& id);
    // Every address of the grid and the ID of the first; false after "There isn't selected
    // row.".
    bool GetAllEmailAddress(std::vector<std::string>& addresses, std::int32_t& firstId);

    // Commands.
    void mctSendToAll_Click();
    void mctSendToOne_Click();
    void mctDeleteAddress_Click();
    void mctEmaiAddress_Click();

    // The six boxes as they stand.
    ContactFields BoxFields() const;

    // Grid rows as the card counts them: row 0 is the header row, data rows from 1.
    int GridRow() const;
    int GridRows() const;
    void SetGridRow(int row);
    QString GridText(int row, int column) const;

    // The controls; each widget's object name is its member's name.
    QLineEdit *ctName, *ctPhoneHome, *ctPhoneBuisness, *ctPhoneMobiler;
    QPlainTextEdit *ctAddress, *ctRemark;
    QTableView* ctEmail;
    QMenuBar* menu;
    QAction *mctSendToAll, *mctSendToOne, *mctDeleteAddress, *mctEmaiAddress, *mctQuite;

public slots:
    // Closing in any way (Close, the close box, Escape) runs the unload steps first.
    void reject() override;

private:
    void BuildControls();
    void FillBoxes(const ContactFields& f);
    void Unload();
    template <class F>
    void Guard(const char* routine, F&& f);

    frmContacts* list_;
    ui::RecordsetGridModel* model_;
    jet::Recordset rsAddresses_;
    // The boxes as filled from rsContact: a box that still shows this is unchanged (a
    // multi-line box shows a CR LF of the field as one line break).
    ContactFields shown_;
    bool unloaded_ = false;
};

}  // namespace pv::contacts
