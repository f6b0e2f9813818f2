#include "ui/options_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/session.h"
#include "import/mail_source.h"
#include "ui/core_links.h"
#include "ui/main_board.h"
#include "ui/window_helpers.h"

namespace pv::ui {

namespace {
QRect Tw(int left, int top, int width, int height) {
    return QRect(LayoutPixels(left), LayoutPixels(top), LayoutPixels(width), LayoutPixels(height));
}
}  // namespace

OptionsWindow::OptionsWindow(QWidget* owner) : QDialog(owner), sources_(SourcesOf(ProgramSession())) {
    setObjectName("frmOptions");
    setWindowTitle("Options");
    const QFont f = ProgramFont();
    setFont(f);
    // Two sources fit the window as it was drawn; each further one moves what lies below
    // the boxes down by one row.
    const int n = static_cast<int>(sources_.Count());
    const int below = 240 * std::max(0, n - 2);
    setFixedSize(LayoutPixels(4680), LayoutPixels(3090 + below));
    auto check = [this](const std::string& name, const std::string& caption, QRect r) {
        auto* c = new QCheckBox(QString::fromStdString(caption), this);
        c->setObjectName(QString::fromStdString(name));
        c->setGeometry(r);
        return c;
    };
    Label1 = new QLabel("Active mailers:", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(Tw(240, 120, 1815, 255));
    for (int i = 0; i < n; ++i) {
        const MailSource& source = sources_.At(static_cast<std::size_t>(i));
        Sources.push_back(check(source.SwitchName(), source.Caption(), Tw(240, 360 + 240 * i, 4335, 255)));
    }
    Line1 = new QFrame(this);
    Line1->setObjectName("Line1");
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    Line1->setGeometry(LayoutPixels(240), LayoutPixels(960 + below) - 1, LayoutPixels(4560 - 240), 2);
    LoadAllFolders = check("LoadAllFolders", "Load from all folders", Tw(240, 1080 + below, 2535, 255));
    RecoverDeleted = check("RecoverDeleted", "Recover deleted messages", Tw(240, 1380 + below, 4335, 255));
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(Tw(1560, 2520 + below, 1467, 345));
    // The default button: Enter presses it; Escape closes the window as it does.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    GiveFreeMnemonics(*this);
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font());
    QWidget* previous = nullptr;
    for (QCheckBox* box : Sources) {
        if (previous) setTabOrder(previous, box);
        previous = box;
    }
    if (previous) setTabOrder(previous, cmdOK);
    setTabOrder(cmdOK, LoadAllFolders);
    setTabOrder(LoadAllFolders, RecoverDeleted);

    // A change of value, from the user or from the opening, is what stores a switch.
    for (std::size_t i = 0; i < Sources.size(); ++i) {
        QCheckBox* box = Sources[i];
        connect(box, &QCheckBox::toggled, this, [this, i, box](bool on) { StoreSwitch(i, box, on); });
    }
    // Ticked or unticked, the next import is a complete one; only a finished import clears it.
    connect(LoadAllFolders, &QCheckBox::toggled, this, [] { ProgramSession().Loads().FirstLoad = true; });
    connect(RecoverDeleted, &QCheckBox::toggled, this, [this](bool on) {
        try {
            ChooseRecoverDeleted(on);
        } catch (const std::exception& e) {
            ReportFailureA("RecoverDeleted_Click", e);
            const QSignalBlocker quiet(RecoverDeleted);
            RecoverDeleted->setChecked(RecoverDeletedChosen());
        }
    });
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void OptionsWindow::StoreSwitch(std::size_t source, QCheckBox* box, bool on) {
    try {
        sources_.Choose(source, on);
    } catch (const std::exception& e) {
        ReportFailureA(sources_.At(source).SwitchName() + "_Click", e);
        const QSignalBlocker quiet(box);
        box->setChecked(sources_.IsChosen(source));
    }
}

QCheckBox* OptionsWindow::SourceBox(const std::string& switchName) const {
    for (QCheckBox* box : Sources)
        if (box->objectName().toStdString() == switchName) return box;
    return nullptr;
}

void OptionsWindow::Open() {
    // The outer size, which centring needs, is known once the native window exists.
    create();
    CentreForm(this);
    for (std::size_t i = 0; i < Sources.size(); ++i) Sources[i]->setChecked(sources_.IsChosen(i));
    LoadAllFolders->setChecked(false);
    {
        // The box shows the stored option; opening stores nothing.
        const QSignalBlocker quiet(RecoverDeleted);
        bool on = false;
        try {
            on = RecoverDeletedChosen();
        } catch (const std::exception&) {
            // No settings file to read: the box stays unticked.
        }
        RecoverDeleted->setChecked(on);
    }
}

void ShowOptionsWindow(MainBoard& board) {
    if (board.Loading()) return;
    OptionsWindow window(&board);
    window.Open();
    window.exec();
}

}  // namespace pv::ui
