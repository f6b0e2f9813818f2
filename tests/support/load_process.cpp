/*
 * Runs a load in a forked child, so that it can be killed partway while the test's process lives
 * on, and turns a repository file into text rows that can be compared. Install fills the program
 * folder that Run then names in the child's environment. A KillAtSaveStep call made in prepare
 * acts in the child alone.
 */
#include "support/load_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "commands/command_line.h"
#include "platform/jet/jet.h"
#include "platform/windows/registry.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "support/temp_program.h"

namespace pv::test {

namespace fs = std::filesystem;

// Overwrites what is there, so calling it again puts fresh copies back in place of used ones.
void LoadProcess::Install() const {
    fs::create_directories(programFolder);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"})
        fs::copy_file(DataFilesDir() + f, fs::path(programFolder) / f, fs::copy_options::overwrite_existing);
}

int LoadProcess::Run(const std::string& stderrFile) const {
    std::fflush(nullptr);  // nothing buffered is written twice, by the child too
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = stderrFile.empty() ? ::open("/dev/null", O_WRONLY)
                                          : ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, 2);
        ::setenv("POSTVAULT_APP_FOLDER", programFolder.c_str(), 1);
        ::setenv("POSTVAULT_REGISTRY", registry.c_str(), 1);
        ::setenv("POSTVAULT_DRIVES", drives.c_str(), 1);
        ::unsetenv("POSTVAULT_DB_PASSWORD");
        // The child inherits the registry state of the test's process, so the reload has to follow
        // the new environment values.
        win::ReloadRegistry();
        if (prepare) prepare();
        // A command takes the place of the load; prepare has run before either.
        if (command) ::_exit(command());
        CommandLine cl;
        cl.mode = CommandLine::Mode::Load;
        cl.yes = true;
        cl.senders = SenderAnswer::AcceptAll;
        // _exit: the child leaves no destructor of the test's process to run.
        ::_exit(RunLoadCommand(cl));
    }
    int status = 0;
    // Waits again when a signal interrupts the call.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by SIGKILL gives -9; exit codes are 0 to 255, so the two cannot be confused.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// A row reads as its table's name and its values, such as T|1|(null). Tables come by name and rows
// by rowid, so equal contents inserted in the same order give equal lists.
std::vector<std::string> RepositoryRows(const std::string& repositoryFile, const std::string& password) {
    jet::Connection c;
    c.Open(repositoryFile, password.empty() ? DefaultDatabasePassword() : password,
           jet::Connection::OpenOptions{true, false});
    std::vector<std::string> tables;
    {
        jet::Recordset rs;
        rs.Open(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
            c);
        for (; !rs.Eof(); rs.MoveNext()) tables.push_back(rs.Get(0).AsText());
    }
    std::vector<std::string> rows;
    for (const auto& t : tables) {
        jet::Recordset rs;
        rs.Open("SELECT * FROM [" + t + "] ORDER BY rowid", c);
        for (; !rs.Eof(); rs.MoveNext()) {
            std::string line = t;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const jet::Variant v = rs.Get(i);
                line += v.IsNull() ? std::string("|(null)") : "|" + v.AsText();
            }
            rows.push_back(line);
        }
    }
    return rows;
}

// The count starts at zero when the probe is set: with n = 3 the third call kills the process, and
// with n below 1 none does. SIGKILL lets no handler or destructor run, so files stay as that step
// left them.
void KillAtSaveStep(long n) {
    ProgramSession().SaveStepProbe() = [n, count = 0L](int) mutable {
        if (++count == n) ::kill(::getpid(), SIGKILL);
    };
}

}  // namespace pv::test
