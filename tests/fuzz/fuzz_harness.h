#pragma once
// What every fuzz target of this folder shares: a user interface that answers nothing and
// shows nothing, and one reused input file per process on a memory file system, so the
// readers of files see each input as a file without the disk slowing the run.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/user_interface.h"

namespace pv::fuzz {

class QuietUserInterface : public UserInterface {
public:
    void ShowBox(BoxKind, const std::string&) override {}
    bool AskYesNo(const std::string&) override { return false; }
    void SetStatusText(int, const std::string&) override {}
    void DoEvents() override {}
    std::optional<std::string> BrowseForFolder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> AskOpenFile(const std::string&, const std::vector<FileFilter>&,
                                           const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> AskSaveFile(const std::string&, const std::vector<FileFilter>&,
                                           const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    SenderAnswer AskAboutEmail(const SenderDialogRequest&) override { return SenderAnswer::Cancel; }
    bool StartMainWindow() override { return true; }
    void ShowAllMessages() override {}
    void ShowLatestLoaded() override {}
};

// A folder of its own for this process: below /dev/shm when there is one, else the
// temporary folder; removed when the process ends normally. Ends with "/".
inline std::string WorkFolder(const std::string& target) {
    namespace fs = std::filesystem;
    struct Removal {
        std::vector<fs::path> folders;
        ~Removal() {
            std::error_code ec;
            for (const auto& f : folders) fs::remove_all(f, ec);
        }
    };
    static Removal removal;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder = base / ("pv-" + target + "-" + std::to_string(::getpid()));
    fs::create_directories(folder, ec);
    removal.folders.push_back(folder);
    return folder.string() + "/";
}

// Replaces the file's content with the bytes (prefix first, then data[skip..size)).
inline bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size,
                       const std::string& prefix = {}, std::size_t skip = 0) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = prefix.empty() || std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size();
    if (ok && size > skip) ok = std::fwrite(data + skip, 1, size - skip, f) == size - skip;
    return std::fclose(f) == 0 && ok;
}

}  // namespace pv::fuzz
