#pragma once
// What one load did with the mail it met: the counts of the end-of-load summary and of the
// exit status of postvault --load. Each load's run (import/run/import_run.h) holds one; the
// reader, the walk and the message store count into it.

#include <string>
#include <vector>

#include "platform/error_numbers.h"

namespace pv {

// How many of the folders that could not be read the end-of-load summary names.
constexpr std::size_t kPlacesNamed = 5;

struct ImportTally {
    int stored = 0;              // messages archived (committed to the repository)
    int known = 0;               // already in the repository, or ignored by an earlier answer
    int skipped = 0;             // not archived by the user's answer in the sender dialog
    int unanswered = 0;          // of those, left without an answer (the dialog closed): not recorded
    int unreadableMessages = 0;  // messages that could not be read (or stored)
    int unreadableFolders = 0;   // mailbox files that could not be opened or walked
    bool diskFull = false;       // the load stopped at a write that failed for lack of space
    std::string unreadWhy;       // what the end box adds on why something could not be read
    std::vector<std::string> unreadablePlaces;  // the first kPlacesNamed folders (stores) not read

    bool AllRead() const { return unreadableMessages == 0 && unreadableFolders == 0; }
    // Counts a folder (or store) that could not be read, named by place for the summary.
    void FolderNotRead(const std::string& place);
};

// The failure number of a write that failed for lack of space ("Disk full"); the engine's is
// 13 ("database or disk is full").
constexpr int kDiskFullNumber = static_cast<int>(err::kDiskFull);
bool IsDiskFullFailure(int number);

}  // namespace pv
