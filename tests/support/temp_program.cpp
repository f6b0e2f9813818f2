/*
 * Gives each test its own folder on disk, deleted with the object, and the byte-level file helpers
 * that go with it.
 */
#include "support/temp_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pv::test {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pvtest-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so tmpl holds the real folder name
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    // With an error code remove_all reports instead of throwing, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ProgramDir() {
    return std::string(PV_PROGRAM_DIR) + "/";
}
std::string DataFilesDir() {
    return std::string(PV_DATA_FILES_DIR) + "/";
}

void CopyDataFiles(const std::filesystem::path& folder) {
    // Without an overwrite option copy_file throws when the target exists, so the folder must not
    // hold these files yet.
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        std::filesystem::copy_file(DataFilesDir() + f, folder / f);
}

}  // namespace pv::test
