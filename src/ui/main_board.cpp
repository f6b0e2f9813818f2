/*
 * Builds the main e-mail list window and ties its filter boxes, sort options, grid and commands to
 * one open list. A filter change runs ShowRefresh, which copies the controls into the shared
 * ListFilter record, reopens the list and has BindEmailGrid hand it to the grid model;
 * SetFilterField carries the record back into the controls with refreshing held off. Commands find
 * their message through the ID in the current grid row, and most work inside Guard, which shows
 * the open list again after a failure. InitListFilter opens the list before it makes the window,
 * because LoadBoard and BindEmailGrid read it. Closing goes through Unload, which does its saving
 * and clearing once.
 */
#include "ui/main_board.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "contacts/contacts_list.h"
#include "import/run/import_run.h"
#include "platform/text.h"
#include "platform/windows/locale.h"
#include "ui/core_links.h"
#include "ui/email_grid_model.h"
#include "ui/email_text_window.h"
#include "ui/help_topics.h"
#include "ui/load_text_file.h"
#include "ui/mail_sources_dialog.h"
#include "ui/message_export_commands.h"
#include "ui/message_list.h"
#include "ui/options_window.h"
#include "ui/original_message.h"
#include "ui/password_dialog.h"
#include "ui/program_font.h"
#include "ui/repository_file_commands.h"
#include "ui/search_box.h"
#include "ui/status_bar.h"
#include "ui/upload_imap_command.h"
#include "ui/window_helpers.h"
#include "ui/window_placement.h"

#ifndef PV_VERSION
// A build that sets no version shows "Version 0" in the About box. The macro has to be a quoted
// string, since mnuHelpAbout_Click joins it to a string literal.
#define PV_VERSION "0"
#endif

namespace pv::ui {

namespace {
// The window in use. Unload clears it as the window closes, ahead of the deletion, which comes
// later through the event loop; the QPointer also turns null by itself if the window is destroyed
// another way.
QPointer<MainBoard> g_board;
// Reached from Quite_Click directly and from the timer Unload sets, so one Quit can arrive here by
// both ways.
std::function<void()> g_lastBoardClosed;

// The designed inside of the window. The height includes the status bar, so BuildControls takes
// the bar's pixels off before sizing the client area.
constexpr int kClientWidthTwips = 11385;
constexpr int kClientHeightTwips = 6975;
// A twip is 1/1440 inch, so 15 to the pixel means 96 pixels to the inch. Stored places and widths
// use this number; the designed layout goes through LayoutPixels instead.
constexpr int kTwipsPerPixel = 15;
// Columns count from 0. The ID is the first of the hidden ones: LoadBoard hides from here to the
// last column, and the commands still read the hidden values through GridText.
constexpr int kIdColumn = 6;
constexpr int kSubjectColumn = 2;
constexpr int kApplicationColumn = 8;

// Both conversions take the program's std::string as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// Widths in twips of the grid's columns before any are stored.
constexpr int kDefaultWidths[EmailGridModel::kColumns] = {300, 1500, 4350, 2700, 900, 600, 0, 0, 0, 0};

// Places are relative to the parent widget, so the options inside a frame are measured from that
// frame's corner and not from the window's.
QRect Tw(int left, int top, int width, int height) {
    return QRect(LayoutPixels(left), LayoutPixels(top), LayoutPixels(width), LayoutPixels(height));
}
}  // namespace

// Rounds to the nearest pixel: 4350 twips give 290 pixels, 22 give 1 and 23 give 2.
// ColumnWidthTwips multiplies by the same 15, so a width saved from whole pixels comes back
// unchanged.
int TwipsToPixels(int twips) {
    return static_cast<int>(std::lround(twips / double(kTwipsPerPixel)));
}

// Null before the first window is made and again from Unload until the next one is constructed, so
// the result has to be tested before use.
MainBoard* TheMainBoard() {
    return g_board.data();
}

// Replaces the handler set before. An empty one is allowed, since both places that call it test it
// first.
void SetLastBoardClosedHandler(std::function<void()> handler) {
    g_lastBoardClosed = std::move(handler);
}

// Watches the mouse presses of the whole application for MainBoard::RefusePress.
class PressWatcher : public QObject {
public:
    // The board is the parent, so the watcher is freed with it and the plain pointer needs no
    // check of its own.
    explicit PressWatcher(MainBoard* board) : QObject(board), board_(board) {}
    // Returning true swallows the press before its target sees it, so neither the focus nor a
    // button reacts to it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::MouseButtonPress && board_->RefusePress(watched);
    }

private:
    MainBoard* board_;
};

// Runs a command body under ReportFailuresOf, whose true result ends the matter. Otherwise the
// grid is bound again to whatever list is open, and a std::exception from that second step is
// dropped, so that one failed command does not bring a second failure out of the event handler.
template <class F>
void MainBoard::Guard(const char* routine, F&& f) {
    if (ReportFailuresOf(routine, f)) return;
    // The list may have been left half-opened: show what is open now.
    try {
        BindEmailGrid();
    } catch (const std::exception&) {
    }
}

MainBoard::MainBoard() : QMainWindow(nullptr), model_(new EmailGridModel(this)) {
    setObjectName("MainBoard");
    // Closing the window also frees it, later and through the event loop. That is why
    // InitListFilter can create it with new and keep no pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ProgramFont());
    setWindowTitle("Email List");
    BuildControls();
    BuildMenus();
    // Comes after BuildControls, which installs the window's own status bar; asked for earlier,
    // statusBar() would make a plain one to be replaced.
    ShowDefaultPasswordNote(statusBar());
    // The fixed layout decides the window's size, before it is placed.
    resize(sizeHint());
    // Set after the controls and menus exist, so that code coming through TheMainBoard does not
    // meet a window without them.
    g_board = this;
    // Counts taken off this thread come back through the event loop to the window shown
    // then.
    SetCountsArrivedHook([] {
        // Without an application object, as at shutdown, the arrival is dropped. The queued call
        // is tied to the application and captures no window, so it can outlast the window that was
        // open when the counting began.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [] {
                    // The window may have closed, or another may have taken its place, between the
                    // posting and this call.
                    if (MainBoard* b = TheMainBoard()) b->CountsArrived();
                },
                Qt::QueuedConnection);
    });
}

MainBoard::~MainBoard() {
    DetachEmailTextViewer(*this);
    // The watcher is a child and is freed only after this body, so it must stop receiving the
    // application's presses before the board it points to is torn down.
    qApp->removeEventFilter(pressWatcher_);
    // When InitListFilter replaces a window, the new one is registered before the old one is
    // deleted. The test keeps the old destructor from clearing the new window's pointer.
    if (g_board == this) g_board = nullptr;
}

