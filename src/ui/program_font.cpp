#include "ui/program_font.h"

#include <QApplication>
#include <QScreen>

namespace pv::ui {

QFont ProgramFont(double points, double logicalDpi) {
    QFont f("Arial");
    f.setStyleHint(QFont::SansSerif);
    // A screen that reports another logical resolution than the design's would turn the
    // points into more or fewer pixels than the layout has room for.
    f.setPointSizeF(logicalDpi > 0 ? points * kDesignDpi / logicalDpi : points);
    return f;
}

QFont ProgramFont(double points) {
    const QScreen* s = QGuiApplication::primaryScreen();
    return ProgramFont(points, s ? s->logicalDotsPerInchY() : kDesignDpi);
}

void UseProgramFont() {
    // Without a class name this also drops the desktop's own fonts for menus and boxes.
    QApplication::setFont(ProgramFont());
}

}  // namespace pv::ui
