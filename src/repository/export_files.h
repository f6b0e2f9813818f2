#pragma once
// Files written out of the repository into a folder the user chose (exported messages,
// saved attachments): names made from outside text (a subject, an attachment's file name)
// that every file system takes, never a file replaced, never a path outside the folder,
// and never a half-written file under its final name.

#include <cstddef>
#include <string>
#include <string_view>

namespace pv {

// A file name made of text from a message: valid UTF-8; no "/", "\", ":", "*", "?", '"',
// "<", ">", "|" or control character (each becomes "_"); white space runs as one blank; no
// leading or trailing blanks and dots (no hidden file, no "." or "..", nothing Windows drops);
// a Windows device name (CON, NUL, COM1, LPT1, ..., also with an extension) gets a leading
// "_"; at most maxBytes bytes, never cut inside a character. fallback (itself safe) when
// nothing is left.
std::string PortableFileName(std::string_view text, std::size_t maxBytes, std::string_view fallback);

// The name of an attachment as a safe file name: only the last component of a path it may
// carry ("C:\docs\a.pdf", "../../x") counts; the extension (up to 16 bytes) is kept when
// the name has to be shortened. "attachment" when nothing is left.
std::string SafeAttachmentName(std::string_view name);

// A folder opened for new files. Each file is written under a temporary name and given its
// name only when complete (so a full disk leaves whole files only), and the name is never
// one that exists already: "name.ext", then "name (2).ext", "name (3).ext", ... Names are
// taken relative to the opened folder, never following a link.
class ExportFolder {
public:
    ExportFolder() = default;
    ~ExportFolder();
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;

    // Opens the folder; false with Error() when it does not exist, is no folder or may not
    // be written by the user.
    bool Open(const std::string& folder);
    // Writes bytes as a new file of the folder named after stem and ext (ext with its dot,
    // or empty; both safe names). The name given is returned; empty on a failure, with
    // Error() and DiskFull() telling why (nothing of the file is left then).
    std::string Write(const std::string& stem, const std::string& ext, std::string_view bytes);

    bool DiskFull() const { return diskFull_; }
    const std::string& Error() const { return error_; }

private:
    int dir_ = -1;
    std::string folder_;
    std::string error_;
    bool diskFull_ = false;
    unsigned serial_ = 0;
};

// Writes bytes to path as a whole: into a new temporary file beside it, renamed over path
// when complete (mode 0600). False with error (and diskFull when the disk filled) on a
// failure; path is then as it was.
class WholeFileWriter {
public:
    ~WholeFileWriter();
    // Creates the temporary file beside path.
    bool Begin(const std::string& path);
    bool Append(std::string_view bytes);
    // Renames the temporary file over path.
    bool Commit();
    // Removes the temporary file (also done by the destructor when not committed).
    void Abandon();

    bool DiskFull() const { return diskFull_; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(int err, const std::string& what);
    int fd_ = -1;
    std::string path_, temp_, error_;
    bool diskFull_ = false;
};

// The two writers above fail as a full disk does once ProgramSession().Faults()
// .exportBytesBeforeFull runs out.

}  // namespace pv