// Creates the controls at their designed places, gives the options their starting marks, and
// connects the signals that query afterwards, so that building the window opens no list.
void MainBoard::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(LayoutPixels(kClientWidthTwips),
                         LayoutPixels(kClientHeightTwips) - StatusBarPixels());
    setCentralWidget(client);
    // Option and check boxes put their caption close to the indicator, as on Windows.
    client->setStyleSheet("QRadioButton, QCheckBox { spacing: 3px; }");

    auto label = [&](const char* name, const char* caption, QRect r, Qt::Alignment a = Qt::AlignLeft) {
        auto* l = new QLabel(caption, client);
        l->setObjectName(name);
        // Liberation Sans stands in for Arial and runs a pixel or two wider in places: a
        // caption that would be cut keeps its place and grows to the right.
        const int need = QFontMetrics(font()).horizontalAdvance(QString::fromUtf8(caption)) + 1;
        // A centred caption keeps its width, because growing to the right would shift its centre.
        if (need > r.width() && !(a & Qt::AlignHCenter)) r.setWidth(need);
        l->setGeometry(r);
        l->setAlignment(a | Qt::AlignTop);
        return l;
    };
    // The event filter goes on the box for focus and keys, and on its drop-down view as well,
    // because eventFilter needs to see the moment the list opens.
    auto combo = [&](const char* name, QRect r) {
        auto* c = new QComboBox(client);
        c->setObjectName(name);
        c->setEditable(true);
        // Without this, Enter in an editable box would add the typed text to its list.
        c->setInsertPolicy(QComboBox::NoInsert);
        // The box holds what the user typed: no completion from its list (a date box
        // would otherwise turn "2/1" into the first listed date that begins so).
        c->setCompleter(nullptr);
        c->setGeometry(r.adjusted(0, 0, 0, 0));
        c->installEventFilter(this);
        c->view()->installEventFilter(this);
        return c;
    };
    auto check = [&](QWidget* parent, const char* name, const char* caption, QRect r) {
        auto* c = new QCheckBox(caption, parent);
        c->setObjectName(name);
        c->setGeometry(r);
        return c;
    };
    // Qt makes radio buttons with the same parent exclude one another, so the parent frame is what
    // keeps Direction, Sort by and Order by as three separate choices.
    auto option = [&](QWidget* parent, const char* name, const char* caption, QRect r) {
        auto* o = new QRadioButton(caption, parent);
        o->setObjectName(name);
        o->setGeometry(r);
        return o;
    };
    auto frame = [&](const char* name, const char* caption, QRect r) {
        auto* g = new QGroupBox(caption, client);
        g->setObjectName(name);
        g->setGeometry(r);
        // The caption sits on the frame's top line, the way the classic Windows frame draws it.
        g->setStyleSheet(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 0px; margin-top: 6px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
            " padding: 0px 1px; }");
        return g;
    };
    auto button = [&](const char* name, const char* caption, QRect r) {
        auto* b = new QPushButton(caption, client);
        b->setObjectName(name);
        b->setGeometry(r);
        b->setAutoDefault(false);
        return b;
    };

    Label3 = label("Label3", "Date From", Tw(240, 150, 735, 255));
    DateFrom = combo("DateFrom", Tw(1080, 120, 1485, 330));
    Label4 = label("Label4", "To", Tw(2670, 150, 240, 255), Qt::AlignHCenter);
    DateTo = combo("DateTo", Tw(2970, 120, 1485, 330));
    Label6 = label("Label6", "From/To", Tw(4920, 120, 615, 255));
    cmbFromTo = combo("cmbFromTo", Tw(5640, 120, 2655, 330));
    Label2 = label("Label2", "", Tw(8640, 120, 495, 255));
    // The label has no caption, but releasing the mouse on it starts Label2_Click through
    // eventFilter.
    Label2->installEventFilter(this);
    ckbActive = check(client, "ckbActive", "Hot E&mail", Tw(9240, 120, 1215, 255));
    AttachedFile = check(client, "AttachedFile", "Attached F&ile", Tw(9240, 360, 1335, 255));
    Label7 = label("Label7", "Subject", Tw(240, 510, 615, 255));
    Subject = new QLineEdit(client);
    Subject->setObjectName("Subject");
    Subject->setGeometry(Tw(1080, 480, 7215, 315));
    Subject->installEventFilter(this);
    Frame1 = frame("Frame1", "Direction", Tw(9240, 600, 2055, 495));
    All = option(Frame1, "All", "&All", Tw(120, 200, 495, 195));
    In = option(Frame1, "In", "I&n", Tw(720, 200, 615, 195));
    Out = option(Frame1, "Out", "O&ut", Tw(1200, 200, 735, 195));
    All->setChecked(true);
    Label1 = label("Label1", "Mail text", Tw(240, 870, 615, 255));
    MailText = new QLineEdit(client);
    MailText->setObjectName("MailText");
    MailText->setGeometry(Tw(1080, 840, 7215, 315));
    MailText->installEventFilter(this);
    Label8 = label("Label8", "File", Tw(240, 1320, 615, 255));
    cmbFile = combo("cmbFile", Tw(1080, 1320, 2775, 330));
    Frame2 = frame("Frame2", "Sort by", Tw(4440, 1200, 3855, 495));
    // Releasing the mouse on the frame itself, beside its options, runs the query again; see
    // eventFilter.
    Frame2->installEventFilter(this);
    oDate = option(Frame2, "oDate", "Dat&e", Tw(120, 200, 735, 195));
    oSubject = option(Frame2, "oSubject", "Su&bject", Tw(840, 200, 855, 195));
    oFromTo = option(Frame2, "oFromTo", "From&/To", Tw(1800, 200, 1000, 210));
    oDirection = option(Frame2, "oDirection", "Directi&on", Tw(2800, 200, 975, 210));
    oDate->setChecked(true);
    Frame3 = frame("Frame3", "Order by", Tw(8640, 1200, 2655, 495));
    odAscending = option(Frame3, "odAscending", "Ascendin&g", Tw(120, 200, 1095, 195));
    oDescending = option(Frame3, "oDescending", "Des&cending", Tw(1320, 200, 1215, 195));
    odAscending->setChecked(true);

    Search = new SearchBox(client, this, [this] { ShowRefresh(); });
    Search->setGeometry(Tw(120, 1740, 11175, 315));
    EmailGrid = new QTableView(client);
    EmailGrid->setObjectName("EmailGrid");
    EmailGrid->setGeometry(Tw(120, 2100, 11175, 3915));
    EmailGrid->setModel(model_);
    SetUpRecordGrid(EmailGrid);
    // These are starting widths; LoadColumnWidths later puts the stored ones over them.
    for (int c = 0; c < EmailGridModel::kColumns; ++c) {
        EmailGrid->setColumnWidth(c, LayoutPixels(kDefaultWidths[c]));
    }
    EmailGrid->installEventFilter(this);
    connect(EmailGrid, &QTableView::doubleClicked, this, [this] { ShowEmail_Click(); });
    // The current row is the one the commands act on, so it stays marked: a click below
    // the last row or a Ctrl+click would otherwise take the mark off a row that is still
    // current.
    QItemSelectionModel* selection = EmailGrid->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [selection] {
        const QModelIndex current = selection->currentIndex();
        // Selecting here raises selectionChanged again. The second time the current row is already
        // selected, so the chain ends there.
        if (current.isValid() && !selection->isRowSelected(current.row(), QModelIndex()))
            selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    });

    ShowEmail = button("ShowEmail", "&Show Email", Tw(120, 6120, 1300, 375));
    DeleteCurent = button("DeleteCurent", "&Delete Selected", Tw(1420, 6120, 1300, 375));
    MarkActive = button("MarkActive", "&Hot/Not hot", Tw(2720, 6120, 1300, 375));
    LoadMailler = button("LoadMailler", "&Load from Mailer", Tw(4020, 6120, 1400, 375));
    ShowAll = button("ShowAll", "Sho&w All", Tw(5420, 6120, 1300, 375));
    cmRelated = button("cmRelated", "Show &Related", Tw(6720, 6120, 1300, 375));
    cbShowEmailText = check(client, "cbShowEmailText", "Show email te&xt ", Tw(8400, 6180, 1575, 255));
    Quite = button("Quite", "&Quit", Tw(9960, 6120, 1335, 375));

    // Tab order: the filter boxes as the keys move between them, then the list and commands.
    QWidget* order[] = {DateFrom,  DateTo,          cmbFromTo,    Subject,     MailText,    cmbFile,
                        ckbActive, AttachedFile,    All,          In,          Out,         oDate,
                        oSubject,  oFromTo,         oDirection,   odAscending, oDescending, Search,
                        EmailGrid, ShowEmail,       DeleteCurent, MarkActive,  LoadMailler, ShowAll,
                        cmRelated, cbShowEmailText, Quite};
    // setTabOrder links two widgets at a time, so the 27 entries make a chain of 26 links. The
    // calls must run in order, each starting from the widget the last one placed.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    setStatusBar(ui::MakeStatusBar(this, StatusPanel1, StatusPanel2));

    // Notifications that query the list again.
    for (QRadioButton* o : {All, In, Out, oDate, oSubject, oFromTo, oDirection, odAscending, oDescending})
        connect(o, &QRadioButton::clicked, this, [this] { ShowRefresh(); });
    // The clicked signal answers to the user and not to setChecked, so SetFilterField can set
    // boxes and options without a query. It also comes once for a new choice among options, where
    // toggled would come for the old and the new one.
    for (QCheckBox* c : {ckbActive, AttachedFile})
        connect(c, &QCheckBox::clicked, this, [this] { ShowRefresh(); });
    // The subject queries at every change of its text. The mail text only notes that it changed,
    // and its query waits for Enter or for the focus to leave the box.
    connect(Subject, &QLineEdit::textChanged, this, [this] { ShowRefresh(); });
    connect(MailText, &QLineEdit::textChanged, this, [this] { MailTextChanged = true; });
    // Index 0 is From/To and 1 is File, the order eventFilter uses when it clears pickQueried_.
    QComboBox* lists[2] = {cmbFromTo, cmbFile};
    for (int k = 0; k < 2; ++k) {
        connect(lists[k], &QComboBox::editTextChanged, this, [this, k] {
            ShowRefresh();
            // Picking a different entry raises editTextChanged first and activated after it; this
            // flag tells the second signal that the query has run. Picking the entry already shown
            // changes no text, the flag stays false, and activated does the query.
            pickQueried_[k] = true;
        });
        connect(lists[k], &QComboBox::activated, this, [this, k] {
            // A pick that changed the text has queried through the change already.
            if (!pickQueried_[k]) ShowRefresh();
            pickQueried_[k] = false;
        });
    }

    connect(ShowEmail, &QPushButton::clicked, this, [this] { ShowEmail_Click(); });
    connect(DeleteCurent, &QPushButton::clicked, this, [this] { DeleteCurent_Click(); });
    connect(MarkActive, &QPushButton::clicked, this, [this] { MarkActive_Click(); });
    connect(LoadMailler, &QPushButton::clicked, this, [this] { LoadMailler_Click(); });
    connect(ShowAll, &QPushButton::clicked, this, [this] { ShowAll_Click(); });
    connect(cmRelated, &QPushButton::clicked, this, [this] { cmRelated_Click(); });
    connect(Quite, &QPushButton::clicked, this, [this] { Quite_Click(); });
    AttachEmailTextViewer(*this);

    // Every control in the window's font (style sheets do not always pass it down).
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font());

    // A mouse press that would move the focus out of a date box validates the box first.
    pressWatcher_ = new PressWatcher(this);
    // Installed on the application because a press is delivered to the widget under the mouse, and
    // the date box that has the focus would not see it.
    qApp->installEventFilter(pressWatcher_);
}

