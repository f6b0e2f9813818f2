/*
 * Reads CSS for three properties, display, visibility and white-space, and computes what they come
 * to for an element. Text becomes tokens on demand; ReadDeclarations and Interpret turn them into
 * Declarations, for a style attribute as for a rule's block. SheetBuilder walks a sheet, asks
 * MediaApplies about its @media blocks and stores each usable selector as a rule in the
 * StyleSheet's shared arrays, indexed by its rightmost compound. Cascade collects candidate rules
 * from those indexes, matches them and merges the winners with the inline style. Add has to run
 * before Cascade for its rules to count, and the order of Add calls decides ties.
 */
#include "platform/html/css.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace pv::html::css {
namespace {

// ---------------------------------------------------------------------------------------
// Tokens, as CSS syntax defines them (comments are dropped, CR and FF count as newlines).

enum class T : std::uint8_t {
    Eof,
    // Blanks are tokens of their own because in a selector a blank is the descendant combinator.
    Ws,
    Ident,
    Function,  // text is the name, the '(' is consumed
    AtKeyword,
    Hash,
    String,
    BadString,
    Url,
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension,  // text is the unit
    // "<!--", and Cdc is "-->": SheetBuilder skips both between rules, so a style element wrapped
    // in HTML comment marks still parses.
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    LBracket,
    RBracket,
    LParen,
    RParen,
    LBrace,
    RBrace,
};

struct Token {
    T type = T::Eof;
    std::string text;
    char delim = 0;
    bool hashIsId = false;  // "#name" that can be an id selector (not "#1a")
    double number = 0;
    // end is one past the last byte. Comments before the token lie outside the range, as Read
    // skips them before it sets begin.
    std::size_t begin = 0, end = 0;  // bytes of the source
};

bool IsWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsNewline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    // Setting bit 0x20 folds capitals to small letters: 'F' (0x46) becomes 'f' and gives 15. The
    // result has a meaning just for characters IsHex accepts.
    return (c | 0x20) - 'a' + 10;
}
bool IsNameStart(char c) {
    // Bytes from 0x80 up are name characters, so the UTF-8 letters of a name stay together. The
    // cast below is needed where char is signed.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-';
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Folds ASCII letters alone; the bytes of multi-byte characters pass unchanged.
std::string LowerCopy(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Lower(c);
    return r;
}
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}
// Compares with case respected, so a caller that wants case ignored lowers its text first.
bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
    for (auto l : list)
        if (l == s) return true;
    return false;
}

// Encodes one code point: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). Surrogates and values
// above 0x10FFFF are not tested here; Escape replaces them first.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Holds one position and one token record that every read overwrites. PushBack only raises a flag,
// so a single token can be given back, and Pos still lies after it. A caller that needs the type
// or text of a token beyond the next read has to copy it.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view s) : s_(s) {}

    std::size_t Pos() const { return p_; }
    bool AtEnd() const { return p_ >= s_.size(); }

    // The next token; the reference stays valid until the next call.
    const Token& Next() {
        if (pushedBack_) {
            pushedBack_ = false;
            return t_;
        }
        Read();
        return t_;
    }
    // Makes the last token the next one again.
    void PushBack() { pushedBack_ = true; }

private:
    // Gives NUL past the end, which is no digit, blank or name character, so looking ahead needs
    // no bounds test at the call.
    char At(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    // A backslash before a newline or at the very end is no escape. In a string those two cases
    // are handled separately.
    bool ValidEscape(std::size_t i) const {
        return i + 1 < s_.size() && s_[i] == '\\' && !IsNewline(s_[i + 1]);
    }
    bool StartsIdent(std::size_t i) const {
        if (i >= s_.size()) return false;
        const char c = s_[i];
        // "-a" and "--x" start a name, and so does "-" before an escape; "-5" does not.
        if (c == '-') return IsNameStart(At(i + 1)) || At(i + 1) == '-' || ValidEscape(i + 1);
        return IsNameStart(c) || ValidEscape(i);
    }
    bool StartsNumber(std::size_t i) const {
        char c = At(i);
        // Steps over a sign before looking for a digit or a point with a digit after it: "+.5" is
        // a number, "+.a" is not.
        if (c == '+' || c == '-') c = At(++i);
        if (IsDigit(c)) return true;
        return c == '.' && IsDigit(At(i + 1));
    }

    // After a backslash at p_ (a valid escape); appends the character.
    void Escape(std::string& out) {
        ++p_;  // the backslash
        if (p_ >= s_.size()) {
            AppendUtf8(out, 0xFFFD);
            return;
        }
        if (IsHex(s_[p_])) {
            // At most six hex digits belong to the escape: "\000041b" gives "A" followed by "b".
            std::uint32_t cp = 0;
            for (int k = 0; k < 6 && p_ < s_.size() && IsHex(s_[p_]); ++k, ++p_)
                cp = cp * 16 + static_cast<std::uint32_t>(HexValue(s_[p_]));
            // One blank after the digits ends the escape and is swallowed, CR LF counting as one:
            // "\41 b" gives "Ab". Without this the name would break at the blank.
            if (p_ < s_.size() && IsWs(s_[p_])) {
                if (s_[p_] == '\r' && At(p_ + 1) == '\n') ++p_;
                ++p_;
            }
            // Code points that UTF-8 text cannot carry, and 0, become U+FFFD.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
            AppendUtf8(out, cp);
            return;
        }
        // Takes one byte. The remaining bytes of a multi-byte character are then read as ordinary
        // characters by the caller's loop.
        out.push_back(s_[p_++]);
    }

    // Appends to out and stops at the first character that is neither a name character nor an
    // escape. It does not ask whether a name may start here: "#1a" relies on that to get its text.
    void Name(std::string& out) {
        while (p_ < s_.size()) {
            if (IsNameChar(s_[p_])) {
                out.push_back(s_[p_++]);
            } else if (ValidEscape(p_)) {
                Escape(out);
            } else {
                break;
            }
        }
    }

    void SkipComments() {
        // A loop, because one comment may follow another directly. An unclosed comment runs to the
        // end of the text.
        while (p_ + 1 < s_.size() && s_[p_] == '/' && s_[p_ + 1] == '*') {
            const std::size_t e = s_.find("*/", p_ + 2);
            p_ = e == std::string_view::npos ? s_.size() : e + 2;
        }
    }

    void Number() {
        // The value only matters for media queries; read without the C library (which
        // would follow the process's locale).
        double sign = 1;
        if (s_[p_] == '+' || s_[p_] == '-') sign = s_[p_++] == '-' ? -1 : 1;
        double v = 0;
        while (p_ < s_.size() && IsDigit(s_[p_])) v = v * 10 + (s_[p_++] - '0');
        // The point belongs to the number when a digit follows it; in "5.a" it is left for the
        // next token.
        if (At(p_) == '.' && IsDigit(At(p_ + 1))) {
            ++p_;
            double scale = 0.1;
            while (p_ < s_.size() && IsDigit(s_[p_])) {
                v += (s_[p_++] - '0') * scale;
                scale /= 10;
            }
        }
        // An 'e' starts an exponent when a digit, or a sign and a digit, comes after it: "1e3" is
        // 1000, while in "1em" it begins the unit.
        if ((At(p_) == 'e' || At(p_) == 'E') &&
            (IsDigit(At(p_ + 1)) || ((At(p_ + 1) == '+' || At(p_ + 1) == '-') && IsDigit(At(p_ + 2))))) {
            ++p_;
            int esign = 1;
            if (s_[p_] == '+' || s_[p_] == '-') esign = s_[p_++] == '-' ? -1 : 1;
            int e = 0;
            while (p_ < s_.size() && IsDigit(s_[p_])) {
                // Further digits are read past once e has reached 400, so e cannot exceed 3999.
                // That bounds the loop below and keeps the int from overflowing.
                if (e < 400) e = e * 10 + (s_[p_] - '0');
                ++p_;
            }
            for (int k = 0; k < e; ++k) v = esign > 0 ? v * 10 : v / 10;
        }
        t_.number = sign * v;
        // The unit has to touch the number: "12px" is a Dimension with number 12 and text "px",
        // "12 px" is a number, a blank and a name.
        if (StartsIdent(p_)) {
            t_.type = T::Dimension;
            Name(t_.text);
        } else if (At(p_) == '%') {
            ++p_;
            t_.type = T::Percentage;
        } else {
            t_.type = T::Number;
        }
    }

    // Starts on the opening quote. When the text ends before the closing quote, what was read
    // still counts as a String.
    void String(char quote) {
        ++p_;
        t_.type = T::String;
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == quote) {
                ++p_;
                return;
            }
            if (IsNewline(c)) {  // left for the next token
                t_.type = T::BadString;
                return;
            }
            if (c == '\\') {
                // A backslash as the last byte of the text is dropped.
                if (p_ + 1 >= s_.size()) {
                    ++p_;
                    return;
                }
                if (IsNewline(s_[p_ + 1])) {  // a line continuation
                    // Backslash and newline add nothing to the text: three bytes for a backslash
                    // with CR LF, else two.
                    p_ += (s_[p_ + 1] == '\r' && At(p_ + 2) == '\n') ? 3 : 2;
                    continue;
                }
                Escape(t_.text);
                continue;
            }
            t_.text.push_back(c);
            ++p_;
        }
    }

    // After "url(" and its blanks, when no quote follows.
    void Url() {
        t_.type = T::Url;
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == ')') {
                ++p_;
                return;
            }
            // Blanks may stand only before the closing ')': "url(a )" is a Url, while "url(a b)"
            // leaves the loop and becomes a BadUrl.
            if (IsWs(c)) {
                while (p_ < s_.size() && IsWs(s_[p_])) ++p_;
                if (At(p_) == ')') {
                    ++p_;
                    return;
                }
                break;
            }
            if (c == '"' || c == '\'' || c == '(' || static_cast<unsigned char>(c) < 0x20) break;
            if (c == '\\') {
                if (!ValidEscape(p_)) break;
                Escape(t_.text);
                continue;
            }
            t_.text.push_back(c);
            ++p_;
        }
        // The rest of a bad url, up to its ')'.
        t_.type = T::BadUrl;
        while (p_ < s_.size() && s_[p_] != ')') p_ += ValidEscape(p_) ? 2 : 1;
        // Steps over the ')' when there is one. The loop above took escapes as pairs, so an
        // escaped ')' did not end the url.
        if (p_ < s_.size()) ++p_;
    }

    void IdentLike() {
        Name(t_.text);
        if (At(p_) != '(') {
            t_.type = T::Ident;
            return;
        }
        ++p_;
        if (EqualsIgnoreCase(t_.text, "url")) {
            // Looks ahead without moving p_. For a quoted argument the token stays a Function, and
            // its blanks and string follow as tokens of their own.
            std::size_t q = p_;
            while (q < s_.size() && IsWs(s_[q])) ++q;
            if (At(q) != '"' && At(q) != '\'') {
                p_ = q;
                // The name "url" is dropped, so that text holds just the address.
                t_.text.clear();
                Url();
                return;
            }
        }
        t_.type = T::Function;
    }

    // Reads one token into t_, resetting the fields a former token may have filled. The branches
    // go by the first character, and within them the more specific form is tested first.
    void Read() {
        SkipComments();
        t_.text.clear();
        t_.delim = 0;
        t_.hashIsId = false;
        t_.number = 0;
        t_.begin = p_;
        if (p_ >= s_.size()) {
            t_.type = T::Eof;
            t_.end = p_;
            return;
        }
        const char c = s_[p_];
        if (IsWs(c)) {
            while (p_ < s_.size() && IsWs(s_[p_])) ++p_;
            t_.type = T::Ws;
        } else if (c == '"' || c == '\'') {
            String(c);
        } else if (c == '#' && (IsNameChar(At(p_ + 1)) || ValidEscape(p_ + 1))) {
            ++p_;
            t_.type = T::Hash;
            // Tested before Name moves p_ away from the first character.
            t_.hashIsId = StartsIdent(p_);
            Name(t_.text);
        } else if ((c == '+' || c == '.') && StartsNumber(p_)) {
            Number();
        } else if (c == '-') {
            // The order matters: "-5" is a number, and "-->" has to be tested before StartsIdent,
            // which accepts whatever begins with "--".
            if (StartsNumber(p_)) {
                Number();
            } else if (At(p_ + 1) == '-' && At(p_ + 2) == '>') {
                p_ += 3;
                t_.type = T::Cdc;
            } else if (StartsIdent(p_)) {
                IdentLike();
            } else {
                Delim();
            }
        } else if (c == '<' && s_.substr(p_, 4) == "<!--") {
            p_ += 4;
            t_.type = T::Cdo;
        } else if (c == '@' && StartsIdent(p_ + 1)) {
            ++p_;
            t_.type = T::AtKeyword;
            Name(t_.text);
        } else if (c == '\\') {
            if (ValidEscape(p_))
                IdentLike();
            else
                Delim();
        } else if (IsDigit(c)) {
            Number();
        } else if (IsNameStart(c)) {
            IdentLike();
        } else {
            ++p_;
            switch (c) {
                case ':':
                    t_.type = T::Colon;
                    break;
                case ';':
                    t_.type = T::Semicolon;
                    break;
                case ',':
                    t_.type = T::Comma;
                    break;
                case '[':
                    t_.type = T::LBracket;
                    break;
                case ']':
                    t_.type = T::RBracket;
                    break;
                case '(':
                    t_.type = T::LParen;
                    break;
                case ')':
                    t_.type = T::RParen;
                    break;
                case '{':
                    t_.type = T::LBrace;
                    break;
                case '}':
                    t_.type = T::RBrace;
                    break;
                default:
                    // Takes back the step above, because Delim reads the character and advances by
                    // itself.
                    --p_;
                    Delim();
                    break;
            }
        }
        t_.end = p_;
    }

    void Delim() {
        t_.type = T::Delim;
        t_.delim = s_[p_++];
    }

    std::string_view s_;
    std::size_t p_ = 0;
    Token t_;
    bool pushedBack_ = false;
};

