/*
 * Turns a raw message into a list of decoded files. FindAttachments hands the whole message to
 * Walk::Entity, which splits off the header and either passes a multipart body to Walk::Multipart,
 * which calls Entity again for each part, or decides whether a leaf is a file. The walk goes depth
 * first, so files come out in message order. Headers, bodies and parts are views into the raw
 * message until decoding copies them, so its buffer must outlive the walk. HeaderParameter and
 * DecodeUuencodedFiles serve the walk and can also be called alone.
 */
#include "parse/attachments.h"

#include <algorithm>
#include <map>
#include <utility>

#include "parse/encoding.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"

namespace pv {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The next line of text from pos on, without its line end; pos moves past the line end.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
    // pos must not exceed text.size(), or substr throws; the callers loop while pos < text.size().
    // Without a final '\n', pos lands on text.size(), which ends those loops.
    const std::size_t end = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// An entity's header fields (folded lines unfolded) and its body.
void SplitEntity(std::string_view entity, Fields& fields, std::string_view& body) {
    // A header with no blank line after it leaves the body empty. Both the body and the lines are
    // views into entity, while the fields are copies.
    std::size_t pos = 0;
    body = {};
    while (pos < entity.size()) {
        const std::string_view line = NextLine(entity, pos);
        if (line.empty()) {
            body = entity.substr(pos);
            return;
        }
        // A folded line joins the last stored field with one space. When no field has been stored
        // yet, it goes on to the colon test like any other line.
        if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
            fields.back().second += ' ';
            fields.back().second += Trim(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        // Lines without a colon, or with nothing before it, are skipped and do not end the header.
        if (colon == std::string_view::npos || colon == 0) continue;
        fields.emplace_back(Lower(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
}

// The first field of that name wins. The name must be given in lower case, since SplitEntity
// stores names that way.
std::string Field(const Fields& fields, std::string_view name) {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return "";
}

// The value before the first ";", trimmed and in lower case.
std::string MainValue(std::string_view v) {
    return Lower(Trim(v.substr(0, v.find(';'))));
}

// The parameters of a header value as (name in lower case, value unquoted), in order.
std::vector<std::pair<std::string, std::string>> Parameters(std::string_view v) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = v.find(';');
    while (pos != std::string_view::npos && pos < v.size()) {
        ++pos;
        const std::size_t eq = v.find('=', pos);
        const std::size_t semi = v.find(';', pos);
        if (eq == std::string_view::npos) break;
        // A segment without "=" is skipped: in "a; foo; name=x" the ";" after foo comes before the
        // "=", so the scan restarts there and foo does not become part of the key.
        if (semi != std::string_view::npos && semi < eq) {
            pos = semi;
            continue;
        }
        const std::string key = Lower(Trim(v.substr(pos, eq - pos)));
        std::size_t at = eq + 1;
        while (at < v.size() && (v[at] == ' ' || v[at] == '\t')) ++at;
        std::string value;
        // Inside quotes a ";" belongs to the value, so "a;b.txt" stays whole, and a backslash
        // gives the next character literally. The search for the next ";" therefore starts at the
        // closing quote. A missing closing quote lets the value run to the end.
        if (at < v.size() && v[at] == '"') {
            for (++at; at < v.size() && v[at] != '"'; ++at) {
                if (v[at] == '\\' && at + 1 < v.size()) ++at;
                value += v[at];
            }
            pos = v.find(';', at);
        } else {
            const std::size_t end = v.find(';', at);
            value = std::string(
                Trim(v.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
            pos = end;
        }
        out.emplace_back(key, value);
    }
    return out;
}

// Bytes of a name whose charset is not declared: UTF-8 when they are valid UTF-8, else
// the ANSI code page's characters.
std::string UndeclaredText(std::string_view bytes, const win::CodePage& codePage) {
    // Text that ValidUtf8 returns unchanged counts as valid. UTF-8 is tried first because a code
    // page could also read those bytes, but as other characters.
    if (ValidUtf8(bytes) == bytes) return std::string(bytes);
    return win::BytesToText(bytes, codePage);
}

std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands, so "50%" stays "50%" while
        // "%41" becomes "A".
        if (s[i] == '%' && i + 2 < s.size() && IsHexDigitChar(static_cast<unsigned char>(s[i + 1])) &&
            IsHexDigitChar(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(HexDigitValue(static_cast<unsigned char>(s[i + 1])) * 16 +
                                     HexDigitValue(static_cast<unsigned char>(s[i + 2])));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A charset for which CharsetDecoderName gives nothing is treated like an undeclared one.
// ConvertCharset works on text, so the bytes first become characters of the code page.
std::string InCharset(std::string_view bytes, std::string_view charset, const win::CodePage& codePage) {
    if (!charset.empty() && !CharsetDecoderName(charset).empty())
        return ConvertCharset(win::BytesToText(bytes, codePage), charset, codePage);
    return UndeclaredText(bytes, codePage);
}

std::string WordsDecoded(const std::string& value, const win::CodePage& codePage) {
    // Without "=?" there can be no encoded word, and the header decoder is not needed.
    if (value.find("=?") == std::string::npos) return UndeclaredText(value, codePage);
    bool decoded = false;
    const std::string text = ValidUtf8(value) == value ? value : win::BytesToText(value, codePage);
    return DecodeHeaderText(text, decoded, codePage);
}

// Line ends, blanks, stray characters and the "=" padding are all dropped, so DecodeBase64 gets
// bare alphabet characters. It returns text, which TextToBytes turns back into bytes with the same
// code page.
std::string Base64Bytes(std::string_view body, const win::CodePage& codePage) {
    std::string clean;
    clean.reserve(body.size());
    for (char c : body)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/')
            clean += c;
    return win::TextToBytes(DecodeBase64(clean, codePage), codePage);
}

std::string QuotedPrintableBytes(std::string_view body, const win::CodePage& codePage) {
    return win::TextToBytes(DecodeQuotedPrintable(win::BytesToText(body, codePage), codePage), codePage);
}

// One line of uuencoded data: its length character, then groups of four characters.
void UudecodeLine(std::string_view line, std::string& out) {
    if (line.empty()) return;
    // The length character counts decoded bytes: "M" is 77 - 32 = 45, and "`" is 64 & 63 = 0, an
    // empty line.
    const std::size_t n = static_cast<std::size_t>((line[0] - 32) & 63);
    // Characters beyond the end of the line read as 0, so a line whose trailing blanks were
    // stripped still yields its n bytes.
    auto value = [&](std::size_t i) { return i < line.size() ? (line[i] - 32) & 63 : 0; };
    std::size_t written = 0;
    // Each group of four 6-bit values gives three bytes, cut off at n. "#0V%T" has n = 3 and the
    // values 16, 54, 5, 52, which give 67, 97, 116: "Cat".
    for (std::size_t i = 1; written < n; i += 4) {
        const int a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        const char bytes[3] = {static_cast<char>((a << 2) | (b >> 4)),
                               static_cast<char>(((b & 15) << 4) | (c >> 2)),
                               static_cast<char>(((c & 3) << 6) | d)};
        for (int k = 0; k < 3 && written < n; ++k, ++written) out += bytes[k];
    }
}

// "begin 644 name": the name, or false.
bool IsBeginLine(std::string_view line, std::string& name) {
    if (line.substr(0, 6) != "begin ") return false;
    std::size_t i = 6;
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
    // Requiring three or four octal digits and then a space keeps prose such as "begin the work"
    // from starting a file.
    if (i - digits < 3 || i - digits > 4 || i >= line.size() || line[i] != ' ') return false;
    name = std::string(Trim(line.substr(i + 1)));
    return !name.empty();
}

// State of one walk: the code page for all text conversions, the files found so far, and a count
// of entities shared by all levels of the recursion.
struct Walk {
    win::CodePage codePage;
    std::vector<MessageAttachment> out;
    int parts = 0;

    void Entity(std::string_view entity, int depth) {
        // Multipart containers count too, not just leaves. The count rises before the test, so
        // entity number kMaxMimeParts is still read and the next one is not.
        if (++parts > kMaxMimeParts) return;
        Fields fields;
        std::string_view body;
        SplitEntity(entity, fields, body);
        const std::string contentType = Field(fields, "content-type");
        std::string type = MainValue(contentType);
        // A missing type, or one without a slash, counts as text/plain and so as textual below.
        if (type.empty() || type.find('/') == std::string::npos) type = "text/plain";
        if (type.rfind("multipart/", 0) == 0) {
            std::string boundary;
            for (const auto& [k, v] : Parameters(contentType))
                if (k == "boundary") boundary = v;
            // The message itself has depth 0, so a multipart at depth 31 is still opened and one
            // at depth 32 is not. A multipart is never listed as a file itself.
            if (!boundary.empty() && depth < kMaxMimeDepth) Multipart(body, boundary, depth);
            return;
        }
        const std::string disposition = Field(fields, "content-disposition");
        std::string name = HeaderParameter(disposition, "filename", codePage);
        if (name.empty()) name = HeaderParameter(contentType, "name", codePage);
        const std::string dispositionType = MainValue(disposition);
        const bool textual = type.rfind("text/", 0) == 0 || type == "message/delivery-status" ||
                             type == "message/disposition-notification";
        const std::string encoding = MainValue(Field(fields, "content-transfer-encoding"));
        const bool uuencoded = encoding == "x-uuencode" || encoding == "uuencode" || encoding == "x-uue";
        // Any one of the three makes a file: an unnamed image/png is one, and so is a text/plain
        // with a filename, but an unnamed inline text/html is not. An enclosed message/rfc822 is
        // kept whole as a file and not walked into.
        if (dispositionType == "attachment" || !name.empty() || !textual) {
            MessageAttachment a;
            a.name = name;
            a.contentType = type;
            if (a.name.empty() && type == "message/rfc822") a.name = "message.eml";
            // A name from the headers takes precedence over the one in the "begin" line. If the
            // body holds no uuencoded block, the attachment is still listed, with empty bytes.
            if (uuencoded) {
                std::vector<MessageAttachment> files = DecodeUuencodedFiles(body, codePage);
                if (!files.empty()) {
                    a.bytes = std::move(files.front().bytes);
                    if (a.name.empty()) a.name = files.front().name;
                }
            } else {
                a.bytes = Decoded(body, encoding);
            }
            out.push_back(std::move(a));
            return;
        }
        // A text part may carry uuencoded files, as mailers did before MIME.
        const std::string text = Decoded(body, encoding);
        if (text.find("begin ") != std::string::npos)
            for (MessageAttachment& a : DecodeUuencodedFiles(text, codePage)) out.push_back(std::move(a));
    }

    // The encoding must come in lower case, as MainValue gives it. Any other encoding, such as
    // 7bit, 8bit or uuencode, leaves the body as it is, so Entity can still look for "begin" lines
    // in it.
    std::string Decoded(std::string_view body, const std::string& encoding) const {
        if (encoding == "base64") return Base64Bytes(body, codePage);
        if (encoding == "quoted-printable") return QuotedPrintableBytes(body, codePage);
        return std::string(body);
    }

    void Multipart(std::string_view body, const std::string& boundary, int depth) {
        const std::string delimiter = "--" + boundary;
        std::size_t pos = 0;
        // npos means no delimiter has been seen yet, so text before the first one is passed over.
        std::size_t partStart = std::string_view::npos;
        while (pos < body.size()) {
            const std::size_t lineStart = pos;
            const std::string_view line = NextLine(body, pos);
            if (line.substr(0, delimiter.size()) != delimiter) continue;
            const std::string_view rest = Trim(line.substr(delimiter.size()));
            const bool closing = rest == "--";
            // A prefix match is not enough: with the boundary "ab", the line "--abc" leaves "c"
            // and is ordinary content. This keeps apart nested boundaries where one begins with
            // the other.
            if (!rest.empty() && !closing) continue;
            if (partStart != std::string_view::npos) {
                // The line end before a delimiter belongs to the delimiter.
                std::size_t end = lineStart;
                // The tests against partStart keep end from moving before the part when two
                // delimiters stand on adjacent lines and the part is empty.
                if (end > partStart && body[end - 1] == '\n') --end;
                if (end > partStart && body[end - 1] == '\r') --end;
                Entity(body.substr(partStart, end - partStart), depth + 1);
            }
            // Returning here also leaves out the text after the closing delimiter.
            if (closing) return;
            partStart = pos;
        }
        // A multipart cut short: its last part runs to the end.
        if (partStart != std::string_view::npos && partStart < body.size())
            Entity(body.substr(partStart), depth + 1);
    }
};

}  // namespace

// Of the forms present, name*= wins over the numbered pieces, and those over the plain value. The
// plain form keeps its first occurrence.
std::string HeaderParameter(std::string_view value, std::string_view name, const win::CodePage& codePage) {
    const std::string key = Lower(name);
    std::string plain;
    bool havePlain = false;
    std::string extended;  // name*=
    bool haveExtended = false;
    // The map sorts by number, so pieces may arrive in any order, and emplace keeps the first of
    // two with the same number. Gaps in the numbering are not checked.
    std::map<int, std::pair<std::string, bool>> pieces;  // name*N[*]
    for (const auto& [k, v] : Parameters(value)) {
        if (k == key) {
            if (!havePlain) plain = v;
            havePlain = true;
        } else if (k == key + "*") {
            extended = v;
            haveExtended = true;
        } else if (k.size() > key.size() + 1 && k.compare(0, key.size() + 1, key + "*") == 0) {
            std::string_view n = std::string_view(k).substr(key.size() + 1);
            const bool encoded = !n.empty() && n.back() == '*';
            if (encoded) n.remove_suffix(1);
            // At most three digits are accepted, so std::stoi sees 999 at most and cannot
            // overflow.
            if (n.empty() || n.size() > 3 ||
                !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            pieces.emplace(std::stoi(std::string(n)), std::make_pair(v, encoded));
        }
    }
    auto charsetOf = [](std::string& v) {
        // charset'language'text
        const std::size_t q1 = v.find('\'');
        const std::size_t q2 = q1 == std::string::npos ? std::string::npos : v.find('\'', q1 + 1);
        // Without two quotes there is no charset prefix, and v stays whole. Otherwise
        // "utf-8'en'%41" returns "utf-8" and leaves "%41" in v.
        if (q2 == std::string::npos) return std::string();
        std::string charset = v.substr(0, q1);
        v.erase(0, q2 + 1);
        return charset;
    };
    if (haveExtended) {
        // The charset is split off before percent-decoding, so an encoded "%27" in the text is not
        // taken for a separator.
        const std::string charset = charsetOf(extended);
        return InCharset(PercentDecoded(extended), charset, codePage);
    }
    if (!pieces.empty()) {
        // The pieces are joined as bytes and converted once at the end, because a multi-byte
        // character may be split between two pieces.
        std::string charset, bytes;
        bool first = true;
        for (auto& [n, piece] : pieces) {
            std::string v = piece.first;
            if (piece.second) {
                // The charset is read from the lowest-numbered piece alone; a quote in a later
                // piece is plain text.
                if (first) charset = charsetOf(v);
                bytes += PercentDecoded(v);
            } else {
                // A piece without the trailing "*" is not percent-encoded, so a "%" in it stays.
                bytes += v;
            }
            first = false;
        }
        return charset.empty() ? WordsDecoded(bytes, codePage) : InCharset(bytes, charset, codePage);
    }
    return havePlain ? WordsDecoded(plain, codePage) : "";
}

std::vector<MessageAttachment> DecodeUuencodedFiles(std::string_view text, const win::CodePage& codePage) {
    std::vector<MessageAttachment> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string name;
        if (!IsBeginLine(NextLine(text, pos), name)) continue;
        MessageAttachment a;
        a.name = UndeclaredText(name, codePage);
        a.contentType = "application/octet-stream";
        while (pos < text.size()) {
            const std::string_view line = NextLine(text, pos);
            // The end test must come before decoding: "e" is 69 & 63 = 5, so an "end" line read as
            // data would add five bytes to the file.
            if (line == "end" || line.rfind("end ", 0) == 0) break;
            UudecodeLine(line, a.bytes);
        }
        // A block cut off before its "end" is kept with what was decoded. The outer loop goes on
        // after the block, so one text can give several files.
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<MessageAttachment> FindAttachments(std::string_view raw, const win::CodePage& codePage) {
    Walk walk{codePage, {}, 0};
    walk.Entity(raw, 0);
    // A member of a local object is not moved implicitly on return, so without std::move the
    // decoded files would be copied.
    return std::move(walk.out);
}

}  // namespace pv
