/*
 * Creates the program's session and the fallback console front end on first use, one of each.
 */
#include "app/session.h"

#include "app/console_ui.h"
#include "app/user_interface.h"

namespace pv {

UserInterface& Session::Ui() {
    if (ui_) return *ui_;
    static ConsoleUserInterface fallback;
    return fallback;
}

Session& ProgramSession() {
    static auto* session = new Session;
    return *session;
}

}  // namespace pv
