/*
 * Gathers the machine's settings a parse depends on into one value, and converts UT day counts to
 * local time.
 */
#include "import/run/program_parse_context.h"

#include <cmath>
#include <cstddef>
#include <ctime>

#include "app/app_state.h"
#include "platform/oledate.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"

namespace pv {

double LocalClockOfMachine(double utcLinear) {
    // Rounding comes first because a day fraction seldom hits a whole second exactly, and the cast
    // would cut it to the second before. 25569.5 gives 43200, noon on 1 January 1970.
    const double seconds = std::nearbyint((utcLinear - 25569.0) * 86400.0);
    // Written as a negation so that NaN is turned away too.
    if (!(seconds > -1.0e12 && seconds < 1.0e12)) return utcLinear;
    const auto when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::localtime_r(&when, &tm)) return utcLinear;
    return DateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           TimeSerial(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

ParseContext ProgramParseContext() {
    ParseContext context;
    context.localClockAt = LocalClockOfMachine;
    const win::LocaleFormats& locale = win::Locale();
    const auto& names = AppState().MonthNames;
    for (std::size_t i = 0; i < context.monthWords.size(); ++i)
        context.monthWords[i] = {names[i], locale.monthAbbrevs[i], locale.monthGenitive[i]};
    context.codePage = win::ProgramCodePage();
    context.now = NowLocal();
    return context;
}

}  // namespace pv
