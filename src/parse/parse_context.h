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

struct ParseContext {
    // The zone rules: the local clock at an instant in UT (straight day counts). Unless the
    // caller gives them (ProgramParseContext gives the machine's), the local clock is UT.
    std::function<double(double utcLinear)> localClockAt = [](double utcLinear) { return utcLinear; };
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
