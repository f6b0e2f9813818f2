/*
 * Reads a stored value as text, a whole number, a double or a date, whatever type it holds. Each
 * conversion switches on type_ and takes the member that type uses: i_ for integers, d_ for
 * doubles and dates, s_ for text and bytes. A value with no reading in the wanted type, such as
 * Null, gives empty text, 0 or an empty date.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/jet/jet.h"
#include "platform/windows/locale.h"

namespace pv::jet {

std::string Variant::AsText() const {
    switch (type_) {
        case Type::Null:
            return {};
        case Type::Integer:
            return std::to_string(i_);
        case Type::Double: {
            char b[40];
            // Fifteen significant digits hide binary noise: 0.1 prints as 0.1, where seventeen
            // would print 0.10000000000000001.
            std::snprintf(b, sizeof b, "%.15g", d_);
            return b;
        }
        case Type::Date:
            return win::FormatGeneralDate(d_);
        case Type::Text:
        case Type::Bytes:
            return s_;
    }
    return {};
}

long long Variant::AsLong() const {
    switch (type_) {
        case Type::Integer:
            return i_;
        case Type::Double:
        case Type::Date:
            // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; llround has no
            // defined result for NaN or infinity.
            return std::isfinite(d_) ? std::llround(d_) : 0;
        case Type::Text: {
            const char* p = s_.c_str();
            char* end = nullptr;
            double v = std::strtod(p, &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            // The whole text must be a number, trailing blanks aside: "12 " gives 12, "12abc"
            // gives 0.
            if (end == p || (end && *end) || !std::isfinite(v)) return 0;
            return std::llround(v);
        }
        default:
            return 0;
    }
}

double Variant::AsDouble() const {
    switch (type_) {
        case Type::Integer:
            return static_cast<double>(i_);
        case Type::Double:
        case Type::Date:
            return d_;
        case Type::Text: {
            const char* p = s_.c_str();
            char* end = nullptr;
            double v = std::strtod(p, &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            return (end == p || (end && *end)) ? 0 : v;
        }
        default:
            return 0;
    }
}

OptDate Variant::AsDate() const {
    switch (type_) {
        case Type::Date:
        case Type::Double:
            return d_;
        case Type::Integer:
            return static_cast<double>(i_);
        case Type::Text:
            return ParseIsoDate(s_);
        default:
            return std::nullopt;
    }
}

}  // namespace pv::jet
