// Field values: each kind read as text, number and date-time.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/jet/jet.h"
#include "platform/windows/locale.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Holds each value against four readings: text, whole number, real and date. The whole number is
// rounded, not cut: 2.5 gives 3 and 7.6 gives 8. A number also reads as a date, but text of a
// number does not. The locale is set first because 1/2/2004 is the en-US form of the date.
TEST(Variant, ReadsAsEachKind) {
    win::SetLocale("en-US");
    struct Case {
        const char* name;
        Variant value;
        const char* text;
        long long number;
        double real;
        bool hasDate;
    } cases[] = {
        {"null", Variant(), "", 0, 0, false},
        {"integer", Variant(42), "42", 42, 42, true},
        {"Jet's Yes", Variant(true), "-1", -1, -1, true},
        {"double, rounded as a number", Variant(2.5), "2.5", 3, 2.5, true},
        {"text of a number with spaces around it", Variant(" 7 "), " 7 ", 7, 7, false},
        {"text of a decimal number with a tab after it", Variant("7.6\t"), "7.6\t", 8, 7.6, false},
        {"text that is no number", Variant("7a"), "7a", 0, 0, false},
        {"an ISO date-time text", Variant("2004-01-02 03:04:05"), "2004-01-02 03:04:05", 0, 0, true},
        {"a date", Variant::FromDate(DateSerial(2004, 1, 2)), "1/2/2004", 37988, 37988, true},
        {"bytes", Variant::FromBytes(std::string("\0x", 2)), "", 0, 0, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A const char* ends at its first zero byte, so these two bytes are compared as a
        // std::string of explicit length.
        if (row.value.GetType() == Variant::Type::Bytes)
            EXPECT_EQ(row.value.AsText(), std::string("\0x", 2));
        else
            EXPECT_EQ(row.value.AsText(), row.text);
        EXPECT_EQ(row.value.AsLong(), row.number);
        EXPECT_DOUBLE_EQ(row.value.AsDouble(), row.real);
        EXPECT_EQ(row.value.AsDate().has_value(), row.hasDate);
    }
    // Neither NaN nor infinity has an integer value, and C++ leaves such a cast undefined, so 0 is
    // expected.
    EXPECT_EQ(Variant(std::nan("")).AsLong(), 0);
    EXPECT_EQ(Variant("inf").AsLong(), 0);
    EXPECT_TRUE(Variant(OptDate()).IsNull());
}

}  // namespace
}  // namespace pv::test
