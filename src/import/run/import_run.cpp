
#include "app/messages.h"
#include "import/run/import_run.h"

namespace pv {

namespace {
ImportRun* g_current = nullptr;
}

ImportRun::ImportRun(Session& s) : session(s), previous_(g_current) {
    g_current = this;
}

ImportRun::~ImportRun() {
    g_current = previous_;
}

void ImportRun::StopForFullDisk() {
    tally.diskFull = true;
    Cancel();
}

ImportRun* CurrentImportRun() {
    return g_current;
}

bool StopIfDiskFull(ImportRun* run, const std::string& report, long number) {
    if (!run || !IsDiskFullFailure(static_cast<int>(number))) return false;
    ShowError(report, true);
    run->StopForFullDisk();
    return true;
}

}  // namespace pv