// Function counts as an opener since its '(' has been consumed with the name; a ')' is still to
// come for it.
bool Opens(T t) {
    return t == T::LParen || t == T::Function || t == T::LBracket || t == T::LBrace;
}
// Expects a type that Opens accepts; LParen and Function share the ')'.
T CloserOf(T t) {
    if (t == T::LBracket) return T::RBracket;
    if (t == T::LBrace) return T::RBrace;
    return T::RParen;
}

// Having read an opening token, reads up to and including its closing one (or the end).
void SkipBlock(Tokenizer& tz, T opener) {
    std::vector<T> closers{CloserOf(opener)};
    while (!closers.empty()) {
        const Token& t = tz.Next();
        if (t.type == T::Eof) return;
        // Only the innermost expected closer counts. In "( [ ) ] )" the first ')' stands inside
        // the bracket and is passed over, and the last one ends the block.
        if (t.type == closers.back()) {
            closers.pop_back();
        } else if (Opens(t.type)) {
            closers.push_back(CloserOf(t.type));
        }
    }
}

// A token kept for interpretation: a value's, a media query's, a selector's.
struct Piece {
    T type;
    std::string text;
    char delim;
    bool hashIsId;
    double number;
    // Offsets into the text given to the Tokenizer, which for a selector is the prelude and not
    // the sheet.
    std::size_t begin, end;
};

Piece PieceOf(const Token& t) {
    return {t.type, t.text, t.delim, t.hashIsId, t.number, t.begin, t.end};
}

// The tokens of a text, up to maxPieces of them.
std::vector<Piece> Pieces(std::string_view text, std::size_t maxPieces) {
    std::vector<Piece> out;
    Tokenizer tz(text);
    for (;;) {
        const Token& t = tz.Next();
        // Stops quietly at the limit. A caller that has to notice a longer text asks for one piece
        // more than it allows and compares the size.
        if (t.type == T::Eof || out.size() >= maxPieces) break;
        out.push_back(PieceOf(t));
    }
    return out;
}

bool IsIdent(const Piece& p, std::string_view lowerName) {
    return p.type == T::Ident && EqualsIgnoreCase(p.text, lowerName);
}
bool IsDelim(const Piece& p, char c) {
    return p.type == T::Delim && p.delim == c;
}

// ---------------------------------------------------------------------------------------
// Declarations.

constexpr std::size_t kMaxValuePieces = 8;  // longer values are none of ours

bool DisplayKeyword(std::string_view v) {
    // Single keywords that leave the element shown. "none" and the revert words are missing
    // because Interpret tests them before it asks here.
    return OneOf(v, {"inline",
                     "block",
                     "inline-block",
                     "flex",
                     "inline-flex",
                     "grid",
                     "inline-grid",
                     "flow-root",
                     "list-item",
                     "contents",
                     "table",
                     "inline-table",
                     "table-row-group",
                     "table-header-group",
                     "table-footer-group",
                     "table-row",
                     "table-cell",
                     "table-column-group",
                     "table-column",
                     "table-caption",
                     "ruby",
                     "ruby-text",
                     "math",
                     "-webkit-box",
                     "-webkit-inline-box",
                     "-webkit-flex",
                     "-webkit-inline-flex",
                     "initial",
                     "inherit",
                     "unset"});
}

// "block flow", "inline flow-root", "list-item block", ...
bool DisplayMultiKeyword(const std::vector<std::string>& words) {
    // Each role may be filled once, in any order: "block flow" passes, "block inline" fails at its
    // second word because the outer role is taken.
    bool outer = false, inner = false, item = false;
    for (const auto& w : words) {
        if (OneOf(w, {"block", "inline", "run-in"}) && !outer) {
            outer = true;
        } else if (OneOf(w, {"flow", "flow-root", "table", "flex", "grid", "ruby", "math"}) && !inner) {
            inner = true;
        } else if (w == "list-item" && !item) {
            item = true;
        } else {
            return false;
        }
    }
    return true;
}

