#include "platform/windows/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/startup_settings.h"
#include "platform/text.h"

namespace pv::win {

struct CodePageTables {
    int codepage = 0;
    std::array<std::string, 256> text;                 // byte -> UTF-8
    std::unordered_map<char32_t, unsigned char> code;  // character -> byte
    // The same for the characters of the Basic Multilingual Plane, as a flat table (-1 for
    // none): a message's text is turned back into bytes character by character.
    std::vector<std::int16_t> bmpCode;
};

namespace {

std::string IconvName(int cp) {
    switch (cp) {
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 65001:
            return "UTF-8";
        case 28591:
            return "ISO-8859-1";
        case 28592:
            return "ISO-8859-2";
        case 28595:
            return "ISO-8859-5";
        case 28597:
            return "ISO-8859-7";
        case 28599:
            return "ISO-8859-9";
        case 28605:
            return "ISO-8859-15";
        case 20127:
            return "ASCII";
        case 1200:
            return "UTF-16LE";
        default:
            return "CP" + std::to_string(cp);
    }
}

bool IsSingleByteWindows(int cp) {
    return cp == 874 || (cp >= 1250 && cp <= 1258);
}

// Builds the 256-entry table of a single-byte code page with iconv. A byte the code page
// leaves undefined maps to the Unicode character of the same number (as Windows does for
// 0x81, 0x8D, 0x8F, 0x90, 0x9D of 1252), which keeps the mapping one to one.
bool BuildTable(int cp, CodePageTables& t) {
    iconv_t cd = iconv_open("UTF-32LE", IconvName(cp).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    t.codepage = cp;
    t.code.clear();
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char outbuf[16];
        char* ip = &in;
        char* op = outbuf;
        size_t il = 1, ol = sizeof outbuf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char32_t ch = static_cast<char32_t>(b);
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof outbuf - 4) {
            std::memcpy(&ch, outbuf, 4);
        }
        if (t.code.count(ch)) ch = static_cast<char32_t>(b);  // keep it one to one
        t.text[b].clear();
        AppendUtf8(t.text[b], ch);
        t.code[ch] = static_cast<unsigned char>(b);
    }
    iconv_close(cd);
    t.bmpCode.assign(0x10000, -1);
    for (const auto& [ch, byte] : t.code)
        if (ch < 0x10000) t.bmpCode[ch] = byte;
    return true;
}

// The same with each byte the character of its own number, for a machine whose iconv
// cannot load 1252: still one to one.
void BuildLatin1Table(CodePageTables& t) {
    t.codepage = 1252;
    t.code.clear();
    for (int b = 0; b < 256; ++b) {
        t.text[b].clear();
        AppendUtf8(t.text[b], static_cast<char32_t>(b));
        t.code[static_cast<char32_t>(b)] = static_cast<unsigned char>(b);
    }
    t.bmpCode.assign(0x10000, -1);
    for (int b = 0; b < 256; ++b) t.bmpCode[b] = static_cast<std::int16_t>(b);
}

// The tables of each code page loaded so far. An entry is never changed or removed, so
// the tables a CodePage refers to outlive it; there are at most ten of them.
const CodePageTables* LoadTables(int cp) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<const CodePageTables>> loaded;
    if (!IsSingleByteWindows(cp)) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = loaded.find(cp); it != loaded.end()) return it->second.get();
    auto t = std::make_unique<CodePageTables>();
    if (!BuildTable(cp, *t)) return nullptr;
    return loaded.emplace(cp, std::move(t)).first->second.get();
}

const CodePageTables* DefaultTables() {
    static const CodePageTables* const tables = [] {
        if (const CodePageTables* t = LoadTables(1252)) return t;
        static CodePageTables latin1;
        BuildLatin1Table(latin1);
        return static_cast<const CodePageTables*>(&latin1);
    }();
    return tables;
}

