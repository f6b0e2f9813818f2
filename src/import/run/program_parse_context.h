#pragma once
// The parse context of this program at this moment: the machine's zone rules, the month
// words the start-up took from the locale (AppState().MonthNames and the locale's
// abbreviations and forms after a day), the program's ANSI code page and the present local
// time.

#include "parse/parse_context.h"

namespace pv {

ParseContext ProgramParseContext();

// The local clock of the machine's zone at an instant (a date-time in UT, as a straight
// day count, ToLinear): the C library's zone database (localtime_r) at that instant, its
// half hours and summer time included. An instant the library cannot convert stays as it is.
double LocalClockOfMachine(double utcLinear);

}  // namespace pv
