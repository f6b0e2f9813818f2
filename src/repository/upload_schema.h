#pragma once
// The repository's record of uploads to IMAP mailboxes (upload/upload_record.h keeps it):
// one row per target (server, user, folder) and one per message uploaded there. Messages
// are named by their entry ID, which a backup, a restore and a merge keep, so the record
// stays true of the server whatever happens to the rows of Email.

#include <string>
#include <vector>

#include "platform/jet/jet.h"

namespace pv {

// CREATE statements of the two tables and their indexes: part of the repository's schema,
// so the template and every new repository have them.
const std::vector<std::string>& UploadRecordSchema();

// Adds the tables to a repository made before they existed (run when it is opened); the
// statements are the schema's own, so the file then has the template's schema again.
void AddMissingUploadRecordTables(jet::Connection& repository);

}  // namespace pv
