/*
 * Holds the process-wide record, built on first use, and resets it in place, so earlier references
 * stay valid.
 */
#include "app/app_state.h"

#include "app/session.h"
#include "platform/startup_settings.h"

namespace pv {

AppStateRecord& AppState() {
    static AppStateRecord state;
    return state;
}

void ResetAppState() {
    AppState() = AppStateRecord{};
    ProgramSession().Loads() = SessionLoads{};
    ProgramSettings() = StartupSettings{};
}

}  // namespace pv
