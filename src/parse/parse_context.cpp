/*
 * Turns a UT day count into the machine's local one: seconds since 1970 go through localtime_r,
 * and the clock fields come back as a day count.
 */
#include "parse/parse_context.h"

#include <cmath>
#include <ctime>

namespace pv {

double LocalClockOfMachine(double utcLinear) {
    const double seconds = std::nearbyint((utcLinear - 25569.0) * 86400.0);
    // Written so that a NaN also fails the test and returns unchanged, before the cast to time_t.
    if (!(seconds > -1.0e12 && seconds < 1.0e12)) return utcLinear;
    const auto when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::localtime_r(&when, &tm)) return utcLinear;
    return DateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           TimeSerial(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace pv
