#include "ui/options_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/app_state.h"
#include "app/messages.h"
#include "ui/core_links.h"
#include "ui/main_board.h"

namespace pv::ui {

namespace {
QRect Tw(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
}  // namespace

OptionsWindow::OptionsWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("frmOptions");
    setWindowTitle("Options");
    QFont f("Arial");
    f.setPointSizeF(8.25);
    setFont(f);
    setFixedSize(TwipsToPixels(4680), TwipsToPixels(3090));
    auto check = [this](const char* name, const char* caption, QRect r) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(name);
        c->setGeometry(r);
        return c;
    };
    Label1 = new QLabel("Active mailers:", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(Tw(240, 120, 1815, 255));
    OutlookExpress = check("OutlookExpress", "Outlook Express", Tw(240, 360, 4215, 255));
    MSOutlook = check("MSOutlook", "Outlook", Tw(240, 600, 4335, 255));
    Line1 = new QFrame(this);
    Line1->setObjectName("Line1");
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    Line1->setGeometry(TwipsToPixels(240), TwipsToPixels(960) - 1, TwipsToPixels(4560 - 240), 2);
    LoadAllFolders = check("LoadAllFolders", "Load from all folders", Tw(240, 1080, 2535, 255));
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(Tw(1560, 2520, 1467, 345));
    // The default button: Enter presses it; Escape closes the window as it does.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font());
    setTabOrder(OutlookExpress, MSOutlook);
    setTabOrder(MSOutlook, cmdOK);
    setTabOrder(cmdOK, LoadAllFolders);

    // A change of value, from the user or from the opening, is what stores a switch.
    connect(OutlookExpress, &QCheckBox::toggled, this, [this](bool on) {
        StoreSwitch("OutlookExpress", AppState().LoadOutlookExpress, OutlookExpress, on);
    });
    connect(MSOutlook, &QCheckBox::toggled, this,
            [this](bool on) { StoreSwitch("MSOutlook", AppState().LoadOutlook, MSOutlook, on); });
    // Ticked or unticked, the next import is a complete one; only a finished import clears it.
    connect(LoadAllFolders, &QCheckBox::toggled, this, [] { AppState().FirstLoad = true; });
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void OptionsWindow::StoreSwitch(const char* group, bool& flag, QCheckBox* box, bool on) {
    try {
        SetParameter(group, "1", "ParameterAmount", jet::Variant(on ? 1 : 0));
        flag = on;
    } catch (const std::exception& e) {
        ReportFailureA(std::string(group) + "_Click", e);
        const QSignalBlocker quiet(box);
        box->setChecked(flag);
    }
}

void OptionsWindow::Open() {
    // The outer size, which centring needs, is known once the native window exists.
    create();
    CentreForm(this);
    OutlookExpress->setChecked(AppState().LoadOutlookExpress);
    MSOutlook->setChecked(AppState().LoadOutlook);
    LoadAllFolders->setChecked(false);
}

void ShowOptionsWindow(MainBoard& board) {
    if (board.Loading()) return;
    OptionsWindow window(&board);
    window.Open();
    window.exec();
}

}  // namespace pv::ui
