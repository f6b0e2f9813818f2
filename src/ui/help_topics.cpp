#include "ui/help_topics.h"

#include <filesystem>

#include "app/app_state.h"
#include "app/program_folder.h"
#include "ui/core_links.h"

namespace pv::ui {

namespace {
// The folder of the program's own file, ending with "/"; empty when it cannot be read.
std::string ExecutableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

std::string HelpTopicsFile() {
    const std::string& app = AppState().AppFolder;
    if (FileExists(app + kHelpFile)) return app + kHelpFile;
    if (FileExists(app + kUserGuide)) return app + kUserGuide;
    // An installed program's guide is with its installed data files.
    if (const std::string data = InstalledDataFolder(); !data.empty()) return data + kUserGuide;
    const std::string exe = ExecutableFolder();
    return (exe.empty() ? app : exe) + kUserGuide;
}

void OpenHelpTopics() {
    ShellOpen(HelpTopicsFile());
}

}  // namespace pv::ui
