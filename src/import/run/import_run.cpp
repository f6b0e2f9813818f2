/*
 * Ties a load to its session while it lives, and turns a full disk into a cancel plus a flag in
 * the tally.
 */
#include "import/run/import_run.h"

#include "app/messages.h"
#include "app/session.h"

namespace pv {

ImportRun::ImportRun(Session& s) : session(s), previous_(s.CurrentRun()) {
    session.SetCurrentRun(this);
}

ImportRun::~ImportRun() {
    session.SetCurrentRun(previous_);
}

void ImportRun::StopForFullDisk() {
    tally.diskFull = true;
    Cancel();
}

ImportRun* CurrentImportRun() {
    return ProgramSession().CurrentRun();
}

bool StopIfDiskFull(ImportRun* run, const std::string& report, long number) {
    // Outside a run there is nothing to stop, so the caller reports the failure itself.
    if (!run || !IsDiskFullFailure(static_cast<int>(number))) return false;
    ShowError(report, true);
    run->StopForFullDisk();
    return true;
}

}  // namespace pv
