/*
 * Keeps the upload history of one target in the repository, with a copy in memory that answers the
 * queries. The constructor finds or adds the target's row, then loads the uploaded entry IDs and
 * the pending message. A run calls MarkInFlight before it sends a message and MarkUploaded or
 * ClearInFlight once the outcome is known; these write the database first and the memory after.
 */
#include "upload/upload_record.h"

#include "app/services.h"
#include "platform/oledate.h"

namespace pv {

UploadRecord::UploadRecord(jet::Connection& repository, const std::string& server, const std::string& user,
                           const std::string& folder)
    : db_(repository) {
    const std::string where = "Server = '" + SqlQuote(server) + "' AND UserName = '" + SqlQuote(user) +
                              "' AND Folder = '" + SqlQuote(folder) + "'";
    auto find = [&] {
        jet::Recordset rs;
        rs.Open("SELECT ID, InFlight, InFlightMailbox FROM UploadTarget WHERE " + where, db_);
        if (rs.Eof()) return false;
        target_ = rs.Get(0).AsLong();
        // A null and an empty InFlight both mean that nothing is pending.
        if (!rs.Get(1).IsNull() && !rs.Get(1).AsText().empty())
            inFlight_ = InFlight{rs.Get(1).AsText(), rs.Get(2).AsText()};
        return true;
    };
    if (!find()) {
        db_.Execute("INSERT INTO UploadTarget (Server, UserName, Folder) VALUES (?, ?, ?)",
                    {server, user, folder});
        target_ = db_.LastInsertId();
    }
    jet::Recordset rs;
    rs.Open("SELECT EntryID FROM UploadedEmail WHERE TargetID = " + std::to_string(target_), db_);
    for (; !rs.Eof(); rs.MoveNext()) uploaded_.insert(rs.Get(0).AsText());
}

void UploadRecord::MarkInFlight(const std::string& entryId, const std::string& mailbox) {
    // There is one slot per target: a second call overwrites the message of the first.
    db_.Execute("UPDATE UploadTarget SET InFlight = ?, InFlightMailbox = ? WHERE ID = ?",
                {entryId, mailbox, target_});
    inFlight_ = InFlight{entryId, mailbox};
}

void UploadRecord::MarkUploaded(const std::string& entryId, const std::string& mailbox, uint32_t uidValidity,
                                uint32_t uid) {
    // One transaction, so a run that ends in here cannot leave a message both recorded as uploaded
    // and still in flight.
    jet::Transaction t(db_);
    // Deleting first lets a message uploaded again replace its row instead of adding a second.
    db_.Execute("DELETE FROM UploadedEmail WHERE TargetID = ? AND EntryID = ?", {target_, entryId});
    db_.Execute(
        "INSERT INTO UploadedEmail (TargetID, EntryID, Mailbox, UidValidity, Uid, UploadTime) VALUES (?, ?, "
        "?, ?, ?, ?)",
        {target_, entryId, mailbox, static_cast<long long>(uidValidity), static_cast<long long>(uid),
         FormatIsoDate(NowLocal())});
    db_.Execute("UPDATE UploadTarget SET InFlight = NULL, InFlightMailbox = NULL WHERE ID = ?", {target_});
    t.Commit();
    uploaded_.insert(entryId);
    inFlight_.reset();
}

void UploadRecord::ClearInFlight() {
    db_.Execute("UPDATE UploadTarget SET InFlight = NULL, InFlightMailbox = NULL WHERE ID = ?", {target_});
    inFlight_.reset();
}

}  // namespace pv
