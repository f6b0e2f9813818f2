/*
 * Converts between OLE day counts, calendar parts and ISO text, using days since 1970-01-01 as the
 * middle step. DateSerial goes from calendar to count through DaysFromCivil, and SplitDate goes
 * back through CivilFromDays; both apply kOleEpochOffset, so the two directions must change
 * together. Formatting builds on SplitDate, while parsing and the clock functions build on
 * DateSerial and TimeSerial.
 */
#include "platform/oledate.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace pv {
namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. 1970-01-01 becomes year 1969, era 4, year 369 of the era, day
    // 306 of the year; that makes 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, which
    // keeps yoe within 0..399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year.
void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year: day 135080 of
    // an era gives 134991 / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 is day 0 of the OLE count; 1970-01-01 is day 25569.
constexpr long long kOleEpochOffset = 25569;

}  // namespace

Date DateSerial(int year, int month, int day) {
    if (year >= 0 && year <= 29)
        year += 2000;
    else if (year >= 30 && year <= 99)
        year += 1900;
    long long y = year;
    long long m0 = static_cast<long long>(month) - 1;  // roll the month into the year
    // Rounds down for negative months too: month 0 has m0 = -1, which takes one year off and
    // leaves 11, December; month 13 adds a year and leaves January.
    y += (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
    m0 = ((m0 % 12) + 12) % 12;
    const long long first = DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1);
    // The day is simply added to the first of the month, so days outside the month roll over:
    // 2024, 3, 0 gives 29 February 2024.
    return static_cast<Date>(first + (day - 1) + kOleEpochOffset);
}

Date TimeSerial(int hour, int minute, int second) {
    const long long secs = static_cast<long long>(hour) * 3600 + static_cast<long long>(minute) * 60 + second;
    return static_cast<Date>(secs) / 86400.0;
}

DateParts SplitDate(Date d) {
    // OLE dates before day 0 keep the time as a positive fraction after the (negative) day.
    double dayPart = std::trunc(d);
    // The sign belongs to the day alone: -1.25 is day -1 with a quarter day after midnight,
    // 1899-12-29 06:00.
    double frac = std::fabs(d - dayPart);
    // Most times have no exact binary fraction, so cutting off instead of rounding could show a
    // second too few.
    long long secs = std::llround(frac * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        dayPart += (d < 0 ? -1 : 1);
    }
    DateParts p;
    const long long days = static_cast<long long>(dayPart) - kOleEpochOffset;
    CivilFromDays(days, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>((secs / 60) % 60);
    p.second = static_cast<int>(secs % 60);
    // 1970-01-01 was a Thursday (5 in Sunday = 1 counting).
    p.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
    return p;
}

Date DateOnly(Date d) {
    const DateParts p = SplitDate(d);
    return DateSerial(p.year, p.month, p.day);
}

Date NowLocal() {
    // The clock is read once, so the date and the time of day cannot come from either side of
    // midnight.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           TimeSerial(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Date TodayLocal() {
    return DateOnly(NowLocal());
}

std::string FormatIsoDate(Date d) {
    const DateParts p = SplitDate(d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buf;
}

OptDate ParseIsoDate(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = ' ';
    // The separator counts as a field, so n is 3 for a date alone, 6 with hours and minutes and 7
    // with seconds.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    if (n > 3 && sep != ' ' && sep != 'T') return std::nullopt;
    if (n < 6) {
        h = 0;
        mi = 0;
        s = 0;
    }
    if (n == 6) s = 0;
    return DateSerial(y, mo, d) + TimeSerial(h, mi, s);
}

}  // namespace pv
