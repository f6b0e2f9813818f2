#pragma once
// Private to the engine layer: the criterion of Recordset::Find, "Column op value", and its
// test on a value read.

#include <string>

#include "platform/jet/jet.h"

namespace pv::jet {

// Column: a name, a qualified name (the name after its last dot counts) or a [bracketed] name.
// Operator: =, <>, <, >, <=, >= or Like. Value: 'text' or "text" (doubled quotes for one),
// a #date-time#, or a number.
struct Criterion {
    std::string column;
    std::string op;  // =, <>, <, >, <=, >=, LIKE
    Variant value;
};

// Raises pv::Failure 3001 for a criterion that is none of the above.
Criterion ParseCriterion(const std::string& criterion);

// Compares as Jet does: numbers as numbers, date-times as date-times, else texts without
// regard to letter case.
int CompareValues(const Variant& a, const Variant& b);
// True when v meets the criterion; a null value meets none.
bool Matches(const Variant& v, const Criterion& c);

}  // namespace pv::jet