// Applies one declaration over an earlier one of the same list. A later one wins unless just the
// earlier is important: "display:none !important; display:block" stays None.
template <typename E>
void Set(Declared<E>& d, E value, bool important) {
    if (d.set && d.important && !important) return;  // an important one stays
    d.value = value;
    d.set = true;
    d.important = important;
}

// Turns the pieces of one value into a setting of d, shortening value when it ends in
// "!important". A value that is not understood leaves d as it was, so an earlier good declaration
// of the property stays in force.
void Interpret(Declarations& d, std::string_view name, std::vector<Piece>& value) {
    bool important = false;
    // The mark is two pieces, '!' and the name. Blanks were dropped while reading, so "none !
    // important" gives the same three pieces as "none !important".
    if (value.size() >= 2 && IsIdent(value.back(), "important") && IsDelim(value[value.size() - 2], '!')) {
        important = true;
        value.resize(value.size() - 2);
    }
    // Nothing stood after the colon, or nothing but "!important"; past this point words[0] exists.
    if (value.empty()) return;
    std::vector<std::string> words;
    for (const auto& p : value) {
        if (p.type != T::Ident) return;  // numbers, functions (var(), ...), strings: not ours
        words.push_back(LowerCopy(p.text));
    }
    const bool one = words.size() == 1;
    const std::string& w = words[0];
    if (name == "display") {
        // revert goes back past the hidden attribute too: Chromium maps that attribute to
        // a style of the document's, not of its own style sheet.
        if (one && w == "none")
            Set(d.display, Display::None, important);
        else if (one && (w == "revert" || w == "revert-layer"))
            Set(d.display, Display::Shown, important);
        else if ((one && DisplayKeyword(w)) || (!one && words.size() <= 3 && DisplayMultiKeyword(words)))
            Set(d.display, Display::Shown, important);
    } else if (name == "visibility") {
        if (!one) return;
        if (w == "visible")
            Set(d.visibility, Visibility::Visible, important);
        else if (w == "hidden" || w == "collapse")
            Set(d.visibility, Visibility::Hidden, important);
        else if (OneOf(w, {"inherit", "unset", "revert", "revert-layer"}))
            Set(d.visibility, Visibility::Inherit, important);
        else if (w == "initial")
            Set(d.visibility, Visibility::Initial, important);
    } else if (name == "white-space") {
        if (one) {
            // Line wrapping is not tracked, so "nowrap" comes to the same as "normal". A single
            // word that none of these tests knows, such as "preserve", goes on to the shorthand
            // below.
            if (w == "normal" || w == "nowrap") return Set(d.whiteSpace, WhiteSpace::Collapse, important);
            if (w == "pre" || w == "pre-wrap" || w == "break-spaces")
                return Set(d.whiteSpace, WhiteSpace::Preserve, important);
            if (w == "pre-line") return Set(d.whiteSpace, WhiteSpace::PreserveBreaks, important);
            if (w == "inherit" || w == "unset") return Set(d.whiteSpace, WhiteSpace::Inherit, important);
            if (w == "initial") return Set(d.whiteSpace, WhiteSpace::Initial, important);
            if (w == "revert" || w == "revert-layer") return Set(d.whiteSpace, WhiteSpace::Revert, important);
        }
        // The shorthand's newer form: a white-space-collapse and a text-wrap-mode keyword.
        if (words.size() > 2) return;
        // -1 means that no collapse keyword has been seen; wrap records that the wrap keyword has.
        int collapse = -1;
        bool wrap = false;
        for (const auto& x : words) {
            int c = x == "collapse"          ? static_cast<int>(WhiteSpace::Collapse)
                    : x == "preserve"        ? static_cast<int>(WhiteSpace::Preserve)
                    : x == "break-spaces"    ? static_cast<int>(WhiteSpace::Preserve)
                    : x == "preserve-breaks" ? static_cast<int>(WhiteSpace::PreserveBreaks)
                                             : -1;
            // Each of the two kinds may appear once. "preserve nowrap" is accepted, while
            // "preserve collapse" ends in the return below with nothing set.
            if (c >= 0 && collapse < 0) {
                collapse = c;
            } else if ((x == "wrap" || x == "nowrap") && !wrap) {
                wrap = true;
            } else {
                return;
            }
        }
        // With a wrap keyword alone the collapse part takes its default, so "wrap" sets Collapse.
        Set(d.whiteSpace, collapse < 0 ? WhiteSpace::Collapse : static_cast<WhiteSpace>(collapse), important);
    }
}

// Reads a declaration list up to the '}' that closes it (inBlock) or the end. Nested
// rules (".a { .b {...} }") and anything else that is no declaration are skipped. Gives
// false when the end came before the closing '}'.
bool ReadDeclarations(Tokenizer& tz, bool inBlock, Declarations& d) {
    std::vector<Piece> value;
    for (;;) {
        const Token& t = tz.Next();
        switch (t.type) {
            case T::Eof:
                // A style attribute properly ends here, a block does not. The same answer is given
                // when the end comes inside a value.
                return !inBlock;
            case T::Ws:
            case T::Semicolon:
                continue;
            case T::RBrace:
                // In a style attribute a '}' closes nothing; it begins an item that is read past
                // like any other that is no declaration.
                if (inBlock) return true;
                break;
            default:
                break;
        }
        // One item: "name: value" up to ';', or anything else up to ';' or through a block.
        std::string name;
        bool declaration = false;
        if (t.type == T::Ident) {
            name = LowerCopy(t.text);
            // n points at the record that t refers to as well, so t's name had to be copied first.
            const Token* n = &tz.Next();
            while (n->type == T::Ws) n = &tz.Next();
            declaration = n->type == T::Colon;
            // The token after the name may be the ';', '{' or '}' that ends the item, so the loop
            // below has to see it again.
            if (!declaration) tz.PushBack();
            // The value of any other property is only read past.
            if (declaration && name != "display" && name != "visibility" && name != "white-space")
                declaration = false;
        } else if (Opens(t.type)) {
            // Copied because SkipBlock reads on and overwrites the token behind t.
            const T opener = t.type;
            SkipBlock(tz, opener);
            if (opener == T::LBrace) continue;  // a nested rule ends with its block
        }
        value.clear();
        bool tooLong = false;
        for (;;) {
            const Token& v = tz.Next();
            if (v.type == T::Eof) {
                // The last declaration needs no ';': "display:none" at the end of the text still
                // counts.
                if (declaration && !tooLong) Interpret(d, name, value);
                return !inBlock;
            }
            if (v.type == T::Semicolon) break;
            if (v.type == T::RBrace && inBlock) {
                if (declaration && !tooLong) Interpret(d, name, value);
                return true;
            }
            if (v.type == T::LBrace) {  // a nested rule: not a declaration after all
                SkipBlock(tz, v.type);
                declaration = false;
                // The item ends with the nested block, so a declaration that directly follows its
                // '}' is read without a ';' between them.
                break;
            }
            if (Opens(v.type)) {
                SkipBlock(tz, v.type);
                tooLong = true;  // a function or block: not one of our keywords
                continue;
            }
            if (v.type == T::Ws || !declaration) continue;
            // Two more than kMaxValuePieces, which leaves room for the pieces of "!important". A
            // longer value is read to its end but not interpreted.
            if (value.size() < kMaxValuePieces + 2)
                value.push_back(PieceOf(v));
            else
                tooLong = true;
        }
        if (declaration && !tooLong) Interpret(d, name, value);
    }
}

// ---------------------------------------------------------------------------------------
// Media queries.

constexpr double kViewportWidth = 1024, kViewportHeight = 768;
// Counted with blanks. MediaApplies answers false for a longer list.
constexpr std::size_t kMaxMediaPieces = 512;

// Unknown marks a condition this reader cannot judge. It ends the query at once, even under "not",
// and a query that is Unknown does not apply.
enum class Tri { False, True, Unknown };

Tri Of(bool b) {
    return b ? Tri::True : Tri::False;
}

// Converts to CSS pixels, at 96 to the inch and 16 to the em: "48em" is 768, "72pt" is 96. Without
// a unit just 0 is a length. On false px is not to be used.
bool Length(const Piece& p, double& px) {
    if (p.type == T::Number && p.number == 0) {
        px = 0;
        return true;
    }
    if (p.type != T::Dimension) return false;
    const std::string u = LowerCopy(p.text);
    double f = 0;
    if (u == "px")
        f = 1;
    else if (u == "em" || u == "rem")
        f = 16;
    else if (u == "in")
        f = 96;
    else if (u == "cm")
        f = 96 / 2.54;
    else if (u == "mm")
        f = 96 / 25.4;
    else if (u == "pt")
        f = 96.0 / 72;
    else if (u == "pc")
        f = 16;
    else
        return false;
    px = p.number * f;
    return true;
}

