#include "app/program_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/user_interface.h"
#include "platform/startup_settings.h"

// The installed data folder relative to the installed executable's folder.
#ifndef PV_DATA_FROM_BIN
#define PV_DATA_FROM_BIN "../share/postvault"
#endif

namespace pv {

namespace fs = std::filesystem;

namespace {

const char* const kDataFiles[] = {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"};

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Names no other start uses at the same moment: the process id and a counter.
std::string TemporaryName(const std::string& base, int attempt) {
    return base + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int& out() { return fd_; }
    // Closes it; 0 or the errno value of the close (a write-back error shows here).
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// Copies the file `from` into the new file `to` (which must not exist), synced to the
// disk. 0 or the errno value of the step that failed; a partial `to` is removed.
int CopyNewFile(const std::string& from, const std::string& to, FolderOperations& ops) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    Descriptor out;
    if (const int e = ops.CreateFile(to, out.out())) return e;
    int error = 0;
    char buffer[1 << 16];
    while (error == 0) {
        const ssize_t r = ::read(in.get(), buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) error = errno;
        if (r <= 0) break;
        error = ops.Write(out.get(), buffer, static_cast<std::size_t>(r));
    }
    if (error == 0 && ::fsync(out.get()) != 0) error = errno;
    if (const int e = out.Close(); error == 0) error = e;
    if (error != 0) ::unlink(to.c_str());
    return error;
}

// Renames `from` to `to` unless `to` exists: 0, EEXIST when it does (from stays), or the
// errno value of the failure.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails in the same way when `to` exists.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

void SyncFolder(const std::string& folder) {
    Descriptor d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) ::fsync(d.get());
}

// The folder takes a new file and a block of data in it: a read-only folder or file
// system, a folder of another user and a full disk all fail here, before start-up writes.
int ProbeWrite(const std::string& folder, FolderOperations& ops) {
    for (int attempt = 0;; ++attempt) {
        const std::string probe = TemporaryName(folder + ".pvwrite", attempt);
        Descriptor fd;
        const int e = ops.CreateFile(probe, fd.out());
        if (e == EEXIST && attempt < 100) continue;
        if (e != 0) return e;
        static const char block[4096] = {};
        int error = ops.Write(fd.get(), block, sizeof block);
        if (const int c = fd.Close(); error == 0) error = c;
        ::unlink(probe.c_str());
        return error;
    }
}

// Why the program folder's data file cannot be opened for writing, or empty.
std::string WhyNotWritable(const std::string& file) {
    Descriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() >= 0) return {};
    return "it cannot be written (" + ErrorText(errno) + ")";
}

std::string FolderProblem(const std::string& folder, const std::string& what) {
    return "The program folder " + folder + " " + what;
}

// Makes `folder` (missing) with copies of the installed data files: under a temporary name
// beside it, renamed into place when every copy is complete. Missing folders above it are
// made too (0700, as the XDG base-directory rules ask) and removed again on failure.
std::string MakeFolderWithCopies(const std::string& folder, const std::string& installedData,
                                 FolderOperations& ops) {
    const fs::path target = WithoutSlash(folder);
    const fs::path parent = target.parent_path();
    std::vector<fs::path> madeAbove;
    auto undo = [&] {
        for (auto it = madeAbove.rbegin(); it != madeAbove.rend(); ++it) ::rmdir(it->c_str());
    };
    std::vector<fs::path> missing;
    for (fs::path p = parent; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return FolderProblem(folder, "cannot be made: " + p.string() + " is no folder.");
            break;
        }
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const int e = ops.MakeFolder(it->string());
        if (e == EEXIST) continue;  // made meanwhile by another start: not ours to remove
        if (e != 0) {
            undo();
            return FolderProblem(folder, "cannot be made: " + ErrorText(e) + ".");
        }
        madeAbove.push_back(*it);
    }
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = TemporaryName((parent / ("." + target.filename().string())).string(), attempt);
        const int e = ops.MakeFolder(temporary);
        if (e == 0) break;
        if (e == EEXIST && attempt < 100) continue;
        undo();
        return FolderProblem(folder, "cannot be made: " + ErrorText(e) + ".");
    }
    auto fail = [&](const std::string& text) {
        std::error_code ec;
        fs::remove_all(temporary, ec);
        undo();
        return FolderProblem(folder, text);
    };
    for (const char* name : kDataFiles) {
        if (const int e = CopyNewFile(installedData + name, temporary + "/" + name, ops))
            return fail("cannot be made: copying " + installedData + name + " failed (" + ErrorText(e) +
                        ").");
    }
    SyncFolder(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int e = errno;
        if (e != EEXIST && e != ENOTEMPTY) return fail("cannot be made: " + ErrorText(e) + ".");
        // Another start made it first: that one is used.
        std::error_code ec;
        fs::remove_all(temporary, ec);
    }
    SyncFolder(parent.string());
    return {};
}

}  // namespace

