#pragma once
// The walk both registry targets make of a loaded view: every key (to a bounded depth and
// count, as a hive's keys may form a loop), its information, its subkeys by number and by
// name, and the values the program reads (plus names the fuzzer may have put in).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windows/registry.h"

namespace pv::fuzz {

inline void TouchValue(const win::RegKey& key, const std::string& name, std::size_t& sum) {
    win::RegValue v;
    if (key.QueryValue(name, v) != win::kErrorSuccess) return;
    sum += v.Text().size() + v.Dword() + v.data.size() + v.type;
}

inline void WalkKey(const win::RegKey& key, int depth, std::size_t& keys, std::size_t& sum) {
    static const char* const kValueNames[] = {
        "", "Username", "Store Root", "User ID", "Last User ID", "Default User ID", "a", "Version"};
    if (++keys > 2000) return;
    win::RegKeyInfo info;
    if (key.QueryInfo(info) == win::kErrorSuccess)
        sum += info.subKeys + info.maxSubKeyLen + info.values + info.maxValueNameLen + info.maxValueLen;
    for (const char* n : kValueNames) TouchValue(key, n, sum);
    if (depth >= 8) return;
    std::string name;
    for (std::uint32_t i = 0; i < 64 && key.EnumKey(i, name) == win::kErrorSuccess; ++i) {
        TouchValue(key, name, sum);  // a value named as a subkey, as readers of lists do
        win::RegKey sub;
        if (key.OpenSub(name, sub) == win::kErrorSuccess) WalkKey(sub, depth + 1, keys, sum);
    }
}

// Opens HKEY_CURRENT_USER and the keys the program reads, and walks the view.
inline std::size_t WalkRegistry() {
    std::size_t keys = 0, sum = 0;
    win::RegKey root;
    if (root.Open(win::HKEY_CURRENT_USER, "") != win::kErrorSuccess) return 0;
    WalkKey(root, 0, keys, sum);
    static const char* const kPaths[] = {"Identities", "Software\\Microsoft\\Outlook Express\\5.0",
                                         "Control Panel\\International", "\\\\Identities\\\\"};
    for (const char* p : kPaths) {
        win::RegKey k;
        if (k.Open(win::HKEY_CURRENT_USER, p) == win::kErrorSuccess) TouchValue(k, "Store Root", sum);
    }
    return keys + sum;
}

}  // namespace pv::fuzz
