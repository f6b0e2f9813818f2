#include "commands/headless.h"

#include "app/user_interface.h"
#include "parse/message_store.h"
#include "repository/repository.h"

namespace pv {

HeadlessRun::HeadlessRun(ConsoleUserInterface& console) {
    SetUserInterface(&console);
}

HeadlessRun::~HeadlessRun() {
    try {
        dbCloseAll();
    } catch (...) {
    }
    SetMessageStore(nullptr);
    SetUserInterface(nullptr);
}

}  // namespace pv
