#include "platform/windows/system_info.h"

#include <ctime>
#include <initializer_list>

namespace pv::win {

bool StandardUtcOffsetMinutes(long& minutes) {
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!::localtime_r(&now, &t)) return false;
    if (t.tm_isdst <= 0) {
        minutes = t.tm_gmtoff / 60;
        return true;
    }
    // Daylight saving now: take whichever of mid-January and mid-July is standard time.
    std::tm probe{};
    probe.tm_year = t.tm_year;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    for (int month : {0, 6}) {
        probe.tm_mon = month;
        std::tm tmp = probe;
        tmp.tm_isdst = -1;
        const std::time_t when = ::timegm(&tmp);
        std::tm local{};
        if (::localtime_r(&when, &local) && local.tm_isdst == 0) {
            minutes = local.tm_gmtoff / 60;
            return true;
        }
    }
    minutes = t.tm_gmtoff / 60;  // a zone that is always on daylight time
    return true;
}

}  // namespace pv::win
