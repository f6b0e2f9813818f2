#pragma once
// What the mailbox reader knows of the message it is handing over: its time and subject as
// the mailbox stores them, and the key the entry ID is built from. The header parser reads
// Time and Subject; the single-message import sets Time before it runs the parser. The
// load's run (import/run/import_run.h) holds the one of the message in hand.

#include <string>

#include "platform/oledate.h"

namespace pv {

struct MessageInfoRecord {
    OptDate Time;            // the message's time value (no zone shift)
    std::string Subject;     // the subject as the mailbox stores it
    std::string SubjectKey;  // the subject folded to 7-bit text, for the entry ID
};

}  // namespace pv
