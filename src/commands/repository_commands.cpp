/*
 * Lets the user pick a folder, tests it for a repository file and moves the running program to the
 * repository there. Both menu commands go from ChooseFolder through their own file test to Switch,
 * which stores the folder before start-up's repository part runs again. A cancelled choice or a
 * failed test returns before anything is closed, and a std::exception thrown on the way ends in an
 * error box.
 */
#include "commands/repository_commands.h"

#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "commands/startup.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "repository/repository.h"

namespace pv {

namespace {

// The folder the user chooses for a new or another repository, ending with the separator;
// empty when the choice was cancelled.
std::string ChooseFolder() {
    std::string folder = BrowseForFolder("", "Select repository folder");
    if (folder.empty()) return {};
    // Callers append the file name directly, and CreateRepositoryCommand compares the result with
    // AppFolder as plain text: "/mail" becomes "/mail/", then "/mail/emlRepository.pvd".
    if (folder.back() != '/') folder += '/';
    return folder;
}

void Switch(const std::string& folder) {
    // Must come before SwitchRepository: InitRepository takes no folder and opens the remembered
    // one.
    SetRepositoryFolder(folder);
    UI().UnloadMainWindow();
    if (SwitchRepository(folder)) UI().ShowAllMessages();
}

void ReportCommandFailure(const std::exception& e) {
    const FailureInfo f = DescribeFailure(e);
    ShowError(std::to_string(f.number) + " " + f.description, false);
}

}  // namespace

bool SwitchRepository(const std::string& folder) {
    dbCloseAll();
    if (!InitRepository()) return false;
    SetRepositoryFolder(folder);
    return true;
}

void CreateRepositoryCommand() {
    try {
        const std::string folder = ChooseFolder();
        if (folder.empty()) return;
        if (folder == AppState().AppFolder) {
            ShowInfo("You have selected an application folder. You select other folder.");
            return;
        }
        const std::string file = folder + "emlRepository.pvd";
        if (FileExists(file)) {
            ShowInfo("Selected folder contain repository file " + file);
            return;
        }
        // Never over an existing file, even one that appeared since the test above.
        std::error_code ec;
        std::filesystem::copy_file(AppState().AppFolder + "emlTemplate.pvd", file,
                                   std::filesystem::copy_options::none, ec);
        // The error_code overload reports a failed copy in ec instead of throwing. Raising it here
        // takes the failure to the catch below, so Switch is not reached.
        if (ec) Raise(err::kPathFileAccessError, "Path/File access error: " + file + ": " + ec.message());
        Switch(folder);
    } catch (const std::exception& e) {
        ReportCommandFailure(e);
    }
}

void OpenRepositoryCommand() {
    try {
        const std::string folder = ChooseFolder();
        if (folder.empty()) return;
        const std::string file = folder + "emlRepository.pvd";
        if (!FileExists(file)) {
            ShowInfo("Selected folder does not contain repository file " + file);
            return;
        }
        Switch(folder);
    } catch (const std::exception& e) {
        ReportCommandFailure(e);
    }
}

}  // namespace pv
