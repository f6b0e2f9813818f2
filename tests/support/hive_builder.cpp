#include "support/hive_builder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace pv::test {
namespace {

void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t Get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

constexpr std::uint32_t kNone = 0xFFFFFFFF;

}  // namespace

// Layout. Base block (0x1000 bytes): "regf", sequence numbers 1/1, version 1.3, type 0,
// format 1, root cell offset (relative to the first hbin), size of the hbin data, and at
// 0x1FC the XOR of the 127 dwords before it. The hbin (0x1000 bytes) has a 0x20-byte
// header ("hbin", its offset 0, its size), then cells: each a signed 32-bit size (negative
// = in use) and its record, 8-byte aligned. Cells: the root "nk" (flags 0x2C: hive entry,
// no delete, ASCII name), its "sk" security cell (a self-relative descriptor with no
// owner, group or ACLs, linked to itself, reference count 1), and one free cell filling
// the rest of the hbin.
std::string MinimalHive(const std::string& rootName) {
    if (rootName.empty() || rootName.size() > 255) throw std::invalid_argument("root name");
    std::string b(0x2000, '\0');

    const std::size_t hbin = 0x1000;
    b.replace(hbin, 4, "hbin");
    Put32(b, hbin + 0x04, 0);
    Put32(b, hbin + 0x08, 0x1000);

    const std::uint32_t nkOff = 0x20;  // relative to the first hbin
    const std::uint32_t nkSize = (4 + 0x4C + static_cast<std::uint32_t>(rootName.size()) + 7) & ~7u;
    const std::uint32_t skOff = nkOff + nkSize;
    const std::uint32_t descriptorSize = 20;
    const std::uint32_t skSize = (4 + 0x14 + descriptorSize + 7) & ~7u;
    const std::uint32_t freeOff = skOff + skSize;

    std::size_t nk = hbin + nkOff;
    Put32(b, nk, static_cast<std::uint32_t>(-static_cast<std::int32_t>(nkSize)));
    b.replace(nk + 4, 2, "nk");
    Put16(b, nk + 4 + 0x02, 0x2C);
    Put32(b, nk + 4 + 0x10, 0);      // parent
    Put32(b, nk + 4 + 0x1C, kNone);  // subkey list
    Put32(b, nk + 4 + 0x20, kNone);  // volatile subkey list
    Put32(b, nk + 4 + 0x28, kNone);  // value list
    Put32(b, nk + 4 + 0x2C, skOff);  // security
    Put32(b, nk + 4 + 0x30, kNone);  // class name
    Put16(b, nk + 4 + 0x48, static_cast<std::uint16_t>(rootName.size()));
    b.replace(nk + 4 + 0x4C, rootName.size(), rootName);

    std::size_t sk = hbin + skOff;
    Put32(b, sk, static_cast<std::uint32_t>(-static_cast<std::int32_t>(skSize)));
    b.replace(sk + 4, 2, "sk");
    Put32(b, sk + 4 + 0x04, skOff);  // next
    Put32(b, sk + 4 + 0x08, skOff);  // previous
    Put32(b, sk + 4 + 0x0C, 1);      // reference count
    Put32(b, sk + 4 + 0x10, descriptorSize);
    b[sk + 4 + 0x14] = 1;             // revision
    Put16(b, sk + 4 + 0x16, 0x8000);  // self-relative

    Put32(b, hbin + freeOff, 0x1000 - freeOff);

    b.replace(0, 4, "regf");
    Put32(b, 0x04, 1);
    Put32(b, 0x08, 1);
    Put32(b, 0x14, 1);
    Put32(b, 0x18, 3);
    Put32(b, 0x1C, 0);
    Put32(b, 0x20, 1);
    Put32(b, 0x24, nkOff);
    Put32(b, 0x28, 0x1000);
    Put32(b, 0x2C, 1);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 0x1FC; i += 4) sum ^= Get32(b, i);
    Put32(b, 0x1FC, sum);
    return b;
}

void WriteMinimalHive(const std::string& path, const std::string& rootName) {
    const std::string bytes = MinimalHive(rootName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool MakeHive(const std::string& hivePath, const std::string& regText) {
    WriteMinimalHive(hivePath);
    const std::string regPath = hivePath + ".merge.reg";
    {
        std::ofstream out(regPath, std::ios::binary | std::ios::trunc);
        out.write(regText.data(), static_cast<std::streamsize>(regText.size()));
    }
    std::vector<std::string> args = {"hivexregedit",      "--merge", "--prefix",
                                     "HKEY_CURRENT_USER", hivePath,  regPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    std::remove(regPath.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Hex2(const std::string& text) {
    // UTF-8 -> UTF-16LE, enough for the Basic Multilingual Plane the fixtures use.
    std::string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            n = 2;
        }
        units += static_cast<char>(cp & 0xFF);
        units += static_cast<char>(cp >> 8);
        i += n;
    }
    units.append(2, '\0');
    std::string out = "hex(2):";
    char buf[4];
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(units[i]));
        if (i) out += ",";
        out += buf;
    }
    return out;
}

}  // namespace pv::test
