#pragma once
// A real Dovecot IMAP server for one test: a configuration, a self-signed certificate, a
// passwd-file with one user and Maildir storage, all in a temporary folder, listening on
// two free loopback ports of 127.0.0.1 (IMAP with STARTTLS, and IMAP over TLS). Started in
// the constructor, stopped (and every process of it ended) in the destructor, with bounded
// waits. Without a dovecot program on the machine Started() is false and Why() says so.
//
// ReadMailboxes reads the account back through a second session of its own (Python's
// imaplib, not the program's client): every folder, and every message's UID, INTERNALDATE,
// flags and bytes.

#include <map>
#include <string>
#include <vector>

#include "support/temp_program.h"

namespace pv::test {

struct DovecotConfig {
    std::string certificateName = "localhost";  // the certificate's name (CN and DNS name)
    bool certificateForLoopback = true;         // also IP:127.0.0.1 in its names
    int quotaKilobytes = 0;                     // the user's storage quota (0: none)
    int maxMailKilobytes = 0;                   // the largest message taken (0: no bound)
};

struct ServerMessage {
    std::string mailbox;  // as the server names it (modified UTF-7)
    long uid = 0;
    std::string internalDate;  // "01-Mar-2004 10:00:00 +0000"
    std::string flags;         // "\Flagged \Seen" (sorted)
    std::string bytes;
};

class DovecotServer {
public:
    explicit DovecotServer(const DovecotConfig& config = {});
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Stops the server and starts it again on the same folder, ports and certificate with
    // another configuration (a larger quota, say). False when it did not come up.
    bool Restart(const DovecotConfig& config);

    // The dovecot program, or empty when there is none.
    static std::string Program();

    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }
    int ImapPort() const { return imapPort_; }
    int ImapsPort() const { return imapsPort_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The certificate's SHA-256 fingerprint as openssl prints it (AB:CD:...).
    const std::string& Fingerprint() const { return fingerprint_; }
    // The server's folder (configuration, certificate, Maildir) and its configuration file.
    const std::string& Folder() const { return dir_.path(); }
    std::string ConfigFile() const { return dir_.path() + "dovecot.conf"; }
    // imaps://anna@127.0.0.1:PORT/folder
    std::string ImapsUrl(const std::string& folder = "") const;

    // Every folder of the account (names as the server gives them) and every message.
    bool ReadMailboxes(std::vector<std::string>& folders, std::vector<ServerMessage>& messages,
                       std::string& error) const;

private:
    bool Start(const DovecotConfig& config);
    void Stop();
    TempDir dir_;
    std::string user_ = "anna", password_ = "s3cret pass";
    int imapPort_ = 0, imapsPort_ = 0;
    int master_ = -1;
    bool started_ = false;
    std::string why_;
    std::string fingerprint_;
};

// A free TCP port of 127.0.0.1 (bound and let go; a race with another program is unlikely).
int FreeLoopbackPort();

}  // namespace pv::test
