#include "app/app_state.h"

#include "app/session.h"

namespace pv {

AppStateRecord& AppState() {
    static AppStateRecord state;
    return state;
}

void ResetAppState() {
    AppState() = AppStateRecord{};
    ProgramSession().Loads() = SessionLoads{};
}

}  // namespace pv
