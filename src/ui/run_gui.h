#pragma once

namespace pv::ui {

// Starts the Qt front end: installs it as the user interface, runs Main and the event
// loop; returns the exit status.
int RunGui(int argc, char** argv);

}  // namespace pv::ui
