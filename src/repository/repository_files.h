#pragma once
// Whole-repository files: a full backup of every table (MakeBackup), the restore of the
// repository from one (RestoreBackup), the export of listed messages into a partial file
// (ExportList) and the import of such a file message by message (pvMakeMarge).
//
// A backup or export file is a copy of the template, mode 0600, written under a temporary
// name beside the target and renamed over the target only when complete: a failure leaves
// no partial file and an older file of that name as it was. While the repository has the
// template's schema, a backup is the repository's file copied as it is (in one read
// transaction); else its rows are copied into the copy of the template in one transaction.
// A restore is all of it or nothing: the backup's file, checked whole as it is copied
// beside the repository, is renamed over it while the connection is closed; where that
// cannot be (another schema, another connection on the repository), the repository is
// emptied and refilled inside one transaction. No command ever takes one of the
// program's own data files as its file.

#include <functional>
#include <string>
#include <vector>

#include "app/session.h"

namespace pv {

// The tables a backup and a restore copy, in their order. ObjectList and EmailOne are not
// copied.
const std::vector<std::string>& BackupTables();
// The fields of a copied table, as the statements name them ("ID, Subject, ...").
const std::string& TableFields(const std::string& table);

// The copy statements, run on RepositoryConnection. file is the path of a data file; it
// enters the statement quoted with SqlQuote.
void CopyTableTo(const std::string& table, const std::string& file);
void CopyTableFrom(const std::string& table, const std::string& file);
// The rows of table whose field is in idList, "(12, 15, 40)".
void CopyRowsTo(const std::string& table, const std::string& file, const std::string& field,
                const std::string& idList);

// Writes a full backup. True when "Backup is done." was shown.
bool MakeBackup(const std::string& file);
// Replaces the repository's contents by a full backup. emptyList, when given, empties the
// main list before the repository changes (the list must not read half-changed data).
// True when "Restore is done." was shown.
bool RestoreBackup(const std::string& file, const std::function<void()>& emptyList = {});
// Imports the messages of an export file through the message store, as a run of its own in
// the session. True when the import ran to its end and its summary was shown.
bool pvMakeMarge(const std::string& file, Session& session);
// Exports the messages with these IDs, in this order. Nothing is written for none. True
// when "Export is done." was shown.
bool ExportList(const std::string& file, const std::vector<long long>& ids);

// On the main window: the filter cleared, the controls set from it, the list queried.
void RefreshMainList();

// True, after an error box, when file is one of the program's own data files (the open
// repository, the settings file, the template, the program folder's repository, or the
// journal of one of them), compared by device and inode, one of its folders, or a file (to
// be) in its working or log folder (which it empties or rotates). Every command that
// writes a file of the user's choice asks this first.
bool RefuseProgramDataFile(const std::string& file);
// The same for a folder that a command writes files into: true, after an error box, for
// the program folder, its working folder and its log folder (by device and inode).
bool RefuseProgramFolder(const std::string& folder);

}  // namespace pv