// The program's code page: POSTVAULT_ANSI_CODEPAGE, else the locale's, chosen at first use.
std::atomic<const CodePageTables*>& ProgramTables() {
    static std::atomic<const CodePageTables*> tables{[] {
        int cp = 0;
        if (const std::string v = ProgramSettings().Get("POSTVAULT_ANSI_CODEPAGE"); !v.empty())
            cp = std::atoi(v.c_str());
        if (!IsSingleByteWindows(cp)) {
            const char* loc = std::getenv("LC_ALL");
            if (!loc || !*loc) loc = std::getenv("LC_CTYPE");
            if (!loc || !*loc) loc = std::getenv("LANG");
            cp = CodePageForLocale(loc ? loc : "");
        }
        const CodePageTables* t = LoadTables(cp);
        return t ? t : DefaultTables();
    }()};
    return tables;
}

}  // namespace

int CodePageForLocale(std::string_view locale) {
    std::string lang;
    for (char c : locale) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        lang += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    static const std::unordered_map<std::string, int> map = {
        {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"sr", 1251}, {"mk", 1251},
        {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"hr", 1250}, {"sl", 1250},
        {"ro", 1250}, {"el", 1253}, {"tr", 1254}, {"he", 1255}, {"ar", 1256}, {"et", 1257},
        {"lv", 1257}, {"lt", 1257}, {"vi", 1258}, {"th", 874}};
    auto it = map.find(lang);
    return it == map.end() ? 1252 : it->second;
}

CodePage::CodePage() : tables_(DefaultTables()) {
}

std::optional<CodePage> CodePage::Of(int number) {
    const CodePageTables* t = LoadTables(number);
    if (!t) return std::nullopt;
    return CodePage(t);
}

int CodePage::Number() const {
    return tables_->codepage;
}

CodePage ProgramCodePage() {
    return CodePage(ProgramTables().load(std::memory_order_acquire));
}

int AnsiCodePage() {
    return ProgramTables().load(std::memory_order_acquire)->codepage;
}

bool SetAnsiCodePage(int codepage) {
    const CodePageTables* t = LoadTables(codepage);
    if (!t) return false;
    ProgramTables().store(t, std::memory_order_release);
    return true;
}

const std::string& AnsiChar(unsigned char byte, const CodePage& codePage) {
    return codePage.Tables().text[byte];
}

std::string BytesToText(std::string_view bytes, const CodePage& codePage) {
    const CodePageTables& t = codePage.Tables();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) {
        if (b < 0x80)
            out += static_cast<char>(b);
        else
            out += t.text[b];
    }
    return out;
}

int AnsiCode(char32_t ch, const CodePage& codePage) {
    const CodePageTables& t = codePage.Tables();
    if (ch < 0x80 && t.text[ch].size() == 1) return static_cast<int>(ch);
    if (ch < t.bmpCode.size()) return t.bmpCode[ch];
    auto it = t.code.find(ch);
    return it == t.code.end() ? -1 : it->second;
}

std::string TextToBytes(std::string_view text, const CodePage& codePage) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++pos;
            continue;
        }
        const int code = AnsiCode(NextChar(text, pos), codePage);
        out += code < 0 ? '?' : static_cast<char>(code);
    }
    return out;
}

const std::string& AnsiChar(unsigned char byte) {
    return AnsiChar(byte, ProgramCodePage());
}

std::string BytesToText(std::string_view bytes) {
    return BytesToText(bytes, ProgramCodePage());
}

std::string TextToBytes(std::string_view text) {
    return TextToBytes(text, ProgramCodePage());
}

int AnsiCode(char32_t ch) {
    return AnsiCode(ch, ProgramCodePage());
}

namespace {

// A few converters kept open per thread: opening one costs far more than converting a
// header value, and a load converts thousands of values in a handful of charsets. A name
// iconv does not know is remembered as such. The cache is bounded; when full it starts
// over.
class ConverterCache {
public:
    ~ConverterCache() { Clear(); }

    struct Converter {
        iconv_t cd = None();
        // For a single-byte charset, the UTF-8 text of each byte (empty: invalid); bytes
        // are then mapped through it, which is several times faster than iconv.
        std::optional<std::array<std::string, 256>> table;
    };

