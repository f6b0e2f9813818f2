#include "ui/email_text_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/settings.h"
#include "platform/jet/jet.h"
#include "ui/core_links.h"
#include "ui/main_board.h"
#include "ui/message_export_commands.h"
#include "ui/message_list.h"
#include "ui/search_box.h"

namespace pv::ui {

namespace {

constexpr int kTwipsPerPixel = 15;  // as TwipsToPixels counts
constexpr int kIdColumn = 6;

QRect ScreenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// The viewer's placement in twips for the settings: its outer top left on the screen and its
// client size, which Qt's move and resize take back as they are.
class ViewerPlacement : public WindowPlacement {
public:
    explicit ViewerPlacement(QWidget& w) : w_(w) {}
    std::string WindowName() const override { return "frmEmailText"; }
    long Top() const override { return long(w_.pos().y() - ScreenRect().y()) * kTwipsPerPixel; }
    long Left() const override { return long(w_.pos().x() - ScreenRect().x()) * kTwipsPerPixel; }
    long Height() const override { return long(w_.height()) * kTwipsPerPixel; }
    long Width() const override { return long(w_.width()) * kTwipsPerPixel; }
    void SetTop(long t) override { w_.move(w_.pos().x(), TwipsToPixels(int(t)) + ScreenRect().y()); }
    void SetLeft(long l) override { w_.move(TwipsToPixels(int(l)) + ScreenRect().x(), w_.pos().y()); }
    void SetHeight(long h) override { w_.resize(w_.width(), TwipsToPixels(int(h))); }
    void SetWidth(long w) override { w_.resize(TwipsToPixels(int(w)), w_.height()); }
    long ScreenHeight() const override { return long(ScreenRect().height()) * kTwipsPerPixel; }
    long ScreenWidth() const override { return long(ScreenRect().width()) * kTwipsPerPixel; }

private:
    QWidget& w_;
};

// The number in the ID column of the current row, 0 when there is none. Unlike
// GetSelectedId it never shows a box: it runs on every move through the list.
long CurrentId(const MainBoard& board) {
    if (ListFilter().ListEmpty) return 0;
    const int row = board.GridRow();
    if (row == 0 || board.GridText(row, 1).isEmpty()) return 0;
    return board.GridText(row, kIdColumn).toLong();
}

// Box texts and bodies end their lines with CR LF; the text box breaks at LF alone.
QString ViewText(const std::string& s) {
    return QString::fromStdString(s).replace("\r\n", "\n").replace('\r', '\n');
}

// The link between one main window and its viewer: the check box, the grid's focus and its
// current row.
class ViewerLink : public QObject {
public:
    explicit ViewerLink(MainBoard& board) : QObject(&board), board_(board) { setObjectName("EmailTextLink"); }

    EmailTextWindow* Viewer(bool create) {
        if (!viewer_ && create) viewer_ = new EmailTextWindow(board_);
        return viewer_;
    }

    void Toggled(bool on) {
        if (!on) {
            AppState().ShowEmailText = false;
            if (viewer_ && viewer_->isVisible() && !viewer_->Closing()) viewer_->close();
            return;
        }
        AppState().ShowEmailText = true;
        EmailTextWindow* v = Viewer(true);
        if (v->isVisible()) return;
        v->SetReady(false);
        v->Place();
        v->show();
        v->SetReady(true);
        if (board_.EmailGrid->isEnabled()) {
            // The view's first focus after a new model takes its first row; the current
            // row stays what it was.
            const int row = board_.GridRow();
            board_.EmailGrid->setFocus();
            if (row != 0 && board_.GridRow() != row) board_.SetGridRow(row);
        }
        // The grid may have had the focus already, so no focus notification comes.
        FillEmailText(board_);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == board_.EmailGrid && event->type() == QEvent::FocusIn) FillEmailText(board_);
        return false;
    }

private:
    MainBoard& board_;
    QPointer<EmailTextWindow> viewer_;
};

ViewerLink* LinkOf(const MainBoard& board) {
    return board.findChild<ViewerLink*>("EmailTextLink", Qt::FindDirectChildrenOnly);
}

}  // namespace

