#pragma once
// Where a window goes on the screens, and the one measure its placement is kept in.
//
// A window's place is its frame's top-left corner (QWidget::pos(), the title bar and
// borders included) and its size is the area inside the frame (QWidget::size()): each is
// read back with the call that is the exact inverse of the one that took it (move() and
// resize()). The frame's own size is known only once the window manager has framed the
// window (on X11 after it is mapped, on Wayland never to the program), so a size taken
// with the frame would come back a title bar larger at every start, and a place taken
// after the native window exists but before it is framed is taken as the inside's place
// (a title bar higher at every start). So a window is placed before its native window is
// made: a move then places the frame.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace pv::ui {

// The screens' rectangles on the virtual desktop, the primary screen first.
QList<QRect> ScreenRects();

// The screen that a frame rectangle lies on most; when it touches none, the one nearest
// to it. An empty rectangle when there is no screen.
QRect NearestScreen(const QRect& frame, const QList<QRect>& screens);

// True when the whole frame lies on the screens (it may span several).
bool LiesOnScreens(const QRect& frame, const QList<QRect>& screens);

// The top-left corner that centres a frame of that size on the screen.
QPoint CentredOn(const QSize& frame, const QRect& screen);

// False where the window system keeps the places of windows to itself (Wayland): a place
// read there is no place the program gave, and a move does nothing.
bool WindowsCanBePlaced();

// The window's frame corner and inner size; while it is maximised or full screen, those
// of its normal state.
QPoint NormalFramePos(const QWidget* window);
QSize NormalSize(const QWidget* window);

}  // namespace pv::ui
