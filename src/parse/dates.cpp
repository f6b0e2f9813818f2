#include "parse/dates.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "parse/parse_context.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/text.h"
#include "platform/windows/locale.h"
#include "platform/windows/system_info.h"

namespace pv {

namespace {

// The numeric test of the date scanner: an optional sign, digits and at most one decimal
// point, with at least one digit.
bool IsNumberText(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digit = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

double NumberValue(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}

// A value that must fit the scanner's 16-bit numbers, rounded half to even.
int WholeValue(double v) {
    const double r = std::nearbyint(v);
    if (!(r >= -32768.0 && r <= 32767.0)) Raise(6, "Overflow");
    return static_cast<int>(r);
}

bool HasSign(const std::string& s) {
    return !s.empty() && (s[0] == '+' || s[0] == '-');
}

bool StartsWithMixedSigns(std::string_view s) {
    return s.size() >= 2 && ((s[0] == '+' && s[1] == '-') || (s[0] == '-' && s[1] == '+'));
}

// OLE dates before day 0 carry the time as a positive fraction after a negative day
// number; these two helpers move to a straight day count and back, so that adding a time
// or shifting by hours is right on either side of 30 December 1899.
double ToLinear(Date d) {
    if (d >= 0) return d;
    const double day = std::trunc(d);
    return day - (d - day);
}

Date FromLinear(double l) {
    if (l >= 0) return l;
    const double day = std::floor(l);
    return day - (l - day);
}

// "h:m" or "h:m:s" with a valid time of day, as a day fraction.
std::optional<double> ParseTimeText(std::string_view s) {
    std::array<int, 3> part{0, 0, 0};
    std::size_t count = 0, i = 0;
    while (true) {
        if (count == 3) return std::nullopt;
        std::size_t digits = 0;
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (++digits > 4) return std::nullopt;
            v = v * 10 + (s[i] - '0');
            ++i;
        }
        if (digits == 0) return std::nullopt;
        part[count++] = v;
        if (i == s.size()) break;
        if (s[i] != ':') return std::nullopt;
        ++i;
    }
    if (count < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return std::nullopt;
    return TimeSerial(part[0], part[1], part[2]);
}

constexpr int kSlots = 10;

// "+hh:mm" / "-hh:mm": a zone written with a colon, which is not the time of day.
bool IsColonZone(std::string_view s) {
    return s.size() == 6 && (s[0] == '+' || s[0] == '-') && s[3] == ':' &&
           std::isdigit(static_cast<unsigned char>(s[1])) && std::isdigit(static_cast<unsigned char>(s[2])) &&
           std::isdigit(static_cast<unsigned char>(s[4])) && std::isdigit(static_cast<unsigned char>(s[5]));
}

// The zone names of RFC 822 (RFC 5322's obsolete zones) as numeric zone texts. A military
// letter other than Z says nothing reliable (RFC 5322, 4.3): like "-0000", it reads as UT.
std::optional<std::string> NamedZone(std::string_view name) {
    struct Named {
        std::string_view name, zone;
    };
    static constexpr Named kNames[] = {
        {"UT", "+0000"},  {"UTC", "+0000"}, {"GMT", "+0000"}, {"Z", "+0000"},
        {"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"}, {"CDT", "-0500"},
        {"MST", "-0700"}, {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"},
    };
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const Named& n : kNames)
        if (n.name == upper) return std::string(n.zone);
    if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z' && upper[0] != 'J') return "-0000";
    return std::nullopt;
}

// Minutes east of UT of a numeric zone text ("+0530" → 330, "-0330" → -210, "+2" → 2):
// hours and minutes, as RFC 5322 writes them. Nothing for a text that is no such zone
// ("+99999", "+0575", a decimal point).
std::optional<int> ZoneMinutes(std::string_view zone) {
    std::size_t i = 0;
    int sign = 1;
    if (i < zone.size() && (zone[i] == '+' || zone[i] == '-')) sign = zone[i++] == '-' ? -1 : 1;
    const std::string_view digits = zone.substr(i);
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    const int hours = v / 100, minutes = v % 100;
    if (hours > 23 || minutes > 59) return std::nullopt;
    return sign * (hours * 60 + minutes);
}

// A time token with its zone written against it ("00:01+0000"): the two apart.
bool SplitZoneFromTime(std::string& token, std::string& zone) {
    const std::size_t colon = token.find(':');
    if (colon == std::string::npos) return false;
    const std::size_t sign = token.find_first_of("+-", colon);
    if (sign == std::string::npos || sign + 1 >= token.size()) return false;
    zone = token.substr(sign);
    token.erase(sign);
    return true;
}

}  // namespace

bool pvParseDate(Date& result, std::string& timeText, std::string& zoneText, std::string& dateText,
                 bool toLocal, const ParseContext& context, NoticeList& notices) {
    try {
        const DateParts today = SplitDate(DateOnly(context.now));
        int year = today.year, month = today.month, day = today.day;
        zoneText.clear();

        // Slots 1..10 hold the tokens; slot 11 stands for "the slot after the last" and
        // stays empty.
        std::array<std::string, kSlots + 2> slot;
        int n = 0, timeIdx = 0;
        dateText = TrimBlanks(dateText);
        // An empty date (a Date: or Received: header with nothing after its name) names no
        // date, as any other text without a year or a month name: no report.
        if (dateText.empty()) {
            result = DateOnly(context.now);
            timeText = win::FormatLongTime(context.now);
            zoneText = "0";
            return false;
        }
        while (!dateText.empty()) {
            dateText = TrimBlanks(dateText);
            if (dateText.empty()) break;
            std::string token = TrimBlanks(TakeToken(dateText, " ", true));
            if (!token.empty() && token.back() == ',') token.pop_back();
            std::string zoneAfter;
            const bool isTime = token.find(':') != std::string::npos && !IsColonZone(token);
            if (isTime) SplitZoneFromTime(token, zoneAfter);
            if (n == kSlots) Raise(9, "Subscript out of range");
            slot[++n] = std::move(token);
            if (isTime) timeIdx = n;
            if (!zoneAfter.empty()) {
                if (n == kSlots) Raise(9, "Subscript out of range");
                slot[++n] = std::move(zoneAfter);
            }
        }

        // No time: noon, and "0" as the zone after it.
        bool placedZone = false;
        if (timeIdx == 0) {
            if (n == kSlots) Raise(9, "Subscript out of range");
            timeIdx = ++n;
            slot[n] = "12:00:00";
            if (n < kSlots) {
                slot[n + 1] = "0";
                placedZone = true;
            }
        }

        bool found = false;
        for (int i = 1; i <= n && !found; ++i) {
            if (IsNumberText(slot[i]) && !HasSign(slot[i]) && NumberValue(slot[i]) >= 1900) {
                year = WholeValue(NumberValue(slot[i]));
                slot[i].clear();
                found = true;
            }
        }
        if (!found) {
            // The token before the time may be a short year ("17 Dec 26 09:00:00").
            if (timeIdx == 1) Raise(9, "Subscript out of range");
            std::string& before = slot[timeIdx - 1];
            if (IsNumberText(before) && NumberValue(before) <= today.year) {
                year = WholeValue(NumberValue(before));
                before.clear();
                found = true;
            }
        }
        const bool foundYear = found;

        bool foundMonth = false;
        for (int i = 1; i <= n; ++i) {
            const int m = MonthNumber(slot[i], context);
            if (m >= 1 && m <= 12) {
                month = m;
                slot[i].clear();
                foundMonth = true;
                break;
            }
        }

        bool foundDay = false;
        for (int i = 1; i <= n; ++i) {
            if (!IsNumberText(slot[i]) || HasSign(slot[i])) continue;
            const double v = NumberValue(slot[i]);
            if (v >= 1 && v <= 31) {
                day = WholeValue(v);
                slot[i].clear();
                foundDay = true;
                break;
            }
        }

        for (int i = 1; i <= n; ++i) {
            const std::string& s = slot[i];
            if ((!s.empty() && s[0] == '+' && (IsNumberText(s) || IsColonZone(s))) ||
                (!s.empty() && s[0] == '-')) {
                zoneText = s;
                slot[i].clear();
                break;
            }
        }

        // Assembly. Years 0..99 are completed by DateSerial; others must be real years.
        if (year < 0 || year > 9999) Raise(5, "Invalid procedure call or argument");
        Date date = DateSerial(year, month, day);
        bool zoneFromText = true;
        if (zoneText.empty()) {
            zoneText = slot[timeIdx + 1];
            if (placedZone) zoneFromText = false;
        }
        timeText = slot[timeIdx];
        if (!timeText.empty()) {
            const auto t = ParseTimeText(timeText);
            if (!t) Raise(13, "Type mismatch");
            date = FromLinear(ToLinear(date) + *t);
        }

        if (!IsNumberText(zoneText)) {
            std::string z = TrimBlanks(zoneText);
            if (IsColonZone(z)) {
                z.erase(3, 1);  // "+03:00" is "+0300"
            } else if (auto named = NamedZone(z)) {
                z = *named;
            } else if (CharCount(z) <= 2) {
                z = "0";
                zoneFromText = false;
            } else if (StartsWithMixedSigns(z)) {
                do z.erase(0, 1);
                while (StartsWithMixedSigns(z) && IsNumberText(z));
                if (IsNumberText(z) && z.size() == 2) {
                    z = "0";
                    zoneFromText = false;
                }
            } else {
                z = "0";
                zoneFromText = false;
            }
            zoneText = std::move(z);
        }

        // Every zone the text gave is converted: the instant (the time less the zone's hours
        // and minutes, east or west of Greenwich and +0000 alike) on the local clock at that
        // instant. "0" that stands for no zone moves nothing, and neither does a number that
        // is no zone ("+99999").
        if (toLocal && zoneFromText) {
            if (const auto minutes = ZoneMinutes(zoneText))
                date = FromLinear(context.localClockAt(ToLinear(date) - *minutes / 1440.0));
        }
        result = date;
        // A text without a year, a month name and a day names no date: what the scanner made
        // of it would hold today's year, month or day and pass for real.
        return foundYear && foundMonth && foundDay;
    } catch (const std::exception& e) {
        result = DateOnly(context.now);
        timeText = win::FormatLongTime(context.now);
        zoneText = "0";
        AddMessageErrorNotices(notices, "pvParseDate; " + dateText, DescribeFailure(e));
        return false;
    }
}

std::int16_t MonthNumber(const std::string& text, const ParseContext& context) {
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string key = UpperText(LeftChars(text, 3));
    if (key.empty()) return 0;
    // A number is a day or a year, never a month.
    if (key[0] >= '0' && key[0] <= '9') return 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (key == kMonths[i]) return static_cast<std::int16_t>(i + 1);
    // The locale's own words: a whole name or abbreviation ("juillet", "juil."), else the
    // first three letters of a name when no other month of the locale begins with them
    // ("juin" and "juillet" share theirs).
    std::string word = UpperText(text);
    while (!word.empty() && word.back() == '.') word.pop_back();
    int byPrefix = 0, prefixes = 0;
    for (int m = 1; m <= 12; ++m) {
        for (const std::string& w : context.monthWords[static_cast<std::size_t>(m - 1)]) {
            std::string upper = UpperText(w);
            while (!upper.empty() && upper.back() == '.') upper.pop_back();
            if (upper.empty() || (upper[0] >= '0' && upper[0] <= '9')) continue;
            if (upper == word) return static_cast<std::int16_t>(m);
        }
        const std::string name =
            UpperText(LeftChars(context.monthWords[static_cast<std::size_t>(m - 1)][0], 3));
        if (!name.empty() && name == key) {
            byPrefix = m;
            ++prefixes;
        }
    }
    return prefixes == 1 ? static_cast<std::int16_t>(byPrefix) : 0;
}

std::string DayName(Date day) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Counted from Sunday, 24 November 2002.
    const long long diff = std::llround(std::floor(ToLinear(day)) - DateSerial(2002, 11, 24));
    return kDays[static_cast<std::size_t>(((diff % 7) + 7) % 7)];
}

std::string MonthAbbrev(int month) {
    static constexpr std::array<const char*, 12> kAbbrevs = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return {};
    return kAbbrevs[static_cast<std::size_t>(month - 1)];
}

std::string MakeDateHeaderText(const std::string& zoneText, Date now) {
    const DateParts p = SplitDate(now);
    return DayName(now) + ", " + std::to_string(p.day) + " " + MonthAbbrev(p.month) + " " +
           std::to_string(p.year) + " " + win::FormatLongTime(now) + " " + zoneText;
}

std::string MakeRfc5322Date(Date local, long utcOffsetMinutes) {
    const DateParts p = SplitDate(local);
    const long magnitude = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char time[40];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d %c%02ld%02ld", p.hour, p.minute, p.second,
                  utcOffsetMinutes < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
    return DayName(local) + ", " + std::to_string(p.day) + " " + MonthAbbrev(p.month) + " " +
           std::to_string(p.year) + " " + time;
}

std::optional<DateParts> FileTimeToSystemTime(std::uint64_t fileTime) {
    if (fileTime > 0x7FFFFFFFFFFFFFFFull) return std::nullopt;
    const std::uint64_t seconds = fileTime / 10000000ull;
    const auto rest = static_cast<int>(seconds % 86400ull);
    DateParts p = SplitDate(DateSerial(1601, 1, 1) + static_cast<double>(seconds / 86400ull));
    p.hour = rest / 3600;
    p.minute = rest / 60 % 60;
    p.second = rest % 60;
    return p;
}

std::optional<Date> FileTimeToDate(std::uint64_t fileTime) {
    const auto p = FileTimeToSystemTime(fileTime);
    if (!p) return std::nullopt;
    if (p->year < 1901 || p->year > 2049) return kNoFileTimeDate;
    return DateSerial(p->year, p->month, p->day) + TimeSerial(p->hour, p->minute, p->second);
}

std::optional<Date> FileTimeToDate(const unsigned char* bytes8) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes8[i];
    return FileTimeToDate(v);
}

}  // namespace pv