void MainBoard::BuildMenus() {
    QMenuBar* bar = menuBar();
    // The actions are also kept as members, because BeginLoad and EndLoad grey and enable some of
    // them.
    auto item = [this](QMenu* menu, const char* name, const char* caption, bool enabled) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        a->setEnabled(enabled);
        return a;
    };
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("mnuFile");
    mnOpenRepository = item(file, "mnOpenRepository", "&Open Repository", true);
    mnCreateRepository = item(file, "mnCreateRepository", "&Create Repository", true);
    // Items whose commands live in files of their own are offered by those files (the
    // repository file commands by ConnectRepositoryFileCommands below); until a command
    // exists, its item is offered greyed.
    mnuFileSaveAs = item(file, "mnuFileSaveAs", "&Backup", false);
    mnuFileOpen = item(file, "mnuFileOpen", "&Restore", false);
    mnuBackupSelected = item(file, "mnuBackupSelected", "&Export", false);
    mnuMerge = item(file, "mnuMerge", "&Import", false);
    mnLoadTextFile = item(file, "mnLoadTextFile", "&Load Text File", true);
    mnuFileExit = item(file, "mnuFileExit", "E&xit", true);
    mnChangePassword = AddChangePasswordCommand(file, mnuFileExit, this);
    QMenu* tools = bar->addMenu("&Tools");
    tools->setObjectName("mnuTools");
    mnuContacts = item(tools, "mnuContacts", "&Contacts", true);
    mnuOptions = item(tools, "mnuOptions", "&Options", true);
    mnuMailSources = item(tools, "mnuMailSources", "Mail &Sources...", true);
    QMenu* help = bar->addMenu("Hel&p");
    help->setObjectName("mnuHelp");
    mnReadMe = item(help, "mnReadMe", "Help &Topics", true);
    mnReadMe->setShortcut(QKeySequence(Qt::Key_F1));
    mnuHelpAbout = item(help, "mnuHelpAbout", "&About ", true);

    connect(mnOpenRepository, &QAction::triggered, this, [this] { mnOpenRepository_Click(); });
    connect(mnCreateRepository, &QAction::triggered, this, [this] { mnCreateRepository_Click(); });
    connect(mnuFileExit, &QAction::triggered, this, [this] { close(); });
    connect(mnuContacts, &QAction::triggered, this, [] { contacts::ShowContactsWindow(); });
    connect(mnLoadTextFile, &QAction::triggered, this, [this] { LoadTextFileCommand(*this); });
    connect(mnuOptions, &QAction::triggered, this, [this] { ShowOptionsWindow(*this); });
    connect(mnuMailSources, &QAction::triggered, this, [this] { ShowMailSourcesDialog(*this); });
    connect(mnReadMe, &QAction::triggered, this, [this] { mnReadMe_Click(); });
    connect(mnuHelpAbout, &QAction::triggered, this, [this] { mnuHelpAbout_Click(); });
    // These come last because they work on actions created above, among them the ones that start
    // greyed.
    ConnectRepositoryFileCommands(*this);
    ConnectMessageExportCommands(*this);
    ConnectUploadImapCommands(*this);
}

// ---- loading ----

void MainBoard::LoadBoard() {
    // On a first load the binding waits for InitListFilter, which binds the grid after the window
    // is shown in either case.
    if (!ProgramSession().Loads().FirstLoad) BindEmailGrid();
    // Fills the boxes from the filter record first; FillDateLists and SetComboBoxAndHigh below
    // then keep these texts while they fill the lists.
    SetFilterField();
    LoadColumnWidths();
    for (int c = kIdColumn; c < EmailGridModel::kColumns; ++c) EmailGrid->setColumnHidden(c, true);
    PlaceWindow();
    FillDateLists();
    SetComboBoxAndHigh();
    // Panel 2 is 2000 twips wide; panel 1 takes the rest of the window's width.
    StatusPanel2->setFixedWidth(LayoutPixels(2000));
    StatusPanel1->setMinimumWidth(0);
    setWindowTitle(Q("Postvault folder " + AppState().RepositoryFolder));
}

// The pv:: call is the stored-settings function; the member of the same name would hide it. A
// column number beyond the grid ends the reading, so rows after it are not looked at.
void MainBoard::LoadColumnWidths() {
    for (const StoredColumnWidth& w : pv::LoadColumnWidths("EmailGrid")) {
        if (w.column >= model_->columnCount()) break;
        // Hidden columns are saved with width 0. Skipping zeros keeps such a column's width
        // instead of closing it up.
        if (w.width != 0 && w.column >= 0)
            EmailGrid->setColumnWidth(int(w.column), TwipsToPixels(int(w.width)));
    }
}

