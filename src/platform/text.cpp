/*
 * Decodes, re-encodes, case-maps and searches UTF-8 text. NextChar decodes one code point and
 * AppendUtf8 encodes one; the case mapping and the non-ASCII comparisons go through NextChar, so
 * they treat malformed input alike. Letter case comes from fixed code point ranges in LowerChar
 * and UpperChar, whatever the locale. Searches and comparisons lower both sides, with a quicker
 * byte-wise path for ASCII. No state is kept between calls.
 */
#include "platform/text.h"

#include <vector>

namespace pv {

// The code point is cut into groups of six bits, and the lead byte takes what is left over: U+0416
// becomes 0xC0 | 0x10 and 0x80 | 0x16, that is D0 96.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The caller must pass pos below s.size(), as the first byte is read unchecked. A failure moves
// pos by one byte, not by the length the lead byte announced, so a good character after a broken
// one is still read: C3 41 gives U+FFFD, then 'A'.
char32_t NextChar(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text stops here, before the loop below could read past
    // it.
    if (pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    return cp;
}

// NextChar lets an encoded surrogate through; it is AppendUtf8 that turns it into U+FFFD.
std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) AppendUtf8(out, NextChar(s, pos));
    return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which equals the number of
// characters when s is valid UTF-8.
std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string LeftChars(std::string_view s, std::size_t n) {
    std::size_t pos = 0, count = 0;
    while (pos < s.size() && count < n) {
        NextChar(s, pos);
        ++count;
    }
    return std::string(s.substr(0, pos));
}

char32_t LowerChar(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs, with a few odd ranges
        // In these two ranges the capital has the odd number (0x139 to 0x13A); the other pairs of
        // the block have it even (0x100 to 0x101).
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x178) return 0xFF;
        return (c % 2 == 0 && c != 0x138) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;      // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                    // Cyrillic А..Я
    if (c >= 0x400 && c <= 0x40F) return c + 80;                    // Ѐ..Џ
    if (c >= 0x490 && c <= 0x4BF) return (c % 2 == 0) ? c + 1 : c;  // Ґ and friends
    return c;
}

char32_t UpperChar(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1 && c != 0x131 && c != 0x138 && c != 0x149) ? c - 1 : c;
    }
    // 0x3C2, the final sigma, stays as it is: 32 less would be 0x3A2, which is no letter.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (c >= 0x490 && c <= 0x4BF) return (c % 2 == 1) ? c - 1 : c;
    return c;
}

namespace {
// f must map ASCII to ASCII, since the fast path below casts its result to a single byte;
// LowerChar and UpperChar both do.
template <typename F>
std::string MapText(std::string_view s, F f) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            out += static_cast<char>(f(b));
            ++pos;
        } else {
            AppendUtf8(out, f(NextChar(s, pos)));
        }
    }
    return out;
}

// Case-folded code points with the byte offset at which each starts in the original.
struct Folded {
    std::vector<char32_t> cps;
    std::vector<std::size_t> offs;
};
Folded Fold(std::string_view s) {
    Folded f;
    f.cps.reserve(s.size());
    f.offs.reserve(s.size() + 1);
    std::size_t pos = 0;
    while (pos < s.size()) {
        f.offs.push_back(pos);
        f.cps.push_back(LowerChar(NextChar(s, pos)));
    }
    f.offs.push_back(s.size());
    return f;
}
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
}  // namespace

std::string LowerText(std::string_view s) {
    return MapText(s, LowerChar);
}
std::string UpperText(std::string_view s) {
    return MapText(s, UpperChar);
}

std::size_t FindNoCase(std::string_view s, std::string_view needle, std::size_t from) {
    if (from > s.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    if (IsAscii(needle)) {
        // An ASCII needle can only match ASCII bytes, so a byte-wise scan is exact.
        const char first = AsciiLower(needle[0]);
        // The sum is compared, not s.size() - needle.size(), which would wrap round for a needle
        // longer than s.
        for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
            if (AsciiLower(s[i]) != first) continue;
            std::size_t k = 1;
            while (k < needle.size() && AsciiLower(s[i + k]) == AsciiLower(needle[k])) ++k;
            if (k == needle.size()) return i;
        }
        return std::string_view::npos;
    }
    // The text is folded from the byte from onwards, so offsets count from there and from is added
    // back on a match. It should lie at the start of a character.
    const Folded hs = Fold(s.substr(from));
    const Folded nd = Fold(needle);
    const std::size_t n = nd.cps.size();
    for (std::size_t i = 0; i + n <= hs.cps.size(); ++i) {
        std::size_t k = 0;
        while (k < n && hs.cps[i + k] == nd.cps[k]) ++k;
        if (k == n) return from + hs.offs[i];
    }
    return std::string_view::npos;
}

std::size_t FindLastNoCase(std::string_view s, std::string_view needle) {
    if (needle.empty()) return s.size();
    std::size_t found = std::string_view::npos, pos = 0;
    while ((pos = FindNoCase(s, needle, pos)) != std::string_view::npos) {
        found = pos;
        // Moves on by one character, not by the needle's length, so overlapping matches count:
        // "aa" in "aaa" is found at 0, then at 1, and 1 is returned.
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    }
    return found;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
        return true;
    }
    // Malformed bytes become U+FFFD on both sides here, so two different ones compare equal.
    return LowerText(a) == LowerText(b);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    std::size_t ps = 0, pp = 0;
    while (pp < prefix.size()) {
        if (ps >= s.size()) return false;
        if (LowerChar(NextChar(s, ps)) != LowerChar(NextChar(prefix, pp))) return false;
    }
    return true;
}

// For a text of spaces alone, b reaches e in the first loop, the second does not run, and the
// result is empty.
std::string TrimSpaces(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace pv
