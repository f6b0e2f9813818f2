#pragma once
// What the repository remembers of the uploads to one target (server, user, folder): the
// messages uploaded there (by entry ID, with the mailbox and the server's UID where UIDPLUS
// gave one) and the message whose APPEND was in flight when a run ended. Every change is
// committed at once, so a run that is killed leaves a record that is true of the server but
// for at most that one message, which the next run looks for before it sends it again.
// The tables are repository/upload_schema.h's.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/jet/jet.h"

namespace pv {

class UploadRecord {
public:
    // Finds the target's row, adding it when there is none.
    UploadRecord(jet::Connection& repository, const std::string& server, const std::string& user,
                 const std::string& folder);

    bool Uploaded(const std::string& entryId) const { return uploaded_.count(entryId) != 0; }
    std::size_t UploadedCount() const { return uploaded_.size(); }

    struct InFlight {
        std::string entryId, mailbox;
    };
    // The message whose APPEND was sent and not answered when the last run ended.
    const std::optional<InFlight>& Pending() const { return inFlight_; }

    // Before the APPEND of a message.
    void MarkInFlight(const std::string& entryId, const std::string& mailbox);
    // After the server took it (or it was found there): recorded, and nothing in flight.
    void MarkUploaded(const std::string& entryId, const std::string& mailbox, uint32_t uidValidity,
                      uint32_t uid);
    // After the server refused it: nothing in flight.
    void ClearInFlight();

private:
    jet::Connection& db_;
    long long target_ = 0;
    std::unordered_set<std::string> uploaded_;
    std::optional<InFlight> inFlight_;
};

}  // namespace pv
