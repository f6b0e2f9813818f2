/*
 * Turns text from messages into file names and writes files so that a final name appears only once
 * the content is complete. Both writers send their bytes through WriteSome to a temporary file,
 * then rename it. ExportFolder works relative to one open directory and moves on to a numbered
 * name when one is taken, whereas WholeFileWriter replaces its target. ExportFolder needs Open
 * before Write; WholeFileWriter needs Begin, then Append calls, then Commit. Write uses its stem
 * and extension as given, so callers clean them first with the name functions.
 */
#include "repository/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/session.h"
#include "app/unfinished_files.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace pv {
namespace {

// write(2) through the full-disk hook.
ssize_t WriteSome(int fd, const char* data, std::size_t size) {
    std::atomic<long long>& bytesBeforeFull = ProgramSession().Faults().exportBytesBeforeFull;
    // A negative count means no limit. With 10 left and 25 bytes to write, this call writes 10 and
    // the next one fails with ENOSPC, so a partial write comes before the failure, as on a real
    // disk.
    long long left = bytesBeforeFull.load();
    if (left >= 0) {
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (static_cast<unsigned long long>(left) < size) size = static_cast<std::size_t>(left);
    }
    const ssize_t n = ::write(fd, data, size);
    if (n > 0 && left >= 0) bytesBeforeFull.fetch_sub(n);
    return n;
}

// A used-up quota (EDQUOT) is reported as a full disk too.
bool IsFullDisk(int err) {
    return err == ENOSPC || err == EDQUOT;
}

bool IsForbidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == ':' || c == '*' ||
           c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

bool IsWhite(char32_t c) {
    return c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000;
}

// Whether the name's part before its first dot is a Windows device name.
bool IsDeviceName(std::string_view name) {
    // Without a dot, find gives npos and the whole name is tested. "nul.tar.gz" gives "NUL", and
    // the blanks dropped below make "con .txt" count as "CON".
    const std::string base = UpperText(name.substr(0, name.find('.')));
    std::string_view b = base;
    while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
    if (b == "CON" || b == "PRN" || b == "AUX" || b == "NUL" || b == "CONIN$" || b == "CONOUT$") return true;
    return b.size() == 4 && (b.substr(0, 3) == "COM" || b.substr(0, 3) == "LPT") && b[3] >= '0' &&
           b[3] <= '9';
}

void TrimEnds(std::string& s) {
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '.')) ++b;
    s.erase(0, b);
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
}

// The first bytes of a valid UTF-8 text, at most max, ending on a character's end.
std::string CutBytes(std::string_view s, std::size_t max) {
    if (s.size() <= max) return std::string(s);
    // s[end] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character and moves back: "aé" is 3 bytes, so with max 2 the result is "a".
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s.substr(0, end));
}

}  // namespace

std::string PortableFileName(std::string_view text, std::size_t maxBytes, std::string_view fallback) {
    std::string out;
    bool blank = false;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = NextChar(text, pos);
        if (IsWhite(c) || c == '\t' || c == '\r' || c == '\n') {
            // The blank is only remembered here and written before the next visible character, so
            // a run gives one blank and white space at either end gives none.
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        // The two ranges are the Unicode direction controls, which can make a name display in
        // another order than it is stored, for example hiding its real extension.
        if (IsForbidden(c) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) c = '_';
        AppendUtf8(out, c);
    }
    // Trimming comes before the device test because it can uncover a device name: ".con" becomes
    // "con" and then "_con".
    TrimEnds(out);
    if (IsDeviceName(out)) out.insert(0, "_");
    out = CutBytes(out, maxBytes);
    // The cut may have left a blank or dot at the new end, so the ends are trimmed again.
    TrimEnds(out);
    if (out.empty()) return std::string(fallback);
    return out;
}

std::string SafeAttachmentName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // The limit is wider than the name itself, so that the extension is still there for the
    // shortening below.
    std::string safe = PortableFileName(name, name.size() * 3 + 8, "attachment");
    // Short enough for a numbered suffix and the temporary name; the extension stays.
    constexpr std::size_t kMax = 150;
    if (safe.size() <= kMax) return safe;
    const std::size_t dot = safe.rfind('.');
    // The 16 bytes include the dot. A 200-byte name ending in ".pdf" keeps those 4 bytes and has
    // its stem cut to 146, 150 in all; a longer extension is cut like the rest of the name.
    const std::string ext = dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : "";
    return PortableFileName(CutBytes(safe, kMax - ext.size()), kMax, "attachment") + ext;
}

ExportFolder::~ExportFolder() {
    if (dir_ >= 0) ::close(dir_);
}

