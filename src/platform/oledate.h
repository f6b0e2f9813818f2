#pragma once
// Date-time values as the program counts them: days since 30 December 1899, the time of
// day as the fraction (an OLE automation date). A value may also be empty.

#include <optional>
#include <string>

namespace pv {

using Date = double;                  // OLE day count
using OptDate = std::optional<Date>;  // a date field or variable that may be empty

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 1 = Sunday .. 7 = Saturday, as Weekday() counts
};

// DateSerial with the platform's roll-over rules: a month outside 1..12 moves the year,
// a day outside the month moves the month (day 0 is the last day of the month before);
// years 0..29 mean 2000..2029, 30..99 mean 1930..1999.
Date DateSerial(int year, int month, int day);
// TimeSerial: hours, minutes and seconds may roll over too (25:00 is 1 day 01:00).
Date TimeSerial(int hour, int minute, int second);
// Splits a date into its parts, rounding to the nearest second.
DateParts SplitDate(Date d);
// The date part alone (midnight of the same day).
Date DateOnly(Date d);

Date NowLocal();    // the current local date and time
Date TodayLocal();  // the current local date without time

// "YYYY-MM-DD HH:MM:SS", the form in which the databases store date-times.
std::string FormatIsoDate(Date d);
// Parses "YYYY-MM-DD[ HH:MM[:SS]]" (also with 'T'); empty on anything else.
OptDate ParseIsoDate(const std::string& text);

}  // namespace pv
