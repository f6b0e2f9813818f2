#include "parse/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "parse/header_text.h"
#include "platform/err.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"

namespace pv {

namespace {

bool IsHexByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One encoded word "=?charset?E?payload?=" found in a header value.
struct EncodedWord {
    std::size_t begin = 0;  // the "=?"
    std::size_t end = 0;    // just after the "?="
    std::string_view charset;
    char encoding = 0;
    std::string_view payload;
};

constexpr std::size_t kMaxCharsetLength = 64;

// Whether a well-formed encoded word starts at at (where s holds "=?"): a charset of up to
// 64 characters without blanks, one encoding letter, and a payload without "?" or line
// breaks that ends in "?=". Every scan stops at the first "?" after where it starts, so
// trying each "=?" of a value in turn reads every character a bounded number of times.
bool ParseWordAt(std::string_view s, std::size_t at, EncodedWord& w) {
    std::size_t i = at + 2;
    const std::size_t charsetStart = i;
    while (i < s.size() && s[i] != '?') {
        if (IsWhite(s[i]) || i - charsetStart >= kMaxCharsetLength) return false;
        ++i;
    }
    if (i == charsetStart || i + 2 >= s.size()) return false;
    const char enc = s[i + 1];
    if (enc == '?' || static_cast<unsigned char>(enc) >= 0x80 || s[i + 2] != '?') return false;
    std::string_view charset = s.substr(charsetStart, i - charsetStart);
    // An RFC 2231 language ("utf-8*en") is not part of the charset's name.
    charset = charset.substr(0, charset.find('*'));
    if (charset.empty()) return false;
    const std::size_t payloadStart = i + 3;
    std::size_t j = payloadStart;
    while (j < s.size() && s[j] != '?') {
        if (s[j] == '\r' || s[j] == '\n') return false;
        ++j;
    }
    if (j + 1 >= s.size() || s[j + 1] != '=') return false;
    w.begin = at;
    w.end = j + 2;
    w.charset = charset;
    w.encoding = enc;
    w.payload = s.substr(payloadStart, j - payloadStart);
    return true;
}

// The first well-formed encoded word at or after from; false when there is none.
bool FindWord(std::string_view s, std::size_t from, EncodedWord& w) {
    while (true) {
        const std::size_t at = s.find("=?", from);
        if (at == std::string_view::npos) return false;
        if (ParseWordAt(s, at, w)) return true;
        from = at + 1;
    }
}

// The bytes (as characters) of an encoded word's payload. In a Q word "_" stands for a
// blank; a "=5F" escape still gives an underscore, since the blanks are put in first.
// False when the payload cannot be decoded (a Q word with an escape that is not "=XX"):
// such a word is kept as written.
bool DecodeWordPayload(const EncodedWord& w, std::string& bytes, const win::CodePage& codePage) {
    const char e = static_cast<char>(w.encoding & ~0x20);
    if (e == 'B') {
        bytes = DecodeBase64(w.payload, codePage);
        return true;
    }
    if (e == 'Q') {
        std::string p(w.payload);
        std::replace(p.begin(), p.end(), '_', ' ');
        bool malformed = false;
        bytes = DecodeQuotedPrintable(p, codePage, &malformed);
        return !malformed;
    }
    bytes.assign(w.payload);
    return true;
}

// Names by which mail declares its character sets, and the iconv names they decode
// with. US-ASCII and ISO-8859-1 are read as Windows-1252, as mailers read them: mail
// labelled so routinely holds the 1252 letters (quotes, dashes, the euro sign).
struct CharsetAlias {
    std::string_view alias;
    std::string_view iconvName;
};
constexpr CharsetAlias kCharsetAliases[] = {
    {"us-ascii", "CP1252"},
    {"ascii", "CP1252"},
    {"us", "CP1252"},
    {"ansi-x3.4-1968", "CP1252"},
    {"iso-8859-1", "CP1252"},
    {"iso8859-1", "CP1252"},
    {"iso-8859-1:1987", "CP1252"},
    {"latin1", "CP1252"},
    {"latin-1", "CP1252"},
    {"l1", "CP1252"},
    {"iso-ir-100", "CP1252"},
    {"cp819", "CP1252"},
    {"ibm819", "CP1252"},
    {"csisolatin1", "CP1252"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"koi8-r", "KOI8-R"},
    {"koi8r", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"cskoi8r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8u", "KOI8-U"},
    {"koi8-ru", "KOI8-RU"},
    {"cp866", "CP866"},
    {"ibm866", "CP866"},
    {"866", "CP866"},
    {"csibm866", "CP866"},
    {"x-cp866", "CP866"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"mac-cyrillic", "MAC-CYRILLIC"},
    {"maccyrillic", "MAC-CYRILLIC"},
    {"x-mac-ukrainian", "MACUKRAINIAN"},
    {"x-mac-roman", "MACINTOSH"},
    {"macintosh", "MACINTOSH"},
    {"mac", "MACINTOSH"},
    {"x-mac-ce", "MAC-CENTRALEUROPE"},
    {"gb2312", "GB18030"},
    {"gbk", "GB18030"},
    {"gb18030", "GB18030"},
    {"cp936", "GB18030"},
    {"x-gbk", "GB18030"},
    {"euc-cn", "GB18030"},
    {"x-euc-cn", "GB18030"},
    {"csgb2312", "GB18030"},
    {"chinese", "GB18030"},
    {"windows-936", "GB18030"},
    {"big5", "CP950"},
    {"big-5", "CP950"},
    {"cn-big5", "CP950"},
    {"x-x-big5", "CP950"},
    {"csbig5", "CP950"},
    {"cp950", "CP950"},
    {"windows-950", "CP950"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"x-sjis", "CP932"},
    {"ms-kanji", "CP932"},
    {"csshiftjis", "CP932"},
    {"windows-31j", "CP932"},
    {"cp932", "CP932"},
    {"windows-932", "CP932"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"eucjp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP-2"},
    {"csiso2022jp", "ISO-2022-JP-2"},
    {"iso-2022-jp-2", "ISO-2022-JP-2"},
    {"euc-kr", "CP949"},
    {"ks-c-5601-1987", "CP949"},
    {"ks-c-5601", "CP949"},
    {"ksc5601", "CP949"},
    {"korean", "CP949"},
    {"cseuckr", "CP949"},
    {"cp949", "CP949"},
    {"uhc", "CP949"},
    {"windows-949", "CP949"},
    {"iso-2022-kr", "ISO-2022-KR"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"tis-620", "CP874"},
    {"windows-874", "CP874"},
    {"cp874", "CP874"},
    {"x-windows-874", "CP874"},
};

constexpr std::size_t kMaxCharsetNameLength = 40;

}  // namespace

std::string DecodeHeaderText(std::string_view text, bool& decoded, const win::CodePage& codePage) {
    std::string out;
    out.reserve(text.size());
    std::string pending;  // bytes of adjacent words of one charset, not yet converted
    std::string_view pendingCharset;
    bool havePending = false;
    auto flush = [&] {
        if (!havePending) return;
        out += ConvertCharset(pending, pendingCharset, codePage);
        pending.clear();
        havePending = false;
    };

    std::size_t done = 0;  // text before done is in out or pending
    EncodedWord w;
    std::string bytes;
    while (FindWord(text, done, w)) {
        const std::string_view gap = text.substr(done, w.begin - done);
        if (!DecodeWordPayload(w, bytes, codePage)) {
            // A word that cannot be decoded is text like any other.
            flush();
            out += text.substr(done, w.end - done);
            done = w.end;
            continue;
        }
        const bool adjacent =
            havePending && std::all_of(gap.begin(), gap.end(), [](char c) { return IsWhite(c); });
        if (!adjacent || !EqualsNoCase(w.charset, pendingCharset)) {
            flush();
            if (!adjacent) out += gap;
            pendingCharset = w.charset;
        }
        pending += bytes;
        havePending = true;
        decoded = true;
        done = w.end;
    }
    flush();
    out += text.substr(done);
    return out;
}

std::string DecodeWordText(std::string_view payload, std::string_view encoding,
                           const win::CodePage& codePage) {
    if (encoding.empty()) return std::string(payload);
    const char e = static_cast<char>(encoding[0] & ~0x20);
    // "binary" is the one transfer encoding besides base64 that begins with a B.
    if (e == 'B' && !EqualsNoCase(encoding, "binary")) return DecodeBase64(payload, codePage);
    if (e == 'Q') return DecodeQuotedPrintable(payload, codePage);
    return std::string(payload);
}

std::string DecodeBase64(std::string_view text, const win::CodePage& codePage) {
    // The characters that count: all but "=", less one trailing CR LF. CR, LF and "=" are
    // single bytes, so the trailing pair is found byte-wise.
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        NextChar(text, pos);
        if (text[at] != '=') ++count;
    }
    std::size_t last = text.size();
    auto previousKept = [&](std::size_t before) {
        while (before > 0 && text[before - 1] == '=') --before;
        return before;
    };
    last = previousKept(last);
    if (last >= 1 && text[last - 1] == '\n') {
        const std::size_t cr = previousKept(last - 1);
        if (cr >= 1 && text[cr - 1] == '\r') count -= 2;
    }

