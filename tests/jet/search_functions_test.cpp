// Like and INSTR as statements run them over many rows (the pattern read once per
// statement, the search on bytes) give what Jet's comparison gives for each text.

#include <gtest/gtest.h>

#include "jet/jet_test_util.h"
#include "platform/jet/dialect.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// Fills one table with texts in mixed case and scripts, some with broken bytes, and checks that
// Like and INSTR run over its rows answer as JetLike and JetInstr do when called directly on each
// text. For each needle the direct calls build the expected lists, which the output of the
// statements must then equal, with the pattern written as a literal and, for Like, also bound as a
// value. The last checks compare with fixed results instead, so they hold even if the direct calls
// and the SQL functions were wrong in the same way.
TEST(SearchFunctions, LikeAndInstrOverRowsEqualJetsComparison) {
    TempDir dir;
    const std::string path = dir / "search.pvd";
    MakeDatabase(path, {"CREATE TABLE T (ID INTEGER PRIMARY KEY, Body TEXT)"});
    Connection c;
    c.Open(path, kTestPassword);
    const std::vector<std::string> texts = {
        "",
        "Holiday INVOICE attached",
        "holiday  invoice (two blanks)",
        "xholiday invoices",
        "Привет, МИР и мир",
        "ПРИВЕТ",
        "Grüße aus Köln, GRÜSSE",
        "it's O'Brien",
        "it_s under_score",
        "100% sure",
        std::string("bad \xC3 byte then holiday invoice"),
        std::string("stray \x80\x80 continuation"),
        "ÀÉÎõü mixed Latin-1",
    };
    // IDs count up from 1 in the order of insertion, so texts[k] sits in the row with ID k + 1.
    // The expected lists rely on this.
    for (const std::string& t : texts) c.Execute("INSERT INTO T (Body) VALUES (?)", {t});
    struct Row {
        const char* name;
        const char* needle;  // the text searched for
    };
    const Row rows[] = {
        {"two words, case ignored", "holiday invoice"},
        {"inside a longer word", "oliday invoic"},
        {"Cyrillic, case ignored", "мир"},
        {"Cyrillic upper", "привет"},
        {"Latin-1 letters", "grüße"},
        {"Latin-1 upper", "àéîÕÜ"},
        {"an underscore stands for the apostrophe", "it_s"},
        {"a literal percent", "100%"},
        {"an empty text", ""},
        {"a blank", " "},
        {"absent", "no such thing"},
        {"after a broken byte", "byte then"},
        {"the replacement of a broken byte", "\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string expectedLike, expectedInstr;
        // The needle goes in unescaped, so its own % and _ act as wildcards: "it_s" gives
        // "%it_s%", which also finds "it's".
        const std::string pattern = std::string("%") + row.needle + "%";
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::string id = std::to_string(k + 1);
            if (JetLike(pattern, texts[k])) expectedLike += id + "\n";
            expectedInstr += id + "|" + std::to_string(JetInstr(1, texts[k], row.needle)) + "\n";
        }
        // The pattern as a literal of the statement (the list's form) and as a bound value.
        std::string literal;
        // A quote has to be doubled or it would end the SQL literal early.
        for (const char* p = row.needle; *p; ++p)
            literal += *p == '\'' ? std::string("''") : std::string(1, *p);
        EXPECT_EQ(Rows(c, "SELECT ID FROM T WHERE Body Like '%" + literal + "%' ORDER BY ID"), expectedLike);
        EXPECT_EQ(Rows(c, "SELECT ID, INSTR(Body, '" + literal + "') FROM T ORDER BY ID"), expectedInstr);
        Recordset rs;
        std::string bound;
        rs.Open("SELECT ID FROM T ORDER BY ID", c);
        while (!rs.Eof()) {
            // The statement text is the same for each row and only the bound values change, so
            // this also covers a pattern that arrives after preparing.
            if (c.HasRow("SELECT 1 FROM T WHERE ID = ? AND Body LIKE ?", {rs.Get(0), pattern}))
                bound += rs.Get(0).AsText() + "\n";
            rs.MoveNext();
        }
        EXPECT_EQ(bound, expectedLike);
    }
    // Patterns with wildcards inside keep Jet's matching.
    EXPECT_EQ(Rows(c, "SELECT ID FROM T WHERE Body Like '%holiday%invoice%' ORDER BY ID"), "2\n3\n4\n11\n");
    // With no leading % the match is tied to the start of the text; the _ takes the apostrophe in
    // row 8 and the underscore in row 9.
    EXPECT_EQ(Rows(c, "SELECT ID FROM T WHERE Body Like 'it_s%' ORDER BY ID"), "8\n9\n");
    // The search starts at the third character, but the result counts from the first: in "Holiday"
    // the i is character 4, and it matches 'I' because case is ignored.
    EXPECT_EQ(Rows(c, "SELECT INSTR(3, Body, 'I') FROM T WHERE ID = 2"), "4\n");
    c.Close();
}

}  // namespace
}  // namespace pv::test
