#pragma once
// Where the program folder is, and making it ready before start-up writes into it.
//
// The program folder holds the settings file emlParameter.pvd, the template
// emlTemplate.pvd, the program's own repository emlRepository.pvd and, at run time, the
// log folder LogEvent/ and the working folder EmailFile/. It is, in this order:
//  - the folder POSTVAULT_APP_FOLDER names;
//  - for an installed program (its data files in <prefix>/share/postvault/, beside the
//    executable's <prefix>/bin/), the user's own $XDG_DATA_HOME/postvault/ (by default
//    ~/.local/share/postvault/), made on the first start with copies of the installed
//    data files;
//  - otherwise (a build tree) the folder of the executable, where the build made the data
//    files.

#include <string>

namespace pv {

// What the choice depends on: the environment and the program's own file.
struct ProgramFolderInputs {
    std::string appFolder;      // POSTVAULT_APP_FOLDER, made absolute; empty when unset
    std::string xdgDataHome;    // XDG_DATA_HOME as set (only an absolute path counts)
    std::string home;           // HOME, else the password database's home folder
    std::string executable;     // the program's own file
    std::string installedData;  // the installed data files' folder ending with "/", or empty
};

struct ProgramFolderChoice {
    std::string folder;         // ending with "/"; empty when there is none (see problem)
    std::string installedData;  // where missing data files are copied from; empty: nowhere
    std::string problem;        // why there is no folder
};

// The folder holding the installed data files of the program whose file is `executable`
// (<prefix>/share/postvault/ for <prefix>/bin/postvault), ending with "/"; empty when it
// is no folder, as in a build tree.
std::string InstalledDataFolder(const std::string& executable);
// InstalledDataFolder of the running program.
std::string InstalledDataFolder();

ProgramFolderInputs ProgramFolderInputsFromEnvironment();
ProgramFolderChoice ChooseProgramFolder(const ProgramFolderInputs& in);

// The file operations of the preparation, each returning 0 or an errno value, so that a
// test can fail one of them as a read-only folder or a full disk does. The default ones are
// the system's.
class FolderOperations {
public:
    virtual ~FolderOperations() = default;
    // mkdir with mode 0700.
    virtual int MakeFolder(const std::string& path);
    // A new file (it must not exist) open for writing, mode 0600.
    virtual int CreateFile(const std::string& path, int& fd);
    // Writes all n bytes.
    virtual int Write(int fd, const char* data, std::size_t n);
};

// When `file` (one of the program folder's data files) cannot be a data file of the
// program, why: a folder, a device, an empty file, a size that is no whole number of
// database pages, an unencrypted database. Empty for a plausible data file. Whether the
// password opens it is for the repository's open to tell.
std::string WhyNoDataFile(const std::string& file);

// Makes the chosen folder ready. A missing folder with installed data files is made, with
// its copies of them, under a temporary name beside it and renamed into place when
// complete (mode 0700); in a folder that exists a missing data file is copied in the same
// way, and a file that is there is never replaced. Then the folder must take a write, and
// each data file in it must be plausible. Empty when the folder is ready, else the text of
// the error box, which names the folder; nothing half made is left behind.
std::string PrepareProgramFolder(const ProgramFolderChoice& choice, FolderOperations& ops);

// The data files of the folder (and the journals beside them) that others may read or
// write are made the user's alone (0600): a folder copied, or a build tree's, has them as
// the copy or the build made them. Those of another owner are left alone. The number of
// files changed.
int MakeDataFilesPrivate(const std::string& folder);

// Chooses the folder from the environment and prepares it; on a failure the error box
// (through the UserInterface seam) and an empty result. The folder ends with "/".
std::string ReadyProgramFolder();

}  // namespace pv
