/*
 * Lets the user pick the old Windows installation, folder or Outlook files to load mail from, and
 * set a password of their own on the way. The vector sources_ and the list lstSources run in
 * parallel, row for row, and a change to one has to be made in the other. Picking a row applies
 * and saves that source at once, without waiting for the load button. CheckPassword decides
 * whether loading is allowed. ShowMailSourcesDialog carries out the password change and the load
 * only after the dialog is gone, and the last two functions decide when to offer it.
 */
#include "ui/mail_sources_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/session.h"
#include "app/user_interface.h"
#include "commands/password_command.h"
#include "platform/keyring.h"
#include "platform/startup_settings.h"
#include "repository/repository.h"
#include "ui/main_board.h"
#include "ui/program_font.h"

namespace pv::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The label is left out on purpose of the comparison: the same places count as the same source
// even when they are described differently.
bool SameSource(const WindowsSource& a, const WindowsSource& b) {
    return a.registry == b.registry && a.drives == b.drives && a.oeFolder == b.oeFolder &&
           a.outlookStores == b.outlookStores;
}

}  // namespace

// Builds all controls first, then connects them, and only then searches, because Search reaches
// nearly every control through Choose and CheckPassword. The places are kept so that "Search
// again" looks in the same ones.
MailSourcesDialog::MailSourcesDialog(QWidget* owner, const win::WindowsSearchPlaces& places)
    : QDialog(owner), places_(places) {
    setObjectName("frmMailSources");
    setWindowTitle("Where is your old Windows?");
    auto* layout = new QVBoxLayout(this);

    lblIntro = new QLabel(
        "Postvault reads the mail that Outlook Express and Outlook kept on an old Windows. These were "
        "found on this machine; choose the user whose mail to load, or show Postvault where it is:",
        this);
    lblIntro->setObjectName("lblIntro");
    lblIntro->setWordWrap(true);
    layout->addWidget(lblIntro);

    lstSources = new QListWidget(this);
    lstSources->setObjectName("lstSources");
    lstSources->setMinimumHeight(110);
    layout->addWidget(lstSources);
    lblNothing = new QLabel(
        "Nothing was found by itself: no Wine prefix below your home folder and no mounted disk with "
        "\"Documents and Settings\" or \"Users\". Mount the old disk, or choose its folder.",
        this);
    lblNothing->setObjectName("lblNothing");
    lblNothing->setWordWrap(true);
    layout->addWidget(lblNothing);

    auto* choose = new QHBoxLayout;
    cmdChooseFolder = new QPushButton("Choose a &folder...", this);
    cmdChooseFolder->setObjectName("cmdChooseFolder");
    cmdChooseFolder->setToolTip(
        "A copied Windows folder, a user's profile folder (it holds NTUSER.DAT), a Wine prefix or a folder "
        "of Outlook Express .dbx files");
    cmdChooseOutlook = new QPushButton("Choose &Outlook data files...", this);
    cmdChooseOutlook->setObjectName("cmdChooseOutlook");
    cmdChooseOutlook->setToolTip("Outlook's .pst or .ost files");
    cmdSearch = new QPushButton("&Search again", this);
    cmdSearch->setObjectName("cmdSearch");
    // Without this a focused button would become the default one, and Enter would press it instead
    // of cmdLoad.
    for (QPushButton* b : {cmdChooseFolder, cmdChooseOutlook, cmdSearch}) {
        b->setAutoDefault(false);
        choose->addWidget(b);
    }
    choose->addStretch(1);
    layout->addLayout(choose);

    auto* found = new QGroupBox("What is there", this);
    found->setObjectName("fraFound");
    auto* foundLayout = new QVBoxLayout(found);
    txtSummary = new QPlainTextEdit(found);
    txtSummary->setObjectName("txtSummary");
    txtSummary->setReadOnly(true);
    txtSummary->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtSummary->setMinimumHeight(100);
    foundLayout->addWidget(txtSummary);
    layout->addWidget(found);

    fraPassword = new QGroupBox("Password", this);
    fraPassword->setObjectName("fraPassword");
    auto* pw = new QVBoxLayout(fraPassword);
    lblPasswordNote = new QLabel(
        "The archive is encrypted with the program's built-in password, which everyone who has Postvault "
        "knows: it protects nothing. A password of your own is kept in the desktop's keyring, or asked at "
        "each start and kept nowhere.",
        fraPassword);
    lblPasswordNote->setObjectName("lblPasswordNote");
    lblPasswordNote->setWordWrap(true);
    pw->addWidget(lblPasswordNote);
    ckbOwnPassword = new QCheckBox("&Protect the archive with a password of my own", fraPassword);
    ckbOwnPassword->setObjectName("ckbOwnPassword");
    pw->addWidget(ckbOwnPassword);
    auto* boxes = new QHBoxLayout;
    auto* l1 = new QLabel("Pass&word:", fraPassword);
    txtPassword = new QLineEdit(fraPassword);
    txtPassword->setObjectName("txtPassword");
    l1->setBuddy(txtPassword);
    auto* l2 = new QLabel("&Again:", fraPassword);
    txtAgain = new QLineEdit(fraPassword);
    txtAgain->setObjectName("txtAgain");
    l2->setBuddy(txtAgain);
    // The boxes start disabled to match the unticked check box; its toggled handler below is what
    // enables them.
    for (QLineEdit* e : {txtPassword, txtAgain}) {
        e->setEchoMode(QLineEdit::Password);
        e->setEnabled(false);
    }

    boxes->addWidget(l1);
    boxes->addWidget(txtPassword, 1);
    boxes->addWidget(l2);
    boxes->addWidget(txtAgain, 1);
    pw->addLayout(boxes);
    keeping = AddPasswordKeepingChoice(fraPassword, pw);
    for (QRadioButton* o : {keeping.optKeyring, keeping.optAsked}) o->setEnabled(false);
    lblMatch = new QLabel(fraPassword);
    lblMatch->setObjectName("lblMatch");
    pw->addWidget(lblMatch);
    layout->addWidget(fraPassword);
    // Only while the built-in password is in use (a password of one's own is changed with
    // File, Change Password).
    fraPassword->setVisible(DatabasePasswordSource() == PasswordSource::Default);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdLoad = new QPushButton("&Load from Mailer", this);
    cmdLoad->setObjectName("cmdLoad");
    cmdLoad->setDefault(true);
    cmdClose = new QPushButton("&Close", this);
    cmdClose->setObjectName("cmdClose");
    cmdClose->setAutoDefault(false);
    buttons->addWidget(cmdLoad);
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);

    connect(lstSources, &QListWidget::currentRowChanged, this, [this](int row) { Choose(row); });
    connect(cmdChooseFolder, &QPushButton::clicked, this, [this] { ChooseFolder(); });
    connect(cmdChooseOutlook, &QPushButton::clicked, this, [this] { ChooseOutlookFiles(); });
    connect(cmdSearch, &QPushButton::clicked, this, [this] { Search(); });
    connect(ckbOwnPassword, &QCheckBox::toggled, this, [this](bool on) {
        txtPassword->setEnabled(on);
        txtAgain->setEnabled(on);
        // Keeping the password in the keyring is offered only where a keyring is available, even
        // with the box ticked.
        keeping.optKeyring->setEnabled(on && Keyring().Available());
        keeping.optAsked->setEnabled(on);
        if (on) txtPassword->setFocus();
        CheckPassword();
    });
    connect(txtPassword, &QLineEdit::textChanged, this, [this] { CheckPassword(); });
    connect(txtAgain, &QLineEdit::textChanged, this, [this] { CheckPassword(); });
    connect(cmdLoad, &QPushButton::clicked, this, [this] {
        // Set before accept, so that the caller can tell loading from merely closing once exec
        // returns.
        load_ = true;
        accept();
    });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);

    Search();
    // The design's size, grown with a larger text, and never below what the wrapped texts
    // and the boxes need at that width.
    const double scale = TextScale();
    // At a text scale of 1.25 this starts from 800 by 700.
    QSize size(static_cast<int>(640 * scale), static_cast<int>(560 * scale));
    size = size.expandedTo(minimumSizeHint());
    size.setHeight(std::max(size.height(), layout->totalHeightForWidth(size.width())));
    resize(size);
}

