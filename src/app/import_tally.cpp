#include "app/import_tally.h"

namespace pv {

namespace {
ImportTally* g_running = nullptr;
}

ImportTally* RunningImport() {
    return g_running;
}

ImportTallyScope::ImportTallyScope(ImportTally& tally) : previous_(g_running) {
    g_running = &tally;
}
ImportTallyScope::~ImportTallyScope() {
    g_running = previous_;
}

}  // namespace pv
