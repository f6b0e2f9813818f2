#pragma once
// One IMAP session for an upload, on libetpan (the IMAP client library of Debian's
// libetpan-dev; it speaks the protocol, this class decides what to ask): the connection with
// TLS from the start or by STARTTLS, the server's certificate checked before the password
// goes out, the login, the hierarchy separator, folders found or created, APPEND with flags
// and INTERNALDATE, and the search for a message the server may already hold. libetpan's
// headers stay in the .cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "upload/imap_names.h"

namespace pv {

// Why a step failed.
enum class ImapFailure {
    None,
    Connect,       // no connection (refused, no such host, timeout)
    NotImap,       // the peer answered something that is no IMAP greeting, or no TLS
    NoStartTls,    // imap:// and the server offers no STARTTLS
    Certificate,   // the certificate is not trusted (fingerprint and problem say why)
    Login,         // the server refused the user and password
    Refused,       // the server answered NO or BAD to this command (message or folder)
    OverQuota,     // the server's quota is exhausted
    TooBig,        // the message is larger than the server takes
    Disconnected,  // the connection was lost or timed out
};

struct ImapSecurity {
    bool allowInsecure = false;      // imap:// without STARTTLS is taken (the password goes in clear)
    std::string trustedFingerprint;  // a certificate with this SHA-256 fingerprint is taken as it is
    int timeoutSeconds = 60;
};

// The INTERNALDATE of a message: its local time and that time's offset from UTC.
struct ImapDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int zoneMinutes = 0;
};

class ImapClient {
public:
    ImapClient();
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Connects, makes the connection private (TLS) and checks the certificate. False with
    // Failure() and Error() set.
    bool Connect(const ImapTarget& target, const ImapSecurity& security);
    bool Login(const std::string& user, const std::string& password);
    // The server's hierarchy separator (LIST "" ""); '\0' for a flat name space.
    char Separator();
    // True when the mailbox exists or was created (with its parents, as the server needs).
    bool EnsureMailbox(const std::string& mailbox, char separator);

    struct Appended {
        uint32_t uidValidity = 0, uid = 0;  // from UIDPLUS; 0 when the server gave none
    };
    // APPEND of the message (lines ending CR LF) with \Seen (and \Flagged) and its date.
    bool Append(const std::string& mailbox, const std::string& message, bool flagged, const ImapDate& date,
                Appended& out);
    // The UIDs of the messages of mailbox whose bytes are exactly message (by size, then by
    // their bytes); false when the search failed.
    bool FindSame(const std::string& mailbox, const std::string& message, std::vector<uint32_t>& uids);
    void Logout();

    ImapFailure Failure() const { return failure_; }
    // The server's answer or the library's account of the failure, for the box and the log.
    const std::string& Error() const { return error_; }
    // The SHA-256 fingerprint of the server's certificate (after a TLS connection).
    const std::string& Fingerprint() const { return fingerprint_; }
    bool Connected() const;

private:
    struct Session;
    bool Fail(ImapFailure failure, const std::string& text);
    bool FailFromResult(int r, ImapFailure refusal, const std::string& what);
    bool CheckCertificate(const ImapTarget& target, const ImapSecurity& security);

    std::unique_ptr<Session> s_;
    ImapFailure failure_ = ImapFailure::None;
    std::string error_;
    std::string fingerprint_;
};

// The fingerprint written as the program shows it: 32 hexadecimal pairs in upper case joined
// by ":"; any other writing of the same fingerprint (lower case, without ":", "SHA256:" in
// front) gives the same text; nothing but empty text for one that is no fingerprint.
std::string NormalizeFingerprint(const std::string& text);

// What the certificate check found: trusted, or why not. The chain is DER, the server's own
// certificate first.
struct CertificateVerdict {
    bool trusted = false;
    std::string fingerprint;
    std::string problem;
};
CertificateVerdict CheckServerCertificate(const std::vector<std::string>& derChain, const std::string& host,
                                          const std::string& trustedFingerprint);

// A message's lines ending CR LF, as IMAP carries them: a lone CR or LF becomes CR LF.
std::string CrlfLines(const std::string& message);

}  // namespace pv
