/*
 * Installs the caller's console as the user interface for one command, withdraws it when the
 * command returns, and words the notice about unanswered senders.
 */
#include "commands/headless.h"

#include <iostream>
#include <string>

#include "app/messages.h"
#include "app/user_interface.h"
#include "import/run/message_store.h"
#include "repository/repository.h"

namespace pv {

HeadlessRun::HeadlessRun(ConsoleUserInterface& console) {
    SetUserInterface(&console);
}

HeadlessRun::~HeadlessRun() {
    // An exception leaving a destructor would end the process; caught here, it also lets both
    // pointers below be cleared.
    try {
        dbCloseAll();
    } catch (...) {
    }
    SetMessageStore(nullptr);
    SetUserInterface(nullptr);
}

void UnansweredLine(int messages) {
    const std::string text = std::to_string(messages) +
                             (messages == 1 ? " message waits" : " messages wait") +
                             " for a --senders answer (unknown senders): not stored, nothing recorded.";
    std::cerr << "postvault: " << text << std::endl;
    LogNote(text);
}

}  // namespace pv
