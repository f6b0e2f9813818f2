/*
 * Turns Windows paths into local ones and matches file names against wildcards. MapWindowsPath
 * splits off the drive letter, DriveFolder finds its folder in a freshly built DriveMap, and
 * MatchBelow joins the remaining names one by one, asking FindEntry for the real spelling. Local
 * absolute paths skip the drive step and are matched from "/". The map is not cached, so a changed
 * setting or link takes effect on the next call.
 */
#include "platform/windows/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/startup_settings.h"
#include "platform/text.h"
#include "platform/windows/environment.h"

namespace pv::win {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char UpperLetter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Stops at one character so that "/" itself survives.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool Exists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a link with a missing target still counts as an existing
    // name.
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of folder named like name, ignoring case; empty when none.
std::string FindEntry(const std::string& folder, const std::string& name) {
    const std::string candidate = (folder == "/" ? "" : folder) + "/" + name;
    // The exact name goes first: it wins over entries that differ in case and spares reading the
    // folder.
    if (Exists(candidate)) return name;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (EqualsNoCase(n, name)) {
            found = std::string(n);
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Joins the names of rest onto base (a local folder), matching each name.
std::string MatchBelow(const std::string& base, std::string_view rest) {
    std::string path = base;
    // A ".." cuts the path back to the last mark. With no mark left it does nothing, which keeps
    // the result at or below base.
    std::vector<std::size_t> marks;  // length of path before each joined name
    bool matching = true;
    const bool trailing = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", i);
        if (end == std::string_view::npos) end = rest.size();
        const std::string name(rest.substr(i, end - i));
        i = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!marks.empty()) {
                path.resize(marks.back());
                marks.pop_back();
            }
            // Climbing may lead back to a folder that exists. If it does not, the next FindEntry
            // fails and turns matching off again.
            matching = true;
            continue;
        }
        std::string entry = name;
        if (matching) {
            entry = FindEntry(path, name);
            if (entry.empty()) {
                matching = false;  // nothing below a missing name can exist
                entry = name;
            }
        }
        marks.push_back(path.size());
        if (path != "/") path += '/';
        path += entry;
    }
    if (trailing && path != "/") path += '/';
    return path;
}

}  // namespace

std::vector<DriveMapping> DriveMap() {
    std::vector<DriveMapping> map;
    // A non-empty setting replaces the Wine links altogether, even if none of its items can be
    // used. Items without "=", without a single-letter drive or without a folder are skipped.
    if (const std::string v = ProgramSettings().Get("POSTVAULT_DRIVES"); !v.empty()) {
        std::string_view s = v;
        while (!s.empty()) {
            const std::size_t comma = s.find(',');
            std::string_view item = Trim(s.substr(0, comma));
            s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
            const std::size_t eq = item.find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view letter = Trim(item.substr(0, eq));
            if (!letter.empty() && letter.back() == ':') letter.remove_suffix(1);
            const std::string_view folder = Trim(item.substr(eq + 1));
            if (letter.size() != 1 || !IsLetter(letter[0]) || folder.empty()) continue;
            map.push_back({UpperLetter(letter[0]), WithoutTrailingSlash(std::string(folder))});
        }
        return map;
    }
    const std::string prefix = WinePrefix();
    if (prefix.empty()) return map;
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::string link = prefix + "/dosdevices/" + c + ":";
        struct stat st;
        // stat follows the link, so a drive whose target is missing or is no folder gets no
        // mapping.
        if (::stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) map.push_back({UpperLetter(c), link});
    }
    return map;
}

std::optional<std::string> DriveFolder(char letter) {
    // The first entry for a letter wins when the setting lists it twice.
    for (const auto& m : DriveMap())
        if (m.letter == UpperLetter(letter)) return m.folder;
    return std::nullopt;
}

bool MapLocalPath(std::string_view path, std::string& localPath) {
    if (path.empty() || path.front() != '/') return false;
    localPath = MatchBelow("/", path.substr(1));
    return true;
}

bool MapWindowsPath(std::string_view path, std::string& localPath) {
    if (path.empty()) return false;
    if (path.front() == '/') return MapLocalPath(path, localPath);
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != ':') return false;
    const auto folder = DriveFolder(path[0]);
    if (!folder) return false;
    localPath = MatchBelow(*folder, path.substr(2));
    return true;
}

// On a mismatch the last "*" is made to swallow one more character and matching resumes behind it.
// For "a.b.txt" and "*.txt" the first "." matches, "b" fails against "t", and the star grows until
// ".txt" fits.
bool WildcardMatchNoCase(std::string_view name, std::string_view pattern) {
    // Iterative match with one backtrack point for the last "*".
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    // Decodes whole characters, so "?" and case folding work on a non-ASCII letter and not on its
    // single bytes.
    auto next = [](std::string_view s, std::size_t& pos) { return LowerChar(NextChar(s, pos)); };
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            std::size_t pn = n, pp = p;
            const char32_t cn = next(name, pn);
            if (pattern[p] == '?') {
                n = pn;
                ++p;
                continue;
            }
            if (next(pattern, pp) == cn) {
                n = pn;
                p = pp;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        p = starP;
        // Called just to move starN on by one character; its result is not needed.
        NextChar(name, starN);
        n = starN;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace pv::win
