#pragma once
// The one font of the whole program: Arial (Liberation Sans stands in for it) at the
// windows' design size, 8.25 points on a 96 dpi screen, which is 11 of the layout's
// pixels (15 twips each). Qt draws both the layout and the text in logical pixels scaled
// by the screen's device pixel ratio, so the text stays sharp and keeps its size against
// the controls on a high-resolution screen. Menus, message boxes and dialogs use it too.

#include <QFont>

class QApplication;

namespace pv::ui {

inline constexpr double kDesignPoints = 8.25;
inline constexpr double kDesignDpi = 96.0;

// The program's font at `points` of the design, for a screen of that logical resolution:
// the point size that gives the design's size in logical pixels.
QFont ProgramFont(double points, double logicalDpi);
// The same for the primary screen.
QFont ProgramFont(double points = kDesignPoints);

// Makes ProgramFont() the font of every window, menu and box of the application.
void UseProgramFont();

}  // namespace pv::ui
