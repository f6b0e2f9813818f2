#pragma once
// Mail sources: where the mail of an old Windows lies and how the program reads it. A
// source is the four settings that the loads read (the registry view, the drive map, a
// folder of .dbx files read as one Outlook Express store, Outlook's data files); the
// search finds the sources of the machine (Wine prefixes, mounted Windows partitions, see
// platform/windows/windows_finder.h) or of a folder the user names (--windows DIR, the
// assistant's "Choose a folder..."). The chosen source is kept in the settings file and
// used at every start for the settings that neither the environment nor the command line
// gives.

#include <string>
#include <vector>

#include "platform/windows/windows_finder.h"

namespace pv {

struct WindowsSource {
    std::string label;          // what the user is shown: "bob - Windows XP at /media/disk"
    std::string registry;       // POSTVAULT_REGISTRY
    std::string drives;         // POSTVAULT_DRIVES
    std::string oeFolder;       // POSTVAULT_OE_FOLDER
    std::string outlookStores;  // POSTVAULT_OUTLOOK_STORES
    bool Empty() const { return registry.empty() && oeFolder.empty() && outlookStores.empty(); }
};

// The sources of the machine: one per user profile found.
std::vector<WindowsSource> FindMailSources(const win::WindowsSearchPlaces& places);
// The sources of one folder: its profiles (a Wine prefix, a Windows root, a profile folder),
// else, for a folder of .dbx files, one Outlook Express store, else, for a folder that holds
// .pst/.ost files, those files.
std::vector<WindowsSource> MailSourcesInFolder(const std::string& folder);
// Outlook's data files alone.
WindowsSource MailSourceOfOutlookFiles(const std::vector<std::string>& files);
WindowsSource MailSourceOfProfile(const win::WindowsProfile& profile);

// Sets the source's four settings in ProgramSettings() for the rest of the run (an empty
// one is cleared).
void ApplyMailSource(const WindowsSource& source);
// The four settings as the run has them now.
WindowsSource CurrentMailSource();
// Keeps the source in the settings file (group "WindowsSource"); ParameterConnection open.
void SaveMailSource(const WindowsSource& source);
// The source kept in the settings file; empty when none was kept.
WindowsSource StoredMailSource();

// Start-up, once the settings file is open: --windows DIR (POSTVAULT_WINDOWS) is searched
// and its one source set for the run (several profiles or none: the error box names the
// folder and what to give instead, and false); otherwise, when the environment and the
// command line give none of the four settings (nor WINEPREFIX), the kept source is set.
bool UseMailSourceSettings();

// What a source holds, read from the source's own files without changing anything: the
// identities of its registry with their store folders, the message count of each store
// (from the mailbox files' index headers), and Outlook's data files with their item counts.
struct MailSourceSummary {
    std::string registryFile;  // the registry file the view reads ("" for none)
    bool registryRead = false;
    struct Identity {
        std::string name;
        std::string userName;
        std::string storeRoot;    // the "Store Root" value as Windows wrote it
        std::string localFolder;  // where it lies on this machine
        bool found = false;       // that folder exists
        int mailboxes = 0;
        long long messages = 0;
    };
    std::vector<Identity> identities;  // a folder of .dbx files is one identity of its own
    struct OutlookStore {
        std::string path;
        bool opened = false;
        long long items = 0;
        std::string problem;
    };
    std::vector<OutlookStore> outlookStores;
    std::string drives;  // the drive map in use

    long long TotalMessages() const;
    bool FoundMail() const;
};
MailSourceSummary SummariseMailSource(const WindowsSource& source);
// The summary as lines of text for the assistant and the headless report.
std::string MailSourceSummaryText(const MailSourceSummary& summary);

// The one box a load gives when the run has nowhere to read mail from (no registry file,
// no folder of .dbx files, no Outlook data file): it names the registry file looked for and
// the way to give one. Empty when there is a source.
std::string MissingMailSourceText();

}  // namespace pv
