#pragma once
// The upload of archived messages to an IMAP mailbox: each message as the Internet message
// the exports write (repository/message_export.h), sent with APPEND, \Seen (and \Flagged
// for a hot message) and its received time as the INTERNALDATE, into the chosen folder or
// the folders below it that mirror the archive's, created when missing. What was uploaded
// is recorded per target (upload/upload_record.h), so a run that was cut sends only what is
// missing and a second run of the same list sends nothing.
//
// UploadMessages shows nothing and asks nothing, so it can run on a worker thread: progress
// and cancel go through the hooks, the event log takes a line for every message left out,
// and the caller shows the end box (ReportUpload) on the thread of the windows.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "upload/imap_client.h"
#include "upload/imap_names.h"

namespace pv {

struct UploadOptions {
    ImapTarget target;
    std::string password;
    bool keepFolders = true;  // the archive's folders below the chosen one; else all into it
    ImapSecurity security;
};

struct UploadHooks {
    // After each message of the list (done of total).
    std::function<void(int done, int total)> progress;
    // Set from any thread: the run stops after the message in flight.
    const std::atomic<bool>* cancel = nullptr;
    // After the server took a message and before the record says so (for tests that cut a
    // run at its most delicate point).
    std::function<void(const std::string& entryId)> afterAppend;
};

enum class UploadStop {
    None,  // the list was done
    Cancelled,
    Connect,       // no connection
    NotImap,       // no IMAP server (or no TLS) at the port
    NoStartTls,    // imap:// without STARTTLS and without leave to go on in clear
    Certificate,   // the server's certificate is not trusted
    Login,         // wrong user or password
    OverQuota,     // the mailbox is full
    Disconnected,  // the connection was lost
    Repository,    // the repository failed
};

struct UploadResult {
    int listed = 0;
    int uploaded = 0;    // sent now
    int already = 0;     // on the server before (recorded, or found there after a cut run)
    int refused = 0;     // refused by the server (too large, a folder it would not make, ...)
    int unreadable = 0;  // no Internet message in the archive (no copy, damaged Outlook file)
    UploadStop stop = UploadStop::None;
    std::string detail;       // the server's or the library's words on the stop
    std::string fingerprint;  // the server certificate's SHA-256 fingerprint, when shown
};

// Uploads the messages ids (in that order) from the repository on the given connection.
UploadResult UploadMessages(jet::Connection& repository, const std::vector<long long>& ids,
                            const UploadOptions& options, const UploadHooks& hooks = {});

// The INTERNALDATE of a local date-time: its parts and the zone's offset at that time.
ImapDate InternalDateOf(Date local);

// The end box's text: "N messages uploaded, M already there, K refused by the server (see
// the event log)", after the reason when the run stopped early.
std::string UploadReportText(const UploadResult& result, const UploadOptions& options);
// Shows it (an error box when the run stopped on a failure) and logs it.
void ReportUpload(const UploadResult& result, const UploadOptions& options);

}  // namespace pv
