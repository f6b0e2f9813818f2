#pragma once
// What the parser needs to know of the machine and the moment it runs in, given by its
// caller: the zone rules, the locale's month words, the ANSI code page and the present
// time. The parser reads no clock, no settings and no program state of its own.

#include <array>
#include <functional>
#include <string>

#include "platform/oledate.h"
#include "platform/windows/codepage.h"

namespace pv {

// The local clock of the machine's zone at an instant (a date-time in UT, as a straight
// day count, ToLinear): the C library's zone database (localtime_r) at that instant, its
// half hours and summer time included. An instant the library cannot convert stays as it is.
double LocalClockOfMachine(double utcLinear);

struct ParseContext {
    // The zone rules: the local clock at an instant in UT (straight day counts).
    std::function<double(double utcLinear)> localClockAt = LocalClockOfMachine;
    // The words month m (1..12) may be written with, at monthWords[m - 1]: the locale's
    // name, its abbreviation and its form after a day number (any may be empty).
    std::array<std::array<std::string, 3>, 12> monthWords{};
    // The ANSI code page: the character each byte of text that declares no charset stands
    // for (one byte, one character).
    win::CodePage codePage;
    // The present local date-time.
    Date now = 0;
};

}  // namespace pv
