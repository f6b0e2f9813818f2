#pragma once
// Windows paths read from the registry or a mail store, mapped to local paths.
//
// A drive letter maps to a local folder through the drive map: POSTVAULT_DRIVES
// ("C=/mnt/old,D=/media/d") when set, else the Wine prefix's dosdevices links
// (<prefix>/dosdevices/c: ...). Below the drive each name is matched against the real
// folder entries without regard to letter case, as on Windows (a disk copied from Windows
// keeps its mixed case): the exact name when it exists, else the one entry that differs
// only in case. Names that match nothing (a file yet to be made) are kept as written.
// "\" and "/" both separate names; "." is dropped and ".." never climbs above the drive's
// folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::win {

struct DriveMapping {
    char letter;         // upper case
    std::string folder;  // local folder, without trailing "/" (except "/" itself)
};
std::vector<DriveMapping> DriveMap();
std::optional<std::string> DriveFolder(char letter);

// "C:\Documents and Settings\Bob\" -> "/mnt/old/Documents and Settings/bob/". A trailing
// separator is kept. False (and localPath untouched) for a path without a mapped drive: an
// unknown drive letter, a UNC or relative path. A path that already begins with "/" is a
// local path and is matched from the local root.
bool MapWindowsPath(std::string_view windowsPath, std::string& localPath);
// The same matching for a local absolute path (which may continue with "\" separators).
bool MapLocalPath(std::string_view path, std::string& localPath);

// Windows wildcard match of a file name: "*" any run, "?" one character; letter case is
// ignored.
bool WildcardMatchNoCase(std::string_view name, std::string_view pattern);

}  // namespace pv::win
