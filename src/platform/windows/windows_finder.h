#pragma once
// Finds old Windows installations on this machine: Wine prefixes (~/.wine, $WINEPREFIX and
// any other */drive_c below the home folder) and Windows partitions or copies (a folder that
// holds "Documents and Settings" or "Users" with profile folders that keep an NTUSER.DAT):
// the mount points of the machine's mount table, /media/*/*, /run/media/*/* and /mnt/*.
// For each, the user profiles that can be read: where the profile lies, its registry file
// and the folder that was its drive C:.
//
// Everything found on the disk is taken as it is: names match without regard to letter
// case (a disk copied from Windows keeps mixed case), links are not followed into loops,
// and every walk is bounded in depth and in the folders it looks at.

#include <string>
#include <vector>

namespace pv::win {

// Where the search looks; DefaultSearchPlaces() gives the machine's own.
struct WindowsSearchPlaces {
    std::string home;        // the home folder: its .wine and every */drive_c below it
    std::string winePrefix;  // $WINEPREFIX, when set
    std::string mountTable;  // a file in the layout of /proc/self/mounts
    // Folders whose entries are mount points by custom: "/mnt" (its entries), "/media" and
    // "/run/media" (their entries and the entries of those: /media/USER/DISK).
    std::vector<std::string> mountFolders;
};
WindowsSearchPlaces DefaultSearchPlaces();

enum class WindowsKind { WinePrefix, Xp, Vista };

struct WindowsProfile {
    WindowsKind kind = WindowsKind::Xp;
    std::string user;           // the profile's folder name
    std::string profileFolder;  // local path of the profile folder
    std::string registryFile;   // its NTUSER.DAT, or the Wine prefix's user.reg
    std::string windowsRoot;    // local folder that was drive C: (a Wine prefix's drive_c)
    std::string windowsPath;    // the profile as Windows named it: "C:\Documents and Settings\bob"
};

// Every profile found in the places, each profile folder once, in the order found (Wine
// prefixes first, then the mount points).
std::vector<WindowsProfile> FindWindowsProfiles(const WindowsSearchPlaces& places);

// The profiles of one folder the user points at: a Wine prefix or its drive_c, a Windows
// root, its "Documents and Settings" or "Users" folder, or a profile folder itself.
std::vector<WindowsProfile> ProfilesInFolder(const std::string& folder);

// The mount points listed in a mount table (the second field of each line, with the
// table's octal escapes undone), without the system's own (/, /proc, /sys, /dev, /run
// except /run/media, /boot, /snap).
std::vector<std::string> MountPoints(const std::string& mountTable);

// The regular files of folder whose names end with the extension (".dbx"), ignoring letter
// case; sorted. At most `most` of them.
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension,
                                            std::size_t most = 1000);

// The drive map setting (POSTVAULT_DRIVES) that makes folder drive C:.
std::string DriveMapOfRoot(const std::string& windowsRoot);

}  // namespace pv::win
