#pragma once
// A small reader of compound files, for checking the .msg files the program writes: the
// streams by their paths ("__recip_version1.0_#00000000/__properties_version1.0").
#include <cstdint>
#include <map>
#include <string>

namespace pv::test {

// Every stream of the file by its path; storages appear as paths ending in "/". Throws
// std::runtime_error on a malformed file.
std::map<std::string, std::string> ReadCompoundFile(const std::string& bytes);

}  // namespace pv::test
