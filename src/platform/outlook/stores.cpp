/*
 * Finds the data files Outlook would use by reading its profile from a registry view and mapping
 * the Windows paths found there to local ones. OutlookStorePaths drives it: the profile is asked
 * first, the standard folders are searched only when the profile yields nothing, and the setting's
 * own paths follow or take the place of both. The combined list is then reduced to one entry per
 * file, in the order found.
 */
#include "platform/outlook/stores.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/startup_settings.h"
#include "platform/windows/environment.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"

namespace pv::ol {

namespace {

namespace fs = std::filesystem;

// Profiles of Outlook 2010 and earlier, and of Outlook 2013 and later.
const char* const kProfileKeys[] = {
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles",
    "Software\\Microsoft\\Office\\16.0\\Outlook\\Profiles",
    "Software\\Microsoft\\Office\\15.0\\Outlook\\Profiles",
};
// A data file's path in a profile's service section: PR_PST_PATH_W, PR_PST_PATH.
constexpr const char* kPstPathW = "001f6700";
constexpr const char* kPstPathA = "001e6700";
// A profile has a few dozen sections; anything far beyond is not a real profile.
constexpr std::uint32_t kMaxSections = 4096;

// Looks for the value in the Profiles key itself, then in its parent, found by cutting the path at
// the last backslash: "...\Outlook\Profiles" gives "...\Outlook". An empty result makes
// ProfileStores take the first profile.
std::string DefaultProfileName(const win::RegKey& profiles, const char* path) {
    win::RegValue v;
    if (profiles.QueryValue("DefaultProfile", v) == win::kErrorSuccess && !v.Text().empty()) return v.Text();
    // Outlook 2010 and earlier keep the default profile name beside the profiles.
    win::RegKey parent;
    std::string p = path;
    if (parent.Open(win::HKEY_CURRENT_USER, p.substr(0, p.rfind('\\'))) == win::kErrorSuccess &&
        parent.QueryValue("DefaultProfile", v) == win::kErrorSuccess)
        return v.Text();
    return {};
}

// Tries the profile keys in order and stops at the first that yields a path. That test looks at
// out itself, so out must be empty on entry.
void ProfileStores(std::vector<std::string>& out) {
    for (const char* keyPath : kProfileKeys) {
        win::RegKey profiles;
        if (profiles.Open(win::HKEY_CURRENT_USER, keyPath) != win::kErrorSuccess) continue;
        std::string name = DefaultProfileName(profiles, keyPath);
        win::RegKey profile;
        if (name.empty() || profiles.OpenSub(name, profile) != win::kErrorSuccess) {
            // With no default profile, or one that cannot be opened, the first subkey serves
            // instead; if that fails too, the next profile key is tried.
            if (profiles.EnumKey(0, name) != win::kErrorSuccess ||
                profiles.OpenSub(name, profile) != win::kErrorSuccess)
                continue;
        }
        for (std::uint32_t i = 0; i < kMaxSections; ++i) {
            std::string section;
            if (profile.EnumKey(i, section) != win::kErrorSuccess) break;
            win::RegKey sec;
            if (profile.OpenSub(section, sec) != win::kErrorSuccess) continue;
            win::RegValue v;
            std::string windowsPath;
            if (sec.QueryValue(kPstPathW, v) == win::kErrorSuccess) {
                windowsPath = win::Utf16LeToUtf8(v.data);
            } else if (sec.QueryValue(kPstPathA, v) == win::kErrorSuccess) {
                windowsPath = v.data;  // ANSI path: names beyond ASCII are rare in data-file paths
            } else {
                continue;
            }
            // Registry strings may carry their terminating NUL, which would otherwise become part
            // of the path. Without one, find returns npos and the whole string is kept.
            windowsPath = windowsPath.substr(0, windowsPath.find('\0'));
            std::string local;
            if (!windowsPath.empty() && win::MapWindowsPath(windowsPath, local)) out.push_back(local);
        }
        if (!out.empty()) return;
    }
}

void StandardFolderStores(std::vector<std::string>& out) {
    const char* const folders[] = {
        "%LOCALAPPDATA%\\Microsoft\\Outlook\\",
        "%USERPROFILE%\\Local Settings\\Application Data\\Microsoft\\Outlook\\",
        "%USERPROFILE%\\Documents\\Outlook Files\\",
        "%USERPROFILE%\\My Documents\\Outlook Files\\",
    };
    std::set<std::string> seen;
    for (const char* f : folders) {
        const std::string expanded = win::ExpandEnvironmentStrings(f);
        // A percent sign left over means a variable had no value, so the folder is unknown.
        if (expanded.find('%') != std::string::npos) continue;
        std::string local;
        if (!win::MapWindowsPath(expanded, local) && !win::MapLocalPath(expanded, local)) continue;
        std::error_code ec;
        // Two of the folders can map to one local directory, which is then searched once.
        if (!seen.insert(local).second || !fs::is_directory(local, ec)) continue;
        std::vector<std::string> found;
        for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec))
            if (win::WildcardMatchNoCase(it->path().filename().string(), "*.pst"))
                found.push_back(it->path().string());
        // Directory order is unspecified; sorting within each folder makes the result repeatable
        // while the folders keep their own order.
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
}

}  // namespace

std::vector<std::string> OutlookStorePaths() {
    std::vector<std::string> named;
    std::string list = ProgramSettings().Get("POSTVAULT_OUTLOOK_STORES");
    // A leading ":" keeps the stores found above and appends the listed ones; a list without it
    // replaces them, and the search is not even run.
    const bool add = !list.empty() && list[0] == ':';
    if (list.empty() || add) {
        ProfileStores(named);
        if (named.empty()) StandardFolderStores(named);
    }
    // Empty pieces are passed over, including the one before a leading ":". For ":/a.pst:/b.pst"
    // the pieces are "", "/a.pst" and "/b.pst".
    for (std::size_t pos = 0; pos <= list.size() && !list.empty();) {
        const std::size_t end = std::min(list.find(':', pos), list.size());
        if (end > pos) named.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    // Each file once, however often and under whatever name it is listed.
    std::vector<std::string> out;
    std::set<std::pair<dev_t, ino_t>> files;
    std::set<std::string> missing;
    for (const auto& p : named) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            // Device and inode identify the file, so symbolic and hard links to one file count as
            // the same.
            if (!files.insert({st.st_dev, st.st_ino}).second) continue;
        } else if (!missing.insert(p).second) {
            continue;
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace pv::ol
