/*
 * Turns the RTF bodies of Outlook messages into readable content in two steps: a compressed stream
 * is unpacked to RTF, then that RTF is scanned either for the HTML embedded in it or for its plain
 * text. Both scanners make one pass, share ReadControlWord and keep a stack of group states that
 * is copied at "{" and dropped at "}". They collect code page bytes in a buffer and decode it to
 * UTF-8 before anything else is appended, which keeps the output in order. An empty optional means
 * the input has not the expected form or, in HtmlFromRtf, is nested too deeply.
 */
#include "platform/outlook/rtf.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/windows/codepage.h"

namespace pv::ol {

namespace {

// The dictionary's initial content (MS-OXRTFCP 2.1.2.1).
constexpr char kPrebuffer[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// DecompressRtf copies exactly 207 bytes and starts writing there, and references in the data
// count on these positions, so a changed character would corrupt the output.
static_assert(sizeof kPrebuffer - 1 == 207, "the compressed RTF dictionary starts with 207 bytes");

constexpr std::uint32_t kCompressed = 0x75465a4c;    // "LZFu"
constexpr std::uint32_t kUncompressed = 0x414c454d;  // "MELA"

// Reads a little-endian number by shifting in the highest byte first: the bytes 4C 5A 46 75 give
// 0x75465a4c. There is no bounds check, so the caller makes sure that at + 4 lies within d.
std::uint32_t Le32(std::string_view d, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
    return v;
}

// A control word of RTF at rtf[at] (its backslash): the letters (at most maxLetters), an
// optional signed number of at most ten digits, and the blank that delimits it, which
// belongs to the word.
struct ControlWord {
    std::string word;
    bool hasParam = false;
    long param = 0;
    std::size_t next = 0;  // where the text after it begins
};

ControlWord ReadControlWord(std::string_view rtf, std::size_t at, std::size_t maxLetters) {
    ControlWord cw;
    std::size_t k = at + 1;
    while (k < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[k])) && k - at <= maxLetters) ++k;
    cw.word.assign(rtf.substr(at + 1, k - at - 1));
    bool negative = false;
    // A minus without digits after it is consumed too, but hasParam stays false.
    if (k < rtf.size() && rtf[k] == '-') {
        negative = true;
        ++k;
    }
    int digits = 0;
    while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k])) && digits < 10) {
        cw.param = cw.param * 10 + (rtf[k] - '0');
        cw.hasParam = true;
        ++k;
        ++digits;
    }
    if (negative) cw.param = -cw.param;
    if (k < rtf.size() && rtf[k] == ' ') ++k;
    cw.next = k;
    return cw;
}

}  // namespace

// Unpacks an LZ77 stream over a 4096-byte ring. Each control byte describes up to eight items,
// lowest bit first: a clear bit is a literal byte, a set bit a two-byte reference into the ring.
// Input that ends early gives the text unpacked so far, not an empty result.
std::optional<std::string> DecompressRtf(std::string_view data, std::size_t maxSize) {
    if (data.size() < 16) return std::nullopt;
    const std::uint32_t compSize = Le32(data, 0);
    const std::uint32_t rawSize = Le32(data, 4);
    const std::uint32_t magic = Le32(data, 8);
    // Checked before the reserve below, so a header with a huge raw size cannot cause a huge
    // allocation.
    if (rawSize > maxSize) return std::nullopt;
    // compSize counts from after its own field; bytes past it are not read.
    const std::size_t end = std::min<std::size_t>(data.size(), std::size_t{compSize} + 4);
    // The stored form: the text follows the 16-byte header unchanged. The test on end keeps end -
    // 16 from wrapping when compSize is below 12.
    if (magic == kUncompressed)
        return std::string(data.substr(16, std::min<std::size_t>(rawSize, end > 16 ? end - 16 : 0)));
    if (magic != kCompressed) return std::nullopt;
    char dict[4096];
    std::memcpy(dict, kPrebuffer, 207);
    std::memset(dict + 207, 0, sizeof dict - 207);
    std::size_t write = 207;
    std::string out;
    out.reserve(rawSize);
    std::size_t pos = 16;
    while (pos < end && out.size() < rawSize) {
        const unsigned control = static_cast<unsigned char>(data[pos++]);
        for (int bit = 0; bit < 8 && pos < end && out.size() < rawSize; ++bit) {
            if (!(control & (1u << bit))) {
                const char c = data[pos++];
                out += c;
                // Literals enter the ring as well, since later references may point at them.
                dict[write] = c;
                write = (write + 1) % 4096;
                continue;
            }
            // A reference needs two bytes; with one left the stream is cut off.
            if (pos + 2 > end) return out;
            const unsigned ref =
                (static_cast<unsigned char>(data[pos]) << 8) | static_cast<unsigned char>(data[pos + 1]);
            pos += 2;
            // The upper 12 bits are a ring position, the lower 4 the length less 2. The bytes 00
            // 63 give offset 6 and length 5, which copies "\ansi" from the initial dictionary.
            std::size_t offset = ref >> 4;
            const std::size_t length = (ref & 0xf) + 2;
            if (offset == write) return out;  // the end marker
            // Copied byte by byte because source and target may overlap: a reference to the
            // position just before write repeats the last character, reading bytes this same loop
            // has written. A block copy would not do that.
            for (std::size_t i = 0; i < length && out.size() < rawSize; ++i) {
                const char c = dict[offset];
                offset = (offset + 1) % 4096;
                out += c;
                dict[write] = c;
                write = (write + 1) % 4096;
            }
        }
    }
    return out;
}

