/*
 * Turns an Outlook .msg file into the text of an Internet message. CompoundFile unpacks the
 * container into a map from stream path to bytes, Item reads the properties of one object
 * (message, recipient or attachment) out of that map by path prefix, and Render assembles header,
 * bodies and attachments. Render and AttachmentPart call each other for messages attached to
 * messages, with a depth that limits the nesting and keeps the boundaries apart. The map is filled
 * once and only read afterwards; each Item refers to it, so it must outlive them. A damaged
 * container, or an item that yields no header, gives no result.
 */
#include "repository/outlook_message.h"

#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "parse/encoding.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "platform/windows/registry.h"

namespace pv {
namespace {

// ---- compound files (MS-CFB) ----

constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // sector numbers above are markers
// Le32 also returns this value for a read past the end, so such a read looks like the end of a
// chain or an absent entry.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kMaxEntries = 100000;
constexpr int kMaxStorageDepth = 64;

// Reads a little-endian number. The bounds test subtracts instead of adding 4 to at, which could
// wrap round for a huge offset.
std::uint32_t Le32(std::string_view b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) return kNoStream;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The 0 returned past the end is refused by the callers: it is neither a valid sector shift nor a
// valid name length.
std::uint16_t Le16(std::string_view b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Reads one container, once: Read appends to the tables, so each object serves a single call. The
// order inside Read is fixed, as the FAT is needed to follow the directory, the directory's first
// entry to find the mini stream, and all of them for Walk. The file's bytes are only viewed and
// must stay alive meanwhile.
class CompoundFile {
public:
    explicit CompoundFile(std::string_view file) : f_(file) {}

    bool Read(std::map<std::string, std::string>& out) {
        // At least 512 bytes are required, so the header fields read below all lie inside the
        // file.
        if (f_.size() < 512 || f_.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            return false;
        const std::uint16_t shift = Le16(f_, 0x1E);
        // A shift of 9 means sectors of 512 bytes, 12 means 4096.
        if (shift != 9 && shift != 12) return false;
        sector_ = std::size_t{1} << shift;
        // An upper bound for sector numbers. A number that passes it but still lies past the end
        // reads as kNoStream.
        const std::size_t sectors = f_.size() / sector_;
        // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
        const std::uint32_t fatCount = Le32(f_, 0x2C);
        // Refusing a count above the number of sectors keeps the tables in proportion to the file,
        // whatever the header claims.
        if (fatCount > sectors) return false;
        std::vector<std::uint32_t> fatSectors;
        for (std::size_t k = 0; k < 109 && fatSectors.size() < fatCount; ++k)
            fatSectors.push_back(Le32(f_, 0x4C + k * 4));
        // Marks the DIFAT sectors already followed, so a chain that leads back to itself ends in a
        // failure, not an endless loop.
        std::vector<bool> seenDifat(sectors + 1, false);
        for (std::uint32_t d = Le32(f_, 0x44); d < kMaxRegular && fatSectors.size() < fatCount;) {
            if (d >= sectors || seenDifat[d]) return false;
            seenDifat[d] = true;
            const std::size_t at = Offset(d);
            // The last number of a DIFAT sector links to the next one, so a 512-byte sector holds
            // 512 / 4 - 1 = 127 FAT sector numbers.
            const std::size_t perSector = sector_ / 4 - 1;
            for (std::size_t k = 0; k < perSector && fatSectors.size() < fatCount; ++k)
                fatSectors.push_back(Le32(f_, at + k * 4));
            d = Le32(f_, at + perSector * 4);
        }
        for (std::uint32_t s : fatSectors) {
            if (s >= sectors) return false;
            // The FAT sectors must be joined in list order: with 512-byte sectors, entry k of the
            // j-th one (from 0) becomes fat_[j * 128 + k], the successor of that sector.
            for (std::size_t k = 0; k < sector_ / 4; ++k) fat_.push_back(Le32(f_, Offset(s) + k * 4));
        }
        std::string dir;
        // The directory's length is not read from anywhere, so the file size serves as the limit
        // and the chain's own end mark stops it.
        if (!Chain(fat_, Le32(f_, 0x30), f_.size(), dir, false)) return false;
        dir_ = dir;
        std::string miniFatBytes;
        // A start at or above kMaxRegular means there is no mini FAT, which is valid.
        if (Le32(f_, 0x3C) < kMaxRegular && !Chain(fat_, Le32(f_, 0x3C), f_.size(), miniFatBytes, false))
            return false;
        for (std::size_t k = 0; k + 4 <= miniFatBytes.size(); k += 4)
            miniFat_.push_back(Le32(miniFatBytes, k));
        // The first 128 bytes are the root entry, which holds the start and length of the mini
        // stream.
        if (dir_.size() < 128) return false;
        if (Le32(dir_, 0x74) < kMaxRegular &&
            !Chain(fat_, Le32(dir_, 0x74), EntrySize(0), miniStream_, false))
            return false;
        // Streams shorter than this are kept in the mini stream, in units of 64 bytes; the others
        // have sectors of their own.
        cutoff_ = Le32(f_, 0x38);
        return Walk(out);
    }

private:
    // The header takes the place of one sector, so sector 0 starts at 512 or 4096.
    std::size_t Offset(std::uint32_t s) const { return (std::size_t{s} + 1) * sector_; }

    std::uint64_t EntrySize(std::size_t e) const {
        const std::uint64_t low = Le32(dir_, e * 128 + 0x78);
        // Only files with 4096-byte sectors use the upper half of the size; in the others it is
        // taken as zero.
        const std::uint64_t high = sector_ == 4096 ? Le32(dir_, e * 128 + 0x7C) : 0;
        return (high << 32) | low;
    }

    // The bytes of a chain, at most max of them; false on a chain that loops, leaves the
    // table or the file.
    bool Chain(const std::vector<std::uint32_t>& table, std::uint32_t s, std::uint64_t max, std::string& out,
               bool mini) const {
        const std::size_t unit = mini ? 64 : sector_;
        std::vector<bool> seen(table.size(), false);
        // Whole units are appended, so out can end up longer than max: a size of 100 in the mini
        // stream yields 128 bytes. A chain that ends early still returns true. Walk checks the
        // length and trims it.
        while (s < kMaxRegular && out.size() < max) {
            if (s >= table.size() || seen[s]) return false;
            seen[s] = true;
            const std::size_t at = mini ? std::size_t{s} * 64 : Offset(s);
            const std::string_view from = mini ? std::string_view(miniStream_) : f_;
            // The whole unit must be there; a sector cut off by the end of the file fails the
            // chain.
            if (at > from.size() || from.size() - at < unit) return false;
            out.append(from.substr(at, unit));
            s = table[s];
        }
        return true;
    }

    // Walks the directory tree with a stack of its own instead of recursion, so a long row of
    // siblings cannot exhaust the call stack. Paths leave out the root's name; an attachment's
    // data gets a key like "__attach_version1.0_#00000000/__substg1.0_37010102".
    bool Walk(std::map<std::string, std::string>& out) {
        const std::size_t entries = dir_.size() / 128;
        std::vector<bool> visited(entries, false);
        // The root counts as visited, so a link back to it is refused. Read has made sure that
        // this entry exists.
        visited[0] = true;
        // (entry, path of its storage, depth); siblings share a storage's path.
        std::vector<std::tuple<std::uint32_t, std::string, int>> stack{{Le32(dir_, 0x4C), "", 0}};
        while (!stack.empty()) {
            auto [id, prefix, depth] = std::move(stack.back());
            stack.pop_back();
            if (id == kNoStream) continue;
            // An entry reached twice means a loop or a shared branch; either fails the whole file.
            if (id >= entries || visited[id] || out.size() > kMaxEntries) return false;
            visited[id] = true;
            const std::size_t e = std::size_t{id} * 128;
            // The length is in bytes and includes the two-byte terminator, which is cut off below:
            // 64 stands for 31 UTF-16 units.
            const std::uint16_t nameBytes = Le16(dir_, e + 0x40);
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2) return false;
            const std::string name = win::Utf16LeToUtf8(std::string_view(dir_).substr(e, nameBytes - 2u));
            // Siblings are pushed before the type is looked at, so those of an entry that is
            // neither storage nor stream are still reached. They keep the depth, which counts only
            // nested storages.
            stack.emplace_back(Le32(dir_, e + 0x44), prefix, depth);
            stack.emplace_back(Le32(dir_, e + 0x48), prefix, depth);
            const int type = static_cast<unsigned char>(dir_[e + 0x42]);
            if (type == 1) {
                if (depth >= kMaxStorageDepth) return false;
                stack.emplace_back(Le32(dir_, e + 0x4C), prefix + name + "/", depth + 1);
            } else if (type == 2) {
                const std::uint64_t size = EntrySize(id);
                // No stream can be larger than the file. The test comes before anything is read or
                // resized by that number.
                if (size > f_.size()) return false;
                std::string bytes;
                // For an empty stream Chain returns at once without looking at the start sector,
                // and an empty value is stored.
                const bool ok = size < cutoff_ ? Chain(miniFat_, Le32(dir_, e + 0x74), size, bytes, true)
                                               : Chain(fat_, Le32(dir_, e + 0x74), size, bytes, false);
                if (!ok || bytes.size() < size) return false;
                bytes.resize(static_cast<std::size_t>(size));
                out[prefix + name] = std::move(bytes);
            }
        }
        return true;
    }

    std::string_view f_;
    std::size_t sector_ = 512;
    std::vector<std::uint32_t> fat_, miniFat_;
    std::string dir_, miniStream_;
    std::uint64_t cutoff_ = 4096;
};

// ---- the item's properties (MS-OXMSG) ----

using Streams = std::map<std::string, std::string>;

// A view of one object: a reference to the stream map plus the path prefix of the object. Children
// returns prefixes from which further Items are made. The header size differs by kind of object,
// and a wrong one would shift every row that Fixed reads: the callers pass 32 for the outer
// message, 24 for an embedded one and 8 for recipients and attachments.
class Item {
public:
    // prefix: "" for the message, "__attach_version1.0_#00000000/" and the like for the
    // objects below it; headerBytes: the size of the property stream's header there.
    Item(const Streams& s, std::string prefix, std::size_t headerBytes)
        : s_(s), prefix_(std::move(prefix)), header_(headerBytes) {}

    // A string property by its id: the Unicode value, else the 8-bit one (in the ANSI code
    // page).
    std::string Text(std::uint16_t id) const {
        // A Unicode stream that is present wins even when it is empty; the 8-bit one is not tried
        // then.
        if (const std::string* u = Stream(id, 0x001F)) {
            std::string t = win::Utf16LeToUtf8(*u);
            while (!t.empty() && t.back() == '\0') t.pop_back();
            return t;
        }
        if (const std::string* a = Stream(id, 0x001E)) {
            std::string b = *a;
            while (!b.empty() && b.back() == '\0') b.pop_back();
            return win::BytesToText(b);
        }
        return "";
    }
    // The pointer leads into the map, with no copy made; it is null when the stream is absent.
    const std::string* Binary(std::uint16_t id) const { return Stream(id, 0x0102); }
    // A fixed-size value of the property stream (its 8 value bytes), or nothing.
    std::optional<std::uint64_t> Fixed(std::uint32_t tag) const {
        const std::string* props = Find("__properties_version1.0");
        if (!props) return std::nullopt;
        // Rows are 16 bytes: the tag at 0, the value at 8, its lower half first. An incomplete
        // last row is ignored.
        for (std::size_t at = header_; at + 16 <= props->size(); at += 16) {
            if (Le32(*props, at) != tag) continue;
            return (std::uint64_t{Le32(*props, at + 12)} << 32) | Le32(*props, at + 8);
        }
        return std::nullopt;
    }
    // The paths of the objects of a kind below this one ("__recip_version1.0_#", ...).
    std::vector<std::string> Children(const std::string& kind) const {
        std::vector<std::string> out;
        const std::string from = prefix_ + kind;
        // The map is sorted, so the paths starting with this prefix stand together, and so do
        // those of one child; comparing with the last child found is enough to list each once.
        for (auto it = s_.lower_bound(from); it != s_.end() && it->first.compare(0, from.size(), from) == 0;
             ++it) {
            const std::size_t slash = it->first.find('/', from.size());
            if (slash == std::string::npos) continue;
            std::string child = it->first.substr(0, slash + 1);
            if (out.empty() || out.back() != child) out.push_back(child);
        }
        return out;
    }
    // Whether a stream or a storage (name ending in "/") of that name is below this object.
    bool Has(const std::string& name) const {
        // Storages have no key of their own, only the streams in them do, so one is found by the
        // first key that begins with its path. An empty storage counts as absent.
        const auto it = s_.lower_bound(prefix_ + name);
        return it != s_.end() && it->first.rfind(prefix_ + name, 0) == 0;
    }

private:
    const std::string* Find(const std::string& name) const {
        const auto it = s_.find(prefix_ + name);
        return it == s_.end() ? nullptr : &it->second;
    }
    const std::string* Stream(std::uint16_t id, std::uint16_t type) const {
        char b[32];
        // Id 0x3701 with type 0x0102 gives "__substg1.0_37010102". The digits must be upper case,
        // as the lookup is exact.
        std::snprintf(b, sizeof b, "__substg1.0_%04X%04X", id, type);
        return Find(b);
    }

    const Streams& s_;
    std::string prefix_;
    std::size_t header_;
};

// ---- the Internet message ----

constexpr int kMaxEmbedded = 8;

std::string Base64Lines(std::string_view bytes) {
    const std::string b = EncodeBase64(bytes);
    std::string out;
    // Two line-end bytes per 76 characters are one in 38; the extra 2 cover a shorter last line.
    out.reserve(b.size() + b.size() / 38 + 2);
    for (std::size_t at = 0; at < b.size(); at += 76) out.append(b, at, 76).append("\r\n");
    return out;
}

// Control characters fail too, tab and line breaks included, so a text with a line break is
// encoded and cannot split its header.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80 || c < 0x20) return false;
    return true;
}

// A header's text: as it is when it is printable ASCII, else as encoded words.
std::string HeaderText(const std::string& text) {
    return IsAscii(text) ? text : EncodeHeaderWords(text);
}

std::string Mailbox(const std::string& name, const std::string& address) {
    // A name that only repeats the address is left out.
    if (name.empty() || name == address) return "<" + address + ">";
    std::string phrase = HeaderText(name);
    // Only plain names are quoted: encoded words are not recognised inside a quoted string. A name
    // such as Sales "EU" becomes "Sales \"EU\"".
    if (IsAscii(name)) {
        std::string q;
        for (char c : name) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        phrase = "\"" + q + "\"";
    }
    return phrase + " <" + address + ">";
}

std::string Rfc5322Date(std::uint64_t fileTime) {
    // Windows file times count 100-nanosecond steps from 1601, and 11644473600 seconds lie between
    // then and 1970. So 116444736000000000 becomes 0, the start of 1970; fractions of a second are
    // dropped.
    const long long unixTime = static_cast<long long>(fileTime / 10000000ULL) - 11644473600LL;
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "";
    char b[64];
    std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return b;
}

// The transport headers without the fields that describe the original body: the body
// here is a new one.
std::string KeptTransportHeaders(const std::string& headers) {
    static const char* const kDropped[] = {"content-type", "content-transfer-encoding", "mime-version",
                                           "content-disposition", "content-length"};
    std::string out;
    // Continuation lines share the fate of the field they belong to, so this must last from one
    // line to the next.
    bool dropping = false;
    for (std::size_t pos = 0; pos < headers.size();) {
        std::size_t end = headers.find('\n', pos);
        std::string_view line =
            std::string_view(headers).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? headers.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the header ends here
        if (line.front() == ' ' || line.front() == '\t') {
            if (!dropping) out.append(line).append("\r\n");
            continue;
        }
        const std::string name = LowerText(line.substr(0, line.find(':')));
        dropping = false;
        for (const char* d : kDropped)
            if (name == d) dropping = true;
        // Kept lines are given CR LF whatever ending they had, so the fields Render appends start
        // on a line of their own.
        if (!dropping) out.append(line).append("\r\n");
    }
    return out;
}

// "; key=\"name\"", or the RFC 2231 form for a name beyond printable ASCII.
std::string NameParameter(const char* key, const std::string& name) {
    if (name.empty()) return "";
    // A quote or backslash would need escaping inside the quotes, so such a name takes the percent
    // form as well. An "é" becomes %C3%A9, its two UTF-8 bytes.
    if (IsAscii(name) && name.find_first_of("\"\\") == std::string::npos)
        return std::string("; ") + key + "=\"" + name + "\"";
    std::string pct;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_') {
            pct += static_cast<char>(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            pct += b;
        }
    }
    return std::string("; ") + key + "*=UTF-8''" + pct;
}

std::optional<std::string> Render(const Streams& s, const std::string& prefix, std::size_t headerBytes,
                                  int depth);

// Returns one complete part without its boundary line, or "" for an attachment that has no usable
// content, which Render then leaves out.
std::string AttachmentPart(const Streams& s, const std::string& path, int depth, int index) {
    const Item a(s, path, 8);
    std::string name = a.Text(0x3707);
    if (name.empty()) name = a.Text(0x3704);
    if (name.empty()) name = a.Text(0x3001);
    std::string type = a.Text(0x370E);
    std::string bytes;
    if (const std::string* data = a.Binary(0x3701)) {
        // An attached message is a storage, not a stream. Depths 0 to 7 may render one, so the
        // deepest message has depth 8 and its own attached messages are left out.
        bytes = *data;
    } else if (a.Has("__substg1.0_3701000D/") && depth < kMaxEmbedded) {
        const std::optional<std::string> inner = Render(s, path + "__substg1.0_3701000D/", 24, depth + 1);
        if (!inner) return "";
        bytes = *inner;
        type = "message/rfc822";
        if (name.empty()) name = "message " + std::to_string(index + 1);
        name += ".eml";
    } else {
        return "";
    }
    // The type goes into the header unquoted, so one with a blank, a semicolon or a quote is
    // replaced, lest it be read as further parameters.
    if (type.empty() || !IsAscii(type) || type.find_first_of(" ;\"") != std::string::npos)
        type = "application/octet-stream";
    // An attached message stays as it is (RFC 2046 allows it no base64): its parts are
    // encoded already, and its boundaries are of another depth than this message's.
    const bool message = type == "message/rfc822";
    return "Content-Type: " + type + NameParameter("name", name) +
           "\r\nContent-Transfer-Encoding: " + (message ? "8bit" : "base64") +
           "\r\nContent-Disposition: attachment" + NameParameter("filename", name) + "\r\n\r\n" +
           (message ? bytes + "\r\n" : Base64Lines(bytes));
}

std::optional<std::string> Render(const Streams& s, const std::string& prefix, std::size_t headerBytes,
                                  int depth) {
    const Item m(s, prefix, headerBytes);
    // Transport headers, when the item has them, are used alone; fields are built from properties
    // only when none are left after filtering.
    std::string head = KeptTransportHeaders(m.Text(0x007D));
    if (head.empty()) {
        std::string from = m.Text(0x0065);  // the sender the item is sent on behalf of
        std::string fromName = m.Text(0x0042);
        // Address and name fall back separately, so a missing name does not discard an address
        // already found.
        if (from.empty()) from = m.Text(0x0C1F);
        if (fromName.empty()) fromName = m.Text(0x0C1A);
        if (!from.empty()) head += "From: " + Mailbox(fromName, from) + "\r\n";
        std::string to, cc;
        for (const std::string& r : m.Children("__recip_version1.0_#")) {
            const Item rec(s, r, 8);
            std::string address = rec.Text(0x39FE);
            if (address.empty()) address = rec.Text(0x3003);
            if (address.empty()) continue;
            // A recipient without a kind counts as To.
            const std::uint64_t kind = rec.Fixed(0x0C150003).value_or(1);
            std::string& list = kind == 2 ? cc : to;
            if (kind == 3) continue;  // Bcc: not in a header that recipients saw
            // Each entry after the first goes on a folded line, which keeps long lists from making
            // one huge line.
            list += (list.empty() ? "" : ",\r\n ") + Mailbox(rec.Text(0x3001), address);
        }
        if (!to.empty()) head += "To: " + to + "\r\n";
        if (!cc.empty()) head += "Cc: " + cc + "\r\n";
        const std::string subject = m.Text(0x0037);
        if (!subject.empty()) head += "Subject: " + HeaderText(subject) + "\r\n";
        std::optional<std::uint64_t> time = m.Fixed(0x00390040);
        // The second time is tried only when the first is absent. A time of zero gives no Date
        // field.
        if (!time) time = m.Fixed(0x0E060040);
        if (time && *time) head += "Date: " + Rfc5322Date(*time) + "\r\n";
        const std::string id = m.Text(0x1035);
        if (!id.empty() && IsAscii(id)) head += "Message-ID: " + id + "\r\n";
    }
    if (head.empty()) return std::nullopt;  // not a message at all

    // Attached messages are not base64-encoded, so their boundary lines show up inside the outer
    // body and must differ from its own. Depth never exceeds 8, a single digit, so no boundary is
    // the beginning of another; a kMaxEmbedded above 9 would break that.
    const std::string mixed = "=_pv_mixed_" + std::to_string(depth);
    const std::string alternative = "=_pv_alternative_" + std::to_string(depth);
    std::string body;
    const std::string text = m.Text(0x1000);
    const std::string* html = m.Binary(0x1013);
    std::string alt;
    // Without HTML the text part is written even when empty, so the alternative always has at
    // least one part.
    if (!text.empty() || !html)
        alt += "--" + alternative +
               "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
               "base64\r\n\r\n" +
               Base64Lines(ValidUtf8(text));
    if (html) {
        // HTML that ValidUtf8 leaves unchanged is labelled UTF-8, the rest windows-1252. The bytes
        // themselves go out unconverted. HTML follows the plain text because readers prefer the
        // last alternative they can show.
        const std::string charset = ValidUtf8(*html) == *html ? "utf-8" : "windows-1252";
        alt += "--" + alternative + "\r\nContent-Type: text/html; charset=" + charset +
               "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(*html);
    }
    alt += "--" + alternative + "--\r\n";
    body += "--" + mixed + "\r\nContent-Type: multipart/alternative; boundary=\"" + alternative +
            "\"\r\n\r\n" + alt;
    int index = 0;
    for (const std::string& a : m.Children("__attach_version1.0_#")) {
        // The index also advances for attachments left out, so "message 3.eml" is the third
        // attachment of the item, not the third one written.
        const std::string part = AttachmentPart(s, a, depth, index++);
        if (!part.empty()) body += "--" + mixed + "\r\n" + part;
    }
    body += "--" + mixed + "--\r\n";
    return head + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n" +
           body;
}

}  // namespace

// On failure the streams read so far are discarded. The result holds copies, so the file's bytes
// need not outlive the call.
std::optional<std::map<std::string, std::string>> ReadCompoundFileStreams(std::string_view file) {
    std::map<std::string, std::string> out;
    CompoundFile f(file);
    if (!f.Read(out)) return std::nullopt;
    return out;
}

std::optional<std::string> RenderOutlookMessage(std::string_view msgFile) {
    const std::optional<Streams> streams = ReadCompoundFileStreams(msgFile);
    if (!streams) return std::nullopt;
    return Render(*streams, "", 32, 0);
}

}  // namespace pv
