#pragma once
// What one load needs while it runs, in one object the load creates and hands to its
// reader, the hand-over and the message store: the session it runs in (connections, kept
// recordsets, front end, message store), the reader's state (the mailbox's facts of
// the message in hand, where the last data block ended, whether anything new was met), the
// standing answer of the sender dialog, the save batch in use, the cancel flag and the
// counts of the end-of-load summary.

#include <atomic>
#include <cstdint>
#include <string>

#include "app/import_tally.h"
#include "app/session.h"
#include "parse/message_info.h"

namespace pv {

class SaveBatch;

// The standing answer of the sender dialog. AcceptAll stays set for the rest of the run.
enum class SenderDecision : std::int16_t { None = 0, Ignore = 1, Accept = 2, Reject = 3, AcceptAll = 4 };

class ImportRun {
public:
    // The run is its session's current one (Session::CurrentRun) for its lifetime; loads
    // do not nest, and the previous one comes back when it ends.
    explicit ImportRun(Session& session);
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    Session& session;
    ImportTally tally;
    MessageInfoRecord info;          // the mailbox's facts of the message in hand
    std::uint32_t lastBlockEnd = 0;  // after each data block read: see dbx_reader.h
    bool newMessageFound = false;    // a message the repository does not hold was met
    SenderDecision senderDecision = SenderDecision::None;
    SaveBatch* batch = nullptr;  // the batch the run's saves go into (SaveBatch attaches)

    // Cancel (the window's button, the sender dialog's Cancel, a full disk): the run stops
    // after the message being saved. Any thread may read it.
    bool Cancelled() const { return cancel_.load(); }
    void Cancel() { cancel_ = true; }
    void ResetCancel() { cancel_ = false; }

    // A write of the run failed for lack of space: the run stops and ends with one box
    // that says so.
    void StopForFullDisk();

private:
    std::atomic<bool> cancel_{false};
    ImportRun* previous_;
};

// The run in progress in the program's session, for the window's Cancel; nullptr outside
// a load.
ImportRun* CurrentImportRun();

// For a routine that catches its failures: when the failure is a full disk during a run,
// its report goes to the log only, the run stops, and true comes back; otherwise false,
// and the routine reports as it always does.
bool StopIfDiskFull(ImportRun* run, const std::string& report, long number);

}  // namespace pv
