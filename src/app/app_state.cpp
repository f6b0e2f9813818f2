#include "app/app_state.h"

namespace pv {

AppStateRecord& AppState() {
    static AppStateRecord state;
    return state;
}

void ResetAppState() {
    AppState() = AppStateRecord{};
}

}  // namespace pv