int FolderOperations::MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    ::chmod(path.c_str(), 0700);  // whatever the umask
    return 0;
}

int FolderOperations::CreateFile(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return errno;
    ::fchmod(fd, 0600);
    return 0;
}

int FolderOperations::Write(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

std::string InstalledDataFolder(const std::string& executable) {
    if (executable.empty()) return {};
    const fs::path data = (fs::path(executable).parent_path() / PV_DATA_FROM_BIN).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(data, ec)) return {};
    return WithSlash(data.string());
}

std::string InstalledDataFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : InstalledDataFolder(exe.string());
}

ProgramFolderInputs ProgramFolderInputsFromEnvironment() {
    ProgramFolderInputs in;
    std::error_code ec;
    if (const std::string v = ProgramSettings().Get("POSTVAULT_APP_FOLDER"); !v.empty()) {
        const fs::path p = fs::absolute(v, ec);
        in.appFolder = ec ? std::string(v) : p.string();
    }
    if (const char* v = std::getenv("XDG_DATA_HOME")) in.xdgDataHome = v;
    if (const char* v = std::getenv("HOME"); v && *v) {
        in.home = v;
    } else {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            in.home = found->pw_dir;
    }
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without /proc the current folder stands for the executable's.
    in.executable = ec ? (fs::current_path(ec) / "postvault").string() : exe.string();
    in.installedData = InstalledDataFolder(in.executable);
    return in;
}

ProgramFolderChoice ChooseProgramFolder(const ProgramFolderInputs& in) {
    ProgramFolderChoice c;
    if (!in.appFolder.empty()) {
        c.folder = WithSlash(in.appFolder);
        c.installedData = in.installedData;
    } else if (!in.installedData.empty()) {
        // By the XDG base-directory rules a relative XDG_DATA_HOME is invalid and ignored.
        fs::path base;
        if (!in.xdgDataHome.empty() && in.xdgDataHome[0] == '/')
            base = in.xdgDataHome;
        else if (!in.home.empty())
            base = fs::path(in.home) / ".local/share";
        if (base.empty()) {
            c.problem =
                "There is no home folder (HOME is not set) for the program folder; set XDG_DATA_HOME or "
                "POSTVAULT_APP_FOLDER.";
            return c;
        }
        c.folder = WithSlash((base / "postvault").lexically_normal().string());
        c.installedData = in.installedData;
    } else {
        c.folder = WithSlash(fs::path(in.executable).parent_path().string());
    }
    return c;
}

