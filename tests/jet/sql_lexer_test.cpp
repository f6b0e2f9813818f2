// The one lexer of the engine's SQL: the tokens of both spellings, open quotes, depth.

#include <gtest/gtest.h>

#include <string>

#include "platform/jet/sql_lexer.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// The tokens as "kind:text" joined by spaces; an open quote is marked with a trailing !.
std::string Describe(std::string_view text, SqlSpelling spelling) {
    std::string out;
    for (const SqlToken& t : LexSql(text, spelling)) {
        // Indexed by the numeric value of the token's kind, so the order here has to follow the
        // enumeration, with one entry for each kind.
        static const char* kinds[] = {"w", "n", "t", "name", "date", "p"};
        if (!out.empty()) out += ' ';
        out += kinds[static_cast<int>(t.kind)];
        out += ':';
        // The token's text is cut from the source as it stands, so quotes and brackets show up in
        // the expected strings.
        out += TokenText(text, t);
        if (!t.closed) out += '!';
    }
    return out;
}

// Runs each text through both spellings, since the same characters can split differently:
// #1/2/2004# is one date token in Jet but seven tokens in SQLite, where # is plain punctuation.
// Rows whose two results are equal pin down what must not depend on the spelling.
TEST(SqlLexer, TokensOfBothSpellings) {
    struct Case {
        const char* name;
        const char* text;
        const char* jet;
        const char* sqlite;
    } cases[] = {
        {"words, numbers, punctuation", "SELECT a1, 23 FROM T;", "w:SELECT w:a1 p:, n:23 w:FROM w:T p:;",
         "w:SELECT w:a1 p:, n:23 w:FROM w:T p:;"},
        {"digits then letters are two tokens", "12ab", "n:12 w:ab", "n:12 w:ab"},
        {"letters beyond ASCII make words", "Отчёт_1 = x", "w:Отчёт_1 p:= w:x", "w:Отчёт_1 p:= w:x"},
        {"text with a doubled quote", "'it''s' x", "t:'it''s' w:x", "t:'it''s' w:x"},
        {"double quotes: a text in Jet, a name in SQLite", "\"a \"\"b\"\"\"", "t:\"a \"\"b\"\"\"",
         "name:\"a \"\"b\"\"\""},
        {"a bracketed name ends at the first ]", "[a]]b]", "name:[a] p:] w:b p:]", "name:[a] p:] w:b p:]"},
        {"backquotes quote only in SQLite", "`x y`", "p:` w:x w:y p:`", "name:`x y`"},
        {"a date only in Jet", "#1/2/2004# x", "date:#1/2/2004# w:x", "p:# n:1 p:/ n:2 p:/ n:2004 p:# w:x"},
        {"quotes inside a text are text", "'a \"b\" [c] #d#'", "t:'a \"b\" [c] #d#'", "t:'a \"b\" [c] #d#'"},
        {"an open text runs to the end", "x = 'open", "w:x p:= t:'open!", "w:x p:= t:'open!"},
        {"an open name runs to the end", "[open", "name:[open!", "name:[open!"},
        {"an open date runs to the end", "#1/2", "date:#1/2!", "p:# n:1 p:/ n:2"},
        {"a quote doubled at the very end stays open", "'a''", "t:'a''!", "t:'a''!"},
        {"white space only", " \t\r\n", "", ""},
        {"empty", "", "", ""},
        {"ampersand and dollar", "Mid$(a)&b", "w:Mid p:$ p:( w:a p:) p:& w:b",
         "w:Mid p:$ p:( w:a p:) p:& w:b"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Describe(row.text, SqlSpelling::Jet), row.jet);
        EXPECT_EQ(Describe(row.text, SqlSpelling::Sqlite), row.sqlite);
    }
}

// Tracks the depth over "f(a, (b)) c": f and the first ( have 0, then a, the comma and the second
// ( have 1, b has 2, the first ) drops back to 1, and the last ) and c are at 0.
TEST(SqlLexer, DepthCountsTheParenthesesAround) {
    const std::string text = "f(a, (b)) c";
    std::string depths;
    // Depths are joined without a separator, which stays readable only while each is a single
    // digit.
    for (const SqlToken& t : LexSql(text, SqlSpelling::Sqlite)) depths += std::to_string(t.depth);
    // f ( a , ( b ) ) c: each parenthesis carries the depth outside it.
    EXPECT_EQ(depths, "001112100");
    // A stray closing parenthesis goes below zero rather than wrapping round.
    const auto stray = LexSql(") x", SqlSpelling::Sqlite);
    // Stops the test here if the count is off, because the next line indexes the second token.
    ASSERT_EQ(stray.size(), 2u);
    // The parenthesis lowers the depth from 0 to -1 and x carries that value, so the depth has to
    // be a signed number.
    EXPECT_EQ(stray[1].depth, -1);
}

// Checks that the delimiters are dropped and that only the token's own closing quote is undoubled:
// 'it''s' gives it's, while [a''b] keeps both apostrophes because ] is what ends it. An open token
// has no closing quote to drop, so its content runs to the last character.
TEST(SqlLexer, QuotedContentReadsDoubledQuotesAsOne) {
    struct Case {
        const char* name;
        const char* text;
        SqlSpelling spelling;
        const char* content;
    } cases[] = {
        {"text", "'it''s'", SqlSpelling::Jet, "it's"},
        {"double-quoted text", "\"say \"\"hi\"\"\"", SqlSpelling::Jet, "say \"hi\""},
        {"bracketed name keeps other quotes", "[a''b]", SqlSpelling::Jet, "a''b"},
        {"backquoted name", "`a``b`", SqlSpelling::Sqlite, "a`b"},
        {"date", "#1/2/2004 10:00#", SqlSpelling::Jet, "1/2/2004 10:00"},
        {"open text: all after the quote", "'abc", SqlSpelling::Jet, "abc"},
        {"empty text", "''", SqlSpelling::Jet, ""},
        {"a lone quote", "'", SqlSpelling::Jet, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A token is read back against its source, so the same text has to go to LexSql and to
        // QuotedContent.
        const auto toks = LexSql(row.text, row.spelling);
        // Even a lone quote must yield one token, open and with empty content.
        ASSERT_EQ(toks.size(), 1u);
        EXPECT_EQ(QuotedContent(row.text, toks[0]), row.content);
    }
}

TEST(SqlLexer, PeekDoesNotMoveOn) {
    const std::string text = "a (b";
    SqlLexer lexer(text, SqlSpelling::Jet);
    SqlToken t, peeked;
    ASSERT_TRUE(lexer.Next(t));
    ASSERT_TRUE(lexer.Peek(peeked));
    EXPECT_TRUE(IsPunct(text, peeked, '('));
    ASSERT_TRUE(lexer.Next(t));
    // The same start position shows that Next returned the very token Peek had shown, neither
    // skipping it nor lexing on.
    EXPECT_EQ(t.begin, peeked.begin);
    ASSERT_TRUE(lexer.Next(t));
    // The source has a small b, so this also checks that IsWord ignores case.
    EXPECT_TRUE(IsWord(text, t, "B"));
    // The parenthesis is never closed, so b is still inside it at the end of the text.
    EXPECT_EQ(t.depth, 1);
    // At the end of the text Peek and Next both report false rather than giving an empty token.
    EXPECT_FALSE(lexer.Peek(peeked));
    EXPECT_FALSE(lexer.Next(t));
}

}  // namespace
}  // namespace pv::test