EmailTextWindow::EmailTextWindow(MainBoard& board) : QWidget(&board, Qt::Window), board_(board) {
    setObjectName("frmEmailText");
    setWindowTitle("Email");
    const QFont f = ProgramFont();
    setFont(f);
    EmailText = new QPlainTextEdit(this);
    EmailText->setObjectName("EmailText");
    EmailText->setFont(f);
    EmailText->setReadOnly(true);
    EmailText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EmailText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The text box fills the window at any size.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(EmailText);
    resize(LayoutPixels(8325), LayoutPixels(3945));
    AddViewerAttachmentCommand(*this, board);
    // Escape closes the viewer as its close box does (the box of the main window follows).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { close(); });
}

void EmailTextWindow::Place() {
    // The window's frame, which the outer right edge needs, is known once its native
    // window exists.
    create();
    bool restored = false;
    try {
        ViewerPlacement placement(*this);
        restored = RestoreFormPlacement(placement, true);
    } catch (const std::exception& e) {
        ReportFailureA("frmEmailText_Load", e);
    }
    if (restored) return;
    // From the middle of the grid to the main window's right edge, level with the grid's
    // top: Qt gives a window the place it is moved to, not the window system's first one.
    const QRect main = board_.frameGeometry();
    const QPoint grid = board_.EmailGrid->mapTo(&board_, QPoint(0, 0));
    const int left = main.x() + grid.x() + board_.EmailGrid->width() / 2;
    const int frameWidth = frameGeometry().width() - width();
    move(left, board_.geometry().y() + grid.y());
    resize(main.x() + main.width() - left - frameWidth, height());
}

void EmailTextWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        try {
            ViewerPlacement placement(*this);
            SaveFormPlacement(placement, true);
        } catch (const std::exception& e) {
            ReportFailureA("frmEmailText_Unload", e);
        }
        AppState().ShowEmailText = false;
        board_.cbShowEmailText->setChecked(false);
        ready_ = false;
        board_.DateFrom->setFocus(Qt::OtherFocusReason);
        closing_ = false;
    }
    event->accept();
}

void AttachEmailTextViewer(MainBoard& board) {
    auto* link = new ViewerLink(board);
    QObject::connect(board.cbShowEmailText, &QCheckBox::toggled, link,
                     [link](bool on) { link->Toggled(on); });
    board.EmailGrid->installEventFilter(link);
    QObject::connect(board.EmailGrid->selectionModel(), &QItemSelectionModel::currentChanged, link,
                     [&board] { FillEmailText(board); });
}

void DetachEmailTextViewer(MainBoard& board) {
    delete LinkOf(board);
}

EmailTextWindow* EmailTextViewer(const MainBoard& board) {
    ViewerLink* link = LinkOf(board);
    return link ? link->Viewer(false) : nullptr;
}

void FillEmailText(MainBoard& board) {
    if (!AppState().ShowEmailText) return;
    ViewerLink* link = LinkOf(board);
    if (!link) return;
    const long id = CurrentId(board);
    if (id == 0) return;
    try {
        jet::Recordset rs;
        rs.Open("SELECT * FROM Email Where ID = " + std::to_string(id), RepositoryDb(),
                jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        if (rs.Eof()) return;
        std::string text = rs.Get("Body").AsText();
        if (text.empty()) text = rs.Get("HTMLBody").AsText();
        const std::string subject = rs.Get("Subject").AsText();
        rs.Close();
        EmailTextWindow* v = link->Viewer(true);
        v->EmailText->setPlainText(ViewText(text));
        MarkSearchWords(*v->EmailText);
        v->setWindowTitle(QString::fromStdString(subject));
    } catch (const std::exception& e) {
        ShowError(ReportLayoutA("FillEmailText", DescribeFailure(e)), true);
    }
}

}  // namespace pv::ui