    // The converter from charset to UTF-8 in its initial state; cd is None() for a name
    // iconv does not know.
    Converter& Get(std::string_view charset) {
        auto it = converters_.find(std::string(charset));
        if (it == converters_.end()) {
            if (converters_.size() >= kMaxConverters) Clear();
            const std::string name(charset);
            Converter c;
            c.cd = iconv_open("UTF-8", name.c_str());
            if (c.cd != None()) c.table = SingleByteText(c.cd);
            it = converters_.emplace(name, std::move(c)).first;
        }
        if (it->second.cd != None()) iconv(it->second.cd, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

    static iconv_t None() { return reinterpret_cast<iconv_t>(-1); }

private:
    static constexpr std::size_t kMaxConverters = 32;

    // The text of each byte alone, when every byte is a character of its own or invalid
    // (a single-byte charset); nothing when some byte begins a longer sequence or a shift
    // (UTF-8, GB18030, ISO-2022-JP, UTF-16), or when ASCII does not read as ASCII.
    static std::optional<std::array<std::string, 256>> SingleByteText(iconv_t cd) {
        std::array<std::string, 256> table;
        for (int b = 0; b < 256; ++b) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char in = static_cast<char>(b);
            char out[16];
            char* ip = &in;
            char* op = out;
            size_t il = 1, ol = sizeof out;
            if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
                if (errno != EILSEQ) return std::nullopt;  // an incomplete sequence
                continue;
            }
            char* fp = op;
            size_t fl = ol;
            iconv(cd, nullptr, nullptr, &fp, &fl);
            if (fp != op) return std::nullopt;  // a shift state
            table[static_cast<std::size_t>(b)].assign(out, static_cast<size_t>(op - out));
            if (b < 0x80 && table[static_cast<std::size_t>(b)] != std::string(1, in)) return std::nullopt;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return table;
    }

    void Clear() {
        for (auto& [name, c] : converters_)
            if (c.cd != None()) iconv_close(c.cd);
        converters_.clear();
    }

    std::unordered_map<std::string, Converter> converters_;
};

ConverterCache& Converters() {
    thread_local ConverterCache cache;
    return cache;
}

}  // namespace

bool IsValidCodePage(int codepage) {
    if (codepage <= 0) return false;
    return IsKnownCharset(IconvName(codepage));
}

bool IsKnownCharset(std::string_view charset) {
    return !charset.empty() && Converters().Get(charset).cd != ConverterCache::None();
}

bool DecodeBytes(std::string_view bytes, int codepage, std::string& out) {
    return DecodeCharsetBytes(bytes, IconvName(codepage), out);
}

bool DecodeCharsetBytes(std::string_view bytes, std::string_view charset, std::string& out) {
    out.clear();
    if (charset.empty()) return false;
    const ConverterCache::Converter& converter = Converters().Get(charset);
    iconv_t cd = converter.cd;
    if (cd == ConverterCache::None()) return false;
    out.reserve(bytes.size() + bytes.size() / 2);
    if (converter.table) {
        static const std::string kReplacement = "\xEF\xBF\xBD";
        for (unsigned char b : bytes) {
            if (b < 0x80) {
                out += static_cast<char>(b);
                continue;
            }
            const std::string& text = (*converter.table)[b];
            out += text.empty() ? kReplacement : text;
        }
        return true;
    }
    char* ip = const_cast<char*>(bytes.data());
    size_t il = bytes.size();
    char buf[4096];
    while (il > 0) {
        char* op = buf;
        size_t ol = sizeof buf;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf, static_cast<size_t>(op - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or truncated sequence: one replacement character, skip one byte.
            AppendUtf8(out, 0xFFFD);
            ++ip;
            --il;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* op = buf;
    size_t ol = sizeof buf;
    iconv(cd, nullptr, nullptr, &op, &ol);
    out.append(buf, static_cast<size_t>(op - buf));
    return true;
}

}  // namespace pv::win
