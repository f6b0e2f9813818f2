/*
 * Finds a file whatever its letter case, opens it read-only and serves byte ranges from it. A
 * small read is copied out of one of two cached windows, a large one goes straight to the system,
 * and both end in PositionedRead. The size taken at opening bounds them all. Const reads change
 * the windows and counters, so threads sharing one object need their own locking.
 */
#include "oe/dbx_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/text.h"

namespace pv {

std::string ResolveFileName(const std::string& folder, const std::string& name) {
    const std::string exact = folder + name;
    struct stat st {};
    if (::stat(exact.c_str(), &st) == 0) return exact;
    const std::string dir = folder.empty() ? std::string(".") : folder;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return exact;
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        // Only the last component is matched this way; the folder part must already have the right
        // case.
        if (EqualsNoCase(e->d_name, name)) {
            found = folder + e->d_name;
            break;
        }
    }
    ::closedir(d);
    // Falling back to the exact name lets the later open fail with the ordinary not-found error.
    return found.empty() ? exact : found;
}

namespace {
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.rfind('/');
    // The slash stays with the folder, so folder + name gives the path again: "a/b.dbx" splits
    // into "a/" and "b.dbx".
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool StoreFileExists(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty()) return false;
    struct stat st {};
    const std::string p = ResolveFileName(folder, name);
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DbxFile::Open(const std::string& path) {
    // Closing first means a failed open leaves the object closed, not still reading the previous
    // file.
    Close();
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string p = name.empty() ? path : ResolveFileName(folder, name);
    // Never blocking: a FIFO or a device named like a mailbox would otherwise hold the open
    // for ever; only a regular file is kept.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) Raise(err::kFileNotFound, "File not found");
        Raise(err::kPathFileAccessError, "Path/File access error");
    }
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the very one that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Raise(err::kPathFileAccessError, "Path/File access error");
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    path_ = path;
}

void DbxFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    // Windows are matched by offset alone; bytes kept from one file would otherwise be served for
    // the next.
    for (Window& w : windows_) w = Window{};
    reads_ = 0;
}

// The view points into a window and lasts only until that window is refilled or closed, so
// ReadAvailable copies it at once.
std::string_view DbxFile::Windowed(std::uint64_t offset, std::size_t n) const {
    Window* w = nullptr;
    for (Window& c : windows_)
        if (!c.bytes.empty() && offset >= c.at && offset + n <= c.at + c.bytes.size()) w = &c;
    if (!w) {
        // Within the file the window then holds all n bytes; at its end what there is.
        w = windows_[0].used <= windows_[1].used ? &windows_[0] : &windows_[1];
        // The window starts at the requested offset, without alignment: a miss at 1000 loads bytes
        // 1000 to 263143, which favours forward walks. If the read raises, the old window stays
        // intact.
        w->bytes = PositionedRead(offset, kWindowBytes);
        w->at = offset;
    }
    w->used = ++clock_;
    const std::size_t from = static_cast<std::size_t>(offset - w->at);
    // Reached when the file turned out shorter than its recorded size.
    if (from >= w->bytes.size()) return {};
    return std::string_view(w->bytes).substr(from, std::min(n, w->bytes.size() - from));
}

std::string DbxFile::ReadAvailable(std::uint64_t offset, std::size_t n) const {
    if (fd_ < 0 || offset >= size_) return {};
    // Subtracting cannot wrap, as offset is below size_ here; offset 90 with n 20 in a 100-byte
    // file gives 10.
    if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
    if (n <= kWindowBytes / 2) return std::string(Windowed(offset, n));
    return PositionedRead(offset, n);
}

std::string DbxFile::PositionedRead(std::uint64_t offset, std::size_t n) const {
    if (fd_ < 0 || offset >= size_) return {};
    ++reads_;
    if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        // pread may return fewer bytes than asked, so the loop continues from what has arrived.
        const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            Raise(err::kDeviceIoError, "Device I/O error");
        }
        if (r == 0) break;  // the file shrank under us
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

std::string DbxFile::ReadAt(std::uint64_t offset, std::size_t n) const {
    std::string out = ReadAvailable(offset, n);
    // Pads a short read, so callers can decode fixed positions without checking the length.
    out.resize(n, '\0');
    return out;
}

std::uint8_t U8At(const std::string& b, std::size_t at) {
    return at < b.size() ? static_cast<std::uint8_t>(b[at]) : 0;
}

// Lowest byte first: 01 02 03 gives 0x030201.
std::uint32_t U24At(const std::string& b, std::size_t at) {
    return U8At(b, at) | (U8At(b, at + 1) << 8) | (static_cast<std::uint32_t>(U8At(b, at + 2)) << 16);
}

std::uint32_t U32At(const std::string& b, std::size_t at) {
    return U24At(b, at) | (static_cast<std::uint32_t>(U8At(b, at + 3)) << 24);
}

}  // namespace pv
