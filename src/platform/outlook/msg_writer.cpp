/*
 * Turns a MapiObject into the bytes of a message file in two stages. MsgBuilder first lays the
 * message out as a tree of CfbEntry storages and streams, then BuildCompoundFile packs that tree
 * into 512-byte sectors with their allocation tables and directory. Named properties need a pass
 * of their own beforehand, because the ids given out there are used both in the property tags and
 * in the mapping storage. The whole file is built in memory, and WriteMsgFile opens the target
 * only after that.
 */
#include "platform/outlook/msg_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>

#include "platform/err.h"
#include "platform/outlook/outlook_model.h"
#include "platform/windows/registry.h"

namespace pv::ol {

namespace {

// The markers from here to kDifatSector are values of FAT entries; kNoStream has the same value as
// kFree but belongs to the links between directory entries.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kSector = 512;
constexpr std::size_t kMiniSector = 64;
// Streams below this size go to the mini stream: 4095 bytes still do, 4096 bytes get sectors of
// their own.
constexpr std::size_t kMiniCutoff = 4096;

// Overwrites bytes in place, low byte first whatever the host's order; the buffer must already
// reach past at + 1. Put32 works the same way over four bytes, while Add32 grows its buffer.
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void Add32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Upper case as the compound file compares names (ASCII is all these files use).
std::string UpperName(const std::string& s) {
    std::string u = s;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}
// Length decides before spelling, so "B" sorts ahead of "AA". Readers search the sibling tree by
// this order, and with another one they would miss entries that are there.
bool CfbLess(const CfbEntry* a, const CfbEntry* b) {
    const std::string ua = win::Utf8ToUtf16Le(a->name), ub = win::Utf8ToUtf16Le(b->name);
    if (ua.size() != ub.size()) return ua.size() < ub.size();
    return UpperName(a->name) < UpperName(b->name);
}

// A directory entry before it is written. src points into the caller's CfbEntry tree, which must
// stay unchanged until the file is built; left, right and child are indexes into the directory.
struct DirEntry {
    const CfbEntry* src = nullptr;  // null for the root
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// Children of a storage as a balanced binary tree (all nodes black): the middle entry of
// the sorted run is the subtree's root.
std::uint32_t BuildTree(std::vector<DirEntry>& dir, const std::vector<std::uint32_t>& sorted, std::size_t lo,
                        std::size_t hi) {
    if (lo >= hi) return kNoStream;
    // Five entries give index 2 as root, 0 to 1 on the left and 3 to 4 on the right. The range is
    // half open, so an empty side becomes kNoStream.
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t node = sorted[mid];
    dir[node].left = BuildTree(dir, sorted, lo, mid);
    dir[node].right = BuildTree(dir, sorted, mid + 1, hi);
    return node;
}

// Appends all children of one storage before descending into any of them. The recursion makes dir
// grow and may move its elements, so entries are addressed by index here and no reference to one
// is kept.
void AddChildren(std::vector<DirEntry>& dir, std::uint32_t parent, const std::vector<CfbEntry>& children) {
    std::vector<const CfbEntry*> order;
    for (const auto& c : children) order.push_back(&c);
    std::sort(order.begin(), order.end(), CfbLess);
    std::vector<std::uint32_t> ids;
    for (const CfbEntry* c : order) {
        ids.push_back(static_cast<std::uint32_t>(dir.size()));
        DirEntry e;
        e.src = c;
        dir.push_back(e);
    }
    dir[parent].child = BuildTree(dir, ids, 0, ids.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i]->storage) AddChildren(dir, ids[i], order[i]->children);
}

// Rounds up: 0 bytes take no sector, 512 take one and 513 take two.
std::size_t SectorsFor(std::size_t bytes) {
    return (bytes + kSector - 1) / kSector;
}

}  // namespace

std::string BuildCompoundFile(const std::vector<CfbEntry>& rootChildren) {
    // Entry 0 is the root, whose src stays null; the loop over streams therefore starts at 1.
    std::vector<DirEntry> dir(1);
    AddChildren(dir, 0, rootChildren);

    // Small streams go to the mini stream, large ones to sectors of their own.
    std::string mini;
    // Has one entry for each 64-byte block of mini; both grow together, so a block's number is
    // also its place here.
    std::vector<std::uint32_t> miniFat;
    std::vector<std::pair<std::size_t, const std::string*>> big;  // dir index, data
    for (std::size_t i = 1; i < dir.size(); ++i) {
        const CfbEntry* e = dir[i].src;
        if (e->storage) {
            dir[i].start = 0;
            continue;
        }
        dir[i].size = e->data.size();
        if (e->data.empty()) {
            dir[i].start = kEndOfChain;
        } else if (e->data.size() < kMiniCutoff) {
            // Exact, because mini is padded to a full block after each stream.
            const std::uint32_t first = static_cast<std::uint32_t>(mini.size() / kMiniSector);
            const std::size_t n = (e->data.size() + kMiniSector - 1) / kMiniSector;
            // A 130-byte stream starting at block 4 takes three blocks, with the entries 5, 6 and
            // end of chain.
            for (std::size_t k = 0; k < n; ++k)
                miniFat.push_back(k + 1 < n ? first + static_cast<std::uint32_t>(k) + 1 : kEndOfChain);
            mini += e->data;
            mini.resize((mini.size() + kMiniSector - 1) / kMiniSector * kMiniSector, '\0');
            dir[i].start = first;
        } else {
            big.push_back({i, &e->data});
        }
    }
    std::string miniFatBytes;
    for (std::uint32_t v : miniFat) Add32(miniFatBytes, v);

    // Sector layout: large streams, the mini stream, the mini FAT, the directory, then the
    // FAT and DIFAT sectors, whose number depends on the total.
    std::size_t dataSectors = 0;
    for (const auto& b : big) dataSectors += SectorsFor(b.second->size());
    const std::size_t miniSectors = SectorsFor(mini.size());
    const std::size_t miniFatSectors = SectorsFor(miniFatBytes.size());
    const std::size_t dirSectors = SectorsFor(dir.size() * 128);
    const std::size_t used = dataSectors + miniSectors + miniFatSectors + dirSectors;
    std::size_t fatSectors = 0, difatSectors = 0;
    // The tables must also cover their own sectors, so the counts are raised until they settle.
    // With 128 used sectors the first pass asks for one FAT sector, the total of 129 then asks for
    // two, and 130 still fits in two.
    for (;;) {
        const std::size_t total = used + fatSectors + difatSectors;
        const std::size_t needFat = (total + 127) / 128;
        // The header lists 109 FAT sectors and each DIFAT sector 127 more: 110 to 236 FAT sectors
        // need one DIFAT sector, 237 need two.
        const std::size_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const std::size_t totalSectors = used + fatSectors + difatSectors;
    // Rounded up to whole FAT sectors, so there may be more entries than sectors in the file; the
    // surplus stays marked free.
    std::vector<std::uint32_t> fat(fatSectors * 128, kFree);
    std::size_t next = 0;
    // Claims the next count sectors as one run and links them: three sectors from 5 on give the
    // entries 6, 7 and end of chain, and 5 is returned. Nothing is claimed for a count of zero.
    // The calls must follow the layout order, since next is the only record of what is taken.
    auto chain = [&](std::size_t count) -> std::uint32_t {
        if (count == 0) return kEndOfChain;
        const std::size_t first = next;
        for (std::size_t k = 0; k < count; ++k, ++next)
            fat[next] = k + 1 < count ? static_cast<std::uint32_t>(next + 1) : kEndOfChain;
        return static_cast<std::uint32_t>(first);
    };
    // The header is kept apart, so sector n lies at n * 512 here and one sector further on in the
    // finished file.
    std::string body(totalSectors * kSector, '\0');
    for (const auto& b : big) {
        const std::uint32_t first = chain(SectorsFor(b.second->size()));
        dir[b.first].start = first;
        std::copy(b.second->begin(), b.second->end(),
                  body.begin() + static_cast<std::ptrdiff_t>(first * kSector));
    }
    const std::uint32_t miniStart = chain(miniSectors);
    if (miniSectors)
        std::copy(mini.begin(), mini.end(), body.begin() + static_cast<std::ptrdiff_t>(miniStart * kSector));
    const std::uint32_t miniFatStart = chain(miniFatSectors);
    if (miniFatSectors) {
        std::string padded = miniFatBytes;
        // Filled with 0xFF bytes so that the unused entries read as kFree; zeros would read as
        // links to block 0.
        padded.resize(miniFatSectors * kSector, '\xff');
        std::copy(padded.begin(), padded.end(),
                  body.begin() + static_cast<std::ptrdiff_t>(miniFatStart * kSector));
    }
    const std::uint32_t dirStart = chain(dirSectors);
    const std::size_t fatStart = next;
    // The table sectors are marked with their own values instead of being chained; they are found
    // through the header and the DIFAT.
    for (std::size_t k = 0; k < fatSectors; ++k) fat[next++] = kFatSector;
    const std::size_t difatStart = next;
    for (std::size_t k = 0; k < difatSectors; ++k) fat[next++] = kDifatSector;

    // The directory.
    dir[0].start = miniSectors ? miniStart : kEndOfChain;
    // The root entry stands for the mini stream, so its start and size describe that. They can be
    // set only now that the stream has its place.
    dir[0].size = mini.size();
    std::string dirBytes(dirSectors * kSector, '\0');
    // Four entries of 128 bytes fill a sector. The slots left over in the last one keep type 0,
    // but their links must say kNoStream, because 0 would point at the root.
    for (std::size_t i = 0; i < dirSectors * 4; ++i) {
        const std::size_t at = i * 128;
        if (i >= dir.size()) {
            Put32(dirBytes, at + 0x44, kNoStream);
            Put32(dirBytes, at + 0x48, kNoStream);
            Put32(dirBytes, at + 0x4C, kNoStream);
            continue;
        }
        const DirEntry& d = dir[i];
        // The name is cut so that it and its terminator fit the 64 bytes in front of the length
        // field.
        const std::string name = win::Utf8ToUtf16Le(d.src ? d.src->name.substr(0, 31) : "Root Entry");
        std::copy(name.begin(), name.end(), dirBytes.begin() + static_cast<std::ptrdiff_t>(at));
        // The length is in bytes and counts the terminator: "Root Entry" gives 20 + 2 = 22.
        Put16(dirBytes, at + 0x40, static_cast<std::uint16_t>(name.size() + 2));
        // 5 marks the root, 1 a storage and 2 a stream.
        dirBytes[at + 0x42] = static_cast<char>(!d.src ? 5 : d.src->storage ? 1 : 2);
        dirBytes[at + 0x43] = 1;  // black
        Put32(dirBytes, at + 0x44, d.left);
        Put32(dirBytes, at + 0x48, d.right);
        Put32(dirBytes, at + 0x4C, d.child);
        Put32(dirBytes, at + 0x74, d.src && d.src->storage ? 0 : d.start);
        Put32(dirBytes, at + 0x78, static_cast<std::uint32_t>(d.size));
    }
    std::copy(dirBytes.begin(), dirBytes.end(),
              body.begin() + static_cast<std::ptrdiff_t>(dirStart * kSector));

    // FAT sectors and the DIFAT: the first 109 FAT sectors in the header, the rest in DIFAT
    // sectors, each ending with the next DIFAT sector.
    for (std::size_t k = 0; k < fat.size(); ++k) {
        std::string v(4, '\0');
        Put32(v, 0, fat[k]);
        std::copy(v.begin(), v.end(), body.begin() + static_cast<std::ptrdiff_t>(fatStart * kSector + k * 4));
    }
    std::string header(kSector, '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, header.begin());
    Put16(header, 0x18, 0x003E);
    Put16(header, 0x1A, 0x0003);
    Put16(header, 0x1C, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 stands for 512 bytes, and the 6 below for the 64
    // of a mini sector.
    Put16(header, 0x1E, 9);
    Put16(header, 0x20, 6);
    Put32(header, 0x2C, static_cast<std::uint32_t>(fatSectors));
    Put32(header, 0x30, dirStart);
    Put32(header, 0x38, static_cast<std::uint32_t>(kMiniCutoff));
    Put32(header, 0x3C, miniFatSectors ? miniFatStart : kEndOfChain);
    Put32(header, 0x40, static_cast<std::uint32_t>(miniFatSectors));
    Put32(header, 0x44, difatSectors ? static_cast<std::uint32_t>(difatStart) : kEndOfChain);
    Put32(header, 0x48, static_cast<std::uint32_t>(difatSectors));
    // The 109 slots fill the header exactly from 0x4C to byte 512; those without a FAT sector must
    // read as free, since 0 would name sector 0.
    for (std::size_t k = 0; k < 109; ++k)
        Put32(header, 0x4C + k * 4, k < fatSectors ? static_cast<std::uint32_t>(fatStart + k) : kFree);
    for (std::size_t d = 0; d < difatSectors; ++d) {
        const std::size_t at = (difatStart + d) * kSector;
        for (std::size_t k = 0; k < 127; ++k) {
            // The second DIFAT sector (d = 1) starts at FAT sector 109 + 127 = 236.
            const std::size_t fatIndex = 109 + d * 127 + k;
            Put32(body, at + k * 4,
                  fatIndex < fatSectors ? static_cast<std::uint32_t>(fatStart + fatIndex) : kFree);
        }
        Put32(body, at + 127 * 4,
              d + 1 < difatSectors ? static_cast<std::uint32_t>(difatStart + d + 1) : kEndOfChain);
    }
    return header + body;
}

namespace {

// Types are the low 16 bits of a property tag, the id the high 16. A multi-valued type is its base
// type with MV_FLAG added, so 0x101F is a list of PT_UNICODE.
constexpr std::uint16_t PT_OBJECT = 0x000D;
constexpr std::uint16_t PT_STRING8 = 0x001E;
constexpr std::uint16_t PT_UNICODE = 0x001F;
constexpr std::uint16_t PT_CLSID = 0x0048;
constexpr std::uint16_t PT_BINARY = 0x0102;
constexpr std::uint16_t MV_FLAG = 0x1000;

// PS_MAPI and PS_PUBLIC_STRINGS have fixed indexes in the mapping (1 and 2).
const std::string kPsMapi("\x28\x03\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
const std::string kPsPublicStrings("\x29\x03\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);

std::string Hex8(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0;  // MS-OXMSG's CRC starts at 0, not at ~0
    for (unsigned char c : bytes) {
        crc ^= c;
        // The bracket is all ones when the lowest bit is set and zero otherwise, so the polynomial
        // is applied only in the first case.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Identity of a named property. Callers set lid to 0 for a string name and name to "" for a
// numeric one, so that a stray value in the unused field cannot make one property look like two.
struct NameKey {
    std::string guid;
    bool numeric;
    std::uint32_t lid;
    std::string name;
    bool operator<(const NameKey& o) const {
        return std::tie(guid, numeric, lid, name) < std::tie(o.guid, o.numeric, o.lid, o.name);
    }
};

// Holds the name mapping for one message file. CollectNames has to see the whole message before
// Message runs, because Properties looks up ids that must already exist.
class MsgBuilder {
public:
    std::vector<CfbEntry> Build(const MapiObject& m) {
        CollectNames(m);
        std::vector<CfbEntry> root = Message(m, true);
        root.push_back(NameIdStorage());
        return root;
    }

private:
    void CollectNames(const MapiObject& o) {
        for (const auto& p : o.properties)
            if (p.named) {
                NameKey k{p.guid, p.numericName, p.numericName ? p.lid : 0, p.numericName ? "" : p.name};
                if (!ids_.count(k)) {
                    // The id is 0x8000 plus the position in order_: the third distinct name gets
                    // 0x8002. NameIdStorage writes its entries in the same order, and that
                    // position is what ties an id to its name.
                    const std::uint16_t id = static_cast<std::uint16_t>(0x8000 + order_.size());
                    ids_[k] = id;
                    order_.push_back(k);
                }
            }
        for (const auto& r : o.recipients) CollectNames(r);
        for (const auto& a : o.attachments) CollectNames(a);
        // Names inside attached messages join the same mapping, as it is written once, at the
        // root.
        for (const auto& e : o.embedded) CollectNames(e);
    }

    // The properties of one object: its stream and substorage streams, in tag order.
    void Properties(const MapiObject& o, std::size_t headerSize, std::uint32_t recipients,
                    std::uint32_t attachments, std::vector<CfbEntry>& out) {
        // Keyed by the final tag, after named ids are replaced, which gives a fixed order whatever
        // order the properties came in.
        std::map<std::uint32_t, const MapiProperty*> byTag;
        for (const auto& p : o.properties) {
            std::uint32_t tag = p.tag;
            const std::uint16_t id = static_cast<std::uint16_t>(tag >> 16);
            if (id >= 0x8000) {
                if (!p.named) continue;  // a named property without its name cannot be mapped
                NameKey k{p.guid, p.numericName, p.numericName ? p.lid : 0, p.numericName ? "" : p.name};
                tag = (static_cast<std::uint32_t>(ids_[k]) << 16) | (tag & 0xffff);
            }
            if ((tag & 0xffff) == PT_OBJECT) continue;  // attached messages are storages
            // emplace keeps the first property when two have the same tag; a second one would need
            // a stream of the same name.
            byTag.emplace(tag, &p);
        }
        std::string stream(headerSize, '\0');
        // Only messages carry counts. The first pair is the next free number and the second the
        // count; they agree because numbering starts at 0, so two recipients are #00000000 and
        // #00000001 and the next is 2.
        if (headerSize >= 24) {
            Put32(stream, 8, recipients);
            Put32(stream, 12, attachments);
            Put32(stream, 16, recipients);
            Put32(stream, 20, attachments);
        }
        for (const auto& [tag, p] : byTag) {
            const std::uint16_t type = static_cast<std::uint16_t>(tag & 0xffff);
            std::string entry(16, '\0');
            Put32(entry, 0, tag);
            Put32(entry, 4, 0x6);  // readable, writable
            const std::string sub = "__substg1.0_" + Hex8(tag);
            if (type == PT_UNICODE || type == PT_STRING8) {
                std::string data = p->data;
                const std::size_t unit = type == PT_UNICODE ? 2 : 1;
                // Trailing terminators are removed in whole characters: "A" in UTF-16 is 41 00,
                // and a bytewise trim would take half of it.
                while (data.size() >= unit &&
                       data.compare(data.size() - unit, unit, std::string(unit, '\0')) == 0)
                    data.resize(data.size() - unit);
                // The size counts one terminator that the stream leaves out: "Hi" in UTF-16 is a
                // stream of 4 bytes with a size of 6.
                Put32(entry, 8, static_cast<std::uint32_t>(data.size() + unit));
                out.push_back({sub, false, data, {}});
            } else if (type == PT_BINARY || type == PT_CLSID) {
                Put32(entry, 8, static_cast<std::uint32_t>(p->data.size()));
                out.push_back({sub, false, p->data, {}});
            } else if (type & MV_FLAG) {
                MultiValue(tag, p->data, entry, out);
            } else {
                // Fixed-size values sit in the entry itself, in its last 8 bytes; shorter ones
                // stay padded with zeros.
                const std::string v = p->data.substr(0, 8);
                std::copy(v.begin(), v.end(), entry.begin() + 8);
            }
            stream += entry;
        }
        // Added last, since the entries are complete only after the loop, and added even when the
        // object has no properties. The code for attached messages relies on finding it.
        out.push_back({"__properties_version1.0", false, stream, {}});
    }

    // Multiple values: fixed-size ones in one stream; strings and binaries as a stream of
    // lengths and a stream per value. The store gives them as a count, the offsets of the
    // values and their bytes.
    void MultiValue(std::uint32_t tag, const std::string& data, std::string& entry,
                    std::vector<CfbEntry>& out) {
        const std::uint16_t base = static_cast<std::uint16_t>(tag & 0x0fff);
        const std::string sub = "__substg1.0_" + Hex8(tag);
        if (base != PT_UNICODE && base != PT_STRING8 && base != PT_BINARY) {
            Put32(entry, 8, static_cast<std::uint32_t>(data.size()));
            out.push_back({sub, false, data, {}});
            return;
        }
        // Reading past the end gives 0, so data too short for a count is taken as an empty list.
        auto le32 = [&](std::size_t at) -> std::uint32_t {
            if (at + 4 > data.size()) return 0;
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i)
                v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
            return v;
        };
        std::uint32_t count = le32(0);
        // A count whose offset table would not fit in the data is dropped, which also bounds the
        // loop below.
        if (std::size_t{count} * 4 + 4 > data.size()) count = 0;
        std::string lengths;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A value ends where the next one starts, and the last at the end of the data. With
            // two values at offsets 12 and 16 in 20 bytes, each is 4 bytes long.
            const std::uint32_t from = le32(4 + i * 4);
            const std::uint32_t to =
                i + 1 < count ? le32(8 + i * 4) : static_cast<std::uint32_t>(data.size());
            // Offsets that run backwards or past the end give an empty value instead of an error,
            // so the later values keep their index.
            std::string value =
                from <= to && to <= data.size() ? data.substr(from, to - from) : std::string();
            // Unlike a single string, each value's stream contains its terminator, and the length
            // recorded for it counts it.
            if (base == PT_UNICODE) value += std::string(2, '\0');
            if (base == PT_STRING8) value += '\0';
            Add32(lengths, static_cast<std::uint32_t>(value.size()));
            // Binary values take 8 bytes each in the length stream, strings 4.
            if (base == PT_BINARY) Add32(lengths, 0);
            out.push_back({sub + "-" + Hex8(i), false, value, {}});
        }
        Put32(entry, 8, static_cast<std::uint32_t>(lengths.size()));
        out.push_back({sub, false, lengths, {}});
    }

    // Builds the contents of one message storage and calls itself for an attached message. The
    // header is 32 bytes at the top and 24 inside an attachment.
    std::vector<CfbEntry> Message(const MapiObject& m, bool top) {
        std::vector<CfbEntry> out;
        Properties(m, top ? 32 : 24, static_cast<std::uint32_t>(m.recipients.size()),
                   static_cast<std::uint32_t>(m.attachments.size()), out);
        for (std::size_t i = 0; i < m.recipients.size(); ++i) {
            CfbEntry s{"__recip_version1.0_#" + Hex8(static_cast<std::uint32_t>(i)), true, {}, {}};
            Properties(m.recipients[i], 8, 0, 0, s.children);
            out.push_back(std::move(s));
        }
        for (std::size_t i = 0; i < m.attachments.size(); ++i) {
            const MapiObject& a = m.attachments[i];
            CfbEntry s{"__attach_version1.0_#" + Hex8(static_cast<std::uint32_t>(i)), true, {}, {}};
            Properties(a, 8, 0, 0, s.children);
            if (!a.embedded.empty()) {
                // Only the first embedded message is written. The last eight digits of the storage
                // name are the tag that the entry below repeats.
                CfbEntry inner{"__substg1.0_3701000D", true, {}, Message(a.embedded.front(), false)};
                s.children.push_back(std::move(inner));
                // The attachment's property stream names the storage as an object value.
                std::string& props = s.children.front().name == "__properties_version1.0"
                                         ? s.children.front().data
                                         : FindProps(s.children);
                // Properties skips object values, so this entry is added by hand and appears once.
                // The stream is looked up after the push_back above, which may move the children
                // and would leave an earlier reference dangling.
                std::string entry(16, '\0');
                Put32(entry, 0, 0x3701000D);
                Put32(entry, 4, 0x6);
                Put32(entry, 8, 0xFFFFFFFF);
                props += entry;
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    static std::string& FindProps(std::vector<CfbEntry>& entries) {
        for (auto& e : entries)
            if (e.name == "__properties_version1.0") return e.data;
        return entries.front().data;
    }

    // Writes the table that leads from ids back to names: the GUIDs, one 8-byte entry per name,
    // the string names, and hash buckets for finding an id by its name. It is written even when
    // there are no names.
    CfbEntry NameIdStorage() {
        std::string guids, entries, strings;
        std::vector<std::string> extra;
        constexpr std::uint32_t kBuckets = 0x1F;
        std::map<std::uint32_t, std::string> buckets;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            const NameKey& k = order_[i];
            std::uint32_t guidIndex;
            if (k.guid == kPsMapi) {
                guidIndex = 1;
            } else if (k.guid == kPsPublicStrings) {
                guidIndex = 2;
            } else {
                auto it = std::find(extra.begin(), extra.end(), k.guid);
                if (it == extra.end()) {
                    extra.push_back(k.guid);
                    guids += k.guid;
                    // push_back invalidates the iterator, so it is set again to the new last
                    // element.
                    it = extra.end() - 1;
                }
                // 1 and 2 belong to the two fixed sets, so the first GUID stored in the stream has
                // index 3.
                guidIndex = 3 + static_cast<std::uint32_t>(it - extra.begin());
            }
            const std::uint32_t kind = k.numeric ? 0 : 1;
            std::uint32_t nameField;
            std::uint32_t hash;
            if (k.numeric) {
                nameField = k.lid;
                hash = k.lid;
            } else {
                const std::string utf16 = win::Utf8ToUtf16Le(k.name);
                // The offset of the length field, taken before anything is added. A three-letter
                // name takes 4 + 6 bytes, padded to 12, so the next name starts at 12.
                nameField = static_cast<std::uint32_t>(strings.size());
                Add32(strings, static_cast<std::uint32_t>(utf16.size()));
                strings += utf16;
                strings.resize((strings.size() + 3) / 4 * 4, '\0');
                hash = Crc32(utf16);
            }
            // For the third name (i = 2), a string under the first stored GUID, this is 0x20000 +
            // 6 + 1 = 0x00020007.
            const std::uint32_t indexKind = (static_cast<std::uint32_t>(i) << 16) | (guidIndex << 1) | kind;
            Add32(entries, nameField);
            Add32(entries, indexKind);
            // A numeric name 0x10 with GUID index 3 gives 0x10 ^ 6 = 0x16, which is 22 and below
            // 31, so it goes to stream 0x1016. Names that meet in one bucket are appended one
            // after another.
            const std::uint32_t stream = 0x1000 + ((hash ^ ((guidIndex << 1) | kind)) % kBuckets);
            Add32(buckets[stream], hash);
            Add32(buckets[stream], indexKind);
        }
        CfbEntry s{"__nameid_version1.0", true, {}, {}};
        s.children.push_back({"__substg1.0_00020102", false, guids, {}});
        s.children.push_back({"__substg1.0_00030102", false, entries, {}});
        s.children.push_back({"__substg1.0_00040102", false, strings, {}});
        for (auto& [id, bytes] : buckets)
            s.children.push_back({"__substg1.0_" + Hex8((id << 16) | 0x0102), false, bytes, {}});
        return s;
    }

    std::map<NameKey, std::uint16_t> ids_;
    std::vector<NameKey> order_;
};

}  // namespace

std::string BuildMsgFile(const MapiObject& message) {
    // A new builder for each file: its ids accumulate, and reusing one would carry the names of an
    // earlier message into the next.
    MsgBuilder b;
    return BuildCompoundFile(b.Build(message));
}

void WriteMsgFile(const std::string& path, const MapiObject& message) {
    const std::string bytes = BuildMsgFile(message);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the test below also catches a failure that
    // shows up only then, such as a full disk.
    out.close();
    if (!out) Raise(kErrorCallFailed, "The file " + path + " cannot be written.");
}

}  // namespace pv::ol