// Rebuilds the list from nothing, so rows added by hand disappear unless one of them is the source
// in use, which is put back on top.
void MailSourcesDialog::Search() {
    sources_.clear();
    // Signals stay blocked until the method returns. Otherwise setCurrentRow below would run
    // Choose through the connection, and the direct call after it would apply and save the source
    // a second time.
    const QSignalBlocker quiet(lstSources);
    lstSources->clear();
    AddSources(FindMailSources(places_), "");
    lblNothing->setVisible(sources_.empty());
    // The source in use (kept or given) is shown chosen; it may be one the search does not
    // find (a folder chosen earlier).
    const WindowsSource current = CurrentMailSource();
    int row = -1;
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (SameSource(sources_[i], current)) row = int(i);
    if (row < 0 && !current.Empty()) {
        WindowsSource s = current;
        // A source without a label borrows the stored one. If that cannot be read or is empty too,
        // the registry path, the Outlook Express folder or the Outlook files serve as the label,
        // in that order.
        if (s.label.empty()) {
            try {
                s.label = StoredMailSource().label;
            } catch (const std::exception&) {
            }
        }
        if (s.label.empty())
            s.label = !s.registry.empty() ? s.registry : !s.oeFolder.empty() ? s.oeFolder : s.outlookStores;
        // Inserted at the front of both the vector and the list, so that their rows still
        // correspond.
        sources_.insert(sources_.begin(), s);
        lstSources->insertItem(0, Q(s.label));
        row = 0;
    }
    // Reached without a row only when no source is in use yet; a single find is then chosen, and
    // so also applied and saved, without a click.
    if (row < 0 && sources_.size() == 1) row = 0;
    if (row >= 0) {
        lstSources->setCurrentRow(row);
        Choose(row);
    } else {
        txtSummary->setPlainText(sources_.empty() ? "" : "Choose a row above to see what it holds.");
    }
    // Needed for the case without a chosen row, where Choose has not run and the load button must
    // be disabled.
    CheckPassword();
}

