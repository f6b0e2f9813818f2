#include "repository/upload_schema.h"

namespace pv {

// UploadTarget.InFlight names the message whose APPEND was sent and not yet answered: a
// run that was cut there may or may not have left it on the server, and the next run looks
// for it before sending it again. UploadedEmail.Uid is the server's UID where UIDPLUS gave
// one (0 otherwise), valid with UidValidity for the mailbox it names.
const std::vector<std::string>& UploadRecordSchema() {
    static const std::vector<std::string> schema = {
        "CREATE TABLE UploadTarget (ID INTEGER PRIMARY KEY AUTOINCREMENT, Server TEXT, UserName TEXT,"
        " Folder TEXT, InFlight TEXT, InFlightMailbox TEXT)",
        "CREATE UNIQUE INDEX UploadTargetKey ON UploadTarget (Server, UserName, Folder)",
        "CREATE TABLE UploadedEmail (TargetID INTEGER, EntryID TEXT, Mailbox TEXT, UidValidity INTEGER,"
        " Uid INTEGER, UploadTime DATETIME)",
        "CREATE UNIQUE INDEX UploadedEmailKey ON UploadedEmail (TargetID, EntryID)",
    };
    return schema;
}

void AddMissingUploadRecordTables(jet::Connection& repository) {
    if (repository.HasRow("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {"UploadTarget"}))
        return;
    jet::Transaction t(repository);
    for (const std::string& s : UploadRecordSchema()) repository.Execute(s);
    t.Commit();
}

}  // namespace pv