// Recovers the HTML by leaving out what belongs to the RTF rendering alone: text between \htmlrtf
// and \htmlrtf0, and skipped destinations. What remains, the content of \htmltag groups and the
// plain text between them, is joined in source order.
std::optional<std::string> HtmlFromRtf(std::string_view rtf) {
    // The marker is searched for in the first 200 bytes only, as it belongs to the RTF header.
    if (rtf.substr(0, 200).find("\\fromhtml1") == std::string_view::npos) return std::nullopt;
    struct Group {
        bool skip = false;      // a destination that is not HTML
        bool suppress = false;  // inside \htmlrtf ... \htmlrtf0
        int uc = 1;
    };
    std::vector<Group> stack{Group{}};
    std::string bytes;  // in the RTF's ANSI code page, \u characters kept aside as UTF-8
    std::string html;
    int codepage = 1252;
    // Decodes the pending bytes in one go, so the bytes of a multibyte character written as
    // several \'hh stay together. It must run before html is appended to directly and before
    // codepage changes. Bytes that do not decode in the code page are tried as 1252.
    auto flush = [&] {
        if (bytes.empty()) return;
        std::string t;
        if (!win::DecodeBytes(bytes, codepage, t)) win::DecodeBytes(bytes, 1252, t);
        html += t;
        bytes.clear();
    };
    auto emit = [&](char c) {
        if (!stack.back().skip && !stack.back().suppress) bytes += c;
    };
    bool groupStart = false;
    int skipChars = 0;  // characters that stand in for the last \u
    constexpr std::size_t kMaxDepth = 1000;
    for (std::size_t i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            // Deep nesting gives up the whole result here, while TextFromRtf keeps the text read
            // up to that point.
            if (stack.size() >= kMaxDepth) return std::nullopt;
            // The new group inherits skip, suppress and uc, so groups nested in a skipped one stay
            // skipped; the matching "}" brings the outer values back.
            stack.push_back(stack.back());
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            // The bottom entry is never popped, so stack.back() stays valid even with surplus
            // closing braces.
            if (stack.size() > 1) stack.pop_back();
            groupStart = false;
            ++i;
            continue;
        }
        // Raw line ends in the RTF source are no text; line breaks of the HTML come from \par and
        // \line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (skipChars > 0) {
                --skipChars;
            } else {
                emit(c);
            }
            groupStart = false;
            ++i;
            continue;
        }
        // A control word or symbol.
        if (i + 1 >= rtf.size()) break;
        const char n = rtf[i + 1];
        if (!std::isalpha(static_cast<unsigned char>(n))) {
            i += 2;
            if (n == '*') {
                // {\*\word: an optional destination; only \htmltag is HTML.
                std::size_t j = i;
                if (j < rtf.size() && rtf[j] == '\\') {
                    std::size_t k = j + 1;
                    while (k < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[k]))) ++k;
                    const std::string_view word = rtf.substr(j + 1, k - j - 1);
                    // The word is only looked at, not consumed: the main loop reads it next.
                    // \htmltag64 then matches no branch and vanishes with its number, and the text
                    // after it is emitted. A word such as mhtmltag differs from htmltag, so its
                    // group is skipped.
                    if (word != "htmltag") stack.back().skip = true;
                }
                continue;
            }
            groupStart = false;
            if (n == '\'' && i + 2 <= rtf.size()) {
                const int hi = std::isxdigit(static_cast<unsigned char>(rtf[i]))
                                   ? std::stoi(std::string(1, rtf[i]), nullptr, 16)
                                   : -1;
                const int lo = std::isxdigit(static_cast<unsigned char>(rtf[i + 1]))
                                   ? std::stoi(std::string(1, rtf[i + 1]), nullptr, 16)
                                   : -1;
                i += 2;
                // With a bad hex digit both characters are dropped and nothing is emitted.
                if (hi < 0 || lo < 0) continue;
                if (skipChars > 0) {
                    --skipChars;
                    continue;
                }
                emit(static_cast<char>(hi * 16 + lo));
            } else if (n == '{' || n == '}' || n == '\\') {
                if (skipChars > 0)
                    --skipChars;
                else
                    emit(n);
            } else if (n == '~') {
                emit(' ');
            }
            continue;
        }
        const ControlWord cw = ReadControlWord(rtf, i, std::string_view::npos);
        const std::string& word = cw.word;
        const bool hasParam = cw.hasParam;
        const long param = cw.param;
        i = cw.next;
        const bool first = groupStart;
        groupStart = false;
        Group& g = stack.back();
        if (word == "htmlrtf") {
            // \htmlrtf and \htmlrtf1 turn suppression on, \htmlrtf0 turns it off. The flag belongs
            // to the group, so a closing brace also ends it.
            g.suppress = !hasParam || param != 0;
        } else if (word == "ansicpg" && hasParam) {
            // Bytes collected so far belong to the old code page and are decoded before it
            // changes.
            flush();
            if (win::IsValidCodePage(static_cast<int>(param))) codepage = static_cast<int>(param);
        } else if (word == "par" || word == "line") {
            emit('\r');
            emit('\n');
        } else if (word == "tab") {
            emit('\t');
        } else if (word == "uc" && hasParam) {
            g.uc = static_cast<int>(std::max(0L, std::min(param, 10L)));
        } else if (word == "u" && hasParam) {
            if (!g.skip && !g.suppress) {
                flush();
                AppendUtf8(html, static_cast<char32_t>(param < 0 ? param + 65536 : param));
            }
            skipChars = g.uc;
        } else if (first && (word == "fonttbl" || word == "colortbl" || word == "stylesheet" ||
                             word == "info" || word == "pict" || word == "header" || word == "footer")) {
            g.skip = true;
        }
    }
    flush();
    return html;
}

