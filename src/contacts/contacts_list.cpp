/*
 * Keeps one window that lists contacts and opens or deletes the chosen one. Typing in mctName
 * reopens list_ with the new text through RefreshContacts, while RequeryList re-runs the recordset
 * as it was opened; both unbind the grid model first and finish in BindList. Select_Click runs a
 * modal card on the current row's ID, and ctDelete_Click removes that contact and refreshes the
 * main board if there is one. LoadWindow must run once after construction, to apply stored widths
 * and fill the grid. Closing passes through Unload, which stores the widths and then closes list_.
 */
#include "contacts/contacts_list.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <vector>

#include "app/messages.h"
#include "app/settings.h"
#include "contacts/contact_card.h"
#include "repository/contacts.h"
#include "ui/main_board.h"
#include "ui/recordset_grid_model.h"
#include "ui/status_bar.h"
#include "ui/window_helpers.h"

namespace pv::contacts {

using ui::LayoutPixels;
using ui::TwipsToPixels;

namespace {
// A QPointer becomes null by itself when the window is destroyed, so the next ShowContactsWindow
// builds a new one.
QPointer<frmContacts> g_window;

// Twips are 1440 to the inch, which makes 15 to a pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
constexpr int kClientWidthTwips = 9600;
constexpr int kClientHeightTwips = 5160;
// The grid's columns before the list is bound: the widths stored for columns from here on
// are not applied.
constexpr int kDesignColumns = 7;
// Widths in twips of the grid's columns before any are stored.
constexpr int kDefaultWidths[frmContacts::kColumns] = {285, 2200, 2000, 1100, 1100, 1100, 1500, 0};

QRect Tw(int left, int top, int width, int height) {
    return QRect(LayoutPixels(left), LayoutPixels(top), LayoutPixels(width), LayoutPixels(height));
}
}  // namespace

frmContacts* TheContactsWindow() {
    return g_window.data();
}

// An existing window is brought forward as it stands, with its search text and current row;
// LoadWindow runs for a new one alone.
void ShowContactsWindow() {
    if (!g_window) {
        auto* w = new frmContacts;
        g_window = w;
        w->LoadWindow();
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

template <class F>
void frmContacts::Guard(const char* routine, F&& f) {
    ui::ReportFailuresOf(routine, f);
}

frmContacts::frmContacts()
    : QWidget(nullptr, Qt::Window), model_(new ui::RecordsetGridModel(kColumns, this)) {
    setObjectName("frmContacts");
    // The window is made with new and has no parent, so closing it is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    const QFont f = ui::ProgramFont();
    setFont(f);
    setWindowTitle("Me contacts");
    BuildControls();
    resize(sizeHint());
}

frmContacts::~frmContacts() {
    // Clears the pointer at the start of destruction, so TheContactsWindow does not hand out a
    // window that is partly gone. The comparison leaves the pointer alone if it refers to another
    // instance.
    if (g_window == this) g_window = nullptr;
}

void frmContacts::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* client = new QWidget(this);
    client->setObjectName("client");
    // The height of 5160 twips includes the status bar, which the layout adds below the client
    // area, so the bar's pixels are taken off here.
    client->setFixedSize(LayoutPixels(kClientWidthTwips),
                         LayoutPixels(kClientHeightTwips) - ui::StatusBarPixels());
    layout->addWidget(client);

    mctName = new QLineEdit(client);
    mctName->setObjectName("mctName");
    mctName->setGeometry(Tw(120, 120, 4215, 315));

    tblMeContacts = new QTableView(client);
    tblMeContacts->setObjectName("tblMeContacts");
    tblMeContacts->setGeometry(Tw(120, 540, 9360, 3840));
    tblMeContacts->setModel(model_);
    ui::SetUpRecordGrid(tblMeContacts);
    // Gives each column a width before the stored ones are read, so a column with nothing stored
    // keeps its default. The defaults add up to 9285 twips, 75 less than the grid's width of 9360.
    for (int c = 0; c < kColumns; ++c) tblMeContacts->setColumnWidth(c, LayoutPixels(kDefaultWidths[c]));
    connect(tblMeContacts, &QTableView::doubleClicked, this, [this] { Select_Click(); });
    // Sends the grid's key presses through eventFilter before the table handles them.
    tblMeContacts->installEventFilter(this);

    auto button = [&](const char* name, const char* caption, QRect r) {
        auto* b = new QPushButton(caption, client);
        b->setObjectName(name);
        b->setGeometry(r);
        b->setAutoDefault(false);
        return b;
    };
    Select = button("Select", "&Select", Tw(120, 4500, 1215, 375));
    ctDelete = button("ctDelete", "&Delete", Tw(1440, 4500, 1215, 375));
    mctQuite = button("mctQuite", "&Close", Tw(8265, 4500, 1215, 375));
    // Escape closes the window as its Close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { close(); });

    // Comes before any load, since LoadWindow and BindList both use StatusPanel2.
    layout->addWidget(ui::MakeStatusBar(this, StatusPanel1, StatusPanel2));

    // Reacts to each change of the text, so the list is queried again for every character typed or
    // removed.
    connect(mctName, &QLineEdit::textChanged, this,
            [this] { Guard("mctName_Change", [&] { RefreshContacts(); }); });
    connect(Select, &QPushButton::clicked, this, [this] { Select_Click(); });
    connect(ctDelete, &QPushButton::clicked, this, [this] { ctDelete_Click(); });
    connect(mctQuite, &QPushButton::clicked, this, [this] { close(); });

    // Has to come last, because findChildren finds just the widgets that exist by now.
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font());
}

void frmContacts::LoadWindow() {
    // The outer size (the frame included) is known once the native window exists.
    create();
    ui::CentreForm(this);
    Guard("frmContacts_Load", [&] { LoadColumnWidths(); });
    tblMeContacts->setColumnHidden(kIdColumn, true);
    // Panel 2 is 2000 twips wide; panel 1 takes the rest of the window's width.
    StatusPanel2->setFixedWidth(LayoutPixels(2000));
    Guard("frmContacts_Load", [&] { RefreshContacts(); });
}

void frmContacts::LoadColumnWidths() {
    // The pv:: is needed: inside the class the plain name means this member function, which hides
    // the one that reads the settings.
    for (const StoredColumnWidth& w : pv::LoadColumnWidths("frmContacts")) {
        // Ends the loop instead of skipping one entry, so anything listed after a column of 7 or
        // higher is ignored too.
        if (w.column >= kDesignColumns) break;
        // A stored 0, which is what a hidden column is saved as, leaves the default width in
        // place.
        if (w.width != 0 && w.column >= 0)
            tblMeContacts->setColumnWidth(int(w.column), TwipsToPixels(int(w.width)));
    }
}

// The model is detached first because it holds a pointer to list_, which is about to be reopened.
void frmContacts::RefreshContacts() {
    model_->Bind(nullptr, 0);
    OpenContactsList(list_, mctName->text().toStdString());
    BindList();
}

// Does not read the search box; the query behind list_ stays the same and its rows are fetched
// again.
void frmContacts::RequeryList() {
    model_->Bind(nullptr, 0);
    list_.Requery();
    BindList();
}

// Expects list_ to be open. The grid returns to the top with row 1 current, so an earlier
// selection is not kept, and panel 2 shows the number of rows.
void frmContacts::BindList() {
    const long long rows = list_.RecordCount();
    model_->Bind(&list_, rows);
    tblMeContacts->scrollToTop();
    SetGridRow(1);
    StatusPanel2->setText(QString::number(rows));
}

int frmContacts::GridRow() const {
    return ui::CurrentGridRow(*tblMeContacts);
}

int frmContacts::GridRows() const {
    return ui::GridRowCount(*tblMeContacts);
}

void frmContacts::SetGridRow(int row) {
    ui::SetCurrentGridRow(*tblMeContacts, row, 1);
}

// Window rows start at 1 and model rows at 0, so window row 1 reads model row 0. Row 0 and below
// give the column's header text.
QString frmContacts::GridText(int row, int column) const {
    if (row < 1) return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return model_->Text(row - 1, column);
}

// A column 100 pixels wide gives 1500. Hidden columns give 0, which LoadColumnWidths takes as no
// width stored.
int frmContacts::ColumnWidthTwips(int column) const {
    if (tblMeContacts->isColumnHidden(column)) return 0;
    return tblMeContacts->columnWidth(column) * kTwipsPerPixel;
}

std::int32_t frmContacts::GetSelectedContactId() {
    const int row = GridRow();
    if (row == 0) {
        ShowInfo("There isn't selected row.");
        return 0;
    }
    return static_cast<std::int32_t>(GridText(row, kIdColumn).toLong());
}

void frmContacts::Select_Click() {
    Guard("Select", [&] {
        const int row = GridRow();
        if (row == 0) {
            ShowInfo("There isn't selected row.");
            return;
        }
        // LoadCard reads both ContactID and rsContact, so they are set before it. The card lives
        // on the stack and exec() returns when it is closed; by then it may have called
        // RequeryList, so the row number read above is not used again.
        frmContact card(this);
        card.ContactID = static_cast<std::int32_t>(GridText(row, kIdColumn).toLong());
        OpenContactRow(card.rsContact, card.ContactID);
        card.LoadCard();
        card.exec();
    });
}

void frmContacts::ctDelete_Click() {
    Guard("ctDelete", [&] {
        // The ID is read while the model is still bound, since GridText takes it from there.
        const std::int32_t id = GetSelectedContactId();
        if (id == 0) return;
        if (!AskYesNo("Are you realy want to delete the  contact and contact's email.")) return;
        // Detached so that the grid does not read list_ while the contact's rows are being
        // deleted.
        model_->Bind(nullptr, 0);
        try {
            DeleteContact(id);
        } catch (...) {
            // RefreshContacts is not reached after a failure, so the existing list is bound again
            // to keep the grid from staying empty. The exception then goes on to Guard.
            BindList();
            throw;
        }
        RefreshContacts();
        // The main list would otherwise go on listing the messages that went with the contact.
        if (ui::MainBoard* board = ui::TheMainBoard()) {
            board->ShowRefresh();
            board->SetComboBoxAndHigh();
        }
    });
}

bool frmContacts::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tblMeContacts && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad arrives with KeypadModifier, so that one is let through.
        // Combinations such as Shift+Delete go on to the table.
        if (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier) {
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                Select_Click();
                // Returning true stops the event here, so the table does not act on the key as
                // well.
                return true;
            }
            if (k->key() == Qt::Key_Delete) {
                ctDelete_Click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmContacts::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void frmContacts::Unload() {
    if (unloaded_) return;
    // Set first, so a second close event neither stores the widths nor closes the list again.
    unloaded_ = true;
    Guard("frmContacts_Unload", [&] {
        std::vector<long> widths;
        // Each column keeps its place in the vector, hidden ones included, because the position is
        // what tells the widths apart.
        for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(ColumnWidthTwips(c));
        pv::SaveColumnWidths("frmContacts", widths);
    });
    // The model lets go of list_ before the recordset is closed.
    model_->Bind(nullptr, 0);
    try {
        if (list_.IsOpen()) list_.Close();
    } catch (const std::exception&) {
    }
}

}  // namespace pv::contacts
