/*
 * Finds the mail folders of a Thunderbird profile on the local disk. The steps feed one another:
 * ReadProfilesIni lists the profiles, TbProfileFolder turns one entry into a local directory
 * within the drive map, ReadPrefsJs takes identities and folder roles from the preferences text,
 * and TbFoldersOfProfile walks the account directories using those roles. The two readers work on
 * text alone and pass over lines they cannot use. The walk gathers problems in a list and goes on,
 * so one unreadable directory does not end it.
 */
#include "thunderbird/tb_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "parse/mbox.h"
#include "parse/text_routines.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/windows/paths.h"

namespace pv {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// The lexical form of an absolute local path: "." dropped, ".." taking the name before it.
// False when ".." would climb above "/".
bool NormalPath(const std::string& path, std::string& out) {
    std::vector<std::string> parts;
    std::string part;
    // The added "/" closes the last part, so no separate step is needed after the loop.
    // Backslashes separate too, so a ".." between them is also resolved: "/a/./b\..\c" becomes
    // "/a/c". Nothing is looked up on disk.
    for (char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (part == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    out.clear();
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    return true;
}

// Turns "%20" into a space and leaves an incomplete or non-hex escape as it stands, such as "%4"
// at the end. The digit tests also keep std::stoi from throwing.
std::string PercentDecoded(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

}  // namespace

std::vector<TbProfileEntry> ReadProfilesIni(std::string_view text) {
    std::vector<TbProfileEntry> out;
    TbProfileEntry current;
    bool inProfile = false;
    // Ends a section: a profile is kept only if it had a path, and current is cleared so that no
    // value leaks into the next one.
    auto flush = [&] {
        if (inProfile && !current.path.empty()) out.push_back(current);
        current = {};
    };
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line = TrimSpace(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            flush();
            // Only the start of the header is compared, so "[Profile0]" and "[Profile12]" both
            // count. The length test asks for at least the nine characters of "[Profile]". Keys in
            // other sections are skipped below.
            inProfile = line.size() > 8 && EqualsNoCase(std::string_view(line).substr(1, 7), "profile");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inProfile || eq == std::string::npos) continue;
        const std::string key = LowerText(TrimSpace(line.substr(0, eq)));
        const std::string value = TrimSpace(line.substr(eq + 1));
        if (key == "name")
            current.name = value;
        else if (key == "path")
            current.path = value;
        else if (key == "isrelative")
            current.relative = value == "1";
    }
    // The last section has no header after it to close it.
    flush();
    return out;
}

// On success folder ends in "/", which TbFoldersOfProfile needs because it appends directory names
// directly. On failure folder is left untouched and why holds the reason.
bool TbProfileFolder(const TbProfileEntry& entry, const std::string& thunderbirdFolder, std::string& folder,
                     std::string& why) {
    if (entry.path.empty()) {
        why = "no path";
        return false;
    }
    std::string local;
    if (entry.relative) {
        local = thunderbirdFolder + "/" + entry.path;
    } else if (!win::MapWindowsPath(entry.path, local)) {
        why = "the path names no drive of the drive map";
        return false;
    }
    // Resolved before the drive test below, since a relative entry with ".." could otherwise begin
    // with a drive's folder and yet lead out of it.
    std::string normal;
    if (!NormalPath(local, normal)) {
        why = "the path leaves the drive";
        return false;
    }
    for (const win::DriveMapping& d : win::DriveMap()) {
        std::string driveFolder;
        if (!NormalPath(d.folder, driveFolder)) continue;
        // The "/" in the comparison keeps it to whole names: with a drive at "/data/c",
        // "/data/c/mail" passes and "/data/cd" does not.
        if (normal == driveFolder || normal.compare(0, driveFolder.size() + 1, driveFolder + "/") == 0) {
            // Names below the drive matched as on Windows (letter case).
            if (!win::MapLocalPath(normal, folder)) folder = normal;
            if (folder.empty() || folder.back() != '/') folder += '/';
            return true;
        }
    }
    why = "the path leaves the folders of the drive map";
    return false;
}

// Reads one user_pref call per line. For the key "mail.identity.id1.fullName" the id is "id1" and
// the field "fullName"; the constants 11 and 14 below are the lengths of the opening text and of
// the key's prefix.
TbPrefs ReadPrefsJs(std::string_view text) {
    TbPrefs prefs;
    std::map<std::string, std::pair<std::string, std::string>> identities;  // id -> (name, address)
    // The map sorts by id, which would put "id10" before "id2"; this list keeps the order of first
    // appearance for the result.
    std::vector<std::string> order;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t open = line.find("user_pref(\"");
        if (open == std::string_view::npos) continue;
        std::size_t i = open + 11;
        const std::size_t keyEnd = line.find('"', i);
        if (keyEnd == std::string_view::npos) continue;
        const std::string key(line.substr(i, keyEnd - i));
        i = line.find_first_not_of(" \t,", keyEnd + 1);
        if (i == std::string_view::npos || line[i] != '"') continue;  // only text values matter
        std::string value;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            // A backslash is dropped and the character after it taken as it is, so an escaped
            // quote does not end the value.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        if (key.rfind("mail.identity.", 0) == 0) {
            const std::size_t dot = key.find('.', 14);
            if (dot == std::string::npos) continue;
            const std::string id = key.substr(14, dot - 14), field = key.substr(dot + 1);
            if (!identities.count(id)) order.push_back(id);
            auto& ident = identities[id];
            FolderRole role = FolderRole::Normal;
            if (field == "useremail")
                ident.second = value;
            else if (field == "fullName")
                ident.first = value;
            else if (field == "fcc_folder")
                role = FolderRole::Sent;
            else if (field == "draft_folder")
                role = FolderRole::Drafts;
            else if (field == "stationery_folder")
                role = FolderRole::Templates;
            else if (field == "archive_folder")
                role = FolderRole::Archives;
            if (role != FolderRole::Normal) {
                // Only the last part of the folder's location is kept, lowercased as RoleOf looks
                // it up: a value ending in "/Sent%20Items" gives "sent items". It is cut before
                // decoding, so an encoded slash stays within the name. The role therefore goes by
                // name, in whichever account the folder lies, and a later line for the same name
                // replaces an earlier one.
                const std::size_t slash = value.find_last_of('/');
                const std::string last =
                    LowerText(PercentDecoded(slash == std::string::npos ? value : value.substr(slash + 1)));
                if (!last.empty()) prefs.folderRoles[last] = role;
            }
        } else if (key.rfind("mail.server.", 0) == 0 && EndsWithNoCase(key, ".spamActionTargetFolder")) {
            const std::size_t slash = value.find_last_of('/');
            const std::string last =
                LowerText(PercentDecoded(slash == std::string::npos ? value : value.substr(slash + 1)));
            if (!last.empty()) prefs.folderRoles[last] = FolderRole::Junk;
        }
    }
    // An identity without an address is left out, even if it has a name.
    for (const std::string& id : order)
        if (!identities[id].second.empty()) prefs.identities.push_back(identities[id]);
    return prefs;
}

