#pragma once
// Writing a whole buffer to a file descriptor, for every writer of the program.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace pv {

// The write(2) a writer goes through (a test's full-disk hook may stand in for it).
using WriteFunction = ssize_t (*)(int fd, const char* data, std::size_t size);

// Writes every byte, again after an interrupted call; false when a write fails (errno tells
// why; a write that took nothing counts as EIO).
bool WriteAll(int fd, std::string_view bytes, WriteFunction write = nullptr);

}  // namespace pv
