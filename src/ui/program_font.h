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
// The same for the primary screen, grown by TextScale(): the font every window uses.
QFont ProgramFont(double points = kDesignPoints);

// The application font's size against the design's 11 pixels, at least 1. A larger text
// (125% or 150% of the design's, as a desktop's text scaling sets it) grows the windows'
// fonts and, with them, the windows laid out in twips, so that every caption keeps its room.
double TextScale();
// Twips of the design to the layout's pixels at TextScale() (15 twips a pixel at 1). The
// placements and column widths the settings store are plain twips (TwipsToPixels).
int LayoutPixels(int twips);

// Makes the design's font (points, at the application's text scale `scale`) the font of
// every window, menu and box of the application.
void UseProgramFont(double scale = 1.0);

}  // namespace pv::ui
