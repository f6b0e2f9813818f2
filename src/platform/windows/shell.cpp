#include "platform/windows/shell.h"
#include "platform/startup_settings.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pv::win {

std::vector<std::string> SplitCommandWords(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < s.size())
                word += s[++i];
            else
                word += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '\\' && i + 1 < s.size())
            word += s[++i];
        else
            word += c;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> CommandOfSetting(const char* variable, const char* fallback) {
    if (const std::string c = ProgramSettings().Get(variable); !c.empty()) return SplitCommandWords(c);
    return {fallback};
}

namespace {

// The settings that hold a secret (the database password, the file that holds it):
// no program the archive starts inherits them.
bool HoldsSecret(const char* entry) {
    for (const char* name : {"POSTVAULT_DB_PASSWORD=", "POSTVAULT_DB_PASSWORD_FILE="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!HoldsSecret(*e)) env.emplace_back(*e);
    return env;
}

namespace {

// ChildEnvironment as the array exec takes: built before fork (no allocation after it).
struct ExecEnvironment {
    std::vector<std::string> entries = ChildEnvironment();
    std::vector<char*> pointers;
    ExecEnvironment() {
        for (auto& e : entries) pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
    char** get() { return pointers.data(); }
};

// A word as a POSIX shell reads it back: as it is when it holds only plain characters,
// else in single quotes (a quote inside as '\'').
std::string ShellWord(const std::string& w) {
    const bool plain = !w.empty() && w.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789@%+=:,./_-") == std::string::npos;
    if (plain) return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What the watching process tells the program: the outcome and its code.
struct Report {
    int kind;
    int code;
};

bool ReadAll(int fd, void* buf, std::size_t size) {
    auto* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void Tell(int fd, OpenOutcome::Kind kind, int code) {
    const Report r{static_cast<int>(kind), code};
    (void)!::write(fd, &r, sizeof r);
    ::_exit(0);
}

// The watching process (the program's child, the opener's parent): only calls that are
// safe after fork in a program with threads.
[[noreturn]] void WatchOpener(char** argv, char** envp, int reportFd, int watchMilliseconds) {
    ::setsid();
    const auto report = [reportFd](OpenOutcome::Kind kind, int code) { Tell(reportFd, kind, code); };
    // A pipe closed on exec tells whether the exec succeeded.
    int execFds[2];
    if (::pipe2(execFds, O_CLOEXEC) != 0) report(OpenOutcome::Kind::NotStarted, errno);
    const pid_t opener = ::fork();
    if (opener < 0) report(OpenOutcome::Kind::NotStarted, errno);
    if (opener == 0) {
        ::close(execFds[0]);
        ::close(reportFd);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvpe(argv[0], argv, envp);
        const int err = errno;
        (void)!::write(execFds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(execFds[1]);
    int err = 0;
    if (ReadAll(execFds[0], &err, sizeof err)) report(OpenOutcome::Kind::NotStarted, err);
    for (int waited = 0; waited <= watchMilliseconds; waited += 10) {
        int status = 0;
        const pid_t done = ::waitpid(opener, &status, WNOHANG);
        if (done == opener) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) report(OpenOutcome::Kind::Started, 0);
            report(OpenOutcome::Kind::Failed,
                   WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        if (done < 0 && errno != EINTR) break;
        ::poll(nullptr, 0, 10);
    }
    // Still running: it has the file. It runs on as init's child once this process ends.
    Tell(reportFd, OpenOutcome::Kind::Started, 0);
}

}  // namespace

OpenOutcome OpenWithOpener(const std::string& path, int watchMilliseconds) {
    std::vector<std::string> words = CommandOfSetting("POSTVAULT_OPEN_COMMAND", "xdg-open");
    // A file name that begins with "-" would be read as an option.
    if (!path.empty()) words.push_back(path.front() == '-' ? "./" + path : path);
    OpenOutcome out;
    for (const auto& w : words) out.command += (out.command.empty() ? "" : " ") + ShellWord(w);
    if (path.empty() || words.size() < 2) {
        out.kind = OpenOutcome::Kind::NotStarted;
        out.code = ENOENT;
        return out;
    }
    // As the Windows shell, refuse a file that is not there rather than start an opener
    // that can only fail.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        out.kind = OpenOutcome::Kind::NoFile;
        out.code = errno;
        return out;
    }

    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ExecEnvironment env;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        out.code = errno;
        return out;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        out.code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return out;
    }
    if (child == 0) {
        ::close(fds[0]);
        WatchOpener(argv.data(), env.get(), fds[1], watchMilliseconds);
    }
    ::close(fds[1]);
    Report r{static_cast<int>(OpenOutcome::Kind::NotStarted), ECHILD};
    const bool reported = ReadAll(fds[0], &r, sizeof r);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (reported) {
        out.kind = static_cast<OpenOutcome::Kind>(r.kind);
        out.code = r.code;
    } else {
        out.code = ECHILD;
    }
    return out;
}

bool ShellOpenFile(const std::string& path) {
    return OpenWithOpener(path).kind == OpenOutcome::Kind::Started;
}

bool StartMailComposer(const std::string& mailtoUrl) {
    if (mailtoUrl.rfind("mailto:", 0) != 0) return false;
    std::vector<std::string> words = CommandOfSetting("POSTVAULT_COMPOSE_COMMAND", "xdg-email");
    if (words.empty()) return false;
    words.push_back(mailtoUrl);
    return StartDetached(std::move(words));
}

bool StartDetached(std::vector<std::string> words) {
    if (words.empty() || words.front().empty()) return false;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The program runs as a grandchild, so it is never left as a zombie of ours; a pipe
    // closed on exec tells whether the exec succeeded.
    ExecEnvironment env;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int err = errno;
            (void)!::write(fds[1], &err, sizeof err);
            ::_exit(127);
        }
        if (grandchild > 0) ::_exit(0);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvpe(argv[0], argv.data(), env.get());
        const int err = errno;
        (void)!::write(fds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(fds[1]);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return n == 0;
}

}  // namespace pv::win