    std::string out;
    out.reserve(count / 4 * 3 + 3);
    std::array<int, 4> q{};
    std::size_t inQuartet = 0, used = 0;
    auto emit = [&](std::size_t keep) {
        const unsigned char b[3] = {static_cast<unsigned char>(((q[0] & 63) << 2) | ((q[1] & 48) >> 4)),
                                    static_cast<unsigned char>(((q[1] & 15) << 4) | ((q[2] & 60) >> 2)),
                                    static_cast<unsigned char>(((q[2] & 3) << 6) | (q[3] & 63))};
        for (std::size_t k = 0; k < keep; ++k) out += win::AnsiChar(b[k], codePage);
    };
    for (std::size_t pos = 0; pos < text.size() && used < count;) {
        const std::size_t at = pos;
        const char32_t c = NextChar(text, pos);
        if (text[at] == '=') continue;
        ++used;
        q[inQuartet++] = Base64Value(c);
        if (inQuartet == 4) {
            emit(3);
            inQuartet = 0;
        }
    }
    if (inQuartet > 0) {
        for (std::size_t k = inQuartet; k < 4; ++k) q[k] = 0;
        emit(inQuartet == 3 ? 2 : 1);
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text, const win::CodePage& codePage, bool* malformed) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, eq - pos));
        const std::size_t p1 = eq + 1, p2 = eq + 2;
        if (p2 < text.size() && IsHexByte(text[p1]) && IsHexByte(text[p2])) {
            const int v = HexDigitValue(static_cast<unsigned char>(text[p1])) * 16 +
                          HexDigitValue(static_cast<unsigned char>(text[p2]));
            out += win::AnsiChar(static_cast<unsigned char>(v), codePage);
            pos = eq + 3;
        } else if (p1 < text.size() && text[p1] == '\r') {
            // Soft line break: "=" and its line end (CR LF, or a bare CR) go.
            pos = p2 < text.size() && text[p2] == '\n' ? p2 + 1 : p2;
        } else if (p1 < text.size() && text[p1] == '\n') {
            pos = p2;  // a soft line break with a bare LF line end
        } else {
            // Not an escape: the "=" stands for itself and what follows is read as text.
            if (malformed) *malformed = true;
            out += '=';
            pos = p1;
        }
    }
    return out;
}

int HexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return 0;
}

bool IsHexDigitChar(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::string EncodeHeaderWords(std::string_view utf8, std::string_view separator) {
    // "=?UTF-8?B?" and "?=" take 12 of a word's 75 characters; 63 left hold 15 groups of
    // base64, 45 bytes.
    constexpr std::size_t kWordBytes = 45;
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t end = pos;
        for (std::size_t next = pos; next < utf8.size();) {
            std::size_t at = next;
            NextChar(utf8, at);
            if (at - pos > kWordBytes && end > pos) break;
            end = next = at;
        }
        if (!out.empty()) out += separator;
        out += "=?UTF-8?B?" + EncodeBase64(utf8.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

int Base64Value(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

namespace {

// The iconv name a declared charset stands for, before asking iconv whether it knows it.
std::string CharsetCandidate(std::string_view charset) {
    std::string_view name = charset;
    auto isTrimmed = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!name.empty() && isTrimmed(name.front())) name.remove_prefix(1);
    while (!name.empty() && isTrimmed(name.back())) name.remove_suffix(1);
    if (name.empty() || name.size() > kMaxCharsetNameLength) return {};
    std::string key;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        else if (c == '_')
            c = '-';
        // Only the characters of registered charset names: nothing that could select an
        // iconv option ("//TRANSLIT") or a file.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
              c == '+'))
            return {};
        key += c;
    }
    for (const CharsetAlias& a : kCharsetAliases)
        if (a.alias == key) return std::string(a.iconvName);
    // Windows code pages under their usual spellings: windows-1251, win-1251, cp1251,
    // x-cp1251, ms-1251.
    for (std::string_view prefix : {"windows-", "win-", "x-cp", "cp", "ms-", "windows"}) {
        if (key.starts_with(prefix)) {
            const std::string_view number = std::string_view(key).substr(prefix.size());
            if (number.size() == 4 && number >= "1250" && number <= "1258") return "CP" + std::string(number);
        }
    }
    // ISO 8859 parts: iso-8859-5, iso8859-5, iso-8859-5:1988, iso-ir-144 is left to iconv.
    for (std::string_view prefix : {"iso-8859-", "iso8859-", "iso-8859"}) {
        if (key.starts_with(prefix)) {
            std::string_view part = std::string_view(key).substr(prefix.size());
            part = part.substr(0, part.find(':'));
            if (!part.empty() && part.size() <= 2 &&
                std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return "ISO-8859-" + std::string(part);
        }
    }
    // Any other name iconv knows (utf-16, utf-7, tis620, ...).
    return UpperText(key);
}

}  // namespace

std::string CharsetDecoderName(std::string_view charset) {
    std::string name = CharsetCandidate(charset);
    return win::IsKnownCharset(name) ? name : std::string();
}

std::string ConvertCharset(std::string_view text, std::string_view charset, const win::CodePage& codePage) {
    // Most text is ASCII, which reads the same in every charset that mail declares except
    // those with shifts or wide units (UTF-16 and UTF-32 hold NUL bytes in ASCII letters).
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\x1B' && c != '+' && c != '~' && c != '\0';
    });
    if (ascii) return std::string(text);
    const std::string decoder = CharsetDecoderName(charset);
    if (decoder.empty()) return std::string(text);
    std::string out;
    if (!win::DecodeCharsetBytes(win::TextToBytes(text, codePage), decoder, out)) return std::string(text);
    return out;
}

