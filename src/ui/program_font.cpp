#include "ui/program_font.h"

#include <QApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace pv::ui {

QFont ProgramFont(double points, double logicalDpi) {
    QFont f("Arial");
    f.setStyleHint(QFont::SansSerif);
    // A screen that reports another logical resolution than the design's would turn the
    // points into more or fewer pixels than the layout has room for.
    f.setPointSizeF(logicalDpi > 0 ? points * kDesignDpi / logicalDpi : points);
    return f;
}

namespace {

double ScreenDpi() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInchY() : kDesignDpi;
}

}  // namespace

QFont ProgramFont(double points) {
    return ProgramFont(points * TextScale(), ScreenDpi());
}

double TextScale() {
    const QFont f = QApplication::font();
    const double pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * ScreenDpi() / 72.0;
    const double design = kDesignPoints * kDesignDpi / 72.0;  // 11 pixels
    // Thousandths, so that the design's own size reads as 1 exactly.
    return std::max(1.0, std::round(pixels / design * 1000.0) / 1000.0);
}

int LayoutPixels(int twips) {
    return static_cast<int>(std::lround(twips / 15.0 * TextScale()));
}

void UseProgramFont(double scale) {
    // Without a class name this also drops the desktop's own fonts for menus and boxes.
    QApplication::setFont(ProgramFont(kDesignPoints * scale, ScreenDpi()));
}

}  // namespace pv::ui
