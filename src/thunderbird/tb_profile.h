#pragma once
// Thunderbird's profiles on an old Windows drive: profiles.ini (below %APPDATA%\Thunderbird)
// names them, each profile's prefs.js names its identities and the folders its accounts use
// for sent mail, drafts, templates, archives and junk, and its Mail/ and ImapMail/ folders
// hold one mbox file per mail folder (no extension), subfolders in "<name>.sbd/" beside it,
// and ".msf" summary files, which are not read.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "localmail/local_mail.h"

namespace pv {

// A profile profiles.ini names.
struct TbProfileEntry {
    std::string name;
    std::string path;  // as written
    bool relative = false;
};

// The [Profile...] sections of a profiles.ini text, in order (sections without Path left out).
std::vector<TbProfileEntry> ReadProfilesIni(std::string_view text);

// A profile's local folder: a relative path below the Thunderbird folder, an absolute
// Windows path through the drive map. False, with why set, when the path leaves the
// folders of the drive map ("..\..\"), names no drive that is mapped, or is empty.
bool TbProfileFolder(const TbProfileEntry& entry, const std::string& thunderbirdFolder, std::string& folder,
                     std::string& why);

// What prefs.js says.
struct TbPrefs {
    std::vector<std::pair<std::string, std::string>> identities;  // (full name, address)
    std::map<std::string, FolderRole> folderRoles;                // folder name in lower case -> role
};
TbPrefs ReadPrefsJs(std::string_view text);

// One mbox folder of a profile.
struct TbFolder {
    std::string file;    // the mbox file
    std::string name;    // its own name
    std::string dotted;  // "<account folder>.<name>..." from the account's folder down to it
    FolderRole role = FolderRole::Normal;
    bool excluded = false;
    bool empty = false;  // a file of 0 bytes: no messages
};

struct TbProblem {
    std::string path;
    std::string why;
};

// The mbox folders below a profile's Mail/ and ImapMail/ (each account folder a top folder),
// subfolders to a bounded depth; links are not followed. prefs gives the account folder
// settings' roles. A file that ought to be a mailbox (it has a summary file) but does not
// begin like one, and a link to a folder, are problems.
std::vector<TbFolder> TbFoldersOfProfile(const std::string& profileFolder, const TbPrefs& prefs,
                                         std::vector<TbProblem>& problems);

constexpr int kMaxTbFolderDepth = 32;
constexpr std::uint64_t kMaxTbSettingsFileBytes = 8u << 20;

}  // namespace pv
