/*
 * Turns an old Windows profile, a folder or a set of Outlook files into a WindowsSource, puts that
 * source into the run's settings, keeps it in the settings file and reports what it holds. The
 * table kFields links the source's members with their settings and stored parameters, and the
 * apply, save and restore functions loop over it. ProgramSettings and the registry view made from
 * it are shared state, so a change to the settings is followed by ReloadRegistry. A summary
 * applies its source only for a time and puts the former settings back when it returns.
 */
#include "commands/windows_sources.h"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "app/messages.h"
#include "app/settings.h"
#include "oe/dbx_file.h"
#include "oe/dbx_reader.h"
#include "oe/oe_discovery.h"
#include "platform/outlook/pff_model.h"
#include "platform/outlook/stores.h"
#include "platform/startup_settings.h"
#include "platform/text.h"
#include "platform/windows/environment.h"
#include "platform/windows/registry.h"

namespace pv {
namespace {

const char* const kGroup = "WindowsSource";

// One setting seen from three sides: its name in ProgramSettings, its key in the settings file and
// the WindowsSource member that holds it. The member pointer lets one loop copy values in either
// direction.
struct Field {
    const char* variable;
    const char* id;  // ParameterID in group WindowsSource
    std::string WindowsSource::*member;
};
const Field kFields[] = {
    {"POSTVAULT_REGISTRY", "Registry", &WindowsSource::registry},
    {"POSTVAULT_DRIVES", "Drives", &WindowsSource::drives},
    {"POSTVAULT_OE_FOLDER", "OeFolder", &WindowsSource::oeFolder},
    {"POSTVAULT_OUTLOOK_STORES", "OutlookStores", &WindowsSource::outlookStores},
};

std::string Setting(const char* name) {
    return ProgramSettings().Get(name);
}

// Uses stat, which follows symbolic links, so a link to a directory counts as one. A path that is
// missing or cannot be examined gives false.
bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsRegular(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string KindName(win::WindowsKind kind) {
    switch (kind) {
        case win::WindowsKind::WinePrefix:
            return "Wine";
        case win::WindowsKind::Xp:
            return "Windows XP";
        case win::WindowsKind::Vista:
            return "Windows Vista or later";
    }
    return "Windows";
}

// The run's settings while a summary is made, put back when it ends.
class SettingsKept {
public:
    // Copies the whole settings object, not just the four mail source settings, so the destructor
    // can put everything back, also when an exception ends the summary.
    SettingsKept() : kept_(ProgramSettings()) {}
    ~SettingsKept() {
        ProgramSettings() = kept_;
        // The registry view still reflects the summarised source at this point, so it is reloaded
        // once the old settings are back.
        win::ReloadRegistry();
    }
    SettingsKept(const SettingsKept&) = delete;
    SettingsKept& operator=(const SettingsKept&) = delete;

private:
    StartupSettings kept_;
};

// The mailbox files of a store folder and the messages their indexes count (the entry
// count of the message tree, 0xC4 of the file header).
void CountStore(const std::string& folder, int& mailboxes, long long& messages) {
    // Adds to the caller's counters instead of setting them, so they must start at zero, as the
    // ones in Identity do.
    for (const auto& path : win::FilesWithExtension(folder, ".dbx")) {
        try {
            DbxFile file(path);
            // 0xC8 bytes are just enough for the last field used: four bytes at 0xC4 end at 0xC8.
            const std::string head = file.ReadAt(0, 0xC8);
            // A .dbx file that fails either header check is left out of both counts.
            if (U32At(head, 0) != 0xFE12ADCF || U8At(head, 4) != 0xC5) continue;
            ++mailboxes;
            messages += U32At(head, 0xC4);
        } catch (const std::exception&) {
            // A file that cannot be read counts nothing; the load reports it.
        }
    }
}

// The items of a folder tree, bounded in depth and in folders (a damaged store may loop).
long long CountItems(const std::shared_ptr<ol::Folder>& top) {
    long long items = 0;
    std::vector<std::pair<std::shared_ptr<ol::Folder>, int>> stack{{top, 0}};
    int folders = 0;
    // The explicit stack replaces recursion. When the walk stops at 10000 folders, the items
    // counted so far are returned, so the result is then a lower bound.
    while (!stack.empty() && folders < 10000) {
        // The pair is copied, not referenced, because pop_back destroys the element on the next
        // line.
        auto [f, depth] = stack.back();
        stack.pop_back();
        ++folders;
        items += f->ItemCount();
        // The top folder has depth 0. A folder at depth 64 still has its items counted, but its
        // children are not visited.
        if (depth < 64)
            for (auto& child : f->Folders()) stack.emplace_back(child, depth + 1);
    }
    return items;
}

std::string Count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Leaves oeFolder and outlookStores empty, so applying this source also clears those two settings.
WindowsSource MailSourceOfProfile(const win::WindowsProfile& p) {
    WindowsSource s;
    s.label = p.user + " - " + KindName(p.kind) + " at " + p.windowsRoot;
    s.registry = p.registryFile;
    s.drives = win::DriveMapOfRoot(p.windowsRoot);
    return s;
}

std::vector<WindowsSource> FindMailSources(const win::WindowsSearchPlaces& places) {
    std::vector<WindowsSource> out;
    for (const auto& p : win::FindWindowsProfiles(places)) out.push_back(MailSourceOfProfile(p));
    return out;
}

WindowsSource MailSourceOfOutlookFiles(const std::vector<std::string>& files) {
    WindowsSource s;
    // Paths are joined with a colon and no leading one: "/a/x.pst" and "/a/y.pst" give
    // "/a/x.pst:/a/y.pst", labelled "2 Outlook data files". An empty list gives a source for which
    // Empty() is true.
    for (const auto& f : files) s.outlookStores += (s.outlookStores.empty() ? "" : ":") + f;
    s.label = files.size() == 1
                  ? "Outlook data file " + files[0]
                  : Count(static_cast<long long>(files.size()), "Outlook data file", "Outlook data files");
    return s;
}

std::vector<WindowsSource> MailSourcesInFolder(const std::string& folder) {
    std::vector<WindowsSource> out;
    for (const auto& p : win::ProfilesInFolder(folder)) out.push_back(MailSourceOfProfile(p));
    // The first kind found wins: when the folder has profiles, loose .dbx, .pst or .ost files in
    // it add no source of their own.
    if (!out.empty()) return out;
    if (!win::FilesWithExtension(folder, ".dbx", 1).empty()) {
        WindowsSource s;
        s.label = "Outlook Express files in " + folder;
        s.oeFolder = folder;
        out.push_back(s);
        return out;
    }
    std::vector<std::string> outlook = win::FilesWithExtension(folder, ".pst");
    for (auto& f : win::FilesWithExtension(folder, ".ost")) outlook.push_back(f);
    if (!outlook.empty()) out.push_back(MailSourceOfOutlookFiles(outlook));
    return out;
}

// Clears the settings of empty members as well, since a value left from an earlier source would
// otherwise mix with the new one. The registry is reloaded once, after the whole set is in place.
void ApplyMailSource(const WindowsSource& source) {
    for (const auto& f : kFields) {
        const std::string& v = source.*f.member;
        if (v.empty())
            ProgramSettings().Clear(f.variable);
        else
            ProgramSettings().Set(f.variable, v);
    }
    win::ReloadRegistry();
}

// The label is not among the settings, so it stays empty in the result.
WindowsSource CurrentMailSource() {
    WindowsSource s;
    for (const auto& f : kFields) s.*f.member = Setting(f.variable);
    return s;
}

void SaveMailSource(const WindowsSource& source) {
    // Empty members are written too, so that a value kept for an earlier source does not survive
    // beside the new ones.
    for (const auto& f : kFields) SetParameter(kGroup, f.id, "ParameterText", jet::Variant(source.*f.member));
    SetParameter(kGroup, "Label", "ParameterText", jet::Variant(source.label));
}

WindowsSource StoredMailSource() {
    WindowsSource s;
    for (const auto& f : kFields) {
        const jet::Variant v = GetParameter(kGroup, f.id, "ParameterText");
        if (!v.IsNull()) s.*f.member = v.AsText();
    }
    const jet::Variant label = GetParameter(kGroup, "Label", "ParameterText");
    if (!label.IsNull()) s.label = label.AsText();
    return s;
}

// Works in order of precedence: a folder given by POSTVAULT_WINDOWS, then settings already
// present, then WINEPREFIX, then the kept source. The first that applies ends the search. False is
// returned only when the given folder yields no source or several; having nothing to apply still
// returns true.
bool UseMailSourceSettings() {
    const std::string windows = Setting("POSTVAULT_WINDOWS");
    if (!windows.empty()) {
        const std::vector<WindowsSource> found = MailSourcesInFolder(windows);
        if (found.empty()) {
            ShowError("No old Windows, Outlook Express files or Outlook data files were found in " + windows +
                      ". Give the folder that was drive C:, a user's profile folder, a Wine prefix, a folder "
                      "of .dbx files or a folder of .pst files.");
            return false;
        }
        if (found.size() > 1) {
            std::string list;
            for (const auto& s : found) list += "\r\n" + s.label;
            ShowError(windows + " holds " + std::to_string(found.size()) +
                      " user profiles; give the profile folder of the one to load:" + list);
            return false;
        }
        // --registry, --drives and the others, when given, stay as given.
        for (const auto& f : kFields)
            if (Setting(f.variable).empty() && !(found[0].*f.member).empty())
                ProgramSettings().Set(f.variable, found[0].*f.member);
        win::ReloadRegistry();
        LogNote("Mail source = " + found[0].label);
        return true;
    }
    // One setting that is present is enough to keep the stored source out, so a given drive map,
    // for example, is not combined with a stored registry.
    for (const auto& f : kFields)
        if (!Setting(f.variable).empty()) return true;
    // A Wine prefix named in the environment is a choice of its own, as in any Wine program.
    if (const char* w = std::getenv("WINEPREFIX"); w && *w) return true;
    try {
        const WindowsSource kept = StoredMailSource();
        // Empty() does not look at drives, so a stored drive map without a registry, folder or
        // Outlook file is not applied.
        if (!kept.Empty()) {
            ApplyMailSource(kept);
            LogNote("Mail source = " + kept.label);
        }
    } catch (const std::exception& e) {
        // A settings file of an older version may lack nothing this needs; any failure
        // leaves the defaults (~/.wine) in force.
        const FailureInfo fi = DescribeFailure(e);
        LogNote("Mail source not read: " + std::to_string(fi.number) + " " + fi.description);
    }
    return true;
}

// Adds Outlook items to Outlook Express messages, so the total is a count of entries from both
// kinds of store.
long long MailSourceSummary::TotalMessages() const {
    long long n = 0;
    for (const auto& i : identities) n += i.messages;
    for (const auto& s : outlookStores) n += s.items;
    return n;
}

// Asks for a readable store, not for messages: an identity with one mailbox of 0 messages counts,
// and so does an Outlook file that opened with 0 items.
bool MailSourceSummary::FoundMail() const {
    for (const auto& i : identities)
        if (i.found && i.mailboxes > 0) return true;
    for (const auto& s : outlookStores)
        if (s.opened) return true;
    return false;
}

MailSourceSummary SummariseMailSource(const WindowsSource& source) {
    MailSourceSummary sum;
    // Must be constructed before ApplyMailSource, or it would keep the summarised source instead
    // of the run's own settings.
    const SettingsKept kept;
    ApplyMailSource(source);
    sum.drives = source.drives;
    // A .dbx folder takes precedence over the registry: for a source with both, the registry
    // identities are not read and registryFile stays empty.
    if (!source.oeFolder.empty()) {
        MailSourceSummary::Identity id;
        id.name = "Outlook Express files";
        id.storeRoot = source.oeFolder;
        id.localFolder = source.oeFolder;
        id.found = IsDir(source.oeFolder);
        if (id.found) CountStore(source.oeFolder, id.mailboxes, id.messages);
        sum.identities.push_back(id);
    } else if (!source.registry.empty()) {
        sum.registryFile = win::RegistryFilePath();
        win::RegKey identities;
        if (IsRegular(sum.registryFile) &&
            identities.Open(win::HKEY_CURRENT_USER, "Identities") == win::kErrorSuccess) {
            sum.registryRead = true;
            std::string name;
            // Stops at the first index EnumKey cannot deliver, and after 20 identities at the
            // latest.
            for (std::uint32_t i = 0; i < 20 && identities.EnumKey(i, name) == win::kErrorSuccess; ++i) {
                MailSourceSummary::Identity id;
                id.name = name;
                win::RegKey key;
                win::RegValue v;
                if (identities.OpenSub(name, key) == win::kErrorSuccess &&
                    key.QueryValue("UserName", v) == win::kErrorSuccess)
                    id.userName = v.Text();
                win::RegKey oe;
                if (identities.OpenSub(name + "\\Software\\Microsoft\\Outlook Express\\5.0", oe) ==
                        win::kErrorSuccess &&
                    oe.QueryValue("Store Root", v) == win::kErrorSuccess) {
                    id.storeRoot = v.Text();
                    // Only a REG_EXPAND_SZ value has its %NAME% parts expanded; other types are
                    // taken literally. storeRoot keeps the unexpanded text for the report.
                    const std::string expanded = v.type == win::REG_EXPAND_SZ
                                                     ? win::ExpandEnvironmentStrings(id.storeRoot)
                                                     : id.storeRoot;
                    id.localFolder = StoreFolderFromRegistry(expanded);
                    // The leading slash is required so that a result which is not an absolute
                    // local path counts as not found, instead of being looked up relative to the
                    // current directory.
                    id.found = !id.localFolder.empty() && id.localFolder[0] == '/' && IsDir(id.localFolder);
                    if (id.found) CountStore(id.localFolder, id.mailboxes, id.messages);
                }
                // An identity without a store is added too, so the report can say that it has
                // none.
                sum.identities.push_back(id);
            }
        }
    }
    // Runs for either kind of source above, while the applied settings are still in force. Each
    // file is opened on its own, so one that fails records its problem and the loop goes on to the
    // next.
    for (const auto& path : ol::OutlookStorePaths()) {
        MailSourceSummary::OutlookStore st;
        st.path = path;
        try {
            auto app = ol::OpenStoreFiles({path});
            auto ns = app->GetNamespace("MAPI");
            // When several problems are reported, the last one is kept.
            for (const auto& p : ns->StoreProblems()) st.problem = p.description;
            for (const auto& top : ns->Folders()) {
                st.opened = true;
                st.items += CountItems(top);
            }
        } catch (const std::exception& e) {
            st.problem = DescribeFailure(e).description;
        }
        sum.outlookStores.push_back(st);
    }
    return sum;
}

std::string MailSourceSummaryText(const MailSourceSummary& s) {
    std::string t;
    if (!s.registryFile.empty())
        t += (s.registryRead ? "Registry: " : "Registry (no Outlook Express identities in it): ") +
             s.registryFile + "\n";
    if (!s.drives.empty()) t += "Drive map: " + s.drives + "\n";
    for (const auto& i : s.identities) {
        // The identity's key name is shown alone when there is no user name or both are equal.
        // Otherwise userName "Bob" with name "{A1}" gives "Bob ({A1})".
        const std::string who =
            i.userName.empty() || i.userName == i.name ? i.name : i.userName + " (" + i.name + ")";
        // The order matters: without a storeRoot, found is false as well, so testing found first
        // would report a missing folder with an empty path.
        if (i.storeRoot.empty())
            t += "Identity " + who + ": no Outlook Express store\n";
        else if (!i.found)
            t += "Identity " + who + ": its store " + i.storeRoot + " is not on this machine (looked for " +
                 i.localFolder + ")\n";
        else
            t += (i.name == "Outlook Express files" ? "" : "Identity " + who + ": ") +
                 Count(i.messages, "message", "messages") + " in " +
                 Count(i.mailboxes, "mailbox", "mailboxes") + ", " + i.localFolder + "\n";
    }
    for (const auto& o : s.outlookStores) {
        if (o.opened)
            t += "Outlook: " + Count(o.items, "item", "items") + " in " + o.path + "\n";
        else
            t +=
                "Outlook: " + o.path + " cannot be read" + (o.problem.empty() ? "" : ": " + o.problem) + "\n";
    }
    // The line can follow others: a registry without identities prints its own line and then this
    // one. Once an identity or an Outlook file is listed, its own line tells the outcome and this
    // one is left out.
    if (t.empty() || (!s.FoundMail() && s.identities.empty() && s.outlookStores.empty()))
        t += "No mail was found here.\n";
    return t;
}

// Any one of the three places is enough, and only its existence is tested, not whether it holds
// mail. The registry path is kept in a variable because the message names it when all three tests
// fail.
std::string MissingMailSourceText() {
    const std::string oeFolder = Setting("POSTVAULT_OE_FOLDER");
    if (!oeFolder.empty() && IsDir(oeFolder)) return {};
    const std::string registry = win::RegistryFilePath();
    if (IsRegular(registry)) return {};
    for (const auto& p : ol::OutlookStorePaths())
        if (IsRegular(p)) return {};
    return "There is nothing to load from: the registry file " +
           (registry.empty() ? std::string("~/.wine/user.reg") : registry) +
           " of an old Windows does not exist, and no folder of Outlook Express files or Outlook data file "
           "is chosen.\r\nUse Tools, Mail Sources... (\"Where is your old Windows?\") to find it: a mounted "
           "Windows disk, a copied Windows or profile folder, a Wine prefix, a folder of .dbx files or .pst "
           "files. Without a window: postvault --windows DIR --load.";
}

}  // namespace pv
