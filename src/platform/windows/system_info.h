#pragma once
// The local time zone as GetTimeZoneInformation reports it.

namespace pv::win {

// The standard offset of the local zone from UTC in minutes, east positive, without
// daylight saving (Windows' -Bias), from the zone's rules for the current year. False when
// the zone cannot be read.
bool StandardUtcOffsetMinutes(long& minutes);

}  // namespace pv::win
