#pragma once
// Temporary files that a killed run would leave behind: a backup's or restore's copy of a
// data file, an export's file before it takes its name. Each process lists the ones it
// makes in a ledger of its own in the program folder (".unfinished-<pid>-<n>"), which it
// keeps locked as long as it runs; the next start of any command removes what the ledgers
// of processes that are gone still name.

#include <string>

namespace pv {

// Adds `path` (a new temporary file of this process, in any folder; a last name ending with
// "*" stands for every file of the folder whose name begins with the rest and ends with
// ".part") to this process's ledger, made on the first call. Quiet: without a program folder or a ledger, the file
// is only not cleaned up after a kill.
void NoteUnfinishedFile(const std::string& path);

// At start-up: every ledger of the program folder whose process is gone (its lock free) is
// read, each file it names that still exists (a plain file of this user, of the ledger's
// naming) is removed, and the ledger goes. The number of files removed.
int RemoveUnfinishedFiles(const std::string& appFolder);

}  // namespace pv
