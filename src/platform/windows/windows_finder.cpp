#include "platform/windows/windows_finder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/windows/environment.h"

namespace pv::win {
namespace {

// Below the home folder a Wine prefix lies a few levels down at most
// (~/.local/share/wineprefixes/NAME/drive_c); the walk looks no deeper and at no more
// folders than this, so a large home folder costs a bounded time.
constexpr int kHomeDepth = 4;
constexpr std::size_t kHomeFolders = 20000;
constexpr std::size_t kProfilesPerRoot = 200;

bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsRegular(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The names in a folder (without "." and ".."), sorted; none when it cannot be read.
std::vector<std::string> Entries(const std::string& folder, std::size_t most = 100000) {
    return FolderEntries(folder, most).value_or(std::vector<std::string>());
}

// The entry of folder named like name without regard to case, as a path; empty if none.
std::string EntryNoCase(const std::string& folder, const std::string& name) {
    const std::string exact = Join(folder, name);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    for (const auto& n : Entries(folder))
        if (EqualsNoCase(n, name)) return Join(folder, n);
    return {};
}

std::string LastName(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}
std::string Parent(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Profile folders that belong to no person.
bool IsSystemProfile(const std::string& name) {
    for (const char* s : {"All Users", "Default", "Default User", "Public", "LocalService", "NetworkService",
                          "Default.migrated", "systemprofile"})
        if (EqualsNoCase(name, s)) return true;
    return false;
}

// The user profiles of a Windows root (the folder that was drive C:).
std::vector<WindowsProfile> ProfilesOfRoot(const std::string& root) {
    std::vector<WindowsProfile> out;
    const std::string base = WithoutTrailingSlash(root);
    for (const auto& [folderName, kind] :
         {std::pair<const char*, WindowsKind>{"Documents and Settings", WindowsKind::Xp},
          {"Users", WindowsKind::Vista}}) {
        const std::string profiles = EntryNoCase(base, folderName);
        // "Documents and Settings" on Windows 7 is a link to Users: the profiles are found there.
        struct stat st {};
        if (profiles.empty() || ::lstat(profiles.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        for (const auto& user : Entries(profiles, kProfilesPerRoot)) {
            if (IsSystemProfile(user)) continue;
            const std::string folder = Join(profiles, user);
            if (!IsDir(folder)) continue;
            const std::string hive = EntryNoCase(folder, "NTUSER.DAT");
            if (hive.empty() || !IsRegular(hive)) continue;
            WindowsProfile p;
            p.kind = kind;
            p.user = user;
            p.profileFolder = folder;
            p.registryFile = hive;
            p.windowsRoot = base;
            p.windowsPath = std::string("C:\\") + LastName(profiles) + "\\" + user;
            out.push_back(std::move(p));
        }
    }
    return out;
}

bool IsWinePrefix(const std::string& folder) {
    return IsDir(Join(folder, "drive_c")) && IsRegular(Join(folder, "user.reg"));
}

// The one profile of a Wine prefix: its user.reg with drive_c as C:. The profile folder is
// the login name's below drive_c/users when there is one, else the first person's there.
WindowsProfile ProfileOfPrefix(const std::string& prefix) {
    WindowsProfile p;
    p.kind = WindowsKind::WinePrefix;
    p.registryFile = Join(prefix, "user.reg");
    p.windowsRoot = Join(prefix, "drive_c");
    const std::string users = Join(p.windowsRoot, "users");
    std::string login;
    LoginName(login);
    for (const auto& n : Entries(users, kProfilesPerRoot)) {
        if (IsSystemProfile(n) || !IsDir(Join(users, n))) continue;
        if (p.user.empty() || EqualsNoCase(n, login)) p.user = n;
    }
    if (p.user.empty()) p.user = login;
    p.profileFolder = Join(users, p.user);
    p.windowsPath = "C:\\users\\" + p.user;
    return p;
}

// Wine prefixes below the home folder, breadth first within the bounds; drive_c folders
// are not entered.
void PrefixesBelow(const std::string& home, std::vector<std::string>& out) {
    std::vector<std::pair<std::string, int>> queue{{WithoutTrailingSlash(home), 0}};
    std::set<std::pair<dev_t, ino_t>> seen;
    std::size_t looked = 0;
    for (std::size_t i = 0; i < queue.size() && looked < kHomeFolders; ++i) {
        const auto [folder, depth] = queue[i];
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
        ++looked;
        if (IsWinePrefix(folder)) {
            out.push_back(folder);
            continue;
        }
        if (depth >= kHomeDepth) continue;
        for (const auto& n : Entries(folder)) {
            const std::string child = Join(folder, n);
            struct stat lst {};
            // Links are not followed below the home folder (they lead anywhere).
            if (::lstat(child.c_str(), &lst) != 0 || !S_ISDIR(lst.st_mode)) continue;
            queue.emplace_back(child, depth + 1);
        }
    }
}

std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool IsSystemMount(const std::string& m) {
    if (m == "/") return true;
    for (const char* p : {"/proc", "/sys", "/dev", "/boot", "/snap", "/run"}) {
        const std::string s = p;
        if (m == s || m.rfind(s + "/", 0) == 0) {
            if (s == "/run" && m.rfind("/run/media/", 0) == 0) return false;
            return true;
        }
    }
    return false;
}

}  // namespace

WindowsSearchPlaces DefaultSearchPlaces() {
    WindowsSearchPlaces p;
    p.home = HomeFolder();
    if (const char* w = std::getenv("WINEPREFIX"); w && *w) p.winePrefix = w;
    p.mountTable = "/proc/self/mounts";
    p.mountFolders = {"/media", "/run/media", "/mnt"};
    return p;
}

std::vector<std::string> MountPoints(const std::string& mountTable) {
    std::vector<std::string> out;
    if (!IsRegular(mountTable)) return out;  // a pipe would block the read
    std::ifstream in(mountTable);
    std::string line;
    for (std::size_t lines = 0; lines < 10000 && std::getline(in, line); ++lines) {
        const std::size_t a = line.find(' ');
        if (a == std::string::npos) continue;
        const std::size_t b = line.find(' ', a + 1);
        const std::string point =
            Unescape(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
        if (point.empty() || point[0] != '/' || IsSystemMount(point)) continue;
        if (std::find(out.begin(), out.end(), point) == out.end()) out.push_back(point);
    }
    return out;
}

std::vector<WindowsProfile> FindWindowsProfiles(const WindowsSearchPlaces& places) {
    std::vector<WindowsProfile> out;
    std::set<std::string> seenFolders;
    auto add = [&](std::vector<WindowsProfile> found) {
        for (auto& p : found) {
            char* real = ::realpath(p.profileFolder.c_str(), nullptr);
            const std::string key = real ? std::string(real) : p.profileFolder;
            std::free(real);
            if (seenFolders.insert(key + "\n" + p.registryFile).second) out.push_back(std::move(p));
        }
    };

    // Wine prefixes.
    std::vector<std::string> prefixes;
    if (!places.winePrefix.empty() && IsWinePrefix(places.winePrefix))
        prefixes.push_back(WithoutTrailingSlash(places.winePrefix));
    if (!places.home.empty()) PrefixesBelow(places.home, prefixes);
    std::set<std::string> seenPrefixes;
    for (const auto& prefix : prefixes)
        if (seenPrefixes.insert(prefix).second) add({ProfileOfPrefix(prefix)});

    // Windows partitions: the mount table's, then the customary mount folders.
    std::vector<std::string> roots = MountPoints(places.mountTable);
    for (const auto& folder : places.mountFolders) {
        const bool twoLevels = LastName(folder) == "media";
        for (const auto& n : Entries(folder, 1000)) {
            const std::string child = Join(folder, n);
            if (!IsDir(child)) continue;
            roots.push_back(child);
            if (twoLevels)
                for (const auto& m : Entries(child, 1000))
                    if (IsDir(Join(child, m))) roots.push_back(Join(child, m));
        }
    }
    std::set<std::string> seenRoots;
    for (const auto& root : roots)
        if (seenRoots.insert(root).second) add(ProfilesOfRoot(root));
    return out;
}

std::vector<WindowsProfile> ProfilesInFolder(const std::string& given) {
    const std::string folder = WithoutTrailingSlash(given);
    if (!IsDir(folder)) return {};
    if (IsWinePrefix(folder)) return {ProfileOfPrefix(folder)};
    if (EqualsNoCase(LastName(folder), "drive_c") && IsWinePrefix(Parent(folder)))
        return {ProfileOfPrefix(Parent(folder))};
    if (auto found = ProfilesOfRoot(folder); !found.empty()) return found;
    // "Documents and Settings" or "Users" itself: the Windows root is the folder above.
    const std::string name = LastName(folder);
    if (EqualsNoCase(name, "Documents and Settings") || EqualsNoCase(name, "Users")) {
        std::vector<WindowsProfile> found;
        for (auto& p : ProfilesOfRoot(Parent(folder)))
            if (EqualsNoCase(LastName(Parent(p.profileFolder)), name)) found.push_back(std::move(p));
        return found;
    }
    // A profile folder: it holds NTUSER.DAT. Its Windows root is two levels up when it lies
    // in "Documents and Settings" or "Users" (a copied profile alone has only itself).
    const std::string hive = EntryNoCase(folder, "NTUSER.DAT");
    if (!hive.empty() && IsRegular(hive)) {
        const std::string profiles = Parent(folder);
        const std::string profilesName = LastName(profiles);
        WindowsProfile p;
        p.user = name;
        p.profileFolder = folder;
        p.registryFile = hive;
        if (EqualsNoCase(profilesName, "Documents and Settings") || EqualsNoCase(profilesName, "Users")) {
            p.kind = EqualsNoCase(profilesName, "Users") ? WindowsKind::Vista : WindowsKind::Xp;
            p.windowsRoot = Parent(profiles);
            p.windowsPath = "C:\\" + profilesName + "\\" + name;
        } else {
            p.kind = IsDir(Join(folder, "AppData")) ? WindowsKind::Vista : WindowsKind::Xp;
            p.windowsRoot = profiles;
            p.windowsPath = "C:\\" + name;
        }
        return {p};
    }
    return {};
}

std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension,
                                            std::size_t most) {
    std::vector<std::string> out;
    for (const auto& n : Entries(folder)) {
        if (n.size() <= extension.size() || !EqualsNoCase(n.substr(n.size() - extension.size()), extension))
            continue;
        if (!IsRegular(Join(folder, n))) continue;
        out.push_back(Join(folder, n));
        if (out.size() >= most) break;
    }
    return out;
}

std::string DriveMapOfRoot(const std::string& windowsRoot) {
    return "C=" + WithoutTrailingSlash(windowsRoot);
}

}  // namespace pv::win
