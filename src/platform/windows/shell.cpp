#include "platform/windows/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    if (const char* c = std::getenv(variable); c && *c) return SplitCommandWords(c);
    return {fallback};
}

bool ShellOpenFile(const std::string& path) {
    std::vector<std::string> words = CommandOfSetting("POSTVAULT_OPEN_COMMAND", "xdg-open");
    if (words.empty() || path.empty()) return false;
    // As the Windows shell, refuse a file that is not there rather than start an opener
    // that can only fail.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // A file name that begins with "-" would be read as an option.
    words.push_back(path.front() == '-' ? "./" + path : path);
    return StartDetached(std::move(words));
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
        ::execvp(argv[0], argv.data());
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
