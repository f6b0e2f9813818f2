/*
 * Builds a fixed table of regional date formats, keeps a pointer to the entry in force and renders
 * dates by walking a Windows picture one run of equal characters at a time. The table is filled
 * once, on first use; DefaultLocale picks the starting entry and SetLocale swaps the pointer
 * later. The formatting functions look the entry up on each call, so a change of locale shows from
 * the next call on. Pointers into the table stay valid because nothing adds to it or removes from
 * it once it is built. Its order matters, since fallbacks take the first suitable entry.
 */
#include "platform/windows/locale.h"
#include "platform/startup_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace pv::win {
namespace {

using Months = std::array<std::string, 12>;
using Days = std::array<std::string, 7>;

// Leaves the AM and PM designators at their defaults, and the genitive names empty when the last
// argument is missing. An empty genitive makes FormatDatePicture use monthNames, so just the
// languages that inflect the month need to pass one.
LocaleFormats Make(const char* name, const char* shortDate, const char* longDate, const char* longTime,
                   Months months, Months abbrevs, Days days, Days dayAbbrevs, Months genitive = {}) {
    LocaleFormats l;
    l.name = name;
    l.shortDate = shortDate;
    l.longDate = longDate;
    l.longTime = longTime;
    l.monthNames = std::move(months);
    l.monthAbbrevs = std::move(abbrevs);
    l.dayNames = std::move(days);
    l.dayAbbrevs = std::move(dayAbbrevs);
    l.monthGenitive = std::move(genitive);
    return l;
}

// The Windows default regional formats of each locale. The first locale of a language is
// the one a bare language name selects.
std::vector<LocaleFormats> KnownLocales() {
    // Both English locales share these four lists and differ in their pictures alone.
    const Months enMonths = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
    const Months enAbbrevs = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Days enDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const Days enDayAbbrevs = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::vector<LocaleFormats> all;
    // Must stay the first entry: DefaultLocale falls back on position 0, and a bare "en" resolves
    // to the first English locale. It is also the one picture here with a 12-hour clock, hence the
    // "tt".
    all.push_back(Make("en-US", "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm:ss tt", enMonths, enAbbrevs, enDays,
                       enDayAbbrevs));
    all.push_back(
        Make("en-GB", "dd/MM/yyyy", "dd MMMM yyyy", "HH:mm:ss", enMonths, enAbbrevs, enDays, enDayAbbrevs));
    all.push_back(
        Make("de-DE", "dd.MM.yyyy", "dddd, d. MMMM yyyy", "HH:mm:ss",
             {"Januar", "Februar", "M\u00e4rz", "April", "Mai", "Juni", "Juli", "August", "September",
              "Oktober", "November", "Dezember"},
             {"Jan", "Feb", "M\u00e4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
             {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
             {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}));
    all.push_back(Make("fr-FR", "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm:ss",
                       {"janvier", "f\u00e9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\u00fbt",
                        "septembre", "octobre", "novembre", "d\u00e9cembre"},
                       {"janv.", "f\u00e9vr.", "mars", "avr.", "mai", "juin", "juil.", "ao\u00fbt", "sept.",
                        "oct.", "nov.", "d\u00e9c."},
                       {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
                       {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}));
    // The quotes around " de " are needed: unquoted, its "d" would be read as a day number. 5
    // January 2004 comes out as "lunes, 05 de enero de 2004".
    all.push_back(Make("es-ES", "dd/MM/yyyy", "dddd, dd' de 'MMMM' de 'yyyy", "H:mm:ss",
                       {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto",
                        "septiembre", "octubre", "noviembre", "diciembre"},
                       {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
                       {"domingo", "lunes", "martes", "mi\u00e9rcoles", "jueves", "viernes", "s\u00e1bado"},
                       {"dom", "lun", "mar", "mi\u00e9", "jue", "vie", "s\u00e1b"}));
    all.push_back(Make("it-IT", "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm:ss",
                       {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
                        "settembre", "ottobre", "novembre", "dicembre"},
                       {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
                       {"domenica", "luned\u00ec", "marted\u00ec", "mercoled\u00ec", "gioved\u00ec",
                        "venerd\u00ec", "sabato"},
                       {"dom", "lun", "mar", "mer", "gio", "ven", "sab"}));
    // The long date has a single "d", so it takes its month from the last list, the genitive. The
    // first list serves pictures without a day number, such as "MMMM yyyy".
    all.push_back(Make(
        "ru-RU", "dd.MM.yyyy", "d MMMM yyyy '\u0433.'", "H:mm:ss",
        {"\u042f\u043d\u0432\u0430\u0440\u044c", "\u0424\u0435\u0432\u0440\u0430\u043b\u044c",
         "\u041c\u0430\u0440\u0442", "\u0410\u043f\u0440\u0435\u043b\u044c", "\u041c\u0430\u0439",
         "\u0418\u044e\u043d\u044c", "\u0418\u044e\u043b\u044c", "\u0410\u0432\u0433\u0443\u0441\u0442",
         "\u0421\u0435\u043d\u0442\u044f\u0431\u0440\u044c", "\u041e\u043a\u0442\u044f\u0431\u0440\u044c",
         "\u041d\u043e\u044f\u0431\u0440\u044c", "\u0414\u0435\u043a\u0430\u0431\u0440\u044c"},
        {"\u044f\u043d\u0432", "\u0444\u0435\u0432", "\u043c\u0430\u0440", "\u0430\u043f\u0440",
         "\u043c\u0430\u0439", "\u0438\u044e\u043d", "\u0438\u044e\u043b", "\u0430\u0432\u0433",
         "\u0441\u0435\u043d", "\u043e\u043a\u0442", "\u043d\u043e\u044f", "\u0434\u0435\u043a"},
        {"\u0432\u043e\u0441\u043a\u0440\u0435\u0441\u0435\u043d\u044c\u0435",
         "\u043f\u043e\u043d\u0435\u0434\u0435\u043b\u044c\u043d\u0438\u043a",
         "\u0432\u0442\u043e\u0440\u043d\u0438\u043a", "\u0441\u0440\u0435\u0434\u0430",
         "\u0447\u0435\u0442\u0432\u0435\u0440\u0433", "\u043f\u044f\u0442\u043d\u0438\u0446\u0430",
         "\u0441\u0443\u0431\u0431\u043e\u0442\u0430"},
        {"\u0412\u0441", "\u041f\u043d", "\u0412\u0442", "\u0421\u0440", "\u0427\u0442", "\u041f\u0442",
         "\u0421\u0431"},
        {"\u044f\u043d\u0432\u0430\u0440\u044f", "\u0444\u0435\u0432\u0440\u0430\u043b\u044f",
         "\u043c\u0430\u0440\u0442\u0430", "\u0430\u043f\u0440\u0435\u043b\u044f", "\u043c\u0430\u044f",
         "\u0438\u044e\u043d\u044f", "\u0438\u044e\u043b\u044f", "\u0430\u0432\u0433\u0443\u0441\u0442\u0430",
         "\u0441\u0435\u043d\u0442\u044f\u0431\u0440\u044f", "\u043e\u043a\u0442\u044f\u0431\u0440\u044f",
         "\u043d\u043e\u044f\u0431\u0440\u044f", "\u0434\u0435\u043a\u0430\u0431\u0440\u044f"}));
    // The blank before the closing word of the long date sits inside the quotes and is copied with
    // it. The apostrophe in the name for Friday is harmless to the quoting, because names are
    // appended to the result and not scanned as a picture.
    all.push_back(Make(
        "uk-UA", "dd.MM.yyyy", "d MMMM yyyy' \u0440.'", "H:mm:ss",
        {"\u0441\u0456\u0447\u0435\u043d\u044c", "\u043b\u044e\u0442\u0438\u0439",
         "\u0431\u0435\u0440\u0435\u0437\u0435\u043d\u044c", "\u043a\u0432\u0456\u0442\u0435\u043d\u044c",
         "\u0442\u0440\u0430\u0432\u0435\u043d\u044c", "\u0447\u0435\u0440\u0432\u0435\u043d\u044c",
         "\u043b\u0438\u043f\u0435\u043d\u044c", "\u0441\u0435\u0440\u043f\u0435\u043d\u044c",
         "\u0432\u0435\u0440\u0435\u0441\u0435\u043d\u044c", "\u0436\u043e\u0432\u0442\u0435\u043d\u044c",
         "\u043b\u0438\u0441\u0442\u043e\u043f\u0430\u0434", "\u0433\u0440\u0443\u0434\u0435\u043d\u044c"},
        {"\u0421\u0456\u0447", "\u041b\u044e\u0442", "\u0411\u0435\u0440", "\u041a\u0432\u0456",
         "\u0422\u0440\u0430", "\u0427\u0435\u0440", "\u041b\u0438\u043f", "\u0421\u0435\u0440",
         "\u0412\u0435\u0440", "\u0416\u043e\u0432", "\u041b\u0438\u0441", "\u0413\u0440\u0443"},
        {"\u043d\u0435\u0434\u0456\u043b\u044f", "\u043f\u043e\u043d\u0435\u0434\u0456\u043b\u043e\u043a",
         "\u0432\u0456\u0432\u0442\u043e\u0440\u043e\u043a", "\u0441\u0435\u0440\u0435\u0434\u0430",
         "\u0447\u0435\u0442\u0432\u0435\u0440", "\u043f'\u044f\u0442\u043d\u0438\u0446\u044f",
         "\u0441\u0443\u0431\u043e\u0442\u0430"},
        {"\u041d\u0434", "\u041f\u043d", "\u0412\u0442", "\u0421\u0440", "\u0427\u0442", "\u041f\u0442",
         "\u0421\u0431"},
        {"\u0441\u0456\u0447\u043d\u044f", "\u043b\u044e\u0442\u043e\u0433\u043e",
         "\u0431\u0435\u0440\u0435\u0437\u043d\u044f", "\u043a\u0432\u0456\u0442\u043d\u044f",
         "\u0442\u0440\u0430\u0432\u043d\u044f", "\u0447\u0435\u0440\u0432\u043d\u044f",
         "\u043b\u0438\u043f\u043d\u044f", "\u0441\u0435\u0440\u043f\u043d\u044f",
         "\u0432\u0435\u0440\u0435\u0441\u043d\u044f", "\u0436\u043e\u0432\u0442\u043d\u044f",
         "\u043b\u0438\u0441\u0442\u043e\u043f\u0430\u0434\u0430", "\u0433\u0440\u0443\u0434\u043d\u044f"}));
    all.push_back(
        Make("pl-PL", "yyyy-MM-dd", "d MMMM yyyy", "HH:mm:ss",
             {"stycze\u0144", "luty", "marzec", "kwiecie\u0144", "maj", "czerwiec", "lipiec", "sierpie\u0144",
              "wrzesie\u0144", "pa\u017adziernik", "listopad", "grudzie\u0144"},
             {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "pa\u017a", "lis", "gru"},
             {"niedziela", "poniedzia\u0142ek", "wtorek", "\u015broda", "czwartek", "pi\u0105tek", "sobota"},
             {"N", "Pn", "Wt", "\u015ar", "Cz", "Pt", "So"},
             {"stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca", "sierpnia",
              "wrze\u015bnia", "pa\u017adziernika", "listopada", "grudnia"}));
    // The short date has no padding: 5 January 2004 is "5.1.2004". September has the same form in
    // both month lists and is still spelled out in the genitive one, which keeps the twelve
    // positions aligned.
    all.push_back(
        Make("cs-CZ", "d.M.yyyy", "d. MMMM yyyy", "H:mm:ss",
             {"leden", "\u00fanor", "b\u0159ezen", "duben", "kv\u011bten", "\u010derven", "\u010dervenec",
              "srpen", "z\u00e1\u0159\u00ed", "\u0159\u00edjen", "listopad", "prosinec"},
             {"led", "\u00fano", "b\u0159e", "dub", "kv\u011b", "\u010dvn", "\u010dvc", "srp",
              "z\u00e1\u0159", "\u0159\u00edj", "lis", "pro"},
             {"ned\u011ble", "pond\u011bl\u00ed", "\u00fater\u00fd", "st\u0159eda", "\u010dtvrtek",
              "p\u00e1tek", "sobota"},
             {"ne", "po", "\u00fat", "st", "\u010dt", "p\u00e1", "so"},
             {"ledna", "\u00fanora", "b\u0159ezna", "dubna", "kv\u011btna", "\u010dervna", "\u010dervence",
              "srpna", "z\u00e1\u0159\u00ed", "\u0159\u00edjna", "listopadu", "prosince"}));
    return all;
}

std::vector<LocaleFormats>& Locales() {
    // A function-local static, so the table exists whenever it is first asked for, even during the
    // start-up of other static objects. FindLocale and DefaultLocale return addresses of its
    // elements; growing the vector later would leave those dangling.
    static std::vector<LocaleFormats> all = KnownLocales();
    return all;
}

// The locale named by POSTVAULT_LOCALE, else by the first of LC_ALL, LC_TIME and LANG that
// is set, else en-US.
const LocaleFormats* DefaultLocale() {
    // A setting that names no known locale is passed over, and the environment variables get their
    // turn.
    if (const std::string v = ProgramSettings().Get("POSTVAULT_LOCALE"); !v.empty())
        if (const LocaleFormats* l = FindLocale(v)) return l;
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        // A variable that is set but empty counts as not set, so LC_ALL="" lets LC_TIME decide.
        if (!v || !*v) continue;
        if (const LocaleFormats* l = FindLocale(v)) return l;
        // Stopping here keeps a lower variable from overruling a higher one: with LC_ALL=C and
        // LANG=de_DE the result is en-US, not de-DE.
        break;  // the variable in force names a locale we have no table for
    }
    return &Locales()[0];
}

// Returns a reference to the pointer itself so that SetLocale can assign through it. The default
// is worked out once, on the first call; later changes to the settings or the environment do not
// alter it.
const LocaleFormats*& Current() {
    static const LocaleFormats* current = DefaultLocale();
    return current;
}

// Tells whether the picture writes the day as a number, which decides the month's grammatical
// form. It splits the picture into the same runs as FormatDatePicture and must be kept in step
// with it: "d MMMM" gives true, "dddd, MMMM" gives false.
bool HasDayNumber(std::string_view pic) {
    for (std::size_t i = 0; i < pic.size();) {
        if (pic[i] == '\'') {
            const std::size_t end = pic.find('\'', i + 1);
            // An unclosed quote makes the rest of the picture literal text, so no day number can
            // follow.
            if (end == std::string_view::npos) return false;
            i = end + 1;
            continue;
        }
        std::size_t n = 1;
        while (i + n < pic.size() && pic[i + n] == pic[i]) ++n;
        // One or two letters are the number; three or four are the weekday's name and do not call
        // for the genitive.
        if (pic[i] == 'd' && n <= 2) return true;
        i += n;
    }
    return false;
}

// Pads to at least two digits, 5 to "05"; a longer number is written in full.
std::string Pad2(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

// The reference points into the table, so it outlives a SetLocale call, but then still shows the
// former locale.
const LocaleFormats& Locale() {
    return *Current();
}

// An exact match wins over a match of the language alone, wherever the two stand in the table.
// "en_GB" first meets en-US, which is remembered, and then returns en-GB; "de_AT" finds no exact
// entry and returns de-DE.
const LocaleFormats* FindLocale(std::string_view name) {
    // "ru_RU.UTF-8@euro" -> "ru-RU"
    const std::size_t cut = name.find_first_of(".@");
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    std::string want;
    // Turns "_" into "-" and lowers the letters, so both spellings compare equal to the lowered
    // table names below.
    for (char c : name)
        want += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Nothing is left of a name such as ".UTF-8", which therefore stands for no locale.
    if (want.empty()) return nullptr;
    // Without a "-" the search gives npos and substr keeps the whole name, so "ru" is its own
    // language part.
    const std::string lang = want.substr(0, want.find('-'));
    const LocaleFormats* first = nullptr;
    for (const auto& l : Locales()) {
        std::string have;
        for (char c : l.name) have += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (have == want) return &l;
        // Keeps the first hit but goes on looking, since an exact match may still come.
        if (!first && have.substr(0, have.find('-')) == lang) first = &l;
    }
    return first;
}

// The lookup comes before the assignment, so an unknown name leaves the locale in force as it was.
bool SetLocale(std::string_view name) {
    const LocaleFormats* l = FindLocale(name);
    if (!l) return false;
    Current() = l;
    return true;
}

// Handles the picture as runs: the letter chooses the field and the length of the run its form.
// With en-US, "ddd, MMM d" for 5 January 2004 reads as "ddd", ", " as two separate runs, "MMM", a
// blank and "d", and gives "Mon, Jan 5".
std::string FormatDatePicture(Date d, std::string_view pic) {
    const DateParts p = SplitDate(d);
    const LocaleFormats& loc = Locale();
    // Decided for the whole picture in advance, because the day number may stand after the month.
    const bool genitive = HasDayNumber(pic);
    std::string out;
    std::size_t i = 0;
    while (i < pic.size()) {
        const char c = pic[i];
        std::size_t n = 1;
        while (i + n < pic.size() && pic[i + n] == c) ++n;
        switch (c) {
            case 'd':
                // weekday counts from 1 and the lists begin with Sunday, so 1 is Sunday and the
                // index is one less.
                if (n == 1)
                    out += std::to_string(p.day);
                else if (n == 2)
                    out += Pad2(p.day);
                else if (n == 3)
                    out += loc.dayAbbrevs[p.weekday - 1];
                else
                    out += loc.dayNames[p.weekday - 1];
                break;
            case 'M':
                // Capital M is the month, small m further down the minute; case matters here. Four
                // or more letters write the full name, in the genitive if the picture has a day
                // number and the locale supplies that form.
                if (n == 1)
                    out += std::to_string(p.month);
                else if (n == 2)
                    out += Pad2(p.month);
                else if (n == 3)
                    out += loc.monthAbbrevs[p.month - 1];
                else if (genitive && !loc.monthGenitive[p.month - 1].empty())
                    out += loc.monthGenitive[p.month - 1];
                else
                    out += loc.monthNames[p.month - 1];
                break;
            case 'y':
                // "yy" keeps the last two digits with a leading zero, 2004 as "04"; three or more
                // letters write the whole year.
                if (n <= 2)
                    out += Pad2(p.year % 100);
                else
                    out += std::to_string(p.year);
                break;
            case 'h': {
                // Maps the 24-hour clock to 12 hours: 0 and 12 both give 12, and 15 gives 3.
                int h = p.hour % 12;
                if (h == 0) h = 12;
                out += n == 1 ? std::to_string(h) : Pad2(h);
                break;
            }
            case 'H':
                out += n == 1 ? std::to_string(p.hour) : Pad2(p.hour);
                break;
            case 'm':
                out += n == 1 ? std::to_string(p.minute) : Pad2(p.minute);
                break;
            case 's':
                out += n == 1 ? std::to_string(p.second) : Pad2(p.second);
                break;
            case 't': {
                const std::string& ap = p.hour < 12 ? loc.amDesignator : loc.pmDesignator;
                // A single "t" takes the first byte, not the first character, so a designator has
                // to begin with an ASCII letter, as the defaults do.
                out += n == 1 ? ap.substr(0, 1) : ap;
                break;
            }
            case '\'': {
                std::size_t end = pic.find('\'', i + 1);
                // A missing closing quote makes the text run to the end of the picture; i then
                // lands past the end and the loop stops.
                if (end == std::string_view::npos) end = pic.size();
                out += pic.substr(i + 1, end - i - 1);
                i = end + 1;
                // Skips the "i += n" at the bottom, since i has already moved past the closing
                // quote and n measures just the run of quote marks.
                continue;
            }
            default:
                // Separators, blanks and letters without a meaning are copied as often as they
                // occur.
                out.append(n, c);
                break;
        }
        i += n;
    }
    return out;
}

std::string FormatShortDate(Date d) {
    return FormatDatePicture(d, Locale().shortDate);
}
std::string FormatLongDate(Date d) {
    return FormatDatePicture(d, Locale().longDate);
}
std::string FormatLongTime(Date d) {
    return FormatDatePicture(d, Locale().longTime);
}

std::string FormatGeneralDate(Date d) {
    const DateParts p = SplitDate(d);
    // Judged on the split parts, so a time counts from one whole second upwards.
    const bool hasTime = p.hour || p.minute || p.second;
    // 30 December 1899 is day 0, the date part of a value that holds just a time.
    const bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
    // The missing time is tested first, so midnight on day 0 still shows something: "12/30/1899"
    // in en-US. 15:00 on day 0 gives "3:00:00 PM", and on 5 January 2004 "1/5/2004 3:00:00 PM".
    if (!hasTime) return FormatShortDate(d);
    if (!hasDate) return FormatLongTime(d);
    return FormatShortDate(d) + " " + FormatLongTime(d);
}

}  // namespace pv::win
