/*
 * Tests and takes apart header values, with no state kept between calls. RawHeaderText turns the
 * text back into bytes through the code page and lets IsUtf8Bytes decide whether those bytes
 * replace it. RemoveComments and FirstMailbox are separate scanners of address syntax that both
 * follow double quotes, backslash pairs and comment depth. Neither rejects malformed input: an
 * unclosed quote or comment runs to the end.
 */
#include "parse/header_text.h"

#include "platform/windows/codepage.h"

namespace pv {

bool IsUtf8Bytes(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp;
        // The lead byte gives n, the number of bytes that follow, and the top bits of cp. C0 and
        // C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so they
        // fail here, as does a continuation byte without a lead.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end fails: for E2 82 alone, i is 0 and n is 2, and 0 + 2 >= 2.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Two-byte forms need no test, as C2 already starts at U+0080. E0 80 80 gives 0, below
        // 0x800, and ED A0 80 gives 0xD800, a surrogate; both fail.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

std::string RawHeaderText(std::string_view text, bool& decoded, const win::CodePage& codePage) {
    bool eightBit = false;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            eightBit = true;
            break;
        }
    if (!eightBit) return std::string(text);
    std::string bytes = win::TextToBytes(text, codePage);
    if (!IsUtf8Bytes(bytes)) return std::string(text);
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Plain ASCII also passes the UTF-8 test, so this keeps decoded from being set when the
    // converted bytes hold nothing 8-bit.
    if (ascii) return std::string(text);
    decoded = true;
    return bytes;
}

// For "ann@x (Ann (home))" the result is "ann@x" and two blanks, the written one and the
// comment's, and firstComment is "Ann (home)": inner parentheses are kept, the outer pair is not.
std::string RemoveComments(std::string_view value, std::string* firstComment) {
    std::string out;
    out.reserve(value.size());
    std::string comment;
    bool haveFirst = false;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (depth == 0) {
            // Both characters are copied at once, so that an escaped quote does not end the quoted
            // string.
            if (c == '\\' && quoted && i + 1 < value.size()) {
                out += c;
                out += value[++i];
                continue;
            }
            if (c == '"') quoted = !quoted;
            if (c == '(' && !quoted) {
                depth = 1;
                continue;
            }
            out += c;
            continue;
        }
        // Inside a comment.
        if (c == '\\' && i + 1 < value.size()) {
            if (!haveFirst) comment += value[i + 1];
            ++i;
        } else if (c == '(') {
            ++depth;
            if (!haveFirst) comment += c;
        } else if (c == ')') {
            if (--depth == 0) {
                out += ' ';
                haveFirst = true;
            } else if (!haveFirst) {
                comment += c;
            }
        } else if (!haveFirst) {
            comment += c;
        }
    }
    if (depth > 0) haveFirst = true;  // an unclosed comment runs to the end
    if (firstComment) {
        const std::size_t a = comment.find_first_not_of(" \t");
        const std::size_t b = comment.find_last_not_of(" \t");
        *firstComment = a == std::string::npos ? std::string() : comment.substr(a, b - a + 1);
    }
    return out;
}

std::string FirstMailbox(std::string_view list) {
    bool quoted = false;
    int depth = 0;
    bool angle = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        // The escaped character is skipped unseen, so a quote or parenthesis after a backslash
        // changes no state. Outside quotes and comments a backslash is an ordinary character.
        if (c == '\\' && (quoted || depth > 0)) {
            ++i;
            continue;
        }
        if (depth > 0) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            continue;
        }
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(')
            depth = 1;
        else if (c == '<')
            angle = true;
        else if (c == '>')
            angle = false;
        else if (c == ',' && !angle)
            return std::string(list.substr(0, i));
    }
    return std::string(list);
}

}  // namespace pv
