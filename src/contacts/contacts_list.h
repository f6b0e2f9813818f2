#pragma once
// frmContacts, "Me contacts": the correspondents of the repository in a grid, narrowed by
// a part of the name as it is typed, the contact card of the chosen one, and the delete
// of a contact with its messages and addresses. One instance, not modal; closing it
// stores its column widths (settings group frmContacts, in twips).

#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/jet/jet.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace pv::ui {
class RecordsetGridModel;
}

namespace pv::contacts {

class frmContacts : public QWidget {
    Q_OBJECT
public:
    // Grid columns: 0 fixed, 1 Name, 2 Address, 3 Home, 4 Buisness, 5 Mobilers, 6 Notes, 7 ID.
    static constexpr int kColumns = 8;
    static constexpr int kIdColumn = 7;

    frmContacts();
    ~frmContacts() override;

    // Window load: centred, stored column widths, status panels, the list.
    void LoadWindow();

    // Rebuilds the list from the search text.
    void RefreshContacts();
    // The ID of the current grid row; 0 after "There isn't selected row.".
    std::int32_t GetSelectedContactId();

    // Commands.
    void Select_Click();
    void ctDelete_Click();

    // The list re-run as it stands and bound again (after the card saved a contact).
    void RequeryList();

    // Grid rows as the window counts them: row 0 is the header row, data rows from 1.
    int GridRow() const;
    int GridRows() const;
    void SetGridRow(int row);
    QString GridText(int row, int column) const;
    int ColumnWidthTwips(int column) const;
    ui::RecordsetGridModel* Model() const { return model_; }

    // The controls; each widget's object name is its member's name.
    QLineEdit* mctName;
    QTableView* tblMeContacts;
    QPushButton *Select, *ctDelete, *mctQuite;
    QLabel *StatusPanel1, *StatusPanel2;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter in the grid opens the card as Select does, Delete deletes as Delete does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BindList();
    void LoadColumnWidths();
    void Unload();
    template <class F>
    void Guard(const char* routine, F&& f);

    ui::RecordsetGridModel* model_;
    jet::Recordset list_;
    bool unloaded_ = false;
};

// Tools > Contacts: shows the one contacts window (loading it the first time), in front.
void ShowContactsWindow();
// The contacts window while it is open, else nullptr.
frmContacts* TheContactsWindow();

}  // namespace pv::contacts