std::string WhyNoDataFile(const std::string& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return "it cannot be read (" + ErrorText(errno) + ")";
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return "it cannot be read (" + ErrorText(errno) + ")";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is no regular file";
    if (st.st_size == 0) return "it is empty";
    // A database file is a whole number of pages, and pages are 512 bytes or a multiple.
    if (st.st_size % 512 != 0)
        return "it is " + std::to_string(st.st_size) + " bytes long, no whole number of database pages";
    // An encrypted file begins with its random salt; a plain SQLite file with this text.
    static const char kPlain[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    char head[16];
    if (::pread(fd.get(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        std::memcmp(head, kPlain, sizeof head) == 0)
        return "it is an unencrypted database";
    return {};
}

std::string PrepareProgramFolder(const ProgramFolderChoice& choice, FolderOperations& ops) {
    if (choice.folder.empty()) return choice.problem;
    const std::string& folder = choice.folder;
    const bool installed = !choice.installedData.empty();
    struct stat st {};
    if (::stat(WithoutSlash(folder).c_str(), &st) != 0) {
        const int e = errno;
        if (e != ENOENT && e != ENOTDIR)
            return FolderProblem(folder, "cannot be used: " + ErrorText(e) + ".");
        if (!installed)
            return FolderProblem(folder,
                                 "does not exist: it holds the data files emlParameter.pvd, "
                                 "emlTemplate.pvd and emlRepository.pvd.");
        for (const char* name : kDataFiles) {
            if (const std::string why = WhyNoDataFile(choice.installedData + name); !why.empty())
                return "The installed data file " + choice.installedData + name + " is damaged (" + why +
                       "), so the program folder " + folder + " cannot be made; install Postvault again.";
        }
        if (std::string problem = MakeFolderWithCopies(folder, choice.installedData, ops); !problem.empty())
            return problem;
    } else if (!S_ISDIR(st.st_mode)) {
        return FolderProblem(folder, "is no folder.");
    }
    if (const int e = ProbeWrite(folder, ops))
        return FolderProblem(folder, "cannot be written: " + ErrorText(e) + ".");
    bool copied = false;
    for (const char* name : kDataFiles) {
        const std::string file = folder + name;
        struct stat fst {};
        if (::stat(file.c_str(), &fst) != 0 && errno == ENOENT) {
            if (!installed) continue;  // the repository's open reports the missing file
            const std::string source = choice.installedData + name;
            if (const std::string why = WhyNoDataFile(source); !why.empty())
                return "The installed data file " + source + " is damaged (" + why +
                       "), so it cannot be copied into the program folder " + folder +
                       "; install Postvault again.";
            std::string temporary;
            int e = 0;
            for (int attempt = 0; attempt <= 100; ++attempt) {
                temporary = TemporaryName(folder + "." + name, attempt);
                e = CopyNewFile(source, temporary, ops);
                if (e != EEXIST) break;
            }
            if (e == 0) {
                e = RenameNoReplace(temporary, file);
                if (e != 0) ::unlink(temporary.c_str());
                if (e == EEXIST) e = 0;  // another start put one there meanwhile: that one counts
            }
            if (e != 0)
                return FolderProblem(folder, "cannot take a copy of " + source + ": " + ErrorText(e) + ".");
            copied = true;
        }
        if (const std::string why = WhyNoDataFile(file); !why.empty()) {
            return FolderProblem(
                folder,
                "holds a file " + std::string(name) + " that is no data file of Postvault: " + why + "." +
                    (installed ? " Move it away, and the next start puts a new one in its place." : ""));
        }
        if (const std::string why = WhyNotWritable(file); !why.empty())
            return FolderProblem(folder, "holds the data file " + std::string(name) + ", but " + why + ".");
    }
    // A copy may have taken the disk's last room, which the log then finds.
    if (const int e = copied ? ProbeWrite(folder, ops) : 0)
        return FolderProblem(folder, "cannot be written: " + ErrorText(e) + ".");
    return {};
}

int MakeDataFilesPrivate(const std::string& folder) {
    int changed = 0;
    for (const char* name : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        for (const char* side : {"", "-wal", "-shm", "-journal"}) {
            const std::string path = folder + name + side;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
            if ((st.st_mode & 077) == 0) continue;
            if (::chmod(path.c_str(), 0600) == 0) ++changed;
        }
    }
    return changed;
}

std::string ReadyProgramFolder() {
    FolderOperations ops;
    const ProgramFolderChoice choice = ChooseProgramFolder(ProgramFolderInputsFromEnvironment());
    if (const std::string problem = PrepareProgramFolder(choice, ops); !problem.empty()) {
        UI().ShowBox(BoxKind::Error, "Error: " + problem);
        return {};
    }
    return choice.folder;
}

}  // namespace pv