// Converts to dots per CSS pixel, of which an inch has 96: "192dpi" is 2.
bool Resolution(const Piece& p, double& dppx) {
    if (p.type != T::Dimension) return false;
    const std::string u = LowerCopy(p.text);
    if (u == "dppx" || u == "x")
        dppx = p.number;
    else if (u == "dpi")
        dppx = p.number / 96;
    else if (u == "dpcm")
        dppx = p.number * 2.54 / 96;
    else
        return false;
    return true;
}

// Min and Max come from "min-" and "max-" names and compare like GreaterEqual and LessEqual.
enum class Cmp { Min, Max, Equal, Less, LessEqual, Greater, GreaterEqual };

bool Compare(double actual, Cmp c, double v) {
    switch (c) {
        case Cmp::Min:
        case Cmp::GreaterEqual:
            return actual >= v;
        case Cmp::Max:
        case Cmp::LessEqual:
            return actual <= v;
        case Cmp::Equal:
            return actual == v;
        case Cmp::Less:
            return actual < v;
        case Cmp::Greater:
            return actual > v;
    }
    return false;
}

// A range feature ("width", "resolution", ...) compared with a value.
Tri RangeFeature(const std::string& name, Cmp c, const Piece& value) {
    double v = 0;
    if (OneOf(name, {"width", "device-width", "height", "device-height"})) {
        if (!Length(value, v)) return Tri::Unknown;
        // The viewport fills the assumed screen, so width and device-width are the same 1024:
        // "min-width: 600px" holds, "max-width: 600px" does not.
        const double actual = (name == "width" || name == "device-width") ? kViewportWidth : kViewportHeight;
        return Of(Compare(actual, c, v));
    }
    if (name == "resolution") {
        if (!Resolution(value, v)) return Tri::Unknown;
        // One dot per pixel is assumed, so "min-resolution: 2dppx" asks whether 1 >= 2 and is
        // False.
        return Of(Compare(1, c, v));
    }
    // The features below take a bare number. Unknown for a keyword lets Feature turn to
    // DiscreteFeature, as with "orientation: landscape".
    if (value.type != T::Number) return Tri::Unknown;
    if (name == "device-pixel-ratio" || name == "-webkit-device-pixel-ratio")
        return Of(Compare(1, c, value.number));
    if (name == "color") return Of(Compare(8, c, value.number));
    if (name == "color-index" || name == "monochrome") return Of(Compare(0, c, value.number));
    return Tri::Unknown;
}

// Judges a feature named without a value, such as "(hover)", for the same assumed machine: a
// colour screen with a mouse, in landscape and with no special preferences set.
Tri BooleanFeature(const std::string& name) {
    if (OneOf(name, {"width", "height", "device-width", "device-height", "color", "resolution", "hover",
                     "any-hover", "pointer", "any-pointer", "orientation", "prefers-color-scheme"}))
        return Tri::True;
    if (OneOf(name, {"color-index", "monochrome", "grid", "prefers-reduced-motion", "prefers-contrast",
                     "forced-colors", "inverted-colors"}))
        return Tri::False;
    return Tri::Unknown;
}

// Judges "name: keyword" for that machine. For the first four groups a word that is not listed
// gives Unknown, which makes the query fail rather than guess.
Tri DiscreteFeature(const std::string& name, const std::string& v) {
    if (name == "orientation")
        return v == "landscape" ? Tri::True : v == "portrait" ? Tri::False : Tri::Unknown;
    if (name == "prefers-color-scheme")
        return v == "light" ? Tri::True : v == "dark" ? Tri::False : Tri::Unknown;
    if (name == "hover" || name == "any-hover")
        return v == "hover" ? Tri::True : v == "none" ? Tri::False : Tri::Unknown;
    if (name == "pointer" || name == "any-pointer")
        return v == "fine" ? Tri::True : (v == "coarse" || v == "none") ? Tri::False : Tri::Unknown;
    // From here any word other than the assumed one is False, not Unknown.
    if (OneOf(name, {"prefers-reduced-motion", "prefers-contrast"}))
        return v == "no-preference" ? Tri::True : Tri::False;
    if (name == "forced-colors") return v == "none" ? Tri::True : Tri::False;
    if (name == "scan" || name == "update") return Tri::Unknown;
    return Tri::Unknown;
}

// A comparison operator at pieces[i] ("<", "<=", ">", ">=", "="); advances past it.
bool ReadCmp(const std::vector<Piece>& f, std::size_t& i, Cmp& c) {
    if (i >= f.size() || f[i].type != T::Delim) return false;
    const char d = f[i].delim;
    // "<=" and ">=" arrive as two Delim pieces, so the '=' is looked for in the next one and i
    // then moves by two. When no operator is found i stays where it was.
    const bool eq = i + 1 < f.size() && IsDelim(f[i + 1], '=');
    if (d == '=') {
        c = Cmp::Equal;
        ++i;
        return true;
    }
    if (d != '<' && d != '>') return false;
    c = d == '<' ? (eq ? Cmp::LessEqual : Cmp::Less) : (eq ? Cmp::GreaterEqual : Cmp::Greater);
    i += eq ? 2 : 1;
    return true;
}

// Mirrors a comparison whose value stands on the left: "600px <= width" is asked as "width >=
// 600px". Equal reads the same both ways.
Cmp Flip(Cmp c) {
    switch (c) {
        case Cmp::Less:
            return Cmp::Greater;
        case Cmp::LessEqual:
            return Cmp::GreaterEqual;
        case Cmp::Greater:
            return Cmp::Less;
        case Cmp::GreaterEqual:
            return Cmp::LessEqual;
        default:
            return c;
    }
}

// The inside of "( ... )": a feature or, in its range form, a comparison.
Tri Feature(const std::vector<Piece>& f) {
    if (f.empty()) return Tri::Unknown;
    if (f.size() == 1) return f[0].type == T::Ident ? BooleanFeature(LowerCopy(f[0].text)) : Tri::Unknown;
    if (f[0].type == T::Ident && f[1].type == T::Colon) {
        // One piece has to follow the colon; a ratio such as "16/9" is three and gives Unknown.
        if (f.size() != 3) return Tri::Unknown;
        std::string name = LowerCopy(f[0].text);
        Cmp c = Cmp::Equal;
        if (name.rfind("-webkit-min-", 0) == 0 || name.rfind("-webkit-max-", 0) == 0) {
            // Position 9 is the second letter of "min" or "max" after "-webkit-". Dropping 12
            // characters turns "-webkit-min-device-pixel-ratio" into "-webkit-device-pixel-ratio".
            c = name[9] == 'i' ? Cmp::Min : Cmp::Max;
            name = "-webkit-" + name.substr(12);
        } else if (name.rfind("min-", 0) == 0 || name.rfind("max-", 0) == 0) {
            c = name[1] == 'i' ? Cmp::Min : Cmp::Max;
            name = name.substr(4);
        }
        Tri r = RangeFeature(name, c, f[2]);
        // Keywords have no order, so they are tried for a plain name alone: "min-orientation:
        // landscape" stays Unknown.
        if (r == Tri::Unknown && c == Cmp::Equal && f[2].type == T::Ident)
            r = DiscreteFeature(name, LowerCopy(f[2].text));
        return r;
    }
    // name op value | value op name | value op name op value
    std::size_t i = 0;
    Cmp c1{}, c2{};
    if (f[0].type == T::Ident) {
        const std::string name = LowerCopy(f[0].text);
        i = 1;
        // One piece has to be left after the operator: "width >= 600px" qualifies, a further piece
        // makes it Unknown.
        if (!ReadCmp(f, i, c1) || i + 1 != f.size()) return Tri::Unknown;
        return RangeFeature(name, c1, f[i]);
    }
    const Piece& v1 = f[0];
    i = 1;
    if (!ReadCmp(f, i, c1) || i >= f.size() || f[i].type != T::Ident) return Tri::Unknown;
    const std::string name = LowerCopy(f[i].text);
    ++i;
    // For "400px <= width <= 700px" this asks width >= 400, True at 1024, and the second half asks
    // width <= 700, False, so the whole is False.
    const Tri first = RangeFeature(name, Flip(c1), v1);
    if (i == f.size()) return first;
    if (!ReadCmp(f, i, c2) || i + 1 != f.size()) return Tri::Unknown;
    const Tri second = RangeFeature(name, c2, f[i]);
    if (first == Tri::Unknown || second == Tri::Unknown) return Tri::Unknown;
    return Of(first == Tri::True && second == Tri::True);
}

