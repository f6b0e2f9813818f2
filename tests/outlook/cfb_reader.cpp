/*
 * Unpacks a compound file held in memory into a map from path to stream bytes. ReadCompoundFile
 * gathers the sector numbers of the allocation table, then the table itself, and follows its
 * chains to read the directory, the mini table and the mini stream whole. With these in hand it
 * walks the tree of directory entries from the root and adds the storages and streams it meets.
 * U32 does the bounds-checked number reads throughout.
 */
#include "outlook/cfb_reader.h"

#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/windows/registry.h"

namespace pv::test {

namespace {

// Reads little-endian by taking the highest byte first: 09 00 06 00 gives 0x00060009.
std::uint32_t U32(const std::string& b, std::size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("read past the end");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

std::map<std::string, std::string> ReadCompoundFile(const std::string& bytes) {
    if (bytes.size() < 512 || bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0)
        throw std::runtime_error("no compound file");
    if (U32(bytes, 0x1E) != 0x00060009u) throw std::runtime_error("sector shifts");
    const std::size_t sector = 512;
    // Sector 0 begins right after the 512-byte header, so sector 2 is at offset 1536.
    auto at = [&](std::uint32_t s) { return sector + std::size_t{s} * sector; };
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t k = 0; k < 109 && k < U32(bytes, 0x2C); ++k)
        fatSectors.push_back(U32(bytes, 0x4C + k * 4));
    // Table sectors beyond the 109 listed in the header come from linked sectors: 127 numbers
    // each, then the number of the next one. The count n ends the loop even if the links form a
    // ring.
    for (std::uint32_t d = U32(bytes, 0x44), n = 0; d < 0xFFFFFFFA && n < U32(bytes, 0x48); ++n) {
        for (std::uint32_t k = 0; k < 127 && fatSectors.size() < U32(bytes, 0x2C); ++k)
            fatSectors.push_back(U32(bytes, at(d) + k * 4));
        d = U32(bytes, at(d) + 127 * 4);
    }
    std::vector<std::uint32_t> fat;
    for (std::uint32_t s : fatSectors)
        for (std::uint32_t k = 0; k < 128; ++k) fat.push_back(U32(bytes, at(s) + k * 4));
    auto chain = [&](std::uint32_t s) {
        std::string out;
        std::set<std::uint32_t> seen;
        while (s < 0xFFFFFFFA) {
            // A sector met twice means a ring, which would otherwise grow the output without end.
            if (s >= fat.size() || !seen.insert(s).second) throw std::runtime_error("bad chain");
            if (at(s) + sector > bytes.size()) throw std::runtime_error("sector past the end");
            out += bytes.substr(at(s), sector);
            s = fat[s];
        }
        return out;
    };
    const std::string dir = chain(U32(bytes, 0x30));
    const std::string miniFatBytes = chain(U32(bytes, 0x3C));
    std::vector<std::uint32_t> miniFat;
    for (std::size_t k = 0; k + 4 <= miniFatBytes.size(); k += 4) miniFat.push_back(U32(miniFatBytes, k));
    const std::string miniStream = chain(U32(dir, 0x74));
    // Mini sectors are 64-byte slices of the mini stream. A 100-byte stream takes two, and the 128
    // bytes are cut back to 100.
    auto miniChain = [&](std::uint32_t s, std::size_t size) {
        std::string out;
        std::set<std::uint32_t> seen;
        while (s < 0xFFFFFFFA) {
            if (s >= miniFat.size() || !seen.insert(s).second) throw std::runtime_error("bad mini chain");
            out += miniStream.substr(std::size_t{s} * 64, 64);
            s = miniFat[s];
        }
        return out.substr(0, size);
    };
    std::map<std::string, std::string> out;
    std::set<std::uint32_t> visited;
    std::function<void(std::uint32_t, const std::string&)> walk = [&](std::uint32_t id,
                                                                      const std::string& prefix) {
        if (id == 0xFFFFFFFF) return;
        // The visited set turns a cycle among the entries into an error instead of endless
        // recursion.
        if (!visited.insert(id).second || std::size_t{id} * 128 + 128 > dir.size())
            throw std::runtime_error("bad tree");
        const std::size_t e = std::size_t{id} * 128;
        const std::size_t nameLen =
            static_cast<unsigned char>(dir[e + 0x40]) | (static_cast<unsigned char>(dir[e + 0x41]) << 8);
        // The length is in bytes and includes the two-byte terminator: "Ab" has 6, of which 4 are
        // converted.
        if (nameLen < 2 || nameLen > 64) throw std::runtime_error("bad name");
        const std::string name = win::Utf16LeToUtf8(dir.substr(e, nameLen - 2));
        const int type = dir[e + 0x42];
        // Siblings share the prefix; the child of a storage gets a longer one.
        walk(U32(dir, e + 0x44), prefix);
        walk(U32(dir, e + 0x48), prefix);
        const std::uint32_t start = U32(dir, e + 0x74);
        const std::uint32_t size = U32(dir, e + 0x78);
        if (type == 1) {
            out[prefix + name + "/"] = "";
            walk(U32(dir, e + 0x4C), prefix + name + "/");
        } else if (type == 2) {
            out[prefix + name] = size < 4096 ? miniChain(start, size) : chain(start).substr(0, size);
            if (out[prefix + name].size() != size) throw std::runtime_error("short stream " + name);
        }
    };
    visited.insert(0);
    walk(U32(dir, 0x4C), "");
    return out;
}

}  // namespace pv::test
