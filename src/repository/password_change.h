#pragma once
// Encrypting the data files with another password so that no moment leaves them without a
// known password. Each file is copied and the copy re-keyed beside it ("<file>.newkey",
// mode 0600) while the files keep the old password; the new password waits in the keyring
// under a key of its own; a note in the program folder (PasswordChangeNote) records the
// change, first as prepared, then, once every copy is whole, as committed. Only then do the
// copies take the files' names and the keyring keep the new password as the folder's.
// A change that was interrupted is finished or undone at the next start
// (FinishInterruptedPasswordChange): before the commit nothing has changed and the copies
// go; after it, the renames and the keyring are completed. Either way every file opens with
// exactly one of the two passwords, and the program knows which.

#include <functional>
#include <string>
#include <vector>

#include "repository/repository.h"

namespace pv {

// The note of a change in progress: "<program folder>.password-change".
std::string PasswordChangeNote(const std::string& appFolder);
// The keyring key under which a change in progress keeps the new password.
std::string PendingPasswordKey(const std::string& appFolder);
// The re-keyed copy of a data file.
std::string RekeyedCopyName(const std::string& file);

// Writes a copy of `file` (opened with `from`) re-keyed with `to` as `copy` (replaced when
// there), synced, mode 0600, and checks that it opens with `to`. Raises on a failure (a
// full disk as number 61, "Disk full"), leaving no copy behind.
void WriteRekeyedCopy(const std::string& file, const std::string& from, const std::string& to,
                      const std::string& copy);

// When the disks of `files` lack the space for a copy of each, the text that says so
// (folder, free and needed megabytes); empty when there is room.
std::string WhyNoSpaceForCopies(const std::vector<std::string>& files);

// Re-keys `files` from `from` to `to` and keeps `to` in the keyring for the program folder,
// all or nothing, as described above. On a failure before the commit every file keeps the
// old password; a box says so and why (a full disk as such); false. A failure after the
// commit is finished at the next start. The password is never logged.
// Asked at each start, `to` is kept nowhere, not even while the change runs (the note says
// "asked"; finishing a committed change needs only renames): the keyring forgets the
// password it kept for the folder and this run goes on with `to` as typed. When `to` is
// `from`, nothing is re-keyed: the password only goes into the keyring or out of it.
bool ChangeDataFilesPassword(const std::vector<std::string>& files, const std::string& from,
                             const std::string& to, PasswordKeeping keeping = PasswordKeeping::Keyring);

// At start-up, before any data file is opened: a change the note says was committed is
// finished (copies renamed, the new password kept as the folder's), one that was only
// prepared is undone (copies removed, the waiting password forgotten); a box tells which
// password is now in force. False, after an error box, when a committed change cannot be
// finished (no keyring to read the new password from): the program must not go on.
bool FinishInterruptedPasswordChange();

// Every step of a change (each write of a note, copy, rename or keyring call) runs
// ProgramSession().Faults().passwordChangeStep first, so that a test can kill the process there.

}  // namespace pv