namespace {

// The Windows code page of an RTF \fcharset, 0 when the charset names none of its own.
int CodePageOfCharset(long charset) {
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        default:
            return 0;
    }
}

// Destinations whose text is no text of the body.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kWords[] = {
        "fonttbl",
        "colortbl",
        "stylesheet",
        "info",
        "pict",
        "header",
        "footer",
        "headerl",
        "headerr",
        "headerf",
        "footerl",
        "footerr",
        "footerf",
        "object",
        "fldinst",
        "themedata",
        "datastore",
        "latentstyles",
        "listtable",
        "listoverridetable",
        "rsidtbl",
        "generator",
        "xmlnstbl",
        "mmathPr",
        "pgdsctbl",
        "filetbl",
        "revtbl",
        "nonshppict",
        "footnote",
        "annotation",
        "atnid",
        "atnauthor",
        "bkmkstart",
        "bkmkend",
        "xe",
        "tc",
        "txe",
        "private",
        "userprops",
        "docvar",
        "colorschememapping",
    };
    for (std::string_view w : kWords)
        if (w == word) return true;
    return false;
}

// The character a symbol control word stands for (\emdash, \lquote, ...), else null.
const char* SymbolOfWord(std::string_view word) {
    static const std::pair<std::string_view, const char*> kSymbols[] = {
        {"emdash", "\u2014"}, {"endash", "\u2013"},    {"bullet", "\u2022"},    {"lquote", "\u2018"},
        {"rquote", "\u2019"}, {"ldblquote", "\u201C"}, {"rdblquote", "\u201D"},
    };
    for (const auto& [name, text] : kSymbols)
        if (word == name) return text;
    return nullptr;
}

}  // namespace

