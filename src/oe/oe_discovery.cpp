#include "oe/oe_discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/services.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"
#include "platform/err.h"
#include "platform/startup_settings.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"

namespace pv {

namespace {

const char* const kIdentitiesKey = "Identities";

void ReadFoldersFiles(OeTables& tables);

std::string StoreRootValue(const std::string& identity) {
    win::RegKey key;
    win::RegValue v;
    if (key.Open(win::HKEY_CURRENT_USER, std::string(kIdentitiesKey) + "\\" + identity +
                                             "\\Software\\Microsoft\\Outlook Express\\5.0") !=
            win::kErrorSuccess ||
        key.QueryValue("Store Root", v) != win::kErrorSuccess)
        return {};
    return v.Text();
}

// No identity's store folder is on this machine: where each was looked for, and the drive
// map that turned the Windows path into the local one.
std::string MissingStoresText(const std::vector<std::pair<std::string, std::string>>& missing) {
    std::string drives;
    for (const auto& m : win::DriveMap())
        drives += (drives.empty() ? "" : ",") + std::string(1, m.letter) + "=" + m.folder;
    std::string t = "The Outlook Express store folders of the registry are not on this machine:";
    for (const auto& [value, local] : missing) t += "\r\n" + value + " -> " + local;
    t += "\r\nDrive map: " + (drives.empty() ? std::string("(none)") : drives) +
         ". Tools, Mail Sources... sets the drive map to the old Windows disk.";
    return t;
}

}  // namespace

std::string StoreFolderFromRegistry(const std::string& value) {
    std::string v = value;
    // File names are appended to the folder; a value without a final separator would
    // otherwise name files beside the store folder ("...Outlook ExpressInbox.dbx").
    if (!v.empty() && v.back() != '\\' && v.back() != '/') v += '\\';
    std::string local;
    if (!win::MapWindowsPath(v, local) && !(v[0] == '/' && win::MapLocalPath(v, local))) {
        local = v;
        for (char& c : local)
            if (c == '\\') c = '/';
    }
    if (!local.empty() && local.back() != '/') local += '/';
    return local;
}

bool oeGetIdentities(OeTables& tables) {
    auto& ids = tables.identities;
    ids.clear();
    win::RegKey key;
    if (key.Open(win::HKEY_CURRENT_USER, kIdentitiesKey) != win::kErrorSuccess) {
        // On this machine the registry is a file: the box names it, and what is missing.
        const std::string file = win::RegistryFilePath();
        struct stat st {};
        const bool there = !file.empty() && ::stat(file.c_str(), &st) == 0;
        // Mail that is only Outlook's data files, chosen as such, needs no registry.
        const std::string outlookFiles = ProgramSettings().Get("POSTVAULT_OUTLOOK_STORES");
        if (!there && !outlookFiles.empty() && outlookFiles[0] != ':') {
            LogNote("Identities = none: no registry file " + file + "; only Outlook's data files are loaded");
            return false;
        }
        ShowError("Could not open Registry Key. RegOpenKeyEx: " +
                  (there ? "the registry file " + file + " holds no Outlook Express identities (" +
                               kIdentitiesKey + ")."
                         : "there is no registry file " +
                               (file.empty() ? std::string("~/.wine/user.reg") : file) + ".") +
                  " Tools, Mail Sources... finds the registry of your old Windows.");
        return false;
    }
    win::RegKeyInfo info;
    if (key.QueryInfo(info) != win::kErrorSuccess) {
        ShowError("Could not open Registry Key. RegQueryInfoKey");
        return false;
    }
    if (info.subKeys >= kMaxIdentities + 1) {
        ShowInfo("Identtities are great than " + std::to_string(kMaxIdentities) + " .Program takes only .");
        return false;
    }
    for (std::uint32_t i = 0; i < info.subKeys; ++i) {
        std::string name;
        if (key.EnumKey(i, name) != win::kErrorSuccess) name.clear();
        ids.push_back(name);
    }
    return true;
}

std::string oeGetStoreRoot(const std::string& identity, bool& ok) {
    const std::string value = GetKeyValue(
        win::HKEY_CURRENT_USER,
        std::string(kIdentitiesKey) + "\\" + identity + "\\Software\\Microsoft\\Outlook Express\\5.0",
        "Store Root", ok);
    return ok ? StoreFolderFromRegistry(value) : std::string();
}

std::string oeGetIdentityUser(const std::string& identity) {
    bool ok = false;
    const std::string name =
        GetKeyValue(win::HKEY_CURRENT_USER, std::string(kIdentitiesKey) + "\\" + identity, "UserName", ok);
    if (name == "Main Identity") return AppState().UserName;
    return name;
}

void AddUserName(const std::string& userName) {
    jet::Recordset rs;
    rs.Open("SELECT [User] FROM UserList WHERE [User]='" + SqlQuote(userName) + "'", RepositoryConnection(),
            jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    const bool listed = !rs.Eof();
    rs.Close();
    if (!listed)
        RepositoryConnection().Execute("INSERT INTO UserList ([User]) VALUES (?)", {jet::Variant(userName)});
}

void oeScanStoreFolder(OeTables& tables, const std::string& storeFolder, const std::string& userName) {
    std::vector<std::string> names;
    DIR* d = ::opendir(storeFolder.c_str());
    if (!d) {
        LogNote("Store Root = " + storeFolder + "\r\nno folder that can be read: skipped");
        ++tables.missingStoreFolders;
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (win::WildcardMatchNoCase(n, "*.dbx")) names.push_back(n);
    }
    ::closedir(d);
    auto& stores = tables.stores;
    bool foldersFile = false;
    for (const auto& f : names) {
        // Each entry stands on its own: a directory, a device, a FIFO or a broken link named
        // like a mailbox is passed over without being opened (a FIFO would block the open).
        struct stat st {};
        const std::string path = storeFolder + f;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            LogNote("EmailFile = " + f + "\r\nno regular file: skipped");
            continue;
        }
        bool isFolders = false;
        try {
            isFolders = IsFoldersFile(path);
        } catch (const std::exception& e) {
            const FailureInfo fi = DescribeFailure(e);
            LogNote("EmailFile = " + f + "\r\n" + std::to_string(fi.number) + " " + fi.description +
                    ": skipped");
            continue;
        }
        if (isFolders) {
            if (AppState().LogEnabled) LogNote("FolderFile = " + f);
            if (static_cast<int>(stores.size()) >= kMaxStores) {
                ShowInfo("There are more than " + std::to_string(kMaxStores) +
                         " folders files. Program takes only the first " + std::to_string(kMaxStores) + ".");
                return;
            }
            stores.push_back({path, userName, storeFolder});
            foldersFile = true;
        } else if (AppState().LogEnabled) {
            LogNote("EmailFile = " + f);
        }
    }
    // Without a folders file the store's mailbox files are still loaded (oeReadFoldersFile).
    if (!foldersFile && static_cast<int>(stores.size()) < kMaxStores)
        stores.push_back({"", userName, storeFolder});
}

bool oeFindStores(OeTables& tables) {
    tables.Clear();
    // A folder of .dbx files named by the settings is one store of the Windows user's,
    // in place of the registry's identities.
    if (const std::string folder = ProgramSettings().Get("POSTVAULT_OE_FOLDER"); !folder.empty()) {
        std::string storeFolder = folder;
        if (storeFolder.back() != '/') storeFolder += '/';
        if (AppState().LogEnabled) LogNote("Store Root = " + storeFolder + " (POSTVAULT_OE_FOLDER)");
        AddUserName(AppState().UserName);
        oeScanStoreFolder(tables, storeFolder, AppState().UserName);
        ReadFoldersFiles(tables);
        return true;
    }
    if (!oeGetIdentities(tables) || tables.identities.empty()) return false;
    std::vector<std::pair<std::string, std::string>> missing;  // Store Root value, local folder
    const auto identities = tables.identities;
    for (std::size_t i = 0; i < identities.size(); ++i) {
        const std::string line = "Identities = " + std::to_string(i + 1) + " " + identities[i];
        if (AppState().LogEnabled) LogNote(line);
        // An identity that never ran the mail program has no store folder; it is passed
        // over, and so is one whose store folder is empty, relative (an unknown variable
        // left in it) or no folder: the other identities are loaded.
        bool ok = false;
        const std::string storeFolder = oeGetStoreRoot(identities[i], ok);
        struct stat st {};
        if (!ok || storeFolder.empty() || storeFolder[0] != '/' || ::stat(storeFolder.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            LogNote(line + "\r\nStore Root = " + (ok ? "\"" + storeFolder + "\"" : std::string("(none)")) +
                    "\r\nno store folder: the identity is skipped");
            ++tables.missingStoreFolders;
            if (ok && !storeFolder.empty()) missing.emplace_back(StoreRootValue(identities[i]), storeFolder);
            continue;
        }
        const std::string userName = oeGetIdentityUser(identities[i]);
        AddUserName(userName);
        oeScanStoreFolder(tables, storeFolder, userName);
    }
    // Said in the load's end box, with what could not be read.
    if (tables.stores.empty() && !missing.empty()) tables.missingStoresText = MissingStoresText(missing);
    ReadFoldersFiles(tables);
    return true;
}

namespace {

void ReadFoldersFiles(OeTables& tables) {
    for (int s = 1; s <= tables.StoreCount(); ++s) oeReadFoldersFile(tables, s);
    for (int s = 1; s <= tables.StoreCount(); ++s) {
        for (int j = 1; j <= tables.FolderCount(s); ++j) {
            OeFolder& f = tables.Folder(s, j);
            if (f.ParentId != 0) f.Path = oeFolderPath(tables, j, s);
            if (AppState().LogEnabled)
                LogNote("Folders = Parent = " + std::to_string(f.ParentId) + " " + f.Path +
                        "\r\nMe = " + std::to_string(f.Id) + " " + f.Name + "\r\n" + f.FileName);
        }
    }
}

}  // namespace

void oeInitialize(OeTables& tables, ImportRun* run) {
    try {
        oeFindStores(tables);
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        const std::string report = "oeInitialize " + std::to_string(fi.number) + " " + fi.description;
        if (!StopIfDiskFull(run, report, fi.number)) ShowError(report);
    }
}

}  // namespace pv
