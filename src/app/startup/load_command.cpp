#include <iostream>

#include "app/startup/command_line.h"

namespace pv {

int RunLoadCommand(const CommandLine&) {
    std::cerr << "postvault: --load is not available in this build\n";
    return 1;
}

}  // namespace pv
