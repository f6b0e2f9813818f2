#include "oe/oe_discovery.h"

#include <dirent.h>

#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/messages.h"
#include "app/services.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"
#include "platform/err.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"

namespace pv {

namespace {

const char* const kIdentitiesKey = "Identities";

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

bool oeGetIdentities() {
    auto& ids = Oe().identities;
    ids.clear();
    win::RegKey key;
    if (key.Open(win::HKEY_CURRENT_USER, kIdentitiesKey) != win::kErrorSuccess) {
        ShowError("Could not open Registry Key. RegOpenKeyEx");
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
    const std::string value = GetKeyValue(win::HKEY_CURRENT_USER, std::string(kIdentitiesKey) + "\\" + identity +
                                               "\\Software\\Microsoft\\Outlook Express\\5.0",
                                           "Store Root", ok);
    return ok ? StoreFolderFromRegistry(value) : std::string();
}

std::string oeGetIdentityUser(const std::string& identity) {
    bool ok = false;
    const std::string name = GetKeyValue(win::HKEY_CURRENT_USER, std::string(kIdentitiesKey) + "\\" + identity, "UserName", ok);
    if (name == "Main Identity") return AppState().UserName;
    return name;
}

void AddUserName(const std::string& userName) {
    jet::Recordset rs;
    rs.Open("SELECT [User] FROM UserList WHERE [User]='" + SqlQuote(userName) + "'", RepositoryConnection(),
            jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    const bool listed = !rs.Eof();
    rs.Close();
    if (!listed) RepositoryConnection().Execute("INSERT INTO UserList ([User]) VALUES (?)", {jet::Variant(userName)});
}

void oeScanStoreFolder(const std::string& storeFolder, const std::string& userName) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(storeFolder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (win::WildcardMatchNoCase(n, "*.dbx")) names.push_back(n);
        }
        ::closedir(d);
    }
    auto& stores = Oe().stores;
    for (const auto& f : names) {
        if (IsFoldersFile(storeFolder + f)) {
            if (AppState().LogEnabled) WriteLog("FolderFile = " + f);
            if (static_cast<int>(stores.size()) >= kMaxStores) {
                ShowInfo("There are more than " + std::to_string(kMaxStores) +
                         " folders files. Program takes only the first " + std::to_string(kMaxStores) + ".");
                return;
            }
            stores.push_back({storeFolder + f, userName, storeFolder});
        } else if (AppState().LogEnabled) {
            WriteLog("EmailFile = " + f);
        }
    }
}

bool oeFindStores() {
    Oe().Clear();
    if (!oeGetIdentities() || Oe().identities.empty()) return false;
    const auto identities = Oe().identities;
    for (std::size_t i = 0; i < identities.size(); ++i) {
        if (AppState().LogEnabled) WriteLog("Identities = " + std::to_string(i + 1) + " " + identities[i]);
        bool ok = false;
        const std::string storeFolder = oeGetStoreRoot(identities[i], ok);
        if (!ok) return false;
        const std::string userName = oeGetIdentityUser(identities[i]);
        AddUserName(userName);
        oeScanStoreFolder(storeFolder, userName);
    }
    for (int s = 1; s <= Oe().StoreCount(); ++s) oeReadFoldersFile(s);
    for (int s = 1; s <= Oe().StoreCount(); ++s) {
        for (int j = 1; j <= Oe().FolderCount(s); ++j) {
            OeFolder& f = Oe().Folder(s, j);
            if (f.ParentId != 0) f.Path = oeFolderPath(j, s);
            if (AppState().LogEnabled)
                WriteLog("Folders = Parent = " + std::to_string(f.ParentId) + " " + f.Path + "\r\nMe = " +
                         std::to_string(f.Id) + " " + f.Name + "\r\n" + f.FileName);
        }
    }
    return true;
}

void oeInitialize() {
    try {
        oeFindStores();
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        ShowError("oeInitialize " + std::to_string(fi.number) + " " + fi.description);
    }
}

}  // namespace pv
