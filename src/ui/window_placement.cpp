/*
 * Chooses a screen for a window frame, tests whether the frame is fully visible, and reads back a
 * window's normal place and size. ScreenRects supplies the list that NearestScreen and
 * LiesOnScreens work on; both are plain geometry and need no live screen. CentredOn then turns a
 * chosen screen into a corner for the frame.
 */
#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace pv::ui {

QList<QRect> ScreenRects() {
    QList<QRect> rects;
    if (QScreen* primary = QGuiApplication::primaryScreen()) rects << primary->geometry();
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != QGuiApplication::primaryScreen()) rects << s->geometry();
    }
    return rects;
}

namespace {
long long Area(const QRect& r) {
    // The product is taken in long long, and a frame that misses a screen counts as 0.
    return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height();
}

// Squared distance between two rectangles (0 when they touch or overlap).
long long Distance2(const QRect& a, const QRect& b) {
    const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}
}  // namespace

QRect NearestScreen(const QRect& frame, const QList<QRect>& screens) {
    QRect best;
    long long bestArea = 0;
    for (const QRect& s : screens) {
        const long long a = Area(s.intersected(frame));
        // Only a larger area replaces the best, so on a tie the earlier screen wins, which is the
        // primary one in a list from ScreenRects.
        if (a > bestArea) bestArea = a, best = s;
    }
    if (bestArea > 0) return best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const QRect& s : screens) {
        const long long d = Distance2(s, frame);
        if (d < bestDistance) bestDistance = d, best = s;
    }
    return best;
}

bool LiesOnScreens(const QRect& frame, const QList<QRect>& screens) {
    QRegion desktop;
    for (const QRect& s : screens) desktop += s;
    return (QRegion(frame) - desktop).isEmpty();
}

QPoint CentredOn(const QSize& frame, const QRect& screen) {
    // A frame larger than the screen gets a corner outside it: 1000 wide on a screen 800 wide at 0
    // gives x = -100.
    return QPoint(screen.x() + (screen.width() - frame.width()) / 2,
                  screen.y() + (screen.height() - frame.height()) / 2);
}

bool WindowsCanBePlaced() {
    return !QGuiApplication::platformName().startsWith("wayland");
}

QPoint NormalFramePos(const QWidget* w) {
    if (!(w->isMaximized() || w->isFullScreen()) || !w->normalGeometry().isValid()) return w->pos();
    // The frame lies around the inside as it does now.
    return w->normalGeometry().topLeft() - (w->geometry().topLeft() - w->pos());
}

QSize NormalSize(const QWidget* w) {
    if (!(w->isMaximized() || w->isFullScreen()) || !w->normalGeometry().isValid()) return w->size();
    return w->normalGeometry().size();
}

}  // namespace pv::ui