void ConvertHeaderCharsets(MessageRecord& record, std::string_view charset, const win::CodePage& codePage) {
    // Raw header bytes that the text's UTF-8 cannot read (a Latin-1 name in a UTF-8
    // message) stay in the ANSI code page rather than become U+FFFD.
    const bool utf8 = CharsetDecoderName(charset) == "UTF-8";
    auto convert = [&](const std::string& text) {
        if (utf8 && !IsUtf8Bytes(win::TextToBytes(text, codePage))) return text;
        return ConvertCharset(text, charset, codePage);
    };
    auto convertNames = [&](auto& entries, std::int16_t count) {
        const int n = std::clamp<int>(count, 0, static_cast<int>(entries.size()));
        for (int i = 0; i < n; ++i)
            entries[static_cast<std::size_t>(i)].Name = convert(entries[static_cast<std::size_t>(i)].Name);
    };
    if (!record.FromNameDecoded) {
        record.NameFrom = convert(record.NameFrom);
        record.FromNameDecoded = true;
    }
    if (!record.CCNamesDecoded) {
        convertNames(record.CC, record.CountCC);
        record.CCNamesDecoded = true;
    }
    if (!record.SubjectDecoded) {
        record.Subject = convert(record.Subject);
        record.SubjectDecoded = true;
    }
    if (!record.MailToNamesDecoded) {
        convertNames(record.MailTo, record.CountMailTo);
        record.MailToNamesDecoded = true;
    }
}

}  // namespace pv
