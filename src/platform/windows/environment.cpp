/*
 * Answers for environment variables under their Windows names and locates the Wine prefix and the
 * user's folders. EnvironmentVariable asks the real environment first and then Derived, which
 * works a value out from where the registry file lies and from the login name.
 * ExpandEnvironmentStrings puts these values into a text. The results are worked out afresh on
 * each call, so they follow changes to the environment.
 */
#include "platform/windows/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "platform/text.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace pv::win {
namespace fs = std::filesystem;

namespace {

// With the error_code overload a path that cannot be examined counts as no folder instead of
// throwing.
bool IsDir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The registry file's folder when it is a Wine prefix, else empty.
std::string RegistryPrefix() {
    const std::string reg = RegistryFilePath();
    if (reg.empty()) return {};
    const std::string dir = ParentFolder(reg);
    if (IsDir(dir + "/drive_c") || IsDir(dir + "/dosdevices")) return dir;
    return {};
}

// The entry of folder that matches name without regard to case, else name itself.
std::string Below(const std::string& folder, std::string_view name) {
    std::string local;
    if (MapLocalPath(folder + "/" + std::string(name), local)) return local;
    return folder + "/" + std::string(name);
}

// The order of names is the order of preference. When none is a folder the first name's path is
// returned, so the result may not exist; names must not be empty.
std::string FirstExisting(const std::string& folder, std::initializer_list<std::string_view> names) {
    for (auto n : names) {
        const std::string p = Below(folder, n);
        if (IsDir(p)) return p;
    }
    return Below(folder, *names.begin());
}

// Inside a Wine prefix the profile is drive_c/users/ plus the login name; for a registry file
// elsewhere it is the folder holding that file.
std::optional<std::string> ProfileFolder() {
    // Read with getenv because EnvironmentVariable would come back here through Derived. An empty
    // value counts as unset.
    if (auto v = std::getenv("USERPROFILE"); v && *v) return std::string(v);
    const std::string prefix = RegistryPrefix();
    if (!prefix.empty()) {
        std::string user;
        if (!LoginName(user)) return std::nullopt;
        return Below(prefix + "/drive_c/users", user);
    }
    const std::string reg = RegistryFilePath();
    if (reg.empty()) return std::nullopt;
    return ParentFolder(reg);
}

std::optional<std::string> Derived(std::string_view name) {
    if (EqualsNoCase(name, "USERPROFILE")) return ProfileFolder();
    if (EqualsNoCase(name, "APPDATA")) {
        auto p = ProfileFolder();
        if (!p) return std::nullopt;
        return FirstExisting(*p, {"Application Data", "AppData/Roaming"});
    }
    if (EqualsNoCase(name, "LOCALAPPDATA")) {
        auto p = ProfileFolder();
        if (!p) return std::nullopt;
        return FirstExisting(*p, {"Local Settings/Application Data", "AppData/Local"});
    }
    if (EqualsNoCase(name, "USERNAME")) {
        std::string user;
        if (LoginName(user)) return user;
        return std::nullopt;
    }
    // The names below lie on the prefix's drive C, so without a prefix they have no value.
    const std::string prefix = RegistryPrefix();
    if (prefix.empty()) return std::nullopt;
    if (EqualsNoCase(name, "SystemRoot") || EqualsNoCase(name, "windir"))
        return Below(prefix + "/drive_c", "windows");
    if (EqualsNoCase(name, "ProgramFiles")) return Below(prefix + "/drive_c", "Program Files");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const std::string n(name);
    // A variable that is set but empty is returned as empty and not derived.
    if (const char* v = std::getenv(n.c_str())) return std::string(v);
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::size_t eq = entry.find('=');
        if (eq != std::string_view::npos && EqualsNoCase(entry.substr(0, eq), name))
            return std::string(entry.substr(eq + 1));
    }
    return Derived(name);
}

// Values put in are not expanded again, and an unknown name stays with its percent signs. With A
// set to 1, "%A%x%" gives "1x%": the last sign has no partner and is copied.
std::string ExpandEnvironmentStrings(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (auto v = EnvironmentVariable(name))
            out += *v;
        else
            out.append(text.substr(open, close - open + 1));
        // The closing sign is used up even when the name was unknown, so it cannot open the next
        // name.
        i = close + 1;
    }
    return out;
}

bool LoginName(std::string& name) {
    // The strings in pw point into this buffer, so the name must be copied out before it goes.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    const int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result);
    if (rc != 0 || !result) {
        // getpwuid_r returns its error number, and returns 0 with a null result when the user has
        // no entry; both reach the caller through errno.
        errno = rc != 0 ? rc : ENOENT;
        return false;
    }
    name = result->pw_name;
    return true;
}

std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !result->pw_dir)
        return {};
    return result->pw_dir;
}

// The registry file's own prefix wins over WINEPREFIX, and the default under the home folder comes
// last. Those last two are returned without checking that they exist.
std::string WinePrefix() {
    if (std::string p = RegistryPrefix(); !p.empty()) return p;
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
    if (std::string h = HomeFolder(); !h.empty()) return h + "/.wine";
    return {};
}

}  // namespace pv::win
