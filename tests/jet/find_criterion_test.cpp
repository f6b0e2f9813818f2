// The criterion of Recordset::Find: what is read from it, what is refused, what matches.

#include <gtest/gtest.h>

#include "platform/err.h"
#include "platform/jet/find_criterion.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Runs the parser and the matcher of find criteria over tables of cases, without a database.
// ParseCriterion turns a text into a column, an operator and a typed value, or throws a Failure
// numbered 3001; Matches then holds a Variant against the parsed result. The matching cases go
// through the parser as well, so an error in parsing can show up there too. SCOPED_TRACE puts the
// case's name into the message of a failed check.
TEST(FindCriterion, ReadsColumnOperatorAndValue) {
    struct Case {
        const char* name;
        const char* criterion;
        const char* column;
        const char* op;
        // A date literal is expected as Text, not as Date: #01/02/2004 10:05:00# is read month
        // first and comes back as "2004-01-02 10:05:00", the ISO form.
        Variant::Type type;
        const char* value;
    } cases[] = {
        {"quoted text", "Name = 'Anna'", "Name", "=", Variant::Type::Text, "Anna"},
        {"doubled quote", "Name = 'it''s'", "Name", "=", Variant::Type::Text, "it's"},
        {"double quotes", "Name <> \"say \"\"hi\"\"\"", "Name", "<>", Variant::Type::Text, "say \"hi\""},
        {"no spaces", "Name='a b'", "Name", "=", Variant::Type::Text, "a b"},
        {"qualified name", "MeContact.Name = 'x'", "Name", "=", Variant::Type::Text, "x"},
        {"bracketed name", "[Display Name] >= 'm'", "Display Name", ">=", Variant::Type::Text, "m"},
        {"like", "Subject LIKE 'Re:%'", "Subject", "LIKE", Variant::Type::Text, "Re:%"},
        {"like in small letters", "Subject like'%x'", "Subject", "LIKE", Variant::Type::Text, "%x"},
        {"whole number", "ID > 42", "ID", ">", Variant::Type::Integer, "42"},
        {"negative number", "ID < -3", "ID", "<", Variant::Type::Integer, "-3"},
        {"decimal number", "Amount <= 2.5", "Amount", "<=", Variant::Type::Double, "2.5"},
        {"date", "Seen = #01/02/2004 10:05:00#", "Seen", "=", Variant::Type::Text, "2004-01-02 10:05:00"},
        {"spaces around", "  ID = 1  ", "ID", "=", Variant::Type::Integer, "1"},
        {"a name beginning with a digit", "1st = 'a'", "1st", "=", Variant::Type::Text, "a"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Criterion c = ParseCriterion(row.criterion);
        EXPECT_EQ(c.column, row.column);
        EXPECT_EQ(c.op, row.op);
        EXPECT_EQ(c.value.GetType(), row.type);
        // AsText lets one column of strings serve texts, integers and decimals. The type needs its
        // own check above, since the number 42 and the text '42' read the same here.
        EXPECT_EQ(c.value.AsText(), row.value);
    }
}

TEST(FindCriterion, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        const char* criterion;
    } cases[] = {
        {"empty", ""},
        {"no column", "= 'a'"},
        {"no operator", "Name 'a'"},
        {"unknown operator", "Name => 'a'"},
        {"operator split by a space", "Name < = 'a'"},
        {"no value", "Name ="},
        {"like without a value", "Name Like"},
        {"open text", "Name = 'a"},
        {"open name", "[Name = 'a'"},
        {"open date", "Seen = #1/2/2004"},
        {"a word for a value", "Name = Anna"},
        {"a number with letters", "ID = 12ab"},
        {"more after the value", "Name = 'a' AND ID = 1"},
        {"a qualified name ending in a dot", "Email. = 1"},
        {"like glued to more letters", "Name Likely 'a'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            ParseCriterion(row.criterion);
            // Reached only when no exception came. ADD_FAILURE does not end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.Number(), 3001);
        }
    }
}

TEST(FindCriterion, MatchesComparesAsJetDoes) {
    struct Case {
        const char* name;
        // Stands for the content of the field. Matches gets no row, so the column named in the
        // criterion only has to be readable.
        Variant value;
        const char* criterion;
        bool matches;
    } cases[] = {
        {"text, letter case ignored", Variant("ANNA"), "Name = 'anna'", true},
        {"text differs", Variant("Anna"), "Name <> 'Boris'", true},
        {"text order", Variant("b"), "Name > 'A'", true},
        {"numbers as numbers", Variant(10), "ID > 9", true},
        {"a number against a decimal", Variant(2), "ID < 2.5", true},
        {"a date against a date literal", Variant::FromDate(DateSerial(2004, 1, 2)), "Seen >= #01/01/2004#",
         true},
        {"a date before", Variant::FromDate(DateSerial(2003, 12, 31)), "Seen >= #01/01/2004#", false},
        {"like", Variant("Re: hello"), "Subject LIKE 're:%'", true},
        {"like misses", Variant("Fw: hello"), "Subject LIKE 're:%'", false},
        {"null meets nothing", Variant(), "Name <> 'x'", false},
        {"null meets no like", Variant(), "Name LIKE '%'", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The value stands to the left of the operator: Variant(2) with "ID < 2.5" asks whether 2
        // < 2.5. A null value gives false even for <> and for LIKE '%'.
        EXPECT_EQ(Matches(row.value, ParseCriterion(row.criterion)), row.matches);
    }
}

}  // namespace
}  // namespace pv::test