// One query of a list, its pieces without blanks; "(...)" come as LParen..RParen.
Tri Query(const std::vector<Piece>& q) {
    std::size_t i = 0;
    bool negate = false;
    Tri result = Tri::True;
    if (i < q.size() && IsIdent(q[i], "not")) {
        negate = true;
        ++i;
    } else if (i < q.size() && IsIdent(q[i], "only")) {
        ++i;
    }
    // Nothing is left after "not" or "only", or the query was empty, as between two commas.
    if (i >= q.size()) return Tri::Unknown;
    bool needCondition = false;
    if (q[i].type == T::Ident) {
        const std::string type = LowerCopy(q[i].text);
        if (OneOf(type, {"and", "or", "not", "only", "layer"})) return Tri::Unknown;
        // A type that does not fit is no reason to stop: "print and (...)" is still read to its
        // end, because a part that cannot be judged has to give Unknown before "not" is applied.
        result = Of(type == "all" || type == "screen");
        ++i;
        if (i < q.size()) {
            if (!IsIdent(q[i], "and")) return Tri::Unknown;
            ++i;
            needCondition = true;
        }
    } else {
        needCondition = true;
    }
    while (needCondition) {
        if (i >= q.size() || q[i].type != T::LParen) return Tri::Unknown;
        // Finds the ')' that matches the '(' at i; j ends on it, and inside takes the pieces
        // strictly between the two.
        std::size_t depth = 0, j = i;
        for (; j < q.size(); ++j) {
            if (q[j].type == T::LParen || q[j].type == T::Function) ++depth;
            if (q[j].type == T::RParen && --depth == 0) break;
        }
        if (j >= q.size()) {
            // The list ended inside the parenthesis: closed by the end.
            j = q.size();
        }
        const std::vector<Piece> inside(q.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        q.begin() + static_cast<std::ptrdiff_t>(j));
        for (const auto& p : inside)
            if (p.type == T::LParen || p.type == T::Function) return Tri::Unknown;  // nested conditions
        const Tri f = Feature(inside);
        // Returned before the negation below, so "not" cannot turn a condition that was not
        // understood into a match.
        if (f == Tri::Unknown) return Tri::Unknown;
        if (f == Tri::False) result = Tri::False;
        // May lie one past the end when the list ended inside the parenthesis, so the tests on i
        // compare with "<".
        i = j + 1;
        needCondition = false;
        if (i < q.size()) {
            // Conditions are joined by "and" alone; "or" gives Unknown. After an "and" a further
            // condition is required, so "screen and" is Unknown too.
            if (!IsIdent(q[i], "and")) return Tri::Unknown;
            ++i;
            needCondition = true;
        }
    }
    // result is True or False here: "not print" starts as False and becomes True.
    if (negate) result = result == Tri::True ? Tri::False : Tri::True;
    return result;
}

// ---------------------------------------------------------------------------------------
// Selectors.

// Pseudo-classes and -elements a browser knows; a selector with one never matches here
// (the rest of its list still does). One with any other is invalid, and so is its list.
bool KnownPseudoClass(std::string_view n) {
    // The last four are pseudo-elements, which may also be written with a single colon.
    return OneOf(n, {"hover",
                     "active",
                     "focus",
                     "focus-within",
                     "focus-visible",
                     "visited",
                     "link",
                     "any-link",
                     "target",
                     "checked",
                     "disabled",
                     "enabled",
                     "first-child",
                     "last-child",
                     "only-child",
                     "first-of-type",
                     "last-of-type",
                     "only-of-type",
                     "empty",
                     "root",
                     "required",
                     "optional",
                     "read-only",
                     "read-write",
                     "placeholder-shown",
                     "default",
                     "indeterminate",
                     "valid",
                     "invalid",
                     "in-range",
                     "out-of-range",
                     "defined",
                     "autofill",
                     "-webkit-autofill",
                     "scope",
                     "fullscreen",
                     "modal",
                     "open",
                     "closed",
                     "popover-open",
                     "user-invalid",
                     "user-valid",
                     "playing",
                     "paused",
                     "target-within",
                     "-webkit-any-link",
                     "before",
                     "after",
                     "first-line",
                     "first-letter"});
}
bool KnownPseudoFunction(std::string_view n) {
    // Arguments are not interpreted: a selector with one of these is accepted as valid but not
    // stored.
    return OneOf(n, {"not", "is", "where", "has", "nth-child", "nth-last-child", "nth-of-type",
                     "nth-last-of-type", "lang", "dir", "host", "host-context", "-webkit-any", "state"});
}
bool KnownPseudoElement(std::string_view n) {
    return OneOf(n, {"before", "after", "first-line", "first-letter", "selection", "placeholder", "marker",
                     "backdrop", "file-selector-button", "cue", "slotted", "highlight", "target-text",
                     "spelling-error", "grammar-error", "view-transition"}) ||
           n.rfind("-webkit-", 0) == 0;
}

// Ok selectors are stored. An Unsupported one is left out while the rest of its list stays.
// Invalid and TooBig drop the whole list.
enum class Parsed { Ok, Unsupported, Invalid, TooBig };

// Tag uses name alone, Id and Class use value alone, Attr uses both. Names are lower-cased; values
// keep their case, because quirks mode and the attribute's case flag decide later how they
// compare.
struct ParsedSimple {
    StyleSheet::Kind kind;
    StyleSheet::Op op = StyleSheet::Op::Exists;
    StyleSheet::Case valueCase = StyleSheet::Case::Default;
    std::string name, value;
};
// The tests one element has to pass together. For "*" simples is empty and any element fits.
// childOfLeft is set when a '>' stood before the compound.
struct ParsedCompound {
    std::vector<ParsedSimple> simples;
    bool childOfLeft = false;
};

// Skips a functional pseudo's arguments: from after its Function piece through its ')'.
bool SkipArguments(const std::vector<Piece>& s, std::size_t& i) {
    // Starts at 1 for the '(' that came with the Function piece.
    std::size_t depth = 1;
    for (; i < s.size(); ++i) {
        if (Opens(s[i].type)) ++depth;
        if ((s[i].type == T::RParen || s[i].type == T::RBracket || s[i].type == T::RBrace) && --depth == 0) {
            ++i;
            return true;
        }
    }
    return false;
}

// "[name]", "[name op value]", "[name op value i]": from after '[' through ']'.
bool Attribute(const std::vector<Piece>& s, std::size_t& i, ParsedSimple& out) {
    auto skipWs = [&] {
        while (i < s.size() && s[i].type == T::Ws) ++i;
    };
    skipWs();
    if (i >= s.size() || s[i].type != T::Ident) return false;
    out.kind = StyleSheet::Kind::Attr;
    out.name = LowerCopy(s[i].text);
    ++i;
    // "[ns|name]" is refused, while "[lang|=en]" goes on: there an '=' follows the '|'.
    if (i + 1 < s.size() && IsDelim(s[i], '|') && !IsDelim(s[i + 1], '=')) return false;  // a namespace
    skipWs();
    if (i >= s.size()) return false;
    if (s[i].type == T::RBracket) {
        ++i;
        return true;
    }
    using Op = StyleSheet::Op;
    // A plain '=' is one piece; the other operators are a sign and an '=', two pieces.
    if (IsDelim(s[i], '=')) {
        out.op = Op::Equals;
        ++i;
    } else if (s[i].type == T::Delim && i + 1 < s.size() && IsDelim(s[i + 1], '=')) {
        switch (s[i].delim) {
            case '~':
                out.op = Op::Includes;
                break;
            case '|':
                out.op = Op::DashMatch;
                break;
            case '^':
                out.op = Op::Prefix;
                break;
            case '$':
                out.op = Op::Suffix;
                break;
            case '*':
                out.op = Op::Substring;
                break;
            default:
                return false;
        }
        i += 2;
    } else {
        return false;
    }
    skipWs();
    // The value has to be a name or a string; "[size=5]" is invalid because 5 is a number token.
    if (i >= s.size() || (s[i].type != T::Ident && s[i].type != T::String)) return false;
    out.value = s[i].text;
    ++i;
    skipWs();
    if (i < s.size() && s[i].type == T::Ident) {
        // The optional flag after the value: "i" ignores case, "s" respects it, and any other name
        // makes the selector invalid. Without a flag the choice is left to MatchesCompound.
        if (EqualsIgnoreCase(s[i].text, "i"))
            out.valueCase = StyleSheet::Case::Ignore;
        else if (EqualsIgnoreCase(s[i].text, "s"))
            out.valueCase = StyleSheet::Case::Exact;
        else
            return false;
        ++i;
        skipWs();
    }
    if (i >= s.size() || s[i].type != T::RBracket) return false;
    ++i;
    return true;
}

