/*
 * Writes a whole buffer through a replaceable write function and lists a folder's names in sorted
 * order.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pv {

namespace {
ssize_t PlainWrite(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
}  // namespace

bool WriteAll(int fd, std::string_view bytes, WriteFunction write) {
    if (!write) write = PlainWrite;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        // Interrupted before anything was written: the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        // A partial write continues after what was taken: 4 of 10 bytes written leaves 6 from
        // offset 4.
        at += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder, std::size_t most) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    // The limit acts before the sort, so in a larger folder the names kept are the first ones
    // readdir gives.
    while (names.size() < most) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pv
