#pragma once
// A fresh program folder for one test: a temporary directory that AppState's folders
// point into, removed again at the end. The data files the build made (settings,
// template, empty repository) can be copied in.

#include <filesystem>
#include <string>

namespace pv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Path of the folder, ending with "/".
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Reads / writes a whole file as bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The folder where the build put the program and its user guide, ending with "/".
std::string ProgramDir();
// The folder of the data files as the build made them (settings, template, empty
// repository), ending with "/": copy these, never the program folder's, which a run of
// the build tree's program changes.
std::string DataFilesDir();
// Copies the three data files as the build made them into folder, which exists.
void CopyDataFiles(const std::filesystem::path& folder);
inline void CopyDataFiles(const TempDir& folder) {
    CopyDataFiles(folder.path());
}

// Resets AppState and points its folders at dir (AppFolder, LogFolder, EmailFileFolder,
// LogFile, TempMessageFile), creating LogEvent/ and EmailFile/; LogEnabled is set.
void UseProgramFolder(const TempDir& dir);

// True when the data file opens with the password and is a database (opened read-only, so
// that the check changes nothing).
bool OpensWithPassword(const std::string& file, const std::string& password);

}  // namespace pv::test
