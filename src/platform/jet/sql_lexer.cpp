/*
 * Splits SQL text into tokens that hold offsets into the text instead of copies, so the text must
 * outlive their use. Next skips white space, picks the token kind from the first character and
 * carries position and parenthesis depth from call to call; LexSql runs it to the end.
 * QuotedContent later turns a quoted token into its plain content.
 */
#include "platform/jet/sql_lexer.h"

#include <cctype>

#include "platform/text.h"

namespace pv::jet {

namespace {

bool IsWordStart(char c) {
    // Bytes with the high bit set count as letters, which keeps UTF-8 letters inside one word. The
    // cast is needed because isalpha is undefined for negative values.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool SqlLexer::Next(SqlToken& t) {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    if (i_ >= s_.size()) return false;
    const std::size_t b = i_;
    const char c = s_[i_];
    const bool jet = spelling_ == SqlSpelling::Jet;
    auto quoted = [&](SqlToken::Kind kind, char close, bool doubled) {
        ++i_;
        bool closed = false;
        while (i_ < s_.size()) {
            if (s_[i_] == close) {
                // 'a''b' stays one token: the pair is stepped over and the search for the closing
                // quote goes on.
                if (doubled && i_ + 1 < s_.size() && s_[i_ + 1] == close) {
                    i_ += 2;
                    continue;
                }
                ++i_;
                closed = true;
                break;
            }
            ++i_;
        }
        t = {kind, b, i_, depth_, closed};
        return true;
    };
    if (c == '\'') return quoted(SqlToken::Kind::Text, '\'', true);
    if (c == '"') return quoted(jet ? SqlToken::Kind::Text : SqlToken::Kind::Name, '"', true);
    if (c == '[') return quoted(SqlToken::Kind::Name, ']', false);
    if (c == '`' && !jet) return quoted(SqlToken::Kind::Name, '`', true);
    if (c == '#' && jet) return quoted(SqlToken::Kind::Date, '#', false);
    if (IsWordStart(c)) {
        while (i_ < s_.size() && IsWordChar(s_[i_])) ++i_;
        t = {SqlToken::Kind::Word, b, i_, depth_, true};
        return true;
    }
    // Digits only: 1.5 comes out as number, punctuation, number.
    if (IsDigit(c)) {
        while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
        t = {SqlToken::Kind::Number, b, i_, depth_, true};
        return true;
    }
    // Lowered before the token is made and raised after it, so in (a) both parentheses carry depth
    // 0 and a carries 1.
    if (c == ')') --depth_;
    t = {SqlToken::Kind::Punct, b, b + 1, depth_, true};
    if (c == '(') ++depth_;
    ++i_;
    return true;
}

std::vector<SqlToken> LexSql(std::string_view text, SqlSpelling spelling) {
    std::vector<SqlToken> out;
    SqlLexer lexer(text, spelling);
    SqlToken t;
    while (lexer.Next(t)) out.push_back(t);
    return out;
}

bool IsWord(std::string_view text, const SqlToken& t, std::string_view w) {
    return t.kind == SqlToken::Kind::Word && EqualsNoCase(TokenText(text, t), w);
}

std::string QuotedContent(std::string_view text, const SqlToken& t) {
    const std::string_view all = TokenText(text, t);
    if (all.empty()) return {};
    const char open = all.front();
    const char close = open == '[' ? ']' : open;
    const bool doubled = open != '[' && open != '#';
    std::string_view inner = all.substr(1);
    // An open token has no closing quote to drop; its last character is content.
    if (t.closed && !inner.empty()) inner.remove_suffix(1);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t k = 0; k < inner.size(); ++k) {
        out += inner[k];
        // Skips the second quote of a pair, so 'it''s' gives it's.
        if (doubled && inner[k] == close && k + 1 < inner.size() && inner[k + 1] == close) ++k;
    }
    return out;
}

}  // namespace pv::jet
