#include "platform/windows/system_info.h"

#include <ctime>

namespace pv::win {

namespace {

bool LocalAt(int year, int month, std::tm& out) {
    std::tm probe{};
    probe.tm_year = year;
    probe.tm_mon = month;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    const std::time_t when = ::timegm(&probe);
    return when != static_cast<std::time_t>(-1) && ::localtime_r(&when, &out);
}

}  // namespace

// Windows' standard time is the zone's time outside the summer season. The TZ database
// marks seasons by its own rules, and in some zones (Europe/Dublin) it calls the winter
// time the "daylight" one, so the flags alone do not tell: with a seasonal change between
// mid-January and mid-July, the standard offset is the smaller of the two (daylight
// saving puts clocks forward); without one it is the offset in force now.
bool StandardUtcOffsetMinutes(long& minutes) {
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm current{}, january{}, july{};
    if (!::localtime_r(&now, &current)) return false;
    if (!LocalAt(current.tm_year, 0, january) || !LocalAt(current.tm_year, 6, july)) return false;
    long seconds;
    if (january.tm_isdst <= 0 && july.tm_isdst <= 0)
        seconds = current.tm_isdst <= 0 ? current.tm_gmtoff : january.tm_gmtoff;
    else
        seconds = january.tm_gmtoff < july.tm_gmtoff ? january.tm_gmtoff : july.tm_gmtoff;
    minutes = seconds / 60;
    return true;
}

void LocalNowWithOffset(Date& now, long& utcOffsetMinutes) {
    ::tzset();
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) {
        ::gmtime_r(&t, &tm);
        tm.tm_gmtoff = 0;
    }
    now = DateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
          TimeSerial(tm.tm_hour, tm.tm_min, tm.tm_sec);
    utcOffsetMinutes = tm.tm_gmtoff / 60;
}

}  // namespace pv::win