// Appends to the vector and the list together; giving the item its list as parent both adds it and
// hands over ownership. The text in where, if there is one, becomes the first line of the tooltip.
void MailSourcesDialog::AddSources(const std::vector<WindowsSource>& found, const std::string& where) {
    for (const auto& s : found) {
        sources_.push_back(s);
        auto* item = new QListWidgetItem(Q(s.label), lstSources);
        std::string tip = where;
        if (!s.registry.empty()) tip += (tip.empty() ? "" : "\n") + std::string("Registry: ") + s.registry;
        if (!s.drives.empty()) tip += "\nDrive map: " + s.drives;
        item->setToolTip(Q(tip));
    }
}

void MailSourcesDialog::Choose(int row) {
    // The list reports row -1 when nothing is current, which must not be used as an index.
    if (row < 0 || row >= int(sources_.size())) return;
    const WindowsSource& s = sources_[std::size_t(row)];
    ApplyMailSource(s);
    try {
        // A failed save is reported but does not end the method: the source has already been
        // applied, and its summary is still shown.
        SaveMailSource(s);
    } catch (const std::exception& e) {
        ReportFailureA("MailSources", e);
    }
    txtSummary->setPlainText(Q(MailSourceSummaryText(SummariseMailSource(s))));
    CheckPassword();
}

