#include "platform/windows/locale.h"

#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <vector>

namespace pv::win {
namespace {

std::vector<LocaleFormats> KnownLocales() {
    LocaleFormats en;
    en.name = "en-US";
    en.shortDate = "M/d/yyyy";
    en.longDate = "dddd, MMMM d, yyyy";
    en.longTime = "h:mm:ss tt";
    en.monthNames = {"January", "February", "March", "April", "May", "June", "July",
                     "August", "September", "October", "November", "December"};
    en.monthAbbrevs = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    en.dayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    en.dayAbbrevs = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return {en};
}

std::vector<LocaleFormats>& Locales() {
    static std::vector<LocaleFormats> all = KnownLocales();
    return all;
}

const LocaleFormats*& Current() {
    static const LocaleFormats* current = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        current = &Locales()[0];
        const char* v = std::getenv("POSTVAULT_LOCALE");
        if (v && *v) SetLocale(v);
    });
    return current;
}

std::string Pad2(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

const LocaleFormats& Locale() { return *Current(); }

bool SetLocale(std::string_view name) {
    for (const auto& l : Locales()) {
        if (l.name.size() == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < name.size(); ++i) {
                char a = l.name[i], b = name[i];
                if (b == '_') b = '-';
                if ((a | 0x20) != (b | 0x20)) same = false;
            }
            if (same) {
                Current() = &l;
                return true;
            }
        }
    }
    return false;
}

std::string FormatDatePicture(Date d, std::string_view pic) {
    const DateParts p = SplitDate(d);
    const LocaleFormats& loc = Locale();
    std::string out;
    std::size_t i = 0;
    while (i < pic.size()) {
        const char c = pic[i];
        std::size_t n = 1;
        while (i + n < pic.size() && pic[i + n] == c) ++n;
        switch (c) {
            case 'd':
                if (n == 1) out += std::to_string(p.day);
                else if (n == 2) out += Pad2(p.day);
                else if (n == 3) out += loc.dayAbbrevs[p.weekday - 1];
                else out += loc.dayNames[p.weekday - 1];
                break;
            case 'M':
                if (n == 1) out += std::to_string(p.month);
                else if (n == 2) out += Pad2(p.month);
                else if (n == 3) out += loc.monthAbbrevs[p.month - 1];
                else out += loc.monthNames[p.month - 1];
                break;
            case 'y':
                if (n <= 2) out += Pad2(p.year % 100);
                else out += std::to_string(p.year);
                break;
            case 'h': {
                int h = p.hour % 12;
                if (h == 0) h = 12;
                out += n == 1 ? std::to_string(h) : Pad2(h);
                break;
            }
            case 'H': out += n == 1 ? std::to_string(p.hour) : Pad2(p.hour); break;
            case 'm': out += n == 1 ? std::to_string(p.minute) : Pad2(p.minute); break;
            case 's': out += n == 1 ? std::to_string(p.second) : Pad2(p.second); break;
            case 't': {
                const std::string& ap = p.hour < 12 ? loc.amDesignator : loc.pmDesignator;
                out += n == 1 ? ap.substr(0, 1) : ap;
                break;
            }
            case '\'': {
                std::size_t end = pic.find('\'', i + 1);
                if (end == std::string_view::npos) end = pic.size();
                out += pic.substr(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            default: out.append(n, c); break;
        }
        i += n;
    }
    return out;
}

std::string FormatShortDate(Date d) { return FormatDatePicture(d, Locale().shortDate); }
std::string FormatLongDate(Date d) { return FormatDatePicture(d, Locale().longDate); }
std::string FormatLongTime(Date d) { return FormatDatePicture(d, Locale().longTime); }

std::string FormatGeneralDate(Date d) {
    const DateParts p = SplitDate(d);
    const bool hasTime = p.hour || p.minute || p.second;
    const bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
    if (!hasTime) return FormatShortDate(d);
    if (!hasDate) return FormatLongTime(d);
    return FormatShortDate(d) + " " + FormatLongTime(d);
}

}  // namespace pv::win
