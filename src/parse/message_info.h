#pragma once
// What the mailbox reader knows of the message it is handing over: its time and subject as
// the mailbox stores them, and the key the entry ID is built from. The header parser reads
// Time and Subject; the single-message import sets Time before it runs the parser. Also the
// flag that a message not yet in the repository was met during the current load.

#include <string>

#include "platform/oledate.h"

namespace pv {

struct MessageInfoRecord {
    OptDate Time;            // the message's time value (no zone shift)
    std::string Subject;     // the subject as the mailbox stores it
    std::string SubjectKey;  // the subject folded to 7-bit text, for the entry ID
};

// The one instance, kept for the whole run (overwritten for every message examined).
MessageInfoRecord& MessageInfo();

// Set when a message the repository does not hold is about to be imported; the load
// command clears it before a run and reads it afterwards.
bool& NewMessageFound();

// Both back to their state at start (tests).
void ResetMessageInfo();

}  // namespace pv