// Scans the RTF once, tracking for each group whether its text shows and which code page its font
// uses. Control words are still obeyed inside skipped groups, since the font table is itself
// skipped yet supplies the code pages.
std::optional<std::string> TextFromRtf(std::string_view rtf) {
    std::size_t start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\r' || rtf[start] == '\n')) ++start;
    if (rtf.substr(start, 5) != "{\\rtf") return std::nullopt;
    struct Group {
        bool skip = false;    // a destination that is not text
        bool hidden = false;  // \v
        int uc = 1;           // fallback characters after \uN
        int codepage = 0;     // of the group's font; 0: the document's
        bool fontTable = false;
    };
    std::vector<Group> stack{Group{}};
    std::map<long, int> fontCodepage;  // \fN → code page of its \fcharset
    long definingFont = -1;
    long defaultFont = -1;  // \deffN: the font of text that names none
    int documentCodepage = 1252;
    std::string out;
    std::string bytes;  // \'hh and plain characters not yet decoded
    int bytesCodepage = 1252;
    int skipChars = 0;
    char32_t highSurrogate = 0;
    constexpr std::size_t kMaxDepth = 1000;
    // Looked up when a byte is emitted, not when \deff is read, because \deff normally comes
    // before the font table that defines its font. The order is the group's font, the default
    // font, then the document.
    auto currentCodepage = [&] {
        if (stack.back().codepage) return stack.back().codepage;
        const auto it = fontCodepage.find(defaultFont);
        return it == fontCodepage.end() ? documentCodepage : it->second;
    };
    auto flush = [&] {
        if (bytes.empty()) return;
        std::string t;
        if (!win::DecodeBytes(bytes, bytesCodepage, t)) win::DecodeBytes(bytes, 1252, t);
        out += t;
        bytes.clear();
    };
    auto visible = [&] { return !stack.back().skip && !stack.back().hidden; };
    // The buffer holds bytes of one code page at a time, so a change of font decodes it first.
    // Plain characters go in as well as \'hh: in code page 932, "\'83A" is a single character made
    // of the bytes 83 41.
    auto emitByte = [&](char c) {
        if (!visible()) return;
        const int cp = currentCodepage();
        if (cp != bytesCodepage) {
            flush();
            bytesCodepage = cp;
        }
        bytes += c;
    };
    // For text that is UTF-8 already. The flush puts bytes still waiting ahead of it.
    auto emitText = [&](std::string_view t) {
        if (!visible()) return;
        flush();
        out += t;
    };
    // A line end in the text: trailing tabs of a table row go.
    auto endLine = [&] {
        if (!visible()) return;
        // A row "a\cell b\cell\row" has reached "a", tab, "b", tab here and becomes "a", tab, "b"
        // and a line end. Empty cells at the end of a row leave no tabs either.
        flush();
        while (!out.empty() && out.back() == '\t') out.pop_back();
        out += "\r\n";
    };
    bool groupStart = false;
    for (std::size_t i = start; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            if (stack.size() >= kMaxDepth) break;
            Group g = stack.back();
            // Not inherited, so that \f below can tell a font entry, whose parent is the font
            // table, from groups nested deeper.
            g.fontTable = false;
            stack.push_back(g);
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1) stack.pop_back();
            groupStart = false;
            // Fallback characters do not reach past the end of the group, so a missing one cannot
            // swallow text after the brace.
            skipChars = 0;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n' || c == '\0') {
            ++i;
            continue;
        }
        if (c != '\\') {
            groupStart = false;
            if (skipChars > 0) {
                --skipChars;
            } else {
                emitByte(c);
            }
            ++i;
            continue;
        }
        if (i + 1 >= rtf.size()) break;
        const char n = rtf[i + 1];
        if (!std::isalpha(static_cast<unsigned char>(n))) {
            i += 2;
            const bool first = groupStart;
            groupStart = false;
            if (n == '*') {
                // {\*\word: an optional destination no reader needs to know: left out.
                if (first) stack.back().skip = true;
                continue;
            }
            if (n == '\'') {
                int value = -1;
                if (i + 2 <= rtf.size() && std::isxdigit(static_cast<unsigned char>(rtf[i])) &&
                    std::isxdigit(static_cast<unsigned char>(rtf[i + 1])))
                    value = std::stoi(std::string(rtf.substr(i, 2)), nullptr, 16);
                i += 2;
                // Two characters that are not both hex digits are passed over without output.
                if (value < 0) continue;
                if (skipChars > 0) {
                    --skipChars;
                    continue;
                }
                emitByte(static_cast<char>(value));
                continue;
            }
            // A control symbol counts as one fallback character, whatever it stands for.
            if (skipChars > 0) {
                --skipChars;
                continue;
            }
            if (n == '{' || n == '}' || n == '\\')
                emitByte(n);
            else if (n == '~')
                emitText("\u00A0");
            else if (n == '_')
                emitText("\u2011");
            else if (n == '\r' || n == '\n')
                endLine();  // "\" at a line end is \par
            continue;
        }
        const ControlWord cw = ReadControlWord(rtf, i, 32);
        const std::string& word = cw.word;
        const bool hasParam = cw.hasParam;
        const long param = cw.param;
        i = cw.next;
        const bool first = groupStart;
        groupStart = false;
        Group& g = stack.back();
        // Handled before the fallback count, because the raw bytes may contain braces and
        // backslashes that would upset the group stack. A negative length counts as 0 and one past
        // the end stops at the end.
        if (word == "bin" && hasParam) {
            // Binary data: its bytes are no text.
            i = std::min(rtf.size(), i + static_cast<std::size_t>(std::max(0L, param)));
            continue;
        }
        if (skipChars > 0 && word != "u") {
            // A control word stands for one fallback character.
            --skipChars;
            continue;
        }
        if (first && IsSkippedDestination(word)) {
            if (word == "fonttbl") g.fontTable = true;
            g.skip = true;
            continue;
        }
        if (word == "ansicpg" && hasParam) {
            if (win::IsValidCodePage(static_cast<int>(param))) documentCodepage = static_cast<int>(param);
        } else if (word == "deff" && hasParam) {
            defaultFont = param;
        } else if (word == "f" && hasParam) {
            // A font entry may sit in a group of its own, as in {\fonttbl{\f1\fcharset204
            // Arial;}}, or directly in the table, hence the look at both levels. Here \f names the
            // font being defined; elsewhere it selects one for the group's text.
            if (g.fontTable || (stack.size() >= 2 && stack[stack.size() - 2].fontTable)) {
                definingFont = param;
            } else {
                const auto it = fontCodepage.find(param);
                g.codepage = it == fontCodepage.end() ? 0 : it->second;
            }
        } else if (word == "fcharset" && hasParam) {
            const int cp = CodePageOfCharset(param);
            if (definingFont >= 0 && cp && win::IsValidCodePage(cp)) fontCodepage[definingFont] = cp;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row" ||
                   word == "nestrow") {
            endLine();
        } else if (word == "tab" || word == "cell" || word == "nestcell") {
            emitText("\t");
        } else if (word == "v") {
            g.hidden = !hasParam || param != 0;
        } else if (word == "uc" && hasParam) {
            g.uc = static_cast<int>(std::max(0L, std::min(param, 10L)));
        } else if (word == "u" && hasParam) {
            // RTF writes the unit as a signed 16-bit number: -10179 becomes 55357, which is
            // 0xD83D.
            const auto unit = static_cast<char32_t>(param < 0 ? param + 65536 : param);
            if (visible()) {
                flush();
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    highSurrogate = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    if (highSurrogate)
                        AppendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                    highSurrogate = 0;
                } else {
                    highSurrogate = 0;
                    AppendUtf8(out, unit);
                }
            }
            skipChars = g.uc;
        } else if (const char* symbol = SymbolOfWord(word)) {
            emitText(symbol);
        }
    }
    // Also reached after a break on deep nesting or a lone backslash at the end, so the last bytes
    // are not lost.
    flush();
    return out;
}

}  // namespace pv::ol
