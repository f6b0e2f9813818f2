#pragma once
// Whether the sender of an incoming message is accepted: a sender listed in RejectSender
// (by address or by name) is refused, a display name already known as a correspondent is
// accepted, and about anyone else the user is asked in the sender dialog ("Current Email"),
// whose answers are Accept, Accept All (every further message of the run), Ignore (this
// message for good), Reject this Sender (for good) and Cancel (ignore it and stop the
// import).

#include <cstdint>
#include <string>

#include "import/run/import_run.h"
#include "parse/message_record.h"

namespace pv {

// True when the message is to be stored; may ask the user. The answer stands in the run's
// senderDecision (Accept All for the rest of the run), Cancel cancels the run; without a
// run (nullptr) there is no standing answer.
bool IsMessageAccepted(const MessageRecord& record, ImportRun* run);
bool IsSenderReject(const std::string& address, const std::string& name);
bool IsSenderAccepted(const std::string& address, const std::string& name);
void SetAddresseeReject(const std::string& name, const std::string& address);

}  // namespace pv
