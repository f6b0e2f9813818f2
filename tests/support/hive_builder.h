#pragma once
// Writes the smallest registry hive that libhivex (and so hivexregedit --merge) accepts:
// a base block and one hbin holding the root key and its security cell. hivex cannot
// create a hive from nothing; tests start from this one and merge keys into it.

#include <string>

namespace pv::test {

// The bytes of an empty hive whose root key is named rootName.
std::string MinimalHive(const std::string& rootName = "ROOT");
void WriteMinimalHive(const std::string& path, const std::string& rootName = "ROOT");

// Writes a hive at hivePath holding the keys of regText (a "Windows Registry Editor Version
// 5.00" text whose sections name HKEY_CURRENT_USER\...): a minimal hive merged with
// `hivexregedit --merge --prefix HKEY_CURRENT_USER`. hivexregedit wants every ancestor key
// as a section of its own and expandable strings as hex(2) UTF-16LE bytes (Hex2).
// False when hivexregedit failed.
bool MakeHive(const std::string& hivePath, const std::string& regText);
// ="text" as regedit writes a REG_EXPAND_SZ: hex(2): and the UTF-16LE bytes with the NUL.
std::string Hex2(const std::string& text);

}  // namespace pv::test
