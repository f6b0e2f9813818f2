#pragma once
// A mailbox or folders file opened for reading only, read by positioned reads. Bytes past
// the end of the file read as zeros, so a structure reached through a bad offset fails
// its self check instead of reading out of bounds.

#include <cstdint>
#include <string>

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

    // n bytes at offset: one positioned read; what lies past the end is zeros.
    std::string ReadAt(std::uint64_t offset, std::size_t n) const;
    // Up to n bytes at offset, fewer where the file ends first.
    std::string ReadAvailable(std::uint64_t offset, std::size_t n) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string path_;
};

// Little-endian integers inside a buffer; positions past its end read as zeros.
std::uint32_t U32At(const std::string& b, std::size_t at);
std::uint32_t U24At(const std::string& b, std::size_t at);
std::uint8_t U8At(const std::string& b, std::size_t at);

}  // namespace pv