namespace {

// Walks one account's directory tree depth first, adding to the caller's lists. It holds
// references, so prefs, out and problems must outlive it.
class FolderWalk {
public:
    FolderWalk(const TbPrefs& prefs, std::vector<TbFolder>& out, std::vector<TbProblem>& problems)
        : prefs_(prefs), out_(out), problems_(problems) {}

    FolderRole RoleOf(const std::string& name) const {
        // A role known from the name itself wins; the preferences are asked only for other names.
        const FolderRole own = RoleOfFolderName(name);
        if (own != FolderRole::Normal) return own;
        const auto it = prefs_.folderRoles.find(LowerText(name));
        return it == prefs_.folderRoles.end() ? FolderRole::Normal : it->second;
    }

    // folder: a directory whose files are mbox folders; chain: the dotted names down to it.
    void Walk(const std::string& folder, const std::string& chain, FolderRole inherited, bool excluded,
              int depth) {
        const std::optional<std::vector<std::string>> entries = FolderEntries(folder);
        if (!entries) {
            problems_.push_back({folder, std::strerror(errno)});
            return;
        }
        const std::vector<std::string>& names = *entries;
        // The binary search relies on FolderEntries returning the names sorted. "Inbox.msf" beside
        // "Inbox" is the sign used below that Thunderbird knows the file as a folder.
        auto has = [&](const std::string& n) { return std::binary_search(names.begin(), names.end(), n); };
        for (const std::string& n : names) {
            const std::string path = folder + n;
            struct stat st {};
            // lstat describes the link itself, not its target, so links can be told apart and a
            // loop of them cannot trap the walk. An entry that cannot be examined is passed over.
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                struct stat target {};
                // Reported only when the link may hide mail: it is broken, leads to a directory or
                // has a summary file. Links to other files are skipped silently.
                if (!EndsWithNoCase(n, ".msf") &&
                    (::stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode) || has(n + ".msf")))
                    problems_.push_back({path, "a link: not followed"});
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                // "<name>.sbd" holds the subfolders of the mbox "<name>"; a folder without
                // its mbox file is a folder of subfolders all the same.
                if (!EndsWithNoCase(n, ".sbd")) continue;
                const std::string base = n.substr(0, n.size() - 4);
                // Bounds the recursion; the account's own directory is depth 1. The folder is
                // reported and its contents are not read.
                if (depth + 1 > kMaxTbFolderDepth) {
                    problems_.push_back({path, "folders nested too deep"});
                    continue;
                }
                // Subfolders without a role of their own take the parent's. Exclusion only
                // accumulates: below an excluded folder everything stays excluded, whatever its
                // own role. The chain grows with each level, from "account" to "account.Inbox" to
                // "account.Inbox.Work".
                FolderRole role = RoleOf(base);
                if (role == FolderRole::Normal) role = inherited;
                Walk(path + "/", chain + "." + base, role, excluded || IsExcludedRole(RoleOf(base)),
                     depth + 1);
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                if (has(n + ".msf")) problems_.push_back({path, "no regular file"});
                continue;
            }
            const bool known = has(n + ".msf");
            const bool noExtension = n.find('.') == std::string::npos;
            // An empty file has no first line to recognise, so a summary file or a name without a
            // dot decides: an empty "Drafts" is listed, an empty "log.txt" is not. The last value,
            // true, marks the folder as empty.
            if (st.st_size == 0) {
                if (known || noExtension) {
                    TbFolder f{path,
                               n,
                               chain + "." + n,
                               RoleOrInherited(n, inherited),
                               excluded || IsExcludedRole(RoleOf(n)),
                               true};
                    out_.push_back(f);
                }
                continue;
            }
            // Here the content decides, so a folder name with a dot is accepted. Other files,
            // which are common in these directories, are reported only if a summary file says they
            // should be mail.
            if (!IsMboxFile(path)) {
                if (known)
                    problems_.push_back({path, "has a summary file but does not begin like an mbox file"});
                continue;
            }
            out_.push_back({path, n, chain + "." + n, RoleOrInherited(n, inherited),
                            excluded || IsExcludedRole(RoleOf(n)), false});
        }
    }