// One complex selector (no commas), its pieces from the style sheet.
Parsed Selector(const std::vector<Piece>& s, std::size_t maxCompounds, std::vector<ParsedCompound>& out) {
    out.clear();
    // Only noted, not returned at once: a syntax error further on still has to make the selector
    // Invalid, which drops its whole list.
    bool unsupported = false;
    std::size_t i = 0;
    // Tells whether there was a blank to skip, since between two compounds the blank itself is the
    // combinator.
    auto skipWs = [&] {
        bool any = false;
        while (i < s.size() && s[i].type == T::Ws) {
            ++i;
            any = true;
        }
        return any;
    };
    skipWs();
    bool childOfLeft = false;
    for (;;) {
        // Reached when a further compound is due, so a selector of just maxCompounds passes.
        if (out.size() >= maxCompounds) return Parsed::TooBig;
        ParsedCompound c;
        c.childOfLeft = childOfLeft;
        // Needed beside c.simples because "*" and pseudo-classes add no simple and yet make a
        // compound.
        bool any = false;
        if (i < s.size() && (s[i].type == T::Ident || IsDelim(s[i], '*'))) {
            if (i + 1 < s.size() && IsDelim(s[i + 1], '|')) return Parsed::Invalid;  // a namespace
            if (s[i].type == T::Ident)
                c.simples.push_back({StyleSheet::Kind::Tag, {}, {}, LowerCopy(s[i].text), {}});
            ++i;
            any = true;
        }
        while (i < s.size()) {
            const Piece& p = s[i];
            if (p.type == T::Hash) {
                if (!p.hashIsId) return Parsed::Invalid;
                c.simples.push_back({StyleSheet::Kind::Id, {}, {}, {}, p.text});
                ++i;
            } else if (IsDelim(p, '.')) {
                if (i + 1 >= s.size() || s[i + 1].type != T::Ident) return Parsed::Invalid;
                c.simples.push_back({StyleSheet::Kind::Class, {}, {}, {}, s[i + 1].text});
                i += 2;
            } else if (p.type == T::LBracket) {
                ++i;
                ParsedSimple a{StyleSheet::Kind::Attr, {}, {}, {}, {}};
                if (!Attribute(s, i, a)) return Parsed::Invalid;
                c.simples.push_back(std::move(a));
            } else if (p.type == T::Colon) {
                ++i;
                const bool element = i < s.size() && s[i].type == T::Colon;
                if (element) ++i;
                if (i >= s.size()) return Parsed::Invalid;
                const std::string name = LowerCopy(s[i].text);
                if (s[i].type == T::Ident) {
                    if (element ? !KnownPseudoElement(name) : !KnownPseudoClass(name)) return Parsed::Invalid;
                    ++i;
                } else if (s[i].type == T::Function) {
                    if (element ? !KnownPseudoElement(name) : !KnownPseudoFunction(name))
                        return Parsed::Invalid;
                    ++i;
                    if (!SkipArguments(s, i)) return Parsed::Invalid;
                } else {
                    return Parsed::Invalid;
                }
                unsupported = true;
            } else {
                break;
            }
            any = true;
        }
        // Catches a missing compound, as in "> p" or "a > > b".
        if (!any) return Parsed::Invalid;
        out.push_back(std::move(c));
        // Remembered before the tests for signs: in "a > b" the '>' decides, and the blank counts
        // just when no sign follows.
        const bool blank = skipWs();
        if (i >= s.size()) break;
        if (IsDelim(s[i], '>')) {
            childOfLeft = true;
            ++i;
            skipWs();
        } else if (IsDelim(s[i], '+') || IsDelim(s[i], '~')) {
            unsupported = true;  // siblings
            childOfLeft = false;
            ++i;
            skipWs();
        } else if (blank) {
            childOfLeft = false;
        } else {
            // Two compounds touch with nothing between them, or a piece has no place in a
            // selector.
            return Parsed::Invalid;
        }
        // A combinator with nothing after it: "a >" is invalid, while plain blanks at the end left
        // the loop above.
        if (i >= s.size()) return Parsed::Invalid;
    }
    return unsupported ? Parsed::Unsupported : Parsed::Ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------

Declarations ParseDeclarations(std::string_view text) {
    Declarations d;
    Tokenizer tz(text);
    // Outside a block the end of the text is the regular end, so the answer is true and says
    // nothing.
    ReadDeclarations(tz, false, d);
    return d;
}

bool MediaApplies(std::string_view mediaList) {
    const std::vector<Piece> all = Pieces(mediaList, kMaxMediaPieces + 1);
    // Such a list could not be judged from its beginning alone, so it does not apply.
    if (all.size() > kMaxMediaPieces) return false;
    std::vector<Piece> q;
    bool anyQuery = false;
    std::size_t depth = 0;
    // Judges the query collected in q and empties q for the next. Unknown counts as not applying.
    auto finish = [&]() {
        const bool r = Query(q) == Tri::True;
        q.clear();
        return r;
    };
    for (const auto& p : all) {
        if (Opens(p.type)) ++depth;
        if ((p.type == T::RParen || p.type == T::RBracket || p.type == T::RBrace) && depth > 0) --depth;
        // Commas inside brackets do not split the list. One query that holds is enough: "print,
        // screen" fails on its first and applies by its second.
        if (p.type == T::Comma && depth == 0) {
            anyQuery = true;
            if (finish()) return true;
            continue;
        }
        if (p.type != T::Ws) q.push_back(p);
    }
    // An empty media list places no condition. After a comma an empty query is judged like any
    // other and does not hold.
    if (!anyQuery && q.empty()) return true;  // no list at all
    return finish();
}

// Parses the text of one style element into a sheet's rules.
class SheetBuilder {
public:
    SheetBuilder(StyleSheet& sheet, std::string_view text, bool truncated)
        : sheet_(sheet), tz_(text), text_(text), truncated_(truncated) {}

    void Run() {
        // One entry per open @media block: whether its rules apply.
        std::vector<char> groups;
        // The innermost entry is enough, because a block nested in one that does not apply is
        // itself entered as not applying.
        auto applies = [&] { return groups.empty() || groups.back(); };
        for (;;) {
            const Token& t = tz_.Next();
            switch (t.type) {
                case T::Eof:
                    return;
                case T::Ws:
                case T::Cdo:
                case T::Cdc:
                    continue;
                case T::RBrace:
                    // Closes the innermost @media. With none open the '}' becomes the start of a
                    // rule's prelude, and no selector can begin with it: "} p {display:none}"
                    // stores nothing.
                    if (!groups.empty()) {
                        groups.pop_back();
                        continue;
                    }
                    break;
                case T::AtKeyword: {
                    const std::string name = LowerCopy(t.text);
                    const std::size_t begin = tz_.Pos();
                    const T end = SkipPrelude(!groups.empty());
                    if (end != T::LBrace) continue;  // a statement (@import, @charset, ...)
                    if (name == "media") {
                        // The '{' has just been read and is one byte long, so the prelude ends one
                        // before Pos.
                        const std::size_t preludeEnd = tz_.Pos() - 1;
                        const bool ok = applies() && groups.size() < sheet_.limits_.maxBlockNesting &&
                                        MediaApplies(text_.substr(begin, preludeEnd - begin));
                        // Pushed even when the block does not apply or lies too deep, because its
                        // '}' will pop an entry.
                        groups.push_back(ok ? 1 : 0);
                    } else {
                        // Blocks of other at-rules, such as @font-face, are read past whole, and
                        // rules inside them are not stored.
                        SkipBlock(tz_, T::LBrace);
                    }
                    continue;
                }
                default:
                    break;
            }
            // A rule that does not apply still has to be read through, or the next token would
            // come from the middle of its block.
            QualifiedRule(t.begin, t.type, !groups.empty(), applies());
        }
    }

private:
    // Reads component values up to a '{' or ';' (or, in a block, its '}', which is left
    // to be read again); gives the type of the token that ended it.
    T SkipPrelude(bool nested) {
        for (;;) {
            const Token& t = tz_.Next();
            if (t.type == T::Eof || t.type == T::LBrace || t.type == T::Semicolon) return t.type;
            if (t.type == T::RBrace && nested) {
                // Left for Run, which needs it to close the @media around the statement.
                tz_.PushBack();
                return T::RBrace;
            }
            if (Opens(t.type)) SkipBlock(tz_, t.type);
        }
    }

    void QualifiedRule(std::size_t begin, T first, bool nested, bool applies) {
        std::size_t preludeEnd = begin;
        // A rule that begins with '{' has no selector; its block is read below and then dropped.
        if (first != T::LBrace) {
            if (Opens(first)) SkipBlock(tz_, first);
            for (;;) {
                const Token& t = tz_.Next();
                if (t.type == T::Eof) return;  // no block: no rule
                if (t.type == T::LBrace) {
                    preludeEnd = t.begin;
                    break;
                }
                if (t.type == T::RBrace && nested) {
                    // The enclosing @media ended before a '{' came, so there is no rule, and Run
                    // has to see the '}' again.
                    tz_.PushBack();
                    return;
                }
                if (Opens(t.type)) SkipBlock(tz_, t.type);
            }
        }
        Declarations d;
        // Read before the tests below, so that the tokenizer stands after the block whether or not
        // the rule is kept. A sheet that simply ends inside the block, as "p{display:none", still
        // gives its rule.
        const bool closed = ReadDeclarations(tz_, true, d);
        if (!closed && truncated_) return;  // cut off by the byte bound, not ended by the sheet
        if (!applies || !d.Any() || first == T::LBrace) return;
        AddSelectors(text_.substr(begin, preludeEnd - begin), d);
    }

    void AddSelectors(std::string_view prelude, const Declarations& d) {
        const SheetLimits& lim = sheet_.limits_;
        // A list longer than this many selectors at their longest is ignored whole.
        const std::size_t maxPieces = lim.maxSelectorBytes * 4;
        const std::vector<Piece> all = Pieces(prelude, maxPieces + 1);
        if (all.size() > maxPieces) return;
        // Collected first and stored after the whole list has been read, because an invalid
        // selector anywhere in it cancels the others as well.
        std::vector<std::vector<ParsedCompound>> ok;
        std::vector<Piece> one;
        std::size_t depth = 0;
        std::vector<ParsedCompound> compounds;
        auto take = [&]() {
            // Blanks at the end are no combinator.
            while (!one.empty() && one.back().type == T::Ws) one.pop_back();
            std::size_t from = 0;
            while (from < one.size() && one[from].type == T::Ws) ++from;
            // An empty place in the list, as in "a,,b" or after a trailing comma, invalidates it
            // whole.
            if (from == one.size()) return false;
            // Measured in the source from the first to the last piece that is no blank, so
            // comments between them count.
            if (one.back().end - one[from].begin > lim.maxSelectorBytes) return false;
            const Parsed p = Selector(one, lim.maxSelectorCompounds, compounds);
            one.clear();
            if (p == Parsed::Invalid || p == Parsed::TooBig) return false;
            // Unsupported also returns true, but nothing is kept: "h1, p:hover" stores h1 alone.
            if (p == Parsed::Ok) ok.push_back(compounds);
            return true;
        };
        for (const auto& p : all) {
            if (Opens(p.type)) ++depth;
            if ((p.type == T::RParen || p.type == T::RBracket || p.type == T::RBrace) && depth > 0) --depth;
            // The comma in ":is(a, b)" is an argument's and stays with its selector.
            if (p.type == T::Comma && depth == 0) {
                if (!take()) return;
                continue;
            }
            one.push_back(p);
        }
        if (!take()) return;
        // Each selector becomes a rule of its own with a copy of the declarations, since each has
        // its own weight.
        for (const auto& c : ok) Store(c, d);
    }

    std::uint32_t Intern(std::string_view s) {
        // An offset and not a pointer, because the pool may move when it grows. Equal texts are
        // not shared.
        const auto at = static_cast<std::uint32_t>(sheet_.pool_.size());
        sheet_.pool_.append(s);
        return at;
    }

    void Store(const std::vector<ParsedCompound>& compounds, const Declarations& d) {
        StyleSheet& s = sheet_;
        // The limit counts selectors, not blocks. Earlier rules keep their place and the excess is
        // only counted.
        if (s.rules_.size() >= s.limits_.maxRules) {
            ++s.stats_.rulesIgnored;
            return;
        }
        StyleSheet::Rule r;
        r.first = static_cast<std::uint32_t>(s.compounds_.size());
        r.count = static_cast<std::uint32_t>(compounds.size());
        // Counts on across Add calls, so of two rules with equal weight the one from the later
        // sheet wins.
        r.order = s.order_++;
        r.declarations = d;
        // Counted over all compounds of the selector, ids above classes above tags. "#a .b p" has
        // one of each and weighs (1 << 18) | (1 << 9) | 1 = 262657. A count above 511 stays at
        // 511, so it cannot spill into the next field.
        std::uint32_t ids = 0, classes = 0, tags = 0;
        for (const auto& pc : compounds) {
            StyleSheet::Compound c;
            // A rule refers to a run of compounds and each compound to a run of simples, so both
            // have to be appended without a gap.
            c.first = static_cast<std::uint32_t>(s.simples_.size());
            c.count = static_cast<std::uint32_t>(pc.simples.size());
            c.childOfLeft = pc.childOfLeft;
            for (const auto& ps : pc.simples) {
                StyleSheet::Simple x{ps.kind, ps.op, ps.valueCase};
                x.name = Intern(ps.name);
                x.nameLength = static_cast<std::uint32_t>(ps.name.size());
                x.value = Intern(ps.value);
                x.valueLength = static_cast<std::uint32_t>(ps.value.size());
                s.simples_.push_back(x);
                switch (ps.kind) {
                    case StyleSheet::Kind::Id:
                        ++ids;
                        break;
                    case StyleSheet::Kind::Class:
                    case StyleSheet::Kind::Attr:
                        ++classes;
                        break;
                    case StyleSheet::Kind::Tag:
                        ++tags;
                        break;
                }
            }
            s.compounds_.push_back(c);
        }
        // 9 bits a count: the cascade's keys keep the weight below their own flag bits.
        r.weight = (std::min(ids, 511u) << 18) | (std::min(classes, 511u) << 9) | std::min(tags, 511u);
        const auto index = static_cast<std::uint32_t>(s.rules_.size());
        s.rules_.push_back(r);
        ++s.stats_.rules;

        // The rightmost compound decides the bucket.
        const ParsedCompound& last = compounds.back();
        // Gives the first simple of a kind in the rightmost compound, or null.
        auto find = [&](StyleSheet::Kind k) -> const ParsedSimple* {
            for (const auto& ps : last.simples)
                if (ps.kind == k) return &ps;
            return nullptr;
        };
        // One bucket is enough: an element has to pass this very test to match, so Cascade finds
        // the rule there whenever it could fit. Ids come first, then classes, attributes and tags.
        if (const ParsedSimple* id = find(StyleSheet::Kind::Id)) {
            // Folded as Cascade folds its key, else quirks mode would miss the bucket. The string
            // copy is needed because Fold may return a view of a shared buffer.
            s.byId_[std::string(s.Fold(id->value))].push_back(index);
        } else if (const ParsedSimple* cls = find(StyleSheet::Kind::Class)) {
            s.byClass_[std::string(s.Fold(cls->value))].push_back(index);
        } else if (const ParsedSimple* attr = find(StyleSheet::Kind::Attr)) {
            s.byAttr_[attr->name].push_back(index);
        } else if (const ParsedSimple* tag = find(StyleSheet::Kind::Tag)) {
            s.byTag_[tag->name].push_back(index);
        } else {
            // The rightmost compound has no simple, as for "*", so the rule is a candidate for
            // every element.
            s.universal_.push_back(index);
        }
    }

    StyleSheet& sheet_;
    Tokenizer tz_;
    // The text tz_ reads, so token offsets and Pos can be used to cut preludes out of it.
    std::string_view text_;
    bool truncated_;
};

StyleSheet::StyleSheet(const SheetLimits& limits, bool quirks) : limits_(limits), quirks_(quirks) {
}

StyleSheet::~StyleSheet() = default;

void StyleSheet::Add(std::string_view text) {
    // The byte budget is shared by all Add calls: with 100 allowed and 80 used, a text of 50 has
    // its first 20 bytes read and 30 counted as ignored.
    const std::size_t room = limits_.maxBytes - std::min(bytesUsed_, limits_.maxBytes);
    const bool truncated = text.size() > room;
    if (truncated) {
        stats_.bytesIgnored += text.size() - room;
        text = text.substr(0, room);
    }
    bytesUsed_ += text.size();
    if (text.empty()) return;
    // truncated is handed on so that a rule cut off in its block is dropped: its declarations
    // might have continued.
    SheetBuilder(*this, text, truncated).Run();
}

std::string_view StyleSheet::Fold(std::string_view s) {
    if (!quirks_) return s;
    // In quirks mode the view points into folded_ and is good until the next call, so a result has
    // to be used or copied first.
    folded_.assign(s);
    for (char& c : folded_) c = Lower(c);
    return folded_;
}

namespace {

// HTML attributes whose values selectors compare ignoring ASCII case.
bool CaseInsensitiveValue(std::string_view name) {
    static constexpr std::array<std::string_view, 46> kNames = {
        "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
        "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
        "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
        "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
        "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
        "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
        "type",       "valign",         "valuetype", "vlink"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool Same(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? EqualsIgnoreCase(a, b) : a == b;
}

bool AttributeMatches(StyleSheet::Op op, std::string_view actual, std::string_view want, bool ci) {
    using Op = StyleSheet::Op;
    switch (op) {
        case Op::Exists:
            return true;
        case Op::Equals:
            return Same(actual, want, ci);
        case Op::Includes: {
            // An empty word or one with a blank in it cannot be a word of the list.
            if (want.empty() || std::any_of(want.begin(), want.end(), IsWs)) return false;
            std::size_t i = 0;
            while (i < actual.size()) {
                while (i < actual.size() && IsWs(actual[i])) ++i;
                std::size_t j = i;
                while (j < actual.size() && !IsWs(actual[j])) ++j;
                // Whole words are compared: "b" is found in "a b" but not in "ab".
                if (j > i && Same(actual.substr(i, j - i), want, ci)) return true;
                i = j;
            }
            return false;
        }
        case Op::DashMatch:
            // Either the whole value, or the value's start with a '-' right after it: "en" matches
            // "en" and "en-US" but not "english".
            return Same(actual, want, ci) || (actual.size() > want.size() && actual[want.size()] == '-' &&
                                              Same(actual.substr(0, want.size()), want, ci));
        case Op::Prefix:
            // An empty text would be the start of any value, so it is ruled out here, and likewise
            // for Suffix and Substring.
            return !want.empty() && actual.size() >= want.size() &&
                   Same(actual.substr(0, want.size()), want, ci);
        case Op::Suffix:
            return !want.empty() && actual.size() >= want.size() &&
                   Same(actual.substr(actual.size() - want.size()), want, ci);
        case Op::Substring:
            if (want.empty() || actual.size() < want.size()) return false;
            for (std::size_t i = 0; i + want.size() <= actual.size(); ++i)
                if (Same(actual.substr(i, want.size()), want, ci)) return true;
            return false;
    }
    return false;
}

}  // namespace

bool StyleSheet::MatchesCompound(const Compound& c, const ElementView& e) {
    // matchSteps measures work, not matches: one for the compound, more for the classes,
    // attributes and long values gone through. Matches and Cascade compare it with the limit.
    ++stats_.matchSteps;
    // The first simple that fails decides. A compound with none, from "*", fits at once.
    for (std::uint32_t k = 0; k < c.count; ++k) {
        const Simple& s = simples_[c.first + k];
        const std::string_view name = Str(s.name, s.nameLength);
        const std::string_view value = Str(s.value, s.valueLength);
        switch (s.kind) {
            case Kind::Tag:
                if (!EqualsIgnoreCase(e.tag, name)) return false;
                break;
            case Kind::Id:
                if (e.id.empty() || !Same(e.id, value, quirks_)) return false;
                break;
            case Kind::Class: {
                stats_.matchSteps += e.classes.size();
                bool found = false;
                for (auto cls : e.classes)
                    if (Same(cls, value, quirks_)) {
                        found = true;
                        break;
                    }
                if (!found) return false;
                break;
            }
            case Kind::Attr: {
                stats_.matchSteps += e.attributes.size();
                const std::pair<std::string_view, std::string_view>* a = nullptr;
                // Compared exactly against a name that was lower-cased when the selector was
                // parsed, so the element's attribute names have to be in lower case.
                for (const auto& x : e.attributes)
                    if (x.first == name) {
                        a = &x;
                        break;
                    }
                if (!a) return false;
                // The flag in the selector goes first: "i" ignores case, "s" respects it. Without
                // a flag, case is ignored on an HTML element for the attributes
                // CaseInsensitiveValue lists.
                const bool ci = s.valueCase == Case::Ignore ||
                                (s.valueCase == Case::Default && e.html && CaseInsensitiveValue(name));
                // Longer values cost more to compare: one further step for every full 64 bytes.
                if (s.op != Op::Exists) stats_.matchSteps += a->second.size() / 64;
                if (!AttributeMatches(s.op, a->second, value, ci)) return false;
                break;
            }
        }
    }
    return true;
}

// Right to left. The compounds joined by '>' form groups; each group is matched at the
// nearest ancestor it fits, which leaves the most ancestors for the groups to its left,
// so no other choice needs trying.
bool StyleSheet::Matches(const Rule& r, std::span<const ElementView> path) {
    // c[0] is the leftmost compound. path runs from the outermost ancestor to the element itself
    // and must not be empty.
    const Compound* c = &compounds_[r.first];
    // Goes left as long as '>' joins the compounds. In "a b > c" the group of c starts at b, and a
    // is a group by itself.
    auto groupStart = [&](std::size_t j) {
        while (j > 0 && c[j].childOfLeft) --j;
        return j;
    };
    // Whether compounds g..j fit with j at path[p], each one the parent of the next.
    auto chain = [&](std::size_t g, std::size_t j, std::size_t p) {
        // Not enough ancestors above path[p] for the group; without the test the index below would
        // wrap around.
        if (p < j - g) return false;
        for (std::size_t t = j + 1; t-- > g;)
            if (!MatchesCompound(c[t], path[p - (j - t)])) return false;
        return true;
    };
    std::size_t j = r.count - 1;
    std::size_t g = groupStart(j);
    // The last group has no choice of place, since its rightmost compound has to fit the element
    // itself.
    if (!chain(g, j, path.size() - 1)) return false;
    std::size_t top = path.size() - 1 - (j - g);  // where the group's leftmost compound fits
    while (g > 0) {
        j = g - 1;
        g = groupStart(j);
        bool found = false;
        // Tries p from top - 1 down to j - g, so the group lies strictly above the one already
        // placed and has room for all its compounds. For "a b > c" on the path a, b, c the first
        // group puts top at 1, and a is then tried at 0.
        for (std::size_t p = top; p-- > j - g;) {
            // This false is no verdict on the rule; Cascade sees the exceeded limit and discards
            // the result.
            if (stats_.matchSteps > limits_.maxMatchSteps) return false;
            if (chain(g, j, p)) {
                top = p - (j - g);
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Appends to the shared candidates_, which Cascade empties first. A key without a bucket adds
// nothing.
void StyleSheet::Candidates(const Index& index, std::string_view key) {
    const auto it = index.find(key);
    if (it == index.end()) return;
    candidates_.insert(candidates_.end(), it->second.begin(), it->second.end());
}

Declarations StyleSheet::Cascade(std::span<const ElementView> path, const Declarations& inlineStyle) {
    // Without rules, without an element, or once the step limit has been hit, the inline style
    // stands alone.
    if (rules_.empty() || stats_.matchingStopped || path.empty()) return inlineStyle;
    const ElementView& e = path.back();
    candidates_.clear();
    if (!e.id.empty()) Candidates(byId_, Fold(e.id));
    for (auto cls : e.classes) Candidates(byClass_, Fold(cls));
    for (const auto& a : e.attributes) Candidates(byAttr_, a.first);
    Candidates(byTag_, e.tag);
    candidates_.insert(candidates_.end(), universal_.begin(), universal_.end());
    // The candidates themselves count as work, also those that fail at once.
    stats_.matchSteps += candidates_.size();

    // Precedence: important, then the style attribute, then the selector's weight, then
    // order. A key of 0 is no declaration at all: kSet keeps the first rule of weight 0
    // ("*") above it.
    constexpr std::uint64_t kImportant = std::uint64_t{1} << 63, kInline = std::uint64_t{1} << 62,
                            kSet = std::uint64_t{1} << 61;
    Declarations out = inlineStyle;
    // The best key so far for each property. The three are decided separately, so display may come
    // from one rule and visibility from another.
    std::uint64_t display = 0, visibility = 0, whiteSpace = 0;
    auto inlineKey = [&](bool set, bool important) -> std::uint64_t {
        // An important inline declaration carries both top bits and so beats any rule; a plain one
        // loses just to important rules.
        return set ? (kInline | (important ? kImportant : 0)) : 0;
    };
    display = inlineKey(inlineStyle.display.set, inlineStyle.display.important);
    visibility = inlineKey(inlineStyle.visibility.set, inlineStyle.visibility.important);
    whiteSpace = inlineKey(inlineStyle.whiteSpace.set, inlineStyle.whiteSpace.important);
    auto merge = [](auto& slot, std::uint64_t& best, const auto& d, std::uint64_t key) {
        if (!d.set) return;
        if (d.important) key |= kImportant;
        // Strictly greater, so a rule that turns up twice among the candidates changes nothing the
        // second time.
        if (key > best) {
            best = key;
            slot = d;
        }
    };
    for (std::uint32_t i : candidates_) {
        const Rule& r = rules_[i];
        const bool m = Matches(r, path);
        // Tested before m, because Matches also returns false when it gives up at the limit. The
        // partial result is dropped, and matchingStopped makes later calls return their inline
        // style straight away.
        if (stats_.matchSteps > limits_.maxMatchSteps) {
            stats_.matchingStopped = true;
            return inlineStyle;
        }
        if (!m) continue;
        // order fills the low 32 bits and the weight, 27 bits at most, ends at bit 58, so neither
        // reaches kSet at bit 61. A heavier selector wins whatever its place, and place decides
        // between equal weights.
        const std::uint64_t key = kSet | (std::uint64_t{r.weight} << 32) | r.order;
        merge(out.display, display, r.declarations.display, key);
        merge(out.visibility, visibility, r.declarations.visibility, key);
        merge(out.whiteSpace, whiteSpace, r.declarations.whiteSpace, key);
    }
    return out;
}

}  // namespace pv::html::css
