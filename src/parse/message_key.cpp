/*
 * Turns a message's raw bytes into two SHA-256 hex strings: one over the copy itself, one over its
 * Message-ID, subject and date. SetMessageKeys makes both and stores them in the record. The
 * header scanners share NextLine, which walks the bytes by an offset its caller holds, and they
 * stop at the first empty line.
 */
#include "parse/message_key.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/text.h"

namespace pv {
namespace {

std::string Hex(const unsigned char* data, unsigned size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2u);
    for (unsigned i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next line of text from at, without its end; false past the end.
bool NextLine(std::string_view text, std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    line = text.substr(at, end - at);
    // CR LF is taken as one end: in "a\r\nb" the offset goes from 0 to 3. Taken as two, it would
    // yield an empty line and end the header section early.
    if (end < text.size() && text[end] == '\r') {
        ++end;
        if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
        ++end;
    }
    at = end;
    return true;
}

bool IsMessageIdName(std::string_view line) {
    constexpr std::string_view kName = "message-id";
    if (line.size() < kName.size()) return false;
    for (std::size_t i = 0; i < kName.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    std::size_t i = kName.size();
    while (i < line.size() && IsBlank(line[i])) ++i;
    return i < line.size() && line[i] == ':';
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return Hex(digest, size);
}

bool HasHeaderField(std::string_view bytes) {
    std::size_t at = 0;
    std::string_view line;
    while (NextLine(bytes, at, line) && !line.empty()) {
        std::size_t i = 0;
        while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
        // i > 0 refuses a line that begins with a colon; "Subject: x" stops at i = 7 and counts.
        if (i > 0 && i < line.size() && line[i] == ':') return true;
    }
    return false;
}

std::string MessageIdOf(std::string_view bytes) {
    std::size_t at = 0;
    std::string_view line;
    std::string value;
    bool inside = false;  // the lines being read continue the Message-ID field
    while (NextLine(bytes, at, line)) {
        if (line.empty()) break;  // the end of the header section
        if (IsBlank(line[0])) {
            if (inside) value.append(line);
            continue;
        }
        // The first unfolded line after the field ends it, so a second Message-ID is not read.
        if (inside) break;
        if (IsMessageIdName(line)) {
            inside = true;
            value.assign(line.substr(line.find(':') + 1));
        }
    }
    // Blanks go from inside the value too, so the same ID folded at another place gives the same
    // text.
    std::string out;
    for (char c : value)
        if (!IsBlank(c)) out += c;
    return out;
}

std::string MessageKeyOf(std::string_view messageId, std::string_view subject, const OptDate& date) {
    // Without this, messages lacking a Message-ID would share a key whenever subject and date
    // agree.
    if (messageId.empty()) return {};
    std::string text;
    text.reserve(messageId.size() + subject.size() + 24);
    text.append(messageId);
    // The line feeds keep the fields apart: "ab" with "c" and "a" with "bc" would otherwise hash
    // alike.
    text += '\n';
    text.append(subject);
    text += '\n';
    text += date ? FormatIsoDate(*date) : std::string("-");
    return Sha256Hex(text);
}

std::string RawDigest(std::string_view rawCopy) {
    while (!rawCopy.empty() && (rawCopy.back() == '\n' || rawCopy.back() == '\r')) rawCopy.remove_suffix(1);
    return Sha256Hex(rawCopy);
}

void SetMessageKeys(MessageRecord& record, std::string_view rawCopy) {
    record.RawCopyDigest = RawDigest(rawCopy);
    // Subject and CreationTime must already hold their final values, since a later change to
    // either is not carried into the key.
    record.MessageIdKey = MessageKeyOf(MessageIdOf(rawCopy), LeftChars(record.Subject, kStoredSubjectChars),
                                       record.CreationTime);
}

}  // namespace pv
