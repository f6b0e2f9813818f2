#pragma once
// Dates and time zones of message headers: the tolerant date scanner of Date:, Sent: and
// Received: values, month names, the date text of a composed message, and the FILETIME and
// byte helpers of the mailbox reader. Date-times are OLE day counts (platform/oledate.h).

#include <cstdint>
#include <optional>
#include <string>

#include "app/messages.h"
#include "platform/oledate.h"

namespace pv {
struct ParseContext;
}

namespace pv {

// Scans dateText (consumed: empty afterwards, or what was left when the scan failed) for a
// year, a month name, a day, a time and a zone among up to ten blank-separated tokens
// (a zone written against the time, "00:01+0000", counts as its own token). result gets
// the date-time, timeText the time token, zoneText the zone as a number ("+0200", "-0500";
// the names of RFC 822 such as "GMT", "EST" or "PDT", and "+03:00", as their numbers; "0"
// for no zone). With toLocal, a zone is converted to local time: the instant the text
// names (its time less the zone) on the clock of the machine's zone at that instant (the
// zone rules of the context: half hours and summer time included). Returns whether the
// text named a date: false on a failure (then result is the context's day 00:00, timeText
// its time, zoneText "0", and notices get the error report "pvParseDate; " & the rest of
// the text and the request to keep a copy of the message) and, without a report, when a year, a month name or a day was not found (what the
// scanner made of it would hold the context's year, month or day). A caller keeps its own
// value then. Comments ("(CET)") are the caller's to remove.
bool pvParseDate(Date& result, std::string& timeText, std::string& zoneText, std::string& dateText,
                 bool toLocal, const ParseContext& context, NoticeList& notices);

// 1..12 for a text whose first three letters are those of an English month abbreviation,
// that is one of the context's month words (the locale's names, abbreviations and forms
// after a day; case and a final "." ignored), or whose
// first three letters begin one locale month name and no other; 0 otherwise (also for an
// empty text and for a number: a day is never a month).
std::int16_t MonthNumber(const std::string& text, const ParseContext& context);

// DayName, ", ", day, " ", MonthAbbrev, " ", year, " ", the long time, " ", zoneText:
// "Sat, 7 Mar 2026 9:05:03 AM +0300".
std::string MakeDateHeaderText(const std::string& zoneText, Date now);

// The date of a new message as RFC 5322 writes it: "Sat, 7 Mar 2026 09:05:03 +0300", the
// time as hh:mm:ss and the zone as the sign and four digits of the offset from UTC.
std::string MakeRfc5322Date(Date local, long utcOffsetMinutes);

// "Sun".."Sat" of the given day.
std::string DayName(Date day);

// "Jan".."Dec" for 1..12, empty otherwise.
std::string MonthAbbrev(int month);

// The calendar parts (UTC, whole seconds) of a FILETIME, as the system conversion gives
// them; empty for a value it refuses (the top bit set).
std::optional<DateParts> FileTimeToSystemTime(std::uint64_t fileTime);

// A FILETIME (100-ns ticks since 1601-01-01, no conversion to local time) as a date-time;
// nothing for a value the system cannot convert (FileTimeToSystemTime refuses it: the
// caller decides what that means). A year outside 1901..2049 gives kNoFileTimeDate.
constexpr Date kNoFileTimeDate = 2.0;  // 1 January 1900 00:00
std::optional<Date> FileTimeToDate(std::uint64_t fileTime);
// The same from the 8 bytes as stored (lowest first).
std::optional<Date> FileTimeToDate(const unsigned char* bytes8);

}  // namespace pv
