#pragma once
// The regional settings the program formats dates with: the system short date, the long
// date, the long time and the general date (short date, blank, long time). The locale is
// POSTVAULT_LOCALE when set (a name like "en-US", "de-DE", "ru-RU"), else the language of
// LC_ALL / LC_TIME / LANG ("ru_RU.UTF-8"); each is a built-in table of the Windows default
// formats of that locale (en-US, en-GB, de-DE, fr-FR, es-ES, it-IT, ru-RU, uk-UA, pl-PL,
// cs-CZ); a language without its country takes its first locale, anything else en-US. No
// locale data of the C library is used.

#include <array>
#include <string>
#include <string_view>

#include "platform/oledate.h"

namespace pv::win {

struct LocaleFormats {
    std::string name;       // e.g. "en-US"
    std::string shortDate;  // Windows picture, e.g. "M/d/yyyy"
    std::string longDate;   // e.g. "dddd, MMMM d, yyyy"
    std::string longTime;   // e.g. "h:mm:ss tt"
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    std::array<std::string, 12> monthNames;  // nominative, as "MMMM" alone writes them
    // The form "MMMM" takes in a picture that also has the day number ("d" or "dd"), as
    // Windows writes it for languages with a genitive ("1 января 2004 г."); empty entries
    // mean the nominative.
    std::array<std::string, 12> monthGenitive;
    std::array<std::string, 12> monthAbbrevs;
    std::array<std::string, 7> dayNames;  // Sunday first
    std::array<std::string, 7> dayAbbrevs;
};

const LocaleFormats& Locale();
// Replaces the locale in force (the command-line option, tests); false for an unknown name.
// Accepts "ru-RU", "ru_RU", "ru_RU.UTF-8" and a bare language "ru".
bool SetLocale(std::string_view name);
// The locale a name stands for, or null.
const LocaleFormats* FindLocale(std::string_view name);

// Formats a date with a Windows date/time picture (d dd ddd dddd M MM MMM MMMM yy yyyy
// h hh H HH m mm s ss t tt, text in single quotes kept as it is).
std::string FormatDatePicture(Date d, std::string_view picture);
std::string FormatShortDate(Date d);
std::string FormatLongDate(Date d);
std::string FormatLongTime(Date d);
// The general date: the short date, a blank and the long time; a date without time shows
// the short date alone, a time on day 0 the long time alone.
std::string FormatGeneralDate(Date d);

}  // namespace pv::win
