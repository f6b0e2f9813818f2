#pragma once
// Writes the smallest registry hive that libhivex (and so hivexregedit --merge) accepts:
// a base block and one hbin holding the root key and its security cell. hivex cannot
// create a hive from nothing; tests start from this one and merge keys into it.

#include <string>

namespace pv::test {

// The bytes of an empty hive whose root key is named rootName.
std::string MinimalHive(const std::string& rootName = "ROOT");
void WriteMinimalHive(const std::string& path, const std::string& rootName = "ROOT");

}  // namespace pv::test
