#pragma once
// A mailbox or folders file opened for reading only, read by positioned reads. Bytes past
// the end of the file read as zeros, so a structure reached through a bad offset fails
// its self check instead of reading out of bounds.

#include <cstdint>
#include <string>
#include <string_view>

namespace pv {

// The local path of name inside folder (ending with "/"): the name as given when such a
// file exists, else the first entry of the folder whose name equals it ignoring letter
// case (Windows file names are case-blind; copies of old disks keep mixed case). When
// nothing matches, folder & name.
std::string ResolveFileName(const std::string& folder, const std::string& name);
// True when path (its last component matched without regard to case) names a regular file.
bool StoreFileExists(const std::string& path);

class DbxFile {
public:
    DbxFile() = default;
    explicit DbxFile(const std::string& path) { Open(path); }
    ~DbxFile() { Close(); }
    DbxFile(const DbxFile&) = delete;
    DbxFile& operator=(const DbxFile&) = delete;

    // Raises Failure 53 "File not found" (or 75 for another refusal) when it cannot open.
    void Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Size() const { return size_; }
    const std::string& Path() const { return path_; }

    // n bytes at offset; what lies past the end is zeros.
    std::string ReadAt(std::uint64_t offset, std::size_t n) const;
    // Up to n bytes at offset, fewer where the file ends first.
    std::string ReadAvailable(std::uint64_t offset, std::size_t n) const;

    // Reads of up to half a window come out of windows of the file read with one positioned
    // read each, so the small structures of a walk (nodes, info objects, the blocks of a
    // message, which mostly follow each other) cost a read per window, not one each. Two
    // windows, the older one replaced: the index and the messages' blocks lie apart.
    static constexpr std::size_t kWindowBytes = 256 * 1024;
    // How many positioned reads the file has made since it was opened.
    std::size_t ReadCount() const { return reads_; }

private:
    // The bytes at offset that the window holds (up to n; fewer where the file ends), after
    // reading the window there when it does not hold them.
    std::string_view Windowed(std::uint64_t offset, std::size_t n) const;
    std::string PositionedRead(std::uint64_t offset, std::size_t n) const;

    struct Window {
        std::string bytes;
        std::uint64_t at = 0;
        std::uint64_t used = 0;  // when it last served a read
    };
    mutable Window windows_[2];
    mutable std::uint64_t clock_ = 0;
    mutable std::size_t reads_ = 0;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string path_;
};

// Little-endian integers inside a buffer; positions past its end read as zeros.
std::uint32_t U32At(const std::string& b, std::size_t at);
std::uint32_t U24At(const std::string& b, std::size_t at);
std::uint8_t U8At(const std::string& b, std::size_t at);

}  // namespace pv
