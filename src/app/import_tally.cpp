#include "app/import_tally.h"

#include "app/app_state.h"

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
