/*
 * Re-encrypts data files under a new password through copies beside them, and settles at start-up
 * a run that was cut short. A change passes through a space check, a first note, the waiting
 * password, a synced copy of each file, and a second note whose rename is the commit; then the
 * copies replace the files and the passwords are settled. The note on disk is what
 * ChangeDataFilesPassword leaves for FinishInterruptedPasswordChange, and both undo or complete a
 * change with the same helpers. The helpers report failures as exceptions, which these two turn
 * into a box and a false result.
 */
#include "repository/password_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app_state.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/session.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_copy.h"
#include "platform/keyring.h"
#include "repository/repository.h"

namespace pv {

namespace {

// Runs the session's hook when one is set and does nothing otherwise. The calls sit between the
// durable actions, so a hook that stops the process finds the disk exactly as the last action left
// it.
void Step() {
    const auto& fault = ProgramSession().Faults().passwordChangeStep;
    if (fault) fault();
}

// The result keeps its trailing slash: "/data/a.pvd" gives "/data/", and a bare "a.pvd" gives
// "./", so it can be opened as a folder in both cases.
std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

// A rename or removal survives a power loss only once the folder itself is synced. This is best
// effort: a folder that cannot be opened or synced raises nothing.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// An exhausted quota counts as a full disk, so both get the number by which the caller's box
// advises freeing space; any other error becomes 75. The error is a parameter because clean-up
// calls made before raising may overwrite errno.
[[noreturn]] void RaiseErrno(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT) Raise(kDiskFullNumber, "Disk full: " + path);
    Raise(75, "Path/File access error: " + path + ": " + std::strerror(error));
}

// Results are ignored, so this may be called for a file whose copy was never made, as the undo
// paths do for the whole list.
void RemoveCopy(const std::string& copy) {
    ::unlink(copy.c_str());
    ::unlink((copy + "-journal").c_str());
}

// The note: its state ("prepared" or "committed", followed by " asked" for a password asked
// at each start), then one data file a line.
struct Note {
    std::string state;
    std::vector<std::string> files;
    // Stored as a suffix of the first line, which leaves every later line to be a file path.
    bool asked = false;
};

constexpr const char* kAskedSuffix = " asked";

// Replaces the note as a whole: the text goes to a ".new" file, is synced, and only then takes the
// note's name. A reader therefore finds the previous note or the new one, never half of one, and
// that makes the step from prepared to committed a single event.
void WriteNote(const std::string& appFolder, const Note& note) {
    const std::string path = PasswordChangeNote(appFolder);
    const std::string temp = path + ".new";
    std::string text = note.state + (note.asked ? kAskedSuffix : "") + "\n";
    for (const std::string& f : note.files) text += f + "\n";
    ::unlink(temp.c_str());
    // Exclusive creation fails on an existing name, which is why a leftover ".new" is unlinked
    // just before. The note lists file paths, so only the owner may read it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) RaiseErrno(temp, errno);
    const char* p = text.data();
    std::size_t left = text.size();
    // write may take only part of the text or be interrupted by a signal; the loop goes on from
    // the first byte not yet written.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            RaiseErrno(temp, e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Synced before the rename, since otherwise a crash could leave the note's name on a file
    // whose contents never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        RaiseErrno(temp, e);
    }
    Step();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        RaiseErrno(path, e);
    }
    SyncFolder(appFolder);
    Step();
}

// Gives false when the note cannot be opened. The files are appended to the list, so the caller
// passes a fresh Note.
bool ReadNote(const std::string& appFolder, Note& note) {
    std::ifstream in(PasswordChangeNote(appFolder), std::ios::binary);
    if (!in) return false;
    std::getline(in, note.state);
    const std::string suffix = kAskedSuffix;
    // Splits the first line: "committed asked" has 15 characters and the suffix 6, so the state is
    // cut to the 9 of "committed" and asked is set. A line without the suffix is left whole.
    if (note.state.size() > suffix.size() &&
        note.state.compare(note.state.size() - suffix.size(), suffix.size(), suffix) == 0) {
        note.state.resize(note.state.size() - suffix.size());
        note.asked = true;
    }
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) note.files.push_back(line);
    return true;
}

