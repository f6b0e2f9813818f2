#pragma once
// The local time zone as GetTimeZoneInformation reports it.

#include "platform/oledate.h"

namespace pv::win {

// The present local date-time and its offset from UTC in minutes, east positive, daylight
// saving included (the offset in force at that moment).
void LocalNowWithOffset(Date& now, long& utcOffsetMinutes);

// The standard offset of the local zone from UTC in minutes, east positive, without
// daylight saving (Windows' -Bias), from the zone's rules for the current year. False when
// the zone cannot be read.
bool StandardUtcOffsetMinutes(long& minutes);

}  // namespace pv::win
