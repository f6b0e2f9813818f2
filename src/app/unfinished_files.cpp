/*
 * Records on disk the temporary files a process creates, so that a later start can delete what a
 * killed one left. NoteUnfinishedFile appends paths to a ledger file that the process holds under
 * an flock, which the kernel drops when the process ends. RemoveUnfinishedFiles treats a ledger it
 * can lock as abandoned, deletes the files it names and then the ledger. The lock, not the process
 * id in the name, tells a live ledger from a dead one.
 */
#include "app/unfinished_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "app/app_state.h"

namespace pv {

namespace {

const char kLedgerPrefix[] = ".unfinished-";

struct Ledger {
    std::mutex lock;
    std::string folder;  // the program folder it was made in
    int fd = -1;
};

Ledger& TheLedger() {
    static Ledger ledger;
    return ledger;
}

// Only the temporary names the program gives: ".<name>.part" of the export writers,
// "<file>.partial-XXXXXX" of the data file copies.
bool IsTemporaryName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 6 && name[0] == '.' && name.ends_with(".part")) return true;
    return name.find(".partial-") != std::string::npos;
}

}  // namespace

void NoteUnfinishedFile(const std::string& path) {
    Ledger& l = TheLedger();
    const std::lock_guard<std::mutex> guard(l.lock);
    const std::string& folder = AppState().AppFolder;
    if (folder.empty()) return;
    // The program folder has changed: closing frees the old ledger's lock, and a new ledger is
    // started in the new folder.
    if (l.fd >= 0 && l.folder != folder) {
        ::close(l.fd);
        l.fd = -1;
    }
    if (l.fd < 0) {
        for (int n = 0; n < 100 && l.fd < 0; ++n) {
            const std::string name =
                folder + kLedgerPrefix + std::to_string(::getpid()) + "-" + std::to_string(n);
            const int fd =
                ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
            // O_EXCL fails on a name that exists, such as one left by an earlier process with the
            // same id, so the next n is tried.
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            l.fd = fd;
            l.folder = folder;
        }
        if (l.fd < 0) return;
    }
    std::error_code ec;
    // Made absolute because the clean-up may run from another working directory and skips lines
    // that do not begin with "/".
    const std::string line = std::filesystem::absolute(path, ec).string() + "\n";
    if (ec) return;
    // One write of O_APPEND: a kill leaves whole lines, at most the last one cut.
    (void)!::write(l.fd, line.data(), line.size());
}

int RemoveUnfinishedFiles(const std::string& appFolder) {
    std::vector<std::string> ledgers;
    if (DIR* d = ::opendir(appFolder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The two are joined without a separator, so appFolder must end in "/".
            if (name.starts_with(kLedgerPrefix)) ledgers.push_back(appFolder + name);
        }
        ::closedir(d);
    }
    int removed = 0;
    for (const std::string& ledger : ledgers) {
        const int fd = ::open(ledger.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A ledger whose process still runs is locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        {
            // The stream opens the ledger a second time; fd stays open just to hold the lock until
            // the ledger is unlinked.
            std::ifstream in(ledger, std::ios::binary);
            for (std::string path; std::getline(in, path);) {
                if (path.empty() || path[0] != '/') continue;
                std::vector<std::string> paths;
                if (path.back() == '*') {
                    // Every file of the folder with the prefix and the ending.
                    const std::size_t slash = path.rfind('/');
                    const std::string folder = path.substr(0, slash + 1);
                    // "/out/.mail*" has 11 characters and its last slash at 4, so 5 are taken from
                    // position 5: ".mail", without the star.
                    const std::string prefix = path.substr(slash + 1, path.size() - slash - 2);
                    // Asks for a dot and one more character, so that a bare "*" or ".*" cannot
                    // stand for every .part file of the folder.
                    if (prefix.size() < 2 || prefix[0] != '.') continue;
                    if (DIR* d = ::opendir(folder.c_str())) {
                        while (const dirent* e = ::readdir(d)) {
                            const std::string name = e->d_name;
                            if (name.starts_with(prefix) && name.ends_with(".part"))
                                paths.push_back(folder + name);
                        }
                        ::closedir(d);
                    }
                } else if (IsTemporaryName(path)) {
                    paths.push_back(path);
                }
                for (const std::string& p : paths) {
                    struct stat st {};
                    // lstat judges a symbolic link as itself, so a link is skipped and not
                    // followed to its target.
                    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
                        continue;
                    if (::unlink(p.c_str()) == 0) ++removed;
                }
            }
        }
        ::unlink(ledger.c_str());
        ::close(fd);
    }
    return removed;
}

}  // namespace pv
