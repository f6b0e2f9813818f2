#pragma once
// postvault --load in a child process of the test, over a program folder of its own, so
// that a load can be killed at any point (SIGKILL: no destructor, no commit, no cleanup)
// and the repository it leaves behind examined and loaded again.

#include <functional>
#include <string>
#include <vector>

namespace pv::test {

struct LoadProcess {
    std::string programFolder;  // the build's data files are copied in by Install
    std::string registry;       // POSTVAULT_REGISTRY
    std::string drives;         // POSTVAULT_DRIVES
    // Runs in the child before the load (hooks of the engine or the store, for instance).
    std::function<void()> prepare;
    // Run in the child in place of the load when set: its result is the exit status.
    std::function<int()> command;

    // Copies the build's settings file, template and empty repository into programFolder.
    void Install() const;
    // Runs `--load --yes --senders accept-all` (or `command`) in a child process. The exit status, or
    // minus the signal that ended the child. Its standard error goes to stderrFile when
    // given, else nowhere.
    int Run(const std::string& stderrFile = "") const;
};

// Every row of every table of the repository file, each as one line of its fields in
// rowid order ("Email|1|...|..."), read with the password (by default the default one).
std::vector<std::string> RepositoryRows(const std::string& repositoryFile, const std::string& password = "");

// The save step calls, counted over the process: kills it (SIGKILL) at the nth call.
void KillAtSaveStep(long n);

}  // namespace pv::test
