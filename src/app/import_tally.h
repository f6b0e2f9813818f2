#pragma once
// What one load did with the mail it met: the counts of the end-of-load summary and of the
// exit status of postvault --load. The load command installs its tally for the length of
// the run; the reader, the walk and the message store count into it.

#include <string>

namespace pv {

struct ImportTally {
    int stored = 0;              // messages archived (committed to the repository)
    int known = 0;               // already in the repository, or ignored by an earlier answer
    int skipped = 0;             // not archived by the user's answer in the sender dialog
    int unreadableMessages = 0;  // messages that could not be read (or stored)
    int unreadableFolders = 0;   // mailbox files that could not be opened or walked
    bool diskFull = false;       // the load stopped at a write that failed for lack of space

    bool AllRead() const { return unreadableMessages == 0 && unreadableFolders == 0; }
};

// The failure number of a write that failed for lack of space ("Disk full"); the engine's is
// 13 ("database or disk is full").
constexpr int kDiskFullNumber = 61;
bool IsDiskFullFailure(int number);
// A write of the running load failed for lack of space: the load stops (CancelImport) and
// ends with one box that says so. Outside a load it does nothing.
void StopForFullDisk();

// For a routine that catches its failures: when the failure is a full disk during a load,
// its report goes to the log only, the load stops, and true comes back; otherwise false,
// and the routine reports as it always does.
bool StopIfDiskFull(const std::string& report, long number);

// The tally of the running load; nullptr outside a load.
ImportTally* RunningImport();

// Installs a tally for its own lifetime (loads do not nest; the previous one comes back).
class ImportTallyScope {
public:
    explicit ImportTallyScope(ImportTally& tally);
    ~ImportTallyScope();
    ImportTallyScope(const ImportTallyScope&) = delete;
    ImportTallyScope& operator=(const ImportTallyScope&) = delete;

private:
    ImportTally* previous_;
};

}  // namespace pv
