#pragma once
// The status bar of the program's windows: two sunken panels, the first taking the room
// the second leaves, on a bar of a fixed height without a size grip.

class QLabel;
class QStatusBar;
class QWidget;

namespace pv::ui {

// The bar's height at the design's text; it grows with a larger text (StatusBarPixels).
inline constexpr int kStatusBarPixels = 21;
int StatusBarPixels();

// Makes the bar (object name "StatusBar1") and its panels ("StatusPanel1",
// "StatusPanel2"), children of parent; the caller places the bar.
QStatusBar* MakeStatusBar(QWidget* parent, QLabel*& panel1, QLabel*& panel2);

}  // namespace pv::ui
