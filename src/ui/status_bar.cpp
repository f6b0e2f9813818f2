/*
 * Builds the status bar with its two text panels and scales its height with the program's text,
 * rounding to whole pixels: at a scale of 1.25, 21 becomes 26.
 */
#include "ui/status_bar.h"

#include <QLabel>
#include <QStatusBar>

#include <cmath>

#include "ui/program_font.h"

namespace pv::ui {

int StatusBarPixels() {
    return static_cast<int>(std::lround(kStatusBarPixels * TextScale()));
}

QStatusBar* MakeStatusBar(QWidget* parent, QLabel*& panel1, QLabel*& panel2) {
    panel1 = new QLabel(parent);
    panel1->setObjectName("StatusPanel1");
    panel2 = new QLabel(parent);
    panel2->setObjectName("StatusPanel2");
    for (QLabel* p : {panel1, panel2}) {
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        p->setContentsMargins(2, 0, 2, 0);
    }
    auto* bar = new QStatusBar(parent);
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(StatusBarPixels());
    bar->addWidget(panel1, 1);
    bar->addWidget(panel2);
    // Ignoring the text's width keeps a long status message from forcing the window wider; the
    // text is cut off instead.
    panel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return bar;
}

}  // namespace pv::ui