void MailSourcesDialog::ChooseFolder() {
    const auto folder =
        UI().BrowseForFolder("Choose the old Windows folder, a profile folder or a folder of .dbx files");
    // A cancelled dialog leaves the list and the source in use as they were.
    if (!folder || folder->empty()) return;
    const std::vector<WindowsSource> found = MailSourcesInFolder(*folder);
    if (found.empty()) {
        ShowInfo(
            "No old Windows, Outlook Express files or Outlook data files were found in " + *folder +
            ". Choose the folder that was drive C:, a user's profile folder (it holds NTUSER.DAT), a Wine "
            "prefix or a folder of .dbx files.");
        return;
    }
    // The count before adding is the row of the first new source: with rows 0 and 1 present, it is
    // 2. Signals are not blocked here, so making that row current runs Choose.
    const int first = int(sources_.size());
    AddSources(found, *folder);
    lblNothing->setVisible(false);
    lstSources->setCurrentRow(first);
}

void MailSourcesDialog::ChooseOutlookFiles() {
    const std::vector<std::string> files =
        UI().AskOpenFiles("Choose Outlook data files",
                          {{"Outlook data files (*.pst *.ost)", "*.pst;*.ost"}, {"All files", "*"}}, "");
    if (files.empty()) return;
    const int first = int(sources_.size());
    // All the files picked together become one source and therefore one row.
    AddSources({MailSourceOfOutlookFiles(files)}, "");
    lblNothing->setVisible(false);
    lstSources->setCurrentRow(first);
}

void MailSourcesDialog::CheckPassword() {
    const bool on = ckbOwnPassword->isChecked();
    // The difference is reported only once the second box holds something, so no message appears
    // while the first is being typed.
    const bool differ = on && !txtAgain->text().isEmpty() && txtPassword->text() != txtAgain->text();
    lblMatch->setText(differ ? "The two passwords differ." : "");
    // A ticked box holds the load back until the password is typed the same twice.
    cmdLoad->setEnabled(lstSources->currentRow() >= 0 && (!on || !NewPassword().empty()));
}

// Empty stands for "no new password": the box is unticked, nothing is typed, or the two texts
// differ. CheckPassword and ShowMailSourcesDialog both rely on this.
std::string MailSourcesDialog::NewPassword() const {
    if (!ckbOwnPassword->isChecked() || txtPassword->text().isEmpty() ||
        txtPassword->text() != txtAgain->text())
        return {};
    return txtPassword->text().toStdString();
}

void ShowMailSourcesDialog(MainBoard& board) {
    if (board.Loading()) return;
    std::string password;
    PasswordKeeping keeping = PasswordKeeping::Keyring;
    bool load = false;
    {
        // The inner block destroys the dialog before the password change. The dialog is a child of
        // the main window but lives on the stack, so it must be gone before its parent is closed
        // and deleted.
        MailSourcesDialog dialog(&board);
        dialog.exec();
        password = dialog.NewPassword();
        keeping = dialog.NewPasswordKeeping();
        load = dialog.LoadChosen();
    }
    // The password change closes the main window and shows a new one.
    if (!password.empty()) ChangePasswordAndSay(password, keeping);
    // The window is looked up again because board may have been replaced by the password change.
    // Nothing is loaded while the source is still missing.
    if (load && MissingMailSourceText().empty())
        if (MainBoard* b = TheMainBoard()) b->LoadMailler_Click();
}

// True only for a first load with no sign of where the mail is: no POSTVAULT_WINDOWS setting, no
// WINEPREFIX and no source in use. An empty WINEPREFIX counts as unset.
bool ShouldOfferMailSources() {
    if (!ProgramSession().Loads().FirstLoad) return false;
    if (!ProgramSettings().Get("POSTVAULT_WINDOWS").empty()) return false;
    if (const char* v = std::getenv("WINEPREFIX"); v && *v) return false;
    return CurrentMailSource().Empty();
}

bool OfferMailSourcesInstead(MainBoard& board) {
    const std::string missing = MissingMailSourceText();
    if (missing.empty()) return false;
    if (AskYesNo(missing + "\r\n\r\nOpen \"Where is your old Windows?\" now?")) ShowMailSourcesDialog(board);
    // True whenever the source was missing, even if the user declined. After it board may no
    // longer exist, since the dialog can lead to a password change that replaces the main window.
    return true;
}

}  // namespace pv::ui
