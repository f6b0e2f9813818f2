/*
 * Refuses --query with a message on standard error and status 1.
 */
#include <iostream>

#include "app/startup/command_line.h"

namespace pv {

int RunQueryCommand(const std::string&) {
    std::cerr << "postvault: --query is not available in this build\n";
    return 1;
}

}  // namespace pv