private:
    FolderRole RoleOrInherited(const std::string& name, FolderRole inherited) const {
        const FolderRole r = RoleOf(name);
        return r == FolderRole::Normal ? inherited : r;
    }

    const TbPrefs& prefs_;
    std::vector<TbFolder>& out_;
    std::vector<TbProblem>& problems_;
};

}  // namespace

std::vector<TbFolder> TbFoldersOfProfile(const std::string& profileFolder, const TbPrefs& prefs,
                                         std::vector<TbProblem>& problems) {
    std::vector<TbFolder> out;
    FolderWalk walk(prefs, out, problems);
    for (const char* top : {"Mail", "ImapMail"}) {
        const std::string mail = profileFolder + top + "/";
        DIR* d = ::opendir(mail.c_str());
        // A profile may lack either directory, so a failure to open one is not reported as a
        // problem.
        if (!d) continue;
        std::vector<std::string> accounts;
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat st {};
            // Only real directories count as accounts; loose files and links at this level are
            // ignored.
            if (::lstat((mail + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) accounts.push_back(n);
        }
        ::closedir(d);
        // readdir promises no order; sorting makes the result the same from run to run.
        std::sort(accounts.begin(), accounts.end());
        for (const std::string& a : accounts) walk.Walk(mail + a + "/", a, FolderRole::Normal, false, 1);
    }
    return out;
}

}  // namespace pv
