#include "app/import_tally.h"

#include "app/app_state.h"
#include "app/messages.h"

namespace pv {

namespace {
ImportTally* g_running = nullptr;
}

ImportTally* RunningImport() {
    return g_running;
}

bool IsDiskFullFailure(int number) {
    return number == kDiskFullNumber || number == 13;
}

bool StopIfDiskFull(const std::string& report, long number) {
    if (!g_running || !IsDiskFullFailure(static_cast<int>(number))) return false;
    ShowError(report, true);
    StopForFullDisk();
    return true;
}

void StopForFullDisk() {
    if (!g_running) return;
    g_running->diskFull = true;
    AppState().CancelImport = true;
}

ImportTallyScope::ImportTallyScope(ImportTally& tally) : previous_(g_running) {
    g_running = &tally;
}
ImportTallyScope::~ImportTallyScope() {
    g_running = previous_;
}

}  // namespace pv
