#pragma once
// The parse context of this program at this moment: the machine's zone rules, the month
// words the start-up took from the locale (AppState().MonthNames and the locale's
// abbreviations and forms after a day), the program's ANSI code page and the present local
// time.

#include "parse/parse_context.h"

namespace pv {

ParseContext ProgramParseContext();

}  // namespace pv
