#pragma once
// Writing a whole buffer to a file descriptor, for every writer of the program, and the
// names a folder holds, for every reader of folder trees.

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// The write(2) a writer goes through (a test's full-disk hook may stand in for it).
using WriteFunction = ssize_t (*)(int fd, const char* data, std::size_t size);

// Writes every byte, again after an interrupted call; false when a write fails (errno tells
// why; a write that took nothing counts as EIO).
bool WriteAll(int fd, std::string_view bytes, WriteFunction write = nullptr);

// The names in a folder (without "." and ".."), at most most of them, sorted; nothing when
// the folder cannot be opened (errno tells why).
std::optional<std::vector<std::string>> FolderEntries(
    const std::string& folder, std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace pv
