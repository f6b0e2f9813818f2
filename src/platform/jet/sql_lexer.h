#pragma once
// Private to the engine layer: the one lexer of the engine's SQL. The translator reads the
// Jet text with it, the recordsets read the translated text with it (to tell a one-table
// SELECT, to give attached files their schema names) and Find reads its criterion with it.
//
// A token is a word, a number, a quoted text, a quoted name, a #date# or one character of
// punctuation; white space lies between tokens and belongs to none. The two spellings
// differ only in their quotes:
//   Jet:    'text' and "text" are texts, [name] is a name, #...# is a date-time
//   SQLite: 'text' is a text, "name", `name` and [name] are names, # is punctuation
// Doubled quotes stand for one inside ' " and `; a bracketed name ends at the first ].
// A quote that is never closed makes a token to the end of the text, marked not closed,
// so that each reader decides what an open literal means to it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pv::jet {

enum class SqlSpelling { Jet, Sqlite };

struct SqlToken {
    enum class Kind { Word, Number, Text, Name, Date, Punct };
    Kind kind;
    std::size_t begin, end;  // offsets into the text
    int depth;               // parentheses open around it; ( and ) carry the depth outside them
    bool closed;             // Text, Name, Date: the closing quote was found
};

class SqlLexer {
public:
    SqlLexer(std::string_view text, SqlSpelling spelling) : s_(text), spelling_(spelling) {}

    // The next token; false at the end of the text.
    bool Next(SqlToken& token);
    // The token Next would give, without moving on.
    bool Peek(SqlToken& token) const {
        SqlLexer copy = *this;
        return copy.Next(token);
    }
    std::string_view Text() const { return s_; }

private:
    std::string_view s_;
    SqlSpelling spelling_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

// Every token of the text.
std::vector<SqlToken> LexSql(std::string_view text, SqlSpelling spelling);

inline std::string_view TokenText(std::string_view text, const SqlToken& t) {
    return text.substr(t.begin, t.end - t.begin);
}
// True for a word that is w, letter case ignored.
bool IsWord(std::string_view text, const SqlToken& t, std::string_view w);
// True for the punctuation character c.
inline bool IsPunct(std::string_view text, const SqlToken& t, char c) {
    return t.kind == SqlToken::Kind::Punct && text[t.begin] == c;
}
// What a Text, Name or Date token quotes: without its quotes, doubled quotes read as one.
std::string QuotedContent(std::string_view text, const SqlToken& t);

}  // namespace pv::jet
