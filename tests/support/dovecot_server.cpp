/*
 * Runs a real Dovecot as a child process for a test and reads its mailboxes back through a Python
 * script. Start writes a passwd file and a configuration into the temporary folder, forks the
 * program into a process group of its own and polls until both ports accept connections; Stop ends
 * that group and waits for the ports to close. A non-zero imapsPort_ marks a later start, which
 * keeps the certificate and the ports. Shell commands go through Run, with Quote around the names
 * and paths put into them.
 */
#include "support/dovecot_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace pv::test {
namespace fs = std::filesystem;

namespace {

// Returns only what the command writes to standard output, so callers that want error text add
// 2>&1. The status is the raw one from pclose, or -1 when no pipe could be opened: compare it with
// zero, not with an exit code.
std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int s = ::pclose(p);
        if (status) *status = s;
    } else if (status) {
        *status = -1;
    }
    return out;
}

// Start polls this until it turns true, Stop until it turns false.
bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// The zeroed address asks for port 0, which lets the kernel choose, and getsockname reads the
// choice back. The port is not reserved after the close, so two calls in a row may return the same
// number.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string DovecotServer::Program() {
    for (const char* p : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

DovecotServer::DovecotServer(const DovecotConfig& config) {
    started_ = Start(config);
}

std::string DovecotServer::ImapsUrl(const std::string& folder) const {
    return "imaps://" + user_ + "@127.0.0.1:" + std::to_string(imapsPort_) + "/" + folder;
}

bool DovecotServer::Start(const DovecotConfig& config) {
    const std::string program = Program();
    if (program.empty()) {
        why_ = "dovecot is not installed (dovecot-imapd; scripts/install-deps.sh installs it)";
        return false;
    }
    // File names are appended without a separator, so this path has to end in a slash.
    const std::string d = dir_.path();
    // The ports are chosen only after the certificate is made, so a start that failed before that
    // point counts as a first one and makes the certificate anew.
    const bool again = imapsPort_ != 0;
    // Dovecot's own processes (as its internal users when started by root) must reach the
    // folder; it holds nothing but this test's server.
    ::chmod(d.c_str(), 0755);
    for (const char* sub : {"run", "state", "mail"}) fs::create_directories(d + sub);
    // The certificate stays the same when the server starts again.
    if (!again) {
        // The defaults give DNS:localhost,IP:127.0.0.1. ImapsUrl addresses the server by number,
        // which a DNS entry alone does not cover.
        std::string names = "DNS:" + config.certificateName;
        if (config.certificateForLoopback) names += ",IP:127.0.0.1";
        int status = 0;
        // -nodes leaves the key without a passphrase, so Dovecot can load it with nobody there to
        // type one.
        const std::string made =
            Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj " +
                    Quote("/CN=" + config.certificateName) + " -addext " + Quote("subjectAltName=" + names) +
                    " -keyout " + Quote(d + "key.pem") + " -out " + Quote(d + "cert.pem") + " 2>&1",
                &status);
        if (status != 0) {
            why_ = "openssl could not make the certificate: " + made;
            return false;
        }
        const std::string fp = Run("openssl x509 -noout -fingerprint -sha256 -in " + Quote(d + "cert.pem"));
        // Keeps what follows the equals sign. Without one, find gives npos, adding 1 wraps to 0
        // and the whole text stays.
        fingerprint_ = fp.substr(fp.find('=') + 1);
        while (!fingerprint_.empty() && (fingerprint_.back() == '\n' || fingerprint_.back() == '\r'))
            fingerprint_.pop_back();
    }

    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    std::string internalUser, loginUser;
    if (uid == 0) {
        // Dovecot refuses mail as root: the mail belongs to its own user.
        const passwd* dv = ::getpwnam("dovecot");
        if (!dv || !::getpwnam("dovenull")) {
            why_ = "dovecot's users dovecot and dovenull are missing";
            return false;
        }
        uid = dv->pw_uid;
        gid = dv->pw_gid;
        internalUser = "dovecot";
        loginUser = "dovenull";
        ::chown((d + "mail").c_str(), uid, gid);
    } else {
        // Without root Dovecot cannot switch to other users, so both of its roles go to the
        // account that runs the test.
        const passwd* me = ::getpwuid(uid);
        internalUser = loginUser = me ? me->pw_name : "nobody";
    }
    // One file serves as passdb and userdb. The sixth field is the home folder, which the ~ of
    // mail_location stands for, so anna's mail lands in mail/anna/Maildir.
    WriteFileBytes(d + "passwd", user_ + ":{PLAIN}" + password_ + ":" + std::to_string(uid) + ":" +
                                     std::to_string(gid) + "::" + d + "mail/" + user_ + "::\n");
    // A restart keeps both numbers, so URLs handed out earlier stay valid.
    if (!again) {
        imapPort_ = FreeLoopbackPort();
        imapsPort_ = FreeLoopbackPort();
        while (imapsPort_ == imapPort_) imapsPort_ = FreeLoopbackPort();
    }
    // The pid and port keep instance names of servers running side by side apart. A < before a
    // path makes Dovecot read the setting from that file. first_valid_uid = 0 lifts the lower
    // bound on mail uids, which a system account may fall under, and the empty chroot settings
    // matter without root, since chroot needs it.
    std::string conf =
        "protocols = imap\n"
        "listen = 127.0.0.1\n"
        "base_dir = " +
        d +
        "run\n"
        "state_dir = " +
        d +
        "state\n"
        "instance_name = pvtest" +
        std::to_string(::getpid()) + "-" + std::to_string(imapsPort_) +
        "\n"
        "log_path = " +
        d +
        "dovecot.log\n"
        "ssl = yes\n"
        "ssl_cert = <" +
        d +
        "cert.pem\n"
        "ssl_key = <" +
        d +
        "key.pem\n"
        "default_internal_user = " +
        internalUser +
        "\n"
        "default_login_user = " +
        loginUser +
        "\n"
        "first_valid_uid = 0\n"
        "mail_location = maildir:~/Maildir\n"
        "mail_fsync = never\n"
        "auth_mechanisms = plain\n"
        "auth_failure_delay = 0\n"
        "disable_plaintext_auth = yes\n"
        "passdb {\n  driver = passwd-file\n  args = " +
        d +
        "passwd\n}\n"
        "userdb {\n  driver = passwd-file\n  args = " +
        d +
        "passwd\n}\n"
        "service imap-login {\n"
        "  inet_listener imap {\n    address = 127.0.0.1\n    port = " +
        std::to_string(imapPort_) +
        "\n  }\n"
        "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " +
        std::to_string(imapsPort_) +
        "\n    ssl = yes\n  }\n"
        "  chroot =\n"
        "}\n"
        "service anvil {\n  chroot =\n}\n";
    // A limit of zero leaves its line out, and with both at zero the quota plugins are not loaded
    // at all. A quotaKilobytes of 100 becomes quota_rule = *:storage=100k.
    if (config.quotaKilobytes || config.maxMailKilobytes) {
        conf +=
            "mail_plugins = $mail_plugins quota\nprotocol imap {\n  mail_plugins = $mail_plugins "
            "imap_quota\n}\n";
        conf += "plugin {\n  quota = maildir:User quota\n";
        if (config.quotaKilobytes)
            conf += "  quota_rule = *:storage=" + std::to_string(config.quotaKilobytes) + "k\n";
        if (config.maxMailKilobytes)
            conf += "  quota_max_mail_size = " + std::to_string(config.maxMailKilobytes) + "k\n";
        conf += "}\n";
    }
    WriteFileBytes(d + "dovecot.conf", conf);

    const pid_t pid = ::fork();
    // Parent and child both set the process group, so it exists whichever of them runs first. -F
    // keeps Dovecot in the foreground, so this pid stays the master's. If exec fails, the child
    // exits with 127 and the wait below sees it end.
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(program.c_str(), program.c_str(), "-F", "-c", (d + "dovecot.conf").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        why_ = "dovecot could not be started";
        return false;
    }
    master_ = pid;
    ::setpgid(pid, pid);
    // 200 rounds of 50 ms make the 10 seconds. Both ports must answer, as a test may use either.
    for (int i = 0; i < 200; ++i) {
        if (CanConnect(imapsPort_) && CanConnect(imapPort_)) return true;
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid) {
            // The pid has been reaped and may be given to another process, so Stop must not signal
            // it.
            master_ = -1;
            why_ = "dovecot ended at once: " + ReadFileBytes(d + "dovecot.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // master_ stays set here, so the destructor or a Restart still ends the process.
    why_ = "dovecot did not listen within 10 seconds: " + ReadFileBytes(d + "dovecot.log");
    return false;
}

DovecotServer::~DovecotServer() {
    Stop();
}

bool DovecotServer::Restart(const DovecotConfig& config) {
    Stop();
    started_ = Start(config);
    return started_;
}

// Does nothing without a running master, so calling it twice is harmless. SIGTERM gets 100 rounds
// of 50 ms, 5 seconds, before the whole group is killed.
void DovecotServer::Stop() {
    if (master_ <= 0) return;
    ::kill(master_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        int s = 0;
        ended = ::waitpid(master_, &s, WNOHANG) == master_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What is left of this server's processes (its own group) goes at once.
    ::kill(-master_, SIGKILL);
    // A master that outlived the polite wait has just been killed; this collects it so that no
    // zombie stays behind.
    if (!ended) ::waitpid(master_, nullptr, 0);
    master_ = -1;
    // Until the ports are let go.
    for (int i = 0; i < 100 && (CanConnect(imapsPort_) || CanConnect(imapPort_)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Each output line is tab-separated: F and a folder name, or M and mailbox, UID, date, flags and
// bytes. Names and bytes come in hex, so tabs or line ends in them cannot split a field. On
// failure both lists are empty and error holds the script's output.
bool DovecotServer::ReadMailboxes(std::vector<std::string>& folders, std::vector<ServerMessage>& messages,
                                  std::string& error) const {
    folders.clear();
    messages.clear();
    // The script gets the path of this file, which keeps the password off the command line.
    WriteFileBytes(dir_.path() + "reader-password", password_);
    int status = 0;
    const std::string out =
        Run("python3 " + Quote(std::string(PV_SOURCE_DIR) + "/tests/support/read_imap.py") + " 127.0.0.1 " +
                std::to_string(imapsPort_) + " " + Quote(user_) + " " +
                Quote(dir_.path() + "reader-password") + " 2>&1",
            &status);
    if (status != 0) {
        error = out;
        return false;
    }
    // Turns digit pairs into bytes, 416e into An. An odd last digit is dropped, and stoi throws on
    // a pair that does not start with a hex digit.
    auto unhex = [](const std::string& h) {
        std::string b;
        for (std::size_t i = 0; i + 1 < h.size(); i += 2)
            b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return b;
    };
    for (std::size_t p = 0; p < out.size();) {
        // With no further line end, find gives npos and min turns it into the end of the text, so
        // an unfinished last line counts too.
        const std::size_t e = std::min(out.find('\n', p), out.size());
        const std::string line = out.substr(p, e - p);
        p = e + 1;
        std::vector<std::string> f;
        // The <= keeps an empty last field, so a message without bytes still has its six fields.
        // An empty line gives one empty field, which makes f[0] valid below.
        for (std::size_t q = 0; q <= line.size();) {
            const std::size_t t = std::min(line.find('\t', q), line.size());
            f.push_back(line.substr(q, t - q));
            q = t + 1;
        }
        if (f[0] == "F" && f.size() >= 2) folders.push_back(unhex(f[1]));
        if (f[0] == "M" && f.size() >= 6)
            messages.push_back({unhex(f[1]), std::stol(f[2]), f[3], f[4], unhex(f[5])});
    }
    return true;
}

}  // namespace pv::test