void MainBoard::PlaceWindow() {
    // XYMainBoard: "1" left and "2" top of the frame, "3" height and "4" width inside it, in
    // twips (window_placement.h says why these measures). A stored place is applied before
    // the native window is made, so that the move places the frame.
    auto stored = [](const char* id) -> std::optional<int> {
        const jet::Variant v = GetParameter("XYMainBoard", id, "ParameterAmount");
        // A missing or blank entry counts as not stored, which is different from a stored 0.
        if (v.IsNull() || v.AsText().empty()) return std::nullopt;
        // The clamp comes before the narrowing to int: a huge stored number becomes 16777216
        // twips, about 1118481 pixels, and the screen checks below then deal with it as an
        // ordinary place or size.
        return TwipsToPixels(int(std::clamp<long long>(v.AsLong(), -(1 << 24), 1 << 24)));
    };
    const QList<QRect> screens = ScreenRects();
    std::optional<QPoint> place;
    // A first load ignores the stored place and ends up centred, yet the stored size below is
    // still used.
    if (!ProgramSession().Loads().FirstLoad) {
        // Both coordinates are needed; with one missing, the window is centred.
        const std::optional<int> left = stored("1"), top = stored("2");
        if (left && top) place = QPoint(*left, *top);
    }
    const std::optional<int> height = stored("3"), width = stored("4");
    if (height && width && *height > 0 && *width > 0) {
        // A size larger than the screen it goes on (one left from a larger screen) keeps the
        // designed size.
        const QSize size(*width, *height);
        // Without a stored place the screen is sought from the point 0,0. If no screen is known
        // the rectangle is empty and the stored size is taken as it is.
        const QRect screen = NearestScreen(QRect(place.value_or(QPoint()), size), screens);
        if (screen.isEmpty() || (size.width() <= screen.width() && size.height() <= screen.height()))
            resize(size);
    }
    QRect centreOn;
    if (place) {
        // Measured after the resize above, so the check uses the size the window will really have.
        const QRect frame(*place, frameGeometry().size());
        if (LiesOnScreens(frame, screens)) {
            move(frame.topLeft());
            return;
        }
        // Off the screens (one since removed, a smaller one): onto the nearest one.
        centreOn = NearestScreen(frame, screens);
    }
    // Centring needs the frame's size, which the native window knows where the window
    // system tells it before the window is shown (a move after this places the inside,
    // which a centred window does not mind).
    create();
    // An empty rectangle means that no place was stored or no nearest screen was found; the window
    // then goes to the middle of its own screen.
    if (centreOn.isEmpty())
        CentreForm();
    else
        move(CentredOn(frameGeometry().size(), centreOn));
}

// Centres on the whole screen, task bars included, and adds the screen's own origin for second
// monitors. On a screen 1920 wide that starts at x 1920, a 759 wide frame goes to 1920 + 580 =
// 2500.
void CentreForm(QWidget* window) {
    QScreen* s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect screen = s->geometry();
    const QSize size = window->frameGeometry().size();
    window->move(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height()) / 2);
}

void MainBoard::CentreForm() {
    // Qualified, because the plain name would call this member again without end.
    pv::ui::CentreForm(this);
}

void MainBoard::FillDateLists() {
    // The lists offer this year's months: first days in From, last days in To. Entries are
    // appended, so a second call on the same window would list them twice.
    const int year = SplitDate(TodayLocal()).year;
    // Filling a list leaves the box's text as it is (Qt would show the first entry).
    const QString from = DateFrom->currentText(), to = DateTo->currentText();
    for (int m = 1; m <= 12; ++m) {
        DateFrom->addItem(Q(win::FormatShortDate(DateSerial(year, m, 1))));
        // The last day of a month is the first of the next less one, which gets February right in
        // leap years too. For December the month is 13, which has to roll over into January of the
        // next year.
        DateTo->addItem(Q(win::FormatShortDate(DateSerial(year, m + 1, 1) - 1)));
    }
    // Setting the index to -1 empties the edit line, so the kept text has to go back after it and
    // not before.
    DateFrom->setCurrentIndex(-1);
    DateTo->setCurrentIndex(-1);
    DateFrom->setEditText(from);
    DateTo->setEditText(to);
}