// Removing the note ends a change for the next start, so it comes after the copies have been
// renamed or removed.
void RemoveNote(const std::string& appFolder) {
    ::unlink((PasswordChangeNote(appFolder) + ".new").c_str());
    ::unlink(PasswordChangeNote(appFolder).c_str());
    SyncFolder(appFolder);
    Step();
}

// Every copy takes its file's name (a copy already renamed is not there any more).
void RenameCopies(const std::vector<std::string>& files) {
    // To be called only once the note says committed, as each rename replaces a file that still
    // opens with the old password. It can be repeated: if a run stopped after the first of three
    // files, the next call skips that one and renames the other two.
    for (const std::string& f : files) {
        const std::string copy = RekeyedCopyName(f);
        struct stat st {};
        if (::lstat(copy.c_str(), &st) != 0) continue;
        if (::rename(copy.c_str(), f.c_str()) != 0) RaiseErrno(f, errno);
        ::unlink((copy + "-journal").c_str());
        SyncFolder(FolderOf(f));
        Step();
    }
}

// The password asked at each start is kept nowhere: the keyring forgets the one it kept for
// the folder. Without a running keyring there is none to read it from either.
void ForgetKeptPassword(const std::string& appFolder) {
    if (Keyring().Available() && !Keyring().Remove(appFolder))
        Raise(70, "Permission denied: the keyring did not forget the password");
    Step();
}

// Moves the password in force between the keyring and the start's box; the files stay.
bool MovePassword(const std::string& appFolder, const std::string& password, PasswordKeeping keeping) {
    // In both directions the keyring call comes first and may raise, so the typed password is
    // changed only after the keyring has done its part. Clearing it earlier could lose the
    // password in force.
    try {
        if (keeping == PasswordKeeping::Asked) {
            ForgetKeptPassword(appFolder);
            SetTypedPassword(password);
        } else {
            if (!Keyring().Store(appFolder, password))
                Raise(70, "Permission denied: the keyring did not keep the password");
            SetTypedPassword("");
        }
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        ShowError("The password was not moved: " + std::to_string(f.number) + " " + f.description + ".");
        return false;
    }
    WriteLog(keeping == PasswordKeeping::Asked
                 ? "The database password is asked at each start; the keyring keeps it no longer."
                 : "The database password is kept in the keyring.");
    return true;
}

// Rounds up to whole megabytes of 1,048,576 bytes: one byte gives "1 MB" and zero gives "0 MB".
std::string Megabytes(unsigned long long bytes) {
    return std::to_string((bytes + (1ull << 20) - 1) >> 20) + " MB";
}

}  // namespace

// The name is appended directly, so the program folder has to be passed with its trailing slash.
std::string PasswordChangeNote(const std::string& appFolder) {
    return appFolder + ".password-change";
}

// Differs from the folder's own key, so the old password stays in the keyring while the new one
// waits.
std::string PendingPasswordKey(const std::string& appFolder) {
    return appFolder + " (new password of a change in progress)";
}

// Being in the file's own folder, the copy can replace the file with a plain rename, which does
// not work across file systems.
std::string RekeyedCopyName(const std::string& file) {
    return file + ".newkey";
}

void WriteRekeyedCopy(const std::string& file, const std::string& from, const std::string& to,
                      const std::string& copy) {
    // A copy left by an earlier run would make the exclusive creation below fail.
    RemoveCopy(copy);
    try {
        // Made empty first, mode 0600, so that the export (and its journal, which takes the
        // file's mode) never writes a file others may read.
        const int made = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (made < 0) RaiseErrno(copy, errno);
        ::close(made);
        jet::WriteRekeyedFile(file, from, copy, to);
        Step();
        // The export wrote through its own handle, so the finished copy is opened again just to be
        // synced. Its contents must be on disk before a committed note can refer to it.
        const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) RaiseErrno(copy, errno);
        const bool synced = ::fsync(fd) == 0;
        // Kept before close, which may set errno itself.
        const int e = errno;
        ::close(fd);
        if (!synced) RaiseErrno(copy, e);
        Step();
    } catch (...) {
        RemoveCopy(copy);
        throw;
    }
}