bool ExportFolder::Open(const std::string& folder) {
    folder_ = folder;
    // Every temporary name this process gives in the folder, listed once before any is made.
    NoteUnfinishedFile(folder + (folder.ends_with('/') ? "" : "/") + ".postvault-" +
                       std::to_string(::getpid()) + "-*");
    dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        error_ = std::string("The folder can't be opened (") + std::strerror(errno) + "): " + folder;
        return false;
    }
    // Creating entries in a directory takes both write and search permission. AT_EACCESS tests the
    // effective user, the one the later openat calls run as.
    if (::faccessat(dir_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        error_ = std::string("You may not write into the folder (") + std::strerror(errno) + "): " + folder;
        ::close(dir_);
        dir_ = -1;
        return false;
    }
    return true;
}

std::string ExportFolder::Write(const std::string& stem, const std::string& ext, std::string_view bytes) {
    error_.clear();
    diskFull_ = false;
    if (dir_ < 0) {
        error_ = "The folder is not open.";
        return "";
    }
    // The process ID and serial keep temporary names apart and fit the pattern that Open listed;
    // change both together.
    const std::string temp =
        ".postvault-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) + ".part";
    const int fd = ::openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The temporary file is removed only when fd shows that this call made it; after a failed
    // openat the name may belong to another file.
    auto fail = [&](int err, const std::string& what) {
        diskFull_ = IsFullDisk(err);
        error_ = what + " (" + std::strerror(err) + "): " + folder_;
        if (fd >= 0) ::unlinkat(dir_, temp.c_str(), 0);
        return std::string();
    };
    if (fd < 0) return fail(errno, "A file can't be made in the folder");
    const bool written = WriteAll(fd, bytes, WriteSome);
    // Saved at once, since close may overwrite errno. Some file systems report a failed write only
    // at close, so a failing close counts as a write failure as well.
    const int writeErr = errno;
    if (::close(fd) != 0 && written) return fail(errno, "A file can't be written");
    if (!written) return fail(writeErr, "A file can't be written");
    for (unsigned n = 1; n <= 100000; ++n) {
        const std::string name = stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ext;
        if (::renameat2(dir_, temp.c_str(), dir_, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno == EEXIST) continue;
        // Just these three codes mean that the rename flag is not supported here. Any other error
        // would meet the next number too, so it ends the search.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return fail(errno, "A file can't be named");
        // A file system without an atomic no-replace rename: a hard link fails on an existing
        // name just as well; without hard links (FAT), look first.
        if (::linkat(dir_, temp.c_str(), dir_, name.c_str(), 0) == 0) {
            ::unlinkat(dir_, temp.c_str(), 0);
            return name;
        }
        if (errno == EEXIST) continue;
        struct stat st {};
        // Links are not followed, so even a link to a missing target counts as a taken name.
        if (::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (::renameat(dir_, temp.c_str(), dir_, name.c_str()) == 0) return name;
        return fail(errno, "A file can't be named");
    }
    return fail(EEXIST, "No free name for a file");
}

WholeFileWriter::~WholeFileWriter() {
    Abandon();
}

// The error arrives as a parameter because Abandon's own close and unlink can change errno. The
// false result lets callers return the call directly.
bool WholeFileWriter::Fail(int err, const std::string& what) {
    diskFull_ = IsFullDisk(err);
    error_ = what + " (" + std::strerror(err) + "): " + path_;
    Abandon();
    return false;
}

bool WholeFileWriter::Begin(const std::string& path) {
    path_ = path;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int i = 0; i < 100 && fd_ < 0; ++i) {
        // The temporary file lies in the target's own directory, since rename cannot cross file
        // systems. For "/x/a.eml" the first try is "/x/.a.eml.", the process ID, then "-0.part"; a
        // name in use leads to the next number.
        temp_ = dir + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(i) + ".part";
        NoteUnfinishedFile(temp_);  // listed before it is made
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int e = errno;
        // Cleared before Fail, whose Abandon would otherwise delete a file of that name which this
        // writer did not make.
        temp_.clear();
        return Fail(e, "The file can't be made");
    }
    return true;
}

bool WholeFileWriter::Append(std::string_view bytes) {
    if (fd_ < 0) return false;
    if (!WriteAll(fd_, bytes, WriteSome)) return Fail(errno, "The file can't be written");
    return true;
}

bool WholeFileWriter::Commit() {
    if (fd_ < 0) return false;
    const int fd = fd_;
    fd_ = -1;
    // The bytes have to reach the disk before the rename, or a crash could leave path naming a
    // file with missing content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        return Fail(e, "The file can't be written");
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        return Fail(e, "The file can't be named");
    }
    // The temporary name is gone after the rename; an empty temp_ leaves the destructor nothing to
    // remove.
    temp_.clear();
    return true;
}

// Can be called repeatedly: both members are reset, so a second call does nothing. path_ is not
// touched.
void WholeFileWriter::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace pv
