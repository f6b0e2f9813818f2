#pragma once
// The local time zone as GetTimeZoneInformation reports it.

namespace pv::win {

// The standard offset of the local zone from UTC in minutes, east positive, without
// daylight saving (Windows' -Bias): from the zone's rules for the current year, the offset
// of a moment of standard time (now, or mid-January or mid-July, whichever is standard).
// False when the zone cannot be read.
bool StandardUtcOffsetMinutes(long& minutes);

}  // namespace pv::win