std::string WhyNoSpaceForCopies(const std::vector<std::string>& files) {
    // Needed on each disk: a copy of each of its files (with its write-ahead log, which the
    // copy takes in) and the re-key's journal of the largest, plus a margin.
    struct Disk {
        std::string folder;
        unsigned long long needed = 0, largest = 0;
    };
    // Grouped by device number, since files in different folders may draw on the same free space.
    std::map<unsigned long long, Disk> disks;
    for (const std::string& f : files) {
        struct stat st {};
        // A file or disk that cannot be queried is left out of the estimate; a real shortage then
        // shows up as a failure while copying.
        if (::stat(f.c_str(), &st) != 0) continue;
        unsigned long long size = static_cast<unsigned long long>(st.st_size);
        struct stat wal {};
        if (::stat((f + "-wal").c_str(), &wal) == 0) size += static_cast<unsigned long long>(wal.st_size);
        Disk& d = disks[static_cast<unsigned long long>(st.st_dev)];
        if (d.folder.empty()) d.folder = FolderOf(f);
        d.needed += size;
        d.largest = std::max(d.largest, size);
    }
    for (auto& [dev, d] : disks) {
        struct statvfs vfs {};
        if (::statvfs(d.folder.c_str(), &vfs) != 0) continue;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so space
        // reserved for root is not included.
        const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        // Files of 100 MB and 40 MB on one disk need 140 for the copies, 100 for the journal of
        // the largest, 7 as a twentieth of the copies and 4 fixed: 251 MB.
        const unsigned long long needed = d.needed + d.largest + d.needed / 20 + (4ull << 20);
        if (free < needed)
            return "The disk is full: the folder " + d.folder + " has " + Megabytes(free) +
                   " free; the change needs " + Megabytes(needed) +
                   " (a copy of each data file). Free some disk space and change the password again.";
    }
    return {};
}

bool ChangeDataFilesPassword(const std::vector<std::string>& files, const std::string& from,
                             const std::string& to, PasswordKeeping keeping) {
    const std::string appFolder = AppState().AppFolder;
    const std::string pendingKey = PendingPasswordKey(appFolder);
    const bool asked = keeping == PasswordKeeping::Asked;
    if (to == from) return MovePassword(appFolder, to, keeping);
    if (const std::string why = WhyNoSpaceForCopies(files); !why.empty()) {
        ShowError("The password was not changed: " + why + " Every data file keeps the old password.");
        return false;
    }
    // Lives outside the try so that the box can name the file being copied; once it equals the
    // number of files, no name is added.
    std::size_t at = 0;
    try {
        WriteNote(appFolder, {"prepared", files, asked});
        // Stored before the commit, so that a committed note implies the keyring was given the
        // password that opens the copies.
        if (!asked && !Keyring().Store(pendingKey, to))
            Raise(70, "Permission denied: the keyring did not keep the password");
        Step();
        for (; at < files.size(); ++at) WriteRekeyedCopy(files[at], from, to, RekeyedCopyName(files[at]));
        // The commit. Until this note takes its name a failure is undone by deleting the copies;
        // afterwards the only way is forward, because renamed files no longer open with the old
        // password.
        WriteNote(appFolder, {"committed", files, asked});
    } catch (const std::exception& e) {
        // The note goes last, so an undo cut short here still leaves a prepared note, and the next
        // start removes what remains.
        for (const std::string& f : files) RemoveCopy(RekeyedCopyName(f));
        if (!asked) Keyring().Remove(pendingKey);
        try {
            RemoveNote(appFolder);
        } catch (...) {
        }
        const FailureInfo f = DescribeFailure(e);
        const bool full = IsDiskFullFailure(static_cast<int>(f.number));
        ShowError("The password was not changed: " +
                  (full ? std::string("the disk is full (") + f.description + ")."
                        : std::to_string(f.number) + " " + f.description +
                              (at < files.size() ? " " + files[at] : std::string())) +
                  " Every data file keeps the old password." +
                  (full ? " Free some disk space and change the password again." : ""));
        return false;
    }
    // Committed: from here on the change is finished, now or at the next start.
    if (asked) SetTypedPassword(to);
    try {
        RenameCopies(files);
        if (asked) {
            ForgetKeptPassword(appFolder);
            RemoveNote(appFolder);
        } else {
            // The order matters: the password is stored under the folder's key before the typed
            // one is cleared, and the waiting entry goes only after the note. Were that entry
            // removed first, a stop in between would leave a committed note whose password cannot
            // be looked up.
            if (!Keyring().Store(appFolder, to))
                Raise(70, "Permission denied: the keyring did not keep the password");
            Step();
            SetTypedPassword("");
            RemoveNote(appFolder);
            Keyring().Remove(pendingKey);
            Step();
        }
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        ShowError("The password change was not finished: " + std::to_string(f.number) + " " + f.description +
                  (asked ? ". The next start finishes the change and asks for the new password."
                         : ". The new password is kept in the keyring; the next start finishes the change."));
        return false;
    }
    WriteLog("The data files were encrypted with a new password.");
    return true;
}