void MainBoard::SetComboBoxAndHigh() {
    // The lists are filled anew each time (keeping the typed texts), so that repeated
    // refreshes after imports do not list a name twice.
    const bool suppressed = SuppressRefresh;
    // Clearing and refilling raise editTextChanged, and each would run a query. The former value
    // is put back at the end, so a caller that already held refreshing off still has it off.
    SuppressRefresh = true;
    struct Fill {
        QComboBox* box;
        const char* sql;
    };
    const Fill fills[] = {{cmbFromTo, "SELECT DISTINCT Name From MeContact ORDER BY Name"},
                          {cmbFile, "SELECT DISTINCT FileName From Attachment ORDER BY FileName"}};
    try {
        for (const Fill& f : fills) {
            const QString text = f.box->currentText();
            f.box->clear();
            jet::Recordset rs;
            // One forward pass is enough, as the names are gathered and the recordset closed
            // before the box is filled.
            rs.Open(f.sql, RepositoryDb(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
            QStringList names;
            while (!rs.Eof()) {
                names << Q(rs.Get(0).AsText());
                rs.MoveNext();
            }
            rs.Close();
            f.box->addItems(names);
            // Adding entries to an empty box selects the first one, which would put a name into
            // the filter that the user never chose.
            f.box->setCurrentIndex(-1);
            f.box->setEditText(text);
        }
    } catch (...) {
        // Without this, one failed query would leave refreshing off, and no filter change would
        // reach the list any more.
        SuppressRefresh = suppressed;
        throw;
    }
    SuppressRefresh = suppressed;
    // The "!" of a high-importance row is drawn by the grid model from column 7 as rows come
    // into view.
    SetGridHeaders();
    // Row 0 is the header, so a count above 1 means there is a row to stand on.
    if (GridRows() > 1) SetGridRow(1);
}

// ---- the list ----

void MainBoard::BindEmailGrid() {
    ListFilterRecord& f = ListFilter();
    // The model gets a plain pointer while the filter record keeps the recordset. Whoever reopens
    // or requeries the list therefore has to bind again, as the commands here do.
    model_->Bind(f.EmailList.get(), ListRowCount());
    // A list bound anew shows from its first row, which is the current row: the commands
    // act on it without the user picking one first.
    EmailGrid->scrollToTop();
    SetGridRow(1);
    UpdateGridState();
    ShowListCounts(ListRecordCount());
    SetGridHeaders();
}

void MainBoard::CountsArrived() {
    Guard("ShowListCounts", [&] {
        // False means there is nothing to take over. Otherwise just the row count and the panel
        // are brought up to date; a full BindEmailGrid would throw the user back to the top row.
        if (!TakeArrivedCounts()) return;
        model_->SetRowCount(ListRowCount());
        ShowListCounts(ListRecordCount());
    });
}

void MainBoard::UpdateGridState() {
    // The placeholder row cannot be acted on.
    EmailGrid->setEnabled(!ListFilter().ListEmpty);
}

void MainBoard::SetGridHeaders() {
    // Names columns 1 to 5, hence headers[c - 1]. Column 0 and the hidden ones get no caption
    // here.
    const char* headers[] = {"Date", "Subject", "From/To", "Direction", "Hot"};
    for (int c = 1; c <= 5; ++c) model_->SetHeader(c, headers[c - 1]);
}

int MainBoard::GridRow() const {
    return CurrentGridRow(*EmailGrid);
}

int MainBoard::GridRows() const {
    return GridRowCount(*EmailGrid);
}

void MainBoard::SetGridRow(int row) {
    SetCurrentGridRow(*EmailGrid, row, 0);
}

QString MainBoard::GridText(int row, int column) const {
    // Grid rows count from 1 with the header as row 0, while the model counts messages from 0. Row
    // 1 is therefore the model's row 0.
    if (row < 1) return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return model_->Text(row - 1, column);
}

int MainBoard::ColumnWidthTwips(int column) const {
    // A hidden column reports 0, which is what gets saved for it and what LoadColumnWidths passes
    // over.
    if (EmailGrid->isColumnHidden(column)) return 0;
    return EmailGrid->columnWidth(column) * kTwipsPerPixel;
}

// Returns the number in the given column of the current row, or 0 when there is no message to act
// on: an empty list, no current row, a row without a date, or text that is no number. Callers
// treat 0 as a reason to stop. The tellUser flag governs the message for a missing row and not the
// one for a blank row.
long MainBoard::GetSelectedId(int column, bool tellUser) {
    if (ListFilter().ListEmpty) return 0;
    const int row = GridRow();
    if (row == 0) {
        if (tellUser) ShowInfo("There isn't selected row.");
        return 0;
    }
    if (GridText(row, 1).isEmpty()) {
        ShowInfo("There isn't selected row.");
        return 0;
    }
    return GridText(row, column).toLong();
}

void MainBoard::GridFocusBack() {
    // A disabled grid, which is how an empty list is shown, cannot take the focus.
    if (!EmailGrid->isEnabled()) return;
    // The view's first focus after a new model takes its first row; the current row stays.
    const int row = GridRow();
    EmailGrid->setFocus();
    if (row != 0 && GridRow() != row) SetGridRow(row);
}

// ---- filters ----

QString MainBoard::BoxText(FilterBox box) const {
    switch (box) {
        case kDateFrom:
            return DateFrom->currentText();
        case kDateTo:
            return DateTo->currentText();
        case kFromTo:
            return cmbFromTo->currentText();
        case kSubject:
            return Subject->text();
        case kMailText:
            return MailText->text();
        case kFile:
            return cmbFile->currentText();
        // kBoxes is no box: BoxOf returns it when the object is none of the six filter boxes.
        case kBoxes:
            break;
    }
    return {};
}

// Setting a text raises the same signals as typing. For Subject, From/To and File this queries at
// once, for Mail text it marks a change, and for the dates nothing follows by itself.
void MainBoard::SetBoxText(FilterBox box, const QString& text) {
    switch (box) {
        case kDateFrom:
            DateFrom->setEditText(text);
            break;
        case kDateTo:
            DateTo->setEditText(text);
            break;
        case kFromTo:
            cmbFromTo->setEditText(text);
            break;
        case kSubject:
            Subject->setText(text);
            break;
        case kMailText:
            MailText->setText(text);
            break;
        case kFile:
            cmbFile->setEditText(text);
            break;
        case kBoxes:
            break;
    }
}

void MainBoard::ShowRefresh() {
    // Holds while code fills the controls; otherwise the list would be opened again for each box,
    // with the filter half set.
    if (SuppressRefresh) return;
    ++refreshCount_;
    Guard("ShowRefresh", [&] {
        ListFilterRecord& f = ListFilter();
        // Direction is 1 for all, 2 for in and 3 for out. SetFilterField and SaveFilter use the
        // same numbers, and those for SortBy and SortOrder below, so a change has to be made in
        // all three.
        if (All->isChecked())
            f.Direction = 1;
        else if (In->isChecked())
            f.Direction = 2;
        else if (Out->isChecked())
            f.Direction = 3;
        const OptDate from = ParseDateBox(S(DateFrom->currentText()));
        // A text that is no date does not stop the query. The default range's date is used in its
        // place, or 0 when there is no default.
        f.DateFrom = from ? *from : AppState().DefaultDateFrom.value_or(0);
        const OptDate to = ParseDateBox(S(DateTo->currentText()));
        f.DateTo = to ? *to : AppState().DefaultDateTo.value_or(0);
        f.Active = ckbActive->isChecked() ? 1 : 0;
        f.FromTo = S(cmbFromTo->currentText());
        // Project carries the text of the File box, here and in the saved filter.
        f.Project = S(cmbFile->currentText());
        f.Subject = S(Subject->text());
        f.AttachedFile = AttachedFile->isChecked() ? 1 : 0;
        f.MailText = S(MailText->text());
        f.Search = S(Search->Query());
        if (oDate->isChecked())
            f.SortBy = 1;
        else if (oSubject->isChecked())
            f.SortBy = 2;
        else if (oFromTo->isChecked())
            f.SortBy = 3;
        else if (oDirection->isChecked())
            f.SortBy = 4;
        f.SortOrder = odAscending->isChecked() ? 1 : 2;
        // The list is opened before the grid is bound. If the opening throws, Guard binds the grid
        // to what is left.
        OpenEmailList(ListWhere());
        BindEmailGrid();
    });
}

// Resets the record and leaves the controls alone. Callers follow it with SetFilterField and then
// ShowRefresh; without the step between, ShowRefresh would read the old controls and write their
// values back over the cleared record.
void MainBoard::CleareFilter() {
    // Comes first, because the default dates are read from AppState just below.
    SetDefaultDateRange();
    ListFilterRecord& f = ListFilter();
    f.DateFrom = AppState().DefaultDateFrom.value_or(0);
    f.DateTo = AppState().DefaultDateTo.value_or(0);
    f.Active = 0;
    f.AttachedFile = 0;
    f.FromTo.clear();
    f.Subject.clear();
    f.Project.clear();
    f.MailText.clear();
    f.Search.clear();
    f.Direction = 1;
    f.SortBy = 1;
    f.SortOrder = 1;
}

// Copies the record into the controls without a query. It ends with refreshing switched on
// whatever the state was on entry, unlike SetComboBoxAndHigh, so it is not for use inside another
// held-off stretch.
void MainBoard::SetFilterField() {
    SuppressRefresh = true;
    const ListFilterRecord& f = ListFilter();
    DateFrom->setEditText(Q(win::FormatShortDate(f.DateFrom)));
    DateTo->setEditText(Q(win::FormatShortDate(f.DateTo)));
    ckbActive->setChecked(f.Active != 0);
    AttachedFile->setChecked(f.AttachedFile != 0);
    cmbFromTo->setEditText(Q(f.FromTo));
    Subject->setText(Q(f.Subject));
    cmbFile->setEditText(Q(f.Project));
    MailText->setText(Q(f.MailText));
    Search->SetQuery(Q(f.Search));
    if (f.Direction == 1)
        All->setChecked(true);
    else if (f.Direction == 2)
        In->setChecked(true);
    else if (f.Direction == 3)
        Out->setChecked(true);
    if (f.SortBy == 1)
        oDate->setChecked(true);
    else if (f.SortBy == 2)
        oSubject->setChecked(true);
    else if (f.SortBy == 3)
        oFromTo->setChecked(true);
    else if (f.SortBy == 4)
        oDirection->setChecked(true);
    if (f.SortOrder == 1)
        odAscending->setChecked(true);
    else if (f.SortOrder == 2)
        oDescending->setChecked(true);
    SuppressRefresh = false;
    // The texts set above raised these flags although no query ran. Left standing, they would make
    // the next pick of an unchanged entry look as if it had already queried.
    pickQueried_[0] = pickQueried_[1] = false;
}

void MainBoard::ShowLatestLoaded() {
    Guard("ShowLatestLoaded", [&] {
        CleareFilter();
        // The time of day is dropped so that the range starts with the day of the load. Without a
        // load date the default start from CleareFilter stays.
        if (ProgramSession().Loads().LoadDate)
            ListFilter().DateFrom = DateOnly(*ProgramSession().Loads().LoadDate);
        // To the latest received time loaded, when that lies after now: the list holds every
        // message of the load.
        const OptDate& latest = ProgramSession().Loads().LoadLatest;
        // If the newest loaded message is stamped two days ahead of now, the range runs to that
        // stamp; if it is from yesterday, or none is known, the range runs to now.
        ListFilter().DateTo = latest && *latest > NowLocal() ? *latest : NowLocal();
        // ShowRefresh takes the dates from the boxes and not from the record, so the new range has
        // to be shown there first.
        SetFilterField();
        ShowRefresh();
    });
}

// Tells the user about an invalid date and returns false. A valid one queries only if it differs
// from the text the box had when it got the focus. FocusText is not moved on here, so a second
// check of the same edit would query again; dateValidated_ exists to prevent that.
bool MainBoard::ValidateDateBox(QComboBox* box) {
    if (!ParseDateBox(S(box->currentText()))) {
        ShowError("Invalid date format.");
        return false;
    }
    const FilterBox which = box == DateFrom ? kDateFrom : kDateTo;
    if (box->currentText() != FocusText[which]) ShowRefresh();
    return true;
}

// Both commands replace the texts of the date boxes themselves through CleareFilter and
// SetFilterField, so a bad date need not keep the user from them.
bool MainBoard::CausesNoValidation(QWidget* w) const {
    return w == ShowAll || w == cmRelated;
}

MainBoard::FilterBox MainBoard::BoxOf(QObject* o, bool* found) const {
    *found = true;
    if (o == DateFrom) return kDateFrom;
    if (o == DateTo) return kDateTo;
    if (o == cmbFromTo) return kFromTo;
    if (o == Subject) return kSubject;
    if (o == MailText) return kMailText;
    if (o == cmbFile) return kFile;
    *found = false;
    return kBoxes;
}

// Escape brings back the text the box had on entry. Enter applies the box where needed and moves
// on: From, To, From/To, Subject, Mail text, File, then the Hot Email box. Other keys do nothing
// here.
void MainBoard::OnKeyRelease(FilterBox box, int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape) {
        SetBoxText(box, FocusText[box]);
        return;
    }
    if (!enter) return;
    switch (box) {
        case kDateFrom:
            if (ValidateDateBox(DateFrom)) {
                // setFocus below sends FocusOut to this box at once. The flag makes that event
                // skip the check that has just been done.
                dateValidated_ = true;
                DateTo->setFocus(Qt::OtherFocusReason);
            }
            break;
        case kDateTo:
            if (ValidateDateBox(DateTo)) {
                dateValidated_ = true;
                cmbFromTo->setFocus(Qt::OtherFocusReason);
            }
            break;
        case kFromTo:
            if (cmbFromTo->currentText() != FocusText[kFromTo]) ShowRefresh();
            Subject->setFocus(Qt::OtherFocusReason);
            break;
        case kSubject:
            MailText->setFocus(Qt::OtherFocusReason);
            break;
        case kMailText:
            if (MailTextChanged) {
                ShowRefresh();
                // Cleared before the focus moves on, or the FocusOut that follows would run the
                // same query again.
                MailTextChanged = false;
            }
            cmbFile->setFocus(Qt::OtherFocusReason);
            break;
        case kFile:
            // A changed text has already queried through editTextChanged, so Enter adds a query
            // for the unchanged one.
            if (cmbFile->currentText() == FocusText[kFile]) ShowRefresh();
            ckbActive->setFocus(Qt::OtherFocusReason);
            break;
        case kBoxes:
            break;
    }
}

bool MainBoard::RefusePress(QObject* watched) {
    // A mouse press that moves the focus out of a date box to a control that validates is
    // refused while the box holds no valid date.
    QWidget* focus = QApplication::focusWidget();
    auto* target = qobject_cast<QWidget*>(watched);
    // An editable combo box holds the focus for its inner line edit, so comparing with the box
    // itself is enough. Presses in other windows, and on objects that are no widgets, pass.
    if ((focus != DateFrom && focus != DateTo) || !target || target->window() != this) return false;
    QWidget* taker = target;
    // Climbs from the pressed widget to the first enabled one that takes focus on a click.
    // Reaching the window means that the press moves no focus, as with a label, and nothing needs
    // checking.
    while (taker && !(taker->isEnabled() && (taker->focusPolicy() & Qt::ClickFocus))) {
        if (taker->isWindow()) return false;
        taker = taker->parentWidget();
    }
    // A press on the date box's own line edit resolves to the box here, so clicking inside the
    // text being corrected is not refused.
    if (taker && taker->focusProxy()) taker = taker->focusProxy();
    if (!taker || taker == focus || CausesNoValidation(taker)) return false;
    if (!ValidateDateBox(static_cast<QComboBox*>(focus))) return true;
    // The press now goes through and takes the focus away; this spares the coming FocusOut a
    // second check and query.
    dateValidated_ = true;
    return false;
}

bool MainBoard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease) {
        if (watched == Label2) {
            Label2_Click();
            return false;
        }
        if (watched == Frame2) {
            ShowRefresh();
            return false;
        }
    }
    if (type == QEvent::Show && (watched == cmbFromTo->view() || watched == cmbFile->view())) {
        // Opening the list starts a new pick. A flag left from earlier typing would otherwise make
        // activated skip its query when the same entry is picked.
        pickQueried_[watched == cmbFromTo->view() ? 0 : 1] = false;
        return false;
    }
    if (watched == EmailGrid) {
        // Enter opens the current message as Show Email does, Delete deletes it with the
        // question of Delete Selected.
        if (type == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            // The keypad's Enter arrives with KeypadModifier set. Combinations with Ctrl, Shift or
            // Alt are left to the grid.
            if (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier) {
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                    ShowEmail_Click();
                    // True keeps the view from also acting on the key.
                    return true;
                }
                if (k->key() == Qt::Key_Delete) {
                    DeleteCurent_Click();
                    return true;
                }
            }
        }
        return false;
    }

    bool isBox = false;
    const FilterBox box = BoxOf(watched, &isBox);
    if (!isBox) return QMainWindow::eventFilter(watched, event);

    switch (type) {
        case QEvent::FocusIn: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Coming back from another window or from the box's own list is no new entry, so the
            // text that Escape restores stays the one from when the user first came in.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
            FocusText[box] = BoxText(box);
            if (box == kMailText) MailTextChanged = false;
            break;
        }
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
                reason == Qt::MenuBarFocusReason)
                break;
            if (box == kMailText) {
                if (MailTextChanged) {
                    ShowRefresh();
                    MailTextChanged = false;
                }
            } else if (box == kDateFrom || box == kDateTo) {
                // The flag is good for one FocusOut. It is used up here, so the next time the box
                // is left the date is checked again.
                if (dateValidated_) {
                    dateValidated_ = false;
                    break;
                }
                // Qt has already moved to the next widget when FocusOut arrives, so this is where
                // the focus is going. Leaving for nothing, for another window or for Show All and
                // Show Related is not checked.
                QWidget* next = QApplication::focusWidget();
                if (!next || next->window() != this || CausesNoValidation(next)) break;
                auto* dateBox = static_cast<QComboBox*>(watched);
                if (!ValidateDateBox(dateBox)) {
                    QPointer<QComboBox> keep(dateBox);
                    // The focus is still changing hands, so it is taken back once the present
                    // events are done. The QPointer covers a box destroyed in the meantime.
                    QTimer::singleShot(0, this, [keep] {
                        if (keep) keep->setFocus(Qt::OtherFocusReason);
                    });
                }
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            // Remembers which key went down in this box, so that KeyRelease can match it. Repeats
            // of a held key do not count.
            if (!k->isAutoRepeat()) keyDown_[box] = k->key();
            if ((box == kDateFrom || box == kDateTo) &&
                (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
                // Tab moves on only from a valid date.
                if (!ValidateDateBox(static_cast<QComboBox*>(watched))) return true;
                dateValidated_ = true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(event);
            // Only a key pressed in this box counts: the release of an Enter or Escape
            // that closed a message box lands here too, and must not validate again (an
            // invalid date would bring its error box back at every Enter).
            if (k->isAutoRepeat() || keyDown_[box] != k->key()) break;
            // Cleared before the call, since OnKeyRelease can open a message box. The release of
            // the Enter that closes that box then finds no matching key and is ignored.
            keyDown_[box] = 0;
            OnKeyRelease(box, k->key());
            break;
        }
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- commands ----

void MainBoard::ShowEmail_Click() {
    if (ListFilter().ListEmpty) return;
    Guard("ShowEmail", [&] {
        // A 0 means that no message is current and that the user has been told, so the command
        // just ends.
        const long id = GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        OpenOriginalMessage(id, S(GridText(GridRow(), kApplicationColumn)));
        GridFocusBack();
    });
}

void MainBoard::DeleteCurent_Click() {
    if (ListFilter().ListEmpty) return;
    Guard("DeleteCurent", [&] {
        const long id = GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        // Noted before the list is bound again, because BindEmailGrid moves to row 1.
        int row = GridRow();
        if (!AskYesNo("Are you realy want to delete the email with subject \r\n" +
                      S(GridText(row, kSubjectColumn))))
            return;
        RepositoryDb().Execute("DELETE * FROM Email WHERE ID=" + std::to_string(id));
        RequeryEmailList();
        BindEmailGrid();
        if (GridRows() < row) row = GridRow();
        // The grid reads rows through the recordset's position, so "not at its end" is
        // asked as "has records".
        if (ListRecordCount() > 0) {
            // GridRows counts the header. Of five messages, deleting row 5 leaves four rows and
            // the header, which makes 5, so the mark moves to row 4. Deleting row 2 leaves the
            // mark on 2, now the message that followed.
            if (row == GridRows())
                SetGridRow(row - 1);
            else
                SetGridRow(row);
        }
        if (ListRecordCount() == 0) {
            OpenEmailList(ListWhere());
            BindEmailGrid();
        }
        ShowListCounts(ListRecordCount());
        GridFocusBack();
    });
}

void MainBoard::MarkActive_Click() {
    Guard("MarkActive", [&] {
        const long id = GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        // Kept so that the mark returns to the same row after the binding below moves it to row 1.
        const int row = GridRow();
        jet::Recordset rs;
        // A keyset cursor with optimistic locking, as the row is written back; the list boxes get
        // by with a read-only one.
        rs.Open("SELECT Active FROM Email WHERE ID=" + std::to_string(id), RepositoryDb(), jet::adOpenKeyset,
                jet::adLockOptimistic, jet::adCmdText);
        if (!rs.Eof()) {
            // The field holds "+" for a marked message and null for an unmarked one, so each use
            // turns one into the other. If the message is no longer there, nothing is written and
            // the list is just read again.
            if (rs.Get("Active").AsText() == "+")
                rs.Set("Active", jet::Variant());
            else
                rs.Set("Active", "+");
            rs.Update();
        }
        rs.Close();
        RequeryEmailList();
        BindEmailGrid();
        SetGridRow(row);
    });
}

void MainBoard::LoadMailler_Click() {
    // Nowhere to read mail from: one question naming what is missing, and the assistant.
    if (!loading_ && OfferMailSourcesInstead(*this)) return;
    if (!BeginLoad()) return;
    // The window can be closed and freed while the load lets events run; EndLoad must then not be
    // called on it.
    QPointer<MainBoard> self(this);
    Guard("LoadMailler", [&] { LoadFromMailer(); });
    if (self) EndLoad();
}

// Returns false when a load is already running, and the caller must then leave without calling
// EndLoad. After true, EndLoad has to follow if the window still exists, or the menu items stay
// greyed.
bool MainBoard::BeginLoad() {
    // The import lets the window's events run between messages; a second load meanwhile
    // would start a second run inside the first.
    if (loading_) return false;
    loading_ = true;
    // Opening or creating another repository (or changing the password) meanwhile would
    // close the connections under the import and send the rest of it into the other
    // repository; the options would change the mail programs and the first-load switch
    // under a running load.
    for (QAction* a :
         {mnOpenRepository, mnCreateRepository, mnLoadTextFile, mnuOptions, mnChangePassword, mnuMailSources})
        a->setEnabled(false);
    return true;
}

// The list of actions has to match the one in BeginLoad; an action left out here would stay greyed
// after the first load.
void MainBoard::EndLoad() {
    loading_ = false;
    for (QAction* a :
         {mnOpenRepository, mnCreateRepository, mnLoadTextFile, mnuOptions, mnChangePassword, mnuMailSources})
        a->setEnabled(true);
}

void MainBoard::ShowAll_Click() {
    Guard("ShowAll", [&] {
        CleareFilter();
        SetFilterField();
        ShowRefresh();
    });
}

void MainBoard::cmRelated_Click() {
    if (ListFilter().ListEmpty) return;
    Guard("cmRelated", [&] {
        const long id = GetSelectedId(kIdColumn, true);
        if (id == 0) return;
        const std::string s = S(GridText(GridRow(), kSubjectColumn));
        // The other filters go first, so that related messages are sought in both directions and
        // over the default dates, not just within what was shown.
        CleareFilter();
        std::string head = s, rest;
        // Cuts at the first colon and trims blanks: "Re: Budget " gives head "Re" and rest
        // "Budget", and the filter becomes "Budget". "Re: Fwd: Budget" keeps "Fwd: Budget". With
        // no colon, or nothing after it, the head is used.
        if (const auto colon = s.find(':'); colon != std::string::npos) {
            head = s.substr(0, colon);
            rest = s.substr(colon + 1);
            const auto b = rest.find_first_not_of(' ');
            rest = b == std::string::npos ? "" : rest.substr(b, rest.find_last_not_of(' ') - b + 1);
        }
        ListFilter().Subject = rest.empty() ? head : rest;
        SetFilterField();
        ShowRefresh();
    });
}

void MainBoard::Quite_Click() {
    // close() saves and detaches through Unload, but the window itself is freed later, so
    // returning through this method still works.
    close();
    if (g_lastBoardClosed) g_lastBoardClosed();
}

void MainBoard::Label2_Click() {
    if (!AskYesNo("Do you want to move HTML to body?")) return;
    Guard("MoveHtmlToBody", [&] { MoveHtmlToBody(); });
}

void MainBoard::mnReadMe_Click() {
    OpenHelpTopics();
}

void MainBoard::mnuHelpAbout_Click() {
    // The dialog lives on the stack and owns its labels; exec() holds the method until it is
    // closed.
    QDialog about(this);
    about.setObjectName("frmAbout");
    about.setWindowTitle("About Postvault");
    auto* layout = new QVBoxLayout(&about);
    auto* name = new QLabel("<b>Postvault</b>", &about);
    auto* version = new QLabel("Version " PV_VERSION, &about);
    version->setObjectName("lblVersion");
    auto* text = new QLabel("A personal e-mail archive.", &about);
    auto* licence =
        new QLabel("Free software under the GNU General Public License, version 3 or later.", &about);
    licence->setObjectName("lblLicence");
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    connect(ok, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(text);
    layout->addWidget(licence);
    layout->addWidget(ok);
    about.exec();
}

void MainBoard::mnOpenRepository_Click() {
    if (loading_) return;  // greyed while an import runs
    Guard("mnOpenRepository", [&] { OpenRepository(); });
}

void MainBoard::mnCreateRepository_Click() {
    if (loading_) return;
    Guard("mnCreateRepository", [&] { CreateRepository(); });
}

std::string MainBoard::AskBackupFileToOpen(const std::string& title) {
    const auto f = UI().AskOpenFile(title, {{"Backup file (*.pvb)", "*.pvb"}}, "");
    // An empty string stands for a cancelled dialog.
    return f ? *f : "";
}

std::string MainBoard::AskBackupFileToSave(const std::string& title) {
    const std::string name = "Email_" + win::FormatDatePicture(TodayLocal(), "yyyyMMdd") + ".pvb";
    const auto f = UI().AskSaveFile(title, {{"Backup file (*.pvb)", "*.pvb"}}, "", name);
    // A result that is just the suggested name, with no folder in front, counts as no choice, like
    // a cancelled dialog.
    if (!f || f->empty() || *f == name) return "";
    // A name typed without the extension gets it, so that Restore and Import, which list
    // *.pvb files, find the file again.
    const std::string ext = ".pvb";
    // The length is tested first because the subtraction would wrap round on a name shorter than
    // four characters. Case does not matter: "mail.PVB" stays, "mail" becomes "mail.pvb" and
    // "mail.bak" becomes "mail.bak.pvb".
    if (f->size() < ext.size() || !EqualsNoCase(std::string_view(*f).substr(f->size() - ext.size()), ext))
        return *f + ext;
    return *f;
}

void MainBoard::SetPanelText(int panel, const QString& text) {
    // Panels are numbered 1 and 2. Another number is ignored here and gives an empty text in
    // PanelText.
    if (panel == 1)
        StatusPanel1->setText(text);
    else if (panel == 2)
        StatusPanel2->setText(text);
}

QString MainBoard::PanelText(int panel) const {
    return panel == 1 ? StatusPanel1->text() : panel == 2 ? StatusPanel2->text() : QString();
}

// ---- closing ----

void MainBoard::closeEvent(QCloseEvent* event) {
    // Runs while the controls still hold their values, as the saving reads them. The close is then
    // accepted in every case.
    Unload();
    event->accept();
}

void MainBoard::SaveColumnWidths() {
    std::vector<long> widths;
    // Goes through the hidden columns too, so that a position in the list of widths equals the
    // column number.
    for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(ColumnWidthTwips(c));
    pv::SaveColumnWidths("EmailGrid", widths);
}

void MainBoard::SaveFilter() {
    // The search box's query is not among the values written.
    SavedFilter s;
    // A text that is no date is kept as no date; ShowRefresh, by contrast, puts the default in its
    // place.
    s.DateFrom = ParseDateBox(S(DateFrom->currentText()));
    s.DateTo = ParseDateBox(S(DateTo->currentText()));
    s.Active = ckbActive->isChecked() ? 1 : 0;
    s.AttachedFile = AttachedFile->isChecked() ? 1 : 0;
    s.FromTo = S(cmbFromTo->currentText());
    s.Subject = S(Subject->text());
    s.Project = S(cmbFile->currentText());
    s.MailText = S(MailText->text());
    if (All->isChecked())
        s.Direction = 1;
    else if (In->isChecked())
        s.Direction = 2;
    else if (Out->isChecked())
        s.Direction = 3;
    if (oDate->isChecked())
        s.SortBy = 1;
    else if (oSubject->isChecked())
        s.SortBy = 2;
    else if (oFromTo->isChecked())
        s.SortBy = 3;
    else if (oDirection->isChecked())
        s.SortBy = 4;
    s.SortOrder = odAscending->isChecked() ? 1 : 2;
    WriteSavedFilter(s);
}

void MainBoard::Unload() {
    if (unloaded_) return;
    // Set before the work starts, so that a second close event arriving meanwhile returns at once
    // and neither saves nor cancels again.
    unloaded_ = true;
    // Closed while an import lets the events run (Quit, Exit or the close box): the
    // program ends, so the import stops after the current message instead of going on
    // without a window, with its sender questions and boxes.
    if (ImportRun* run = CurrentImportRun(); loading_ && run) run->Cancel();
    // Each step stands alone: a settings file that cannot be written still lets the window go.
    try {
        SaveColumnWidths();
    } catch (const std::exception& e) {
        ReportFailureA("MainBoard_Unload", e);
    }
    try {
        SaveFilter();
    } catch (const std::exception& e) {
        ReportFailureA("MainBoard_Unload", e);
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        // Leaves this window out, since it is already inside its own close.
        if (*it != this && (*it)->isVisible()) (*it)->close();
    }
    try {
        // Where windows cannot be placed, the earlier stored place is left alone; the size is
        // stored either way.
        if (WindowsCanBePlaced()) {
            const QPoint p = NormalFramePos(this);
            SetParameter("XYMainBoard", "1", "ParameterAmount", p.x() * kTwipsPerPixel);
            SetParameter("XYMainBoard", "2", "ParameterAmount", p.y() * kTwipsPerPixel);
        }
        const QSize size = NormalSize(this);
        // The ids must match PlaceWindow, with "3" for height and "4" for width. A width of 759
        // pixels is stored as 11385 twips.
        SetParameter("XYMainBoard", "3", "ParameterAmount", size.height() * kTwipsPerPixel);
        SetParameter("XYMainBoard", "4", "ParameterAmount", size.width() * kTwipsPerPixel);
    } catch (const std::exception& e) {
        ReportFailureA("MainBoard_Unload", e);
    }
    CloseHtmlEngine();
    // The window lives on until the event loop frees it. Without its list, a late repaint cannot
    // read a recordset that has been closed or reopened.
    model_->Bind(nullptr, 0);
    if (g_board == this) g_board = nullptr;
    if (g_lastBoardClosed) {
        // Waits for the present call to finish. InitListFilter closes the old window and makes the
        // new one in the same call, so by then TheMainBoard is set again and the handler is not
        // run; it runs when no window has followed.
        QTimer::singleShot(0, qApp, [] {
            if (!TheMainBoard() && g_lastBoardClosed) g_lastBoardClosed();
        });
    }
}

// ---- start-up ----

bool InitListFilter() {
    try {
        // The default range is set before the saved filter is read, and both before ListWhere
        // builds the condition from them.
        SetDefaultDateRange();
        ReadSavedFilter();
        OpenEmailList(ListWhere());
        // Closed only after the new list has opened, so a failure above leaves the old window in
        // place.
        if (MainBoard* old = TheMainBoard()) old->close();
        auto* board = new MainBoard;
        board->LoadBoard();
        board->show();
        // Bound once more after showing; on a first load this is the first binding, as LoadBoard
        // leaves it out.
        board->BindEmailGrid();
        UI().SetStatusText(1, "Last loaded on " + GetLastLoaded());
        // The search index is kept up (and first filled) beside the window.
        StartIndexingInBackground();
        return true;
    } catch (const std::exception& e) {
        // The failure is shown with its number, and false tells the caller that start-up did not
        // complete.
        const FailureInfo f = DescribeFailure(e);
        ShowError(std::to_string(f.number) + " " + f.description);
        return false;
    }
}

}  // namespace pv::ui
