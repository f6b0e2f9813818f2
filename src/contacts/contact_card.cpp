/*
 * Edits one contact on a modal card. LoadCard copies the row in rsContact into six text boxes and
 * keeps a snapshot of them in shown_; on closing, Unload compares the boxes with that snapshot and
 * writes them back if the user agrees. The address grid reads rsAddresses_ through model_, so the
 * model is unbound before that recordset is reopened or closed. The send and delete commands take
 * addresses and IDs back out of the grid's text, and a change to the addresses ends in
 * ShowAddresses, which reads them again. ContactID must be set and rsContact open before LoadCard
 * runs.
 */
#include "contacts/contact_card.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "app/messages.h"
#include "contacts/contacts_list.h"
#include "repository/new_message.h"
#include "ui/main_board.h"
#include "ui/recordset_grid_model.h"
#include "ui/window_helpers.h"

namespace pv::contacts {

using ui::LayoutPixels;
using ui::TwipsToPixels;

namespace {
// The client area ends 120 twips beyond the controls: 1200 + 5280 + 120 = 6600 across, and 3360 +
// 1440 + 120 = 4920 down, where the address grid is the last control.
constexpr int kClientWidthTwips = 6600;
constexpr int kClientHeightTwips = 4920;
constexpr int kFixedColumnTwips = 285;

// Takes a rectangle in twips and scales each of its four numbers separately, so the geometry below
// can be written in twips throughout.
QRect Tw(int left, int top, int width, int height) {
    return QRect(LayoutPixels(left), LayoutPixels(top), LayoutPixels(width), LayoutPixels(height));
}
// The bytes are taken as UTF-8, and toStdString gives UTF-8 back, so text survives the trip
// through a box.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A multi-line box breaks lines with LF; the program's texts with CR LF.
QString ToBox(const std::string& s) {
    return Q(s).replace("\r\n", "\n");
}
// The reverse of ToBox: toPlainText separates lines with a bare LF, so "a\nb" in the box is stored
// as "a\r\nb".
std::string FromBox(const QPlainTextEdit* box) {
    return box->toPlainText().replace("\n", "\r\n").toStdString();
}
}  // namespace

template <class F>
void frmContact::Guard(const char* routine, F&& f) {
    ui::ReportFailuresOf(routine, f);
}

frmContact::frmContact(frmContacts* list)
    : QDialog(list), list_(list), model_(new ui::RecordsetGridModel(kColumns, this)) {
    setObjectName("frmContact");
    setWindowTitle("Contact");
    const QFont f = ui::ProgramFont();
    setFont(f);
    BuildControls();
    resize(sizeHint());
}

// The model is a child object, destroyed by the QObject base after the members are gone. Unbinding
// here keeps it from pointing at rsAddresses_ once that recordset has been destroyed.
frmContact::~frmContact() {
    model_->Bind(nullptr, 0);
}

void frmContact::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menu = new QMenuBar(this);
    menu->setObjectName("menu");
    layout->setMenuBar(menu);
    auto command = [&](const char* name, const char* caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    mctSendToAll = command("mctSendToAll", "Send To &All");
    mctSendToOne = command("mctSendToOne", "Send To &Selected");
    mctDeleteAddress = command("mctDeleteAddress", "&Delete Address");
    mctEmaiAddress = command("mctEmaiAddress", "&New Email Address");
    mctQuite = command("mctQuite", "&Close");

    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(LayoutPixels(kClientWidthTwips), LayoutPixels(kClientHeightTwips));
    layout->addWidget(client);

    auto label = [&](const char* name, const char* caption, QRect r) {
        auto* l = new QLabel(caption, client);
        l->setObjectName(name);
        l->setGeometry(r);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    auto line = [&](const char* name, QRect r) {
        auto* e = new QLineEdit(client);
        e->setObjectName(name);
        e->setGeometry(r);
        return e;
    };
    auto lines = [&](const char* name, QRect r) {
        auto* e = new QPlainTextEdit(client);
        e->setObjectName(name);
        e->setGeometry(r);
        // Tab moves on to the next control instead of typing a tab character into the note or the
        // address.
        e->setTabChangesFocus(true);
        return e;
    };
    label("lblName", "Name", Tw(120, 150, 1000, 255));
    ctName = line("ctName", Tw(1200, 120, 5280, 315));
    label("lblAddress", "Address", Tw(120, 510, 1000, 255));
    ctAddress = lines("ctAddress", Tw(1200, 480, 5280, 630));
    label("lblPhones", "Phones", Tw(120, 1230, 1000, 255));
    label("lblHome", "Home", Tw(240, 1530, 900, 255));
    ctPhoneHome = line("ctPhoneHome", Tw(1200, 1500, 2655, 315));
    label("lblBuisness", "Buisness", Tw(240, 1890, 900, 255));
    ctPhoneBuisness = line("ctPhoneBuisness", Tw(1200, 1860, 2655, 315));
    label("lblMobiler", "Mobiler", Tw(240, 2250, 900, 255));
    ctPhoneMobiler = line("ctPhoneMobiler", Tw(1200, 2220, 2655, 315));
    label("lblNote", "Note", Tw(120, 2640, 1000, 255));
    ctRemark = lines("ctRemark", Tw(1200, 2610, 5280, 630));
    label("lblEmail", "Email", Tw(120, 3390, 1000, 255));

    ctEmail = new QTableView(client);
    ctEmail->setObjectName("ctEmail");
    ctEmail->setGeometry(Tw(1200, 3360, 5280, 1440));
    ctEmail->setModel(model_);
    ui::SetUpRecordGrid(ctEmail);
    // LoadCard sets the width of the address column itself, so the header must not stretch a
    // column on its own.
    ctEmail->horizontalHeader()->setStretchLastSection(false);

    connect(mctSendToAll, &QAction::triggered, this, [this] { mctSendToAll_Click(); });
    connect(mctSendToOne, &QAction::triggered, this, [this] { mctSendToOne_Click(); });
    connect(mctDeleteAddress, &QAction::triggered, this, [this] { mctDeleteAddress_Click(); });
    connect(mctEmaiAddress, &QAction::triggered, this, [this] { mctEmaiAddress_Click(); });
    // close() on a visible dialog leads to reject(), so this command goes through Unload too.
    connect(mctQuite, &QAction::triggered, this, [this] { close(); });

    // Has to come last, because findChildren finds just the widgets that exist by now.
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font());
}

void frmContact::LoadCard() {
    // Over the list: at the left edge of its grid, 450 twips below the grid's top.
    if (list_) {
        const QPoint grid = list_->tblMeContacts->mapTo(list_, QPoint(0, 0));
        move(list_->pos().x() + grid.x(), list_->pos().y() + grid.y() + LayoutPixels(450));
    }
    // The boxes and the addresses are loaded under separate routine names, so a failure is
    // reported for the step it happened in. If the read of rsContact throws, the boxes and shown_
    // both stay empty, and an untouched card closes without asking to save.
    Guard("frmContact_Load", [&] { FillBoxes(ReadContactFields(rsContact)); });
    Guard("ShowAddresses", [&] { ShowAddresses(ContactID); });
    // In twips the address column gets 5280 - 285 = 4995, less the frame on both sides, so the two
    // visible columns fill the grid exactly.
    ctEmail->setColumnWidth(0, LayoutPixels(kFixedColumnTwips));
    // The grid's width less the fixed column (and the grid's frame, which a grid of the
    // design draws outside its width).
    ctEmail->setColumnWidth(1,
                            ctEmail->width() - 2 * ctEmail->frameWidth() - LayoutPixels(kFixedColumnTwips));
    // Hidden from the user but still in the model: GridText(row, 2) reads the ID from it for the
    // commands.
    ctEmail->setColumnHidden(2, true);
}

void frmContact::FillBoxes(const ContactFields& f) {
    ctName->setText(Q(f.Name));
    ctAddress->setPlainText(ToBox(f.PostAddress));
    ctPhoneHome->setText(Q(f.PhoneHome));
    ctPhoneBuisness->setText(Q(f.PhoneBuisness));
    ctPhoneMobiler->setText(Q(f.PhoneMobiler));
    ctRemark->setPlainText(ToBox(f.Remark));
    // Read back from the boxes rather than copied from f, because a box can change the form of a
    // text without any edit. A field holding "a" LF "b" comes back as "a" CR LF "b"; compared with
    // f it would count as changed, compared with shown_ it does not.
    shown_ = BoxFields();
}

ContactFields frmContact::BoxFields() const {
    ContactFields f;
    f.Name = ctName->text().toStdString();
    f.PostAddress = FromBox(ctAddress);
    f.PhoneHome = ctPhoneHome->text().toStdString();
    f.PhoneBuisness = ctPhoneBuisness->text().toStdString();
    f.PhoneMobiler = ctPhoneMobiler->text().toStdString();
    f.Remark = FromBox(ctRemark);
    return f;
}

// The model holds a pointer to rsAddresses_, so it is detached before the recordset is reopened
// and bound again with the new row count. Afterwards row 1 is made the current one.
void frmContact::ShowAddresses(std::int32_t contactId) {
    model_->Bind(nullptr, 0);
    OpenContactAddresses(rsAddresses_, contactId);
    model_->Bind(&rsAddresses_, rsAddresses_.RecordCount());
    SetGridRow(1);
}

int frmContact::GridRow() const {
    return ui::CurrentGridRow(*ctEmail);
}

int frmContact::GridRows() const {
    return ui::GridRowCount(*ctEmail);
}

void frmContact::SetGridRow(int row) {
    ui::SetCurrentGridRow(*ctEmail, row, 1, false);
}

// Card rows start at 1 and model rows at 0, so card row 1 reads model row 0. Row 0 and below give
// the column's header text.
QString frmContact::GridText(int row, int column) const {
    if (row < 1) return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return model_->Text(row - 1, column);
}

bool frmContact::GetSelectedAddress(std::string& address, std::int32_t& id) {
    const int row = GridRow();
    if (row == 0) {
        ShowInfo("There isn't selected row.");
        return false;
    }
    // toLong gives 0 for a text that is no number, and the callers treat an ID of 0 as nothing to
    // act on.
    id = static_cast<std::int32_t>(GridText(row, 2).toLong());
    address = GridText(row, 1).toStdString();
    return true;
}

bool frmContact::GetAllEmailAddress(std::vector<std::string>& addresses, std::int32_t& firstId) {
    if (GridRow() == 0) {
        ShowInfo("There isn't selected row.");
        return false;
    }
    // The callers use this ID as a test that the first data row holds a stored address.
    firstId = static_cast<std::int32_t>(GridText(1, 2).toLong());
    addresses.clear();
    // Starts at 1 to leave out the header row.
    for (int row = 1; row < GridRows(); ++row) addresses.push_back(GridText(row, 1).toStdString());
    return true;
}

void frmContact::mctSendToAll_Click() {
    Guard("mctSendToAll", [&] {
        std::vector<std::string> addresses;
        std::int32_t firstId = 0;
        if (!GetAllEmailAddress(addresses, firstId) || firstId == 0) return;
        // The name comes from the box, so an edit not yet saved is already used for the message.
        ComposeToContact(ctName->text().toStdString(), addresses);
    });
}

void frmContact::mctSendToOne_Click() {
    Guard("mctSendToOne", [&] {
        std::string address;
        std::int32_t id = 0;
        if (!GetSelectedAddress(address, id) || id == 0) return;
        ComposeToContact(ctName->text().toStdString(), {address});
    });
}

void frmContact::mctDeleteAddress_Click() {
    Guard("mctDeleteAddress", [&] {
        std::string address;
        std::int32_t id = 0;
        // GetSelectedAddress has already told the user when no row is selected, so this returns
        // without a further message.
        if (!GetSelectedAddress(address, id) || id == 0) return;
        if (!AskYesNo("Are you realy want to delete the email with subject \r\n" + address)) return;
        // Detached before the delete, so that the grid does not read rsAddresses_ while its row is
        // being removed. The address and ID were copied out of the grid beforehand.
        model_->Bind(nullptr, 0);
        DeleteContactAddress(id);
        ShowAddresses(ContactID);
    });
}

void frmContact::mctEmaiAddress_Click() {
    Guard("mctEmaiAddress", [&] {
        // The grid is read again just when an address was added; otherwise the current row stays
        // where it is.
        if (AskNewContactAddress(ContactID)) ShowAddresses(ContactID);
    });
}

// Unload comes first so that its question about saving appears while the card is still on the
// screen.
void frmContact::reject() {
    Unload();
    QDialog::reject();
}

void frmContact::Unload() {
    if (unloaded_) return;
    // Set before any work, so a second close, or one arriving while the question is open, does not
    // ask or write again.
    unloaded_ = true;
    Guard("frmContact_Unload", [&] {
        const ContactFields boxes = BoxFields();
        if (boxes != shown_ && AskYesNo("Information was changed. Would you like to save it?")) {
            WriteContactFields(rsContact, boxes);
            // The write comes first, so that the re-run list shows the new values.
            if (list_) list_->RequeryList();
        }
    });
    model_->Bind(nullptr, 0);
    // Closed after the save, which still needs rsContact. Each recordset has its own try, so a
    // failure to close the addresses does not leave the contact's row open.
    for (jet::Recordset* rs : {&rsAddresses_, &rsContact}) {
        try {
            if (rs->IsOpen()) rs->Close();
        } catch (const std::exception&) {
        }
    }
}

}  // namespace pv::contacts