bool FinishInterruptedPasswordChange() {
    const std::string appFolder = AppState().AppFolder;
    Note note;
    // Without a note only leftovers can remain, such as a ".new" file from a run stopped before
    // its first note got its name.
    if (!ReadNote(appFolder, note)) {
        ::unlink((PasswordChangeNote(appFolder) + ".new").c_str());
        // A copy left by an interrupted start-up re-key of the program folder's files.
        for (const char* name : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
            RemoveCopy(RekeyedCopyName(appFolder + name));
        // A change killed between the removal of its note and that of its waiting password
        // was finished; the password left waiting is forgotten.
        if (Keyring().Lookup(PendingPasswordKey(appFolder))) Keyring().Remove(PendingPasswordKey(appFolder));
        return true;
    }
    const std::string pendingKey = PendingPasswordKey(appFolder);
    // Any state other than "committed", an empty one included, is undone: the files have not been
    // replaced yet, so deleting the copies is enough.
    if (note.state != "committed") {
        for (const std::string& f : note.files) RemoveCopy(RekeyedCopyName(f));
        if (!note.asked) Keyring().Remove(pendingKey);
        try {
            RemoveNote(appFolder);
        } catch (...) {
        }
        const std::string text =
            "A change of the database password was interrupted before it took effect: every data file keeps "
            "the old password, which is in force.";
        WriteLog(text);
        ShowInfo(text);
        return true;
    }
    if (note.asked) {
        // Nothing waits anywhere: the copies take their names and the start asks for the new password.
        try {
            RenameCopies(note.files);
            ForgetKeptPassword(appFolder);
            RemoveNote(appFolder);
        } catch (const std::exception& e) {
            const FailureInfo f = DescribeFailure(e);
            ShowError(
                "A change of the database password was interrupted after it took effect and cannot be "
                "finished now: " +
                std::to_string(f.number) + " " + f.description +
                ". Nothing was lost; start the program again.");
            return false;
        }
        const std::string text =
            "A change of the database password was interrupted after it took effect; it was finished: the data "
            "files open with the new password, which is asked at each start.";
        WriteLog(text);
        ShowInfo(text);
        return true;
    }
    // Looked up before the first rename, so when the password is unavailable the files, copies and
    // note stay as they are and a later start can try again.
    const std::optional<std::string> pending = Keyring().Lookup(pendingKey);
    if (!pending) {
        ShowError(
            "A change of the database password was interrupted after it took effect, and the keyring that "
            "keeps the new password cannot be read now. Start the program again where the keyring is "
            "open; nothing was changed.");
        return false;
    }
    try {
        // Runs the same closing sequence as an uninterrupted change. Each part may be repeated, so
        // it does not matter how far the earlier run got; on a failure the note stays unless it
        // was already removed, and the next start resumes from it.
        RenameCopies(note.files);
        if (!Keyring().Store(appFolder, *pending))
            Raise(70, "Permission denied: the keyring did not keep the password");
        Step();
        RemoveNote(appFolder);
        Keyring().Remove(pendingKey);
        Step();
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        ShowError(
            "A change of the database password was interrupted after it took effect and cannot be "
            "finished now: " +
            std::to_string(f.number) + " " + f.description + ". Nothing was lost; start the program again.");
        return false;
    }
    const std::string text =
        "A change of the database password was interrupted after it took effect; it was finished: the data "
        "files open with the new password, which the keyring keeps.";
    WriteLog(text);
    ShowInfo(text);
    return true;
}

}  // namespace pv
