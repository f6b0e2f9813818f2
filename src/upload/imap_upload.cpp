/*
 * Sends a list of messages one at a time over a single IMAP session and turns the outcome into
 * text for the user. UploadMessages hands the work to a Run, whose Go connects, logs in, opens the
 * upload record, settles a message left in flight by an earlier run and then passes the ids in
 * order to One. One marks a message in flight before the APPEND and as uploaded after it, and that
 * order is what lets a later run settle a cut one. Counts and the reason for stopping gather in
 * one UploadResult, which UploadReportText words and ReportUpload shows.
 */
#include "upload/imap_upload.h"

#include <ctime>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "app/messages.h"
#include "app/services.h"
#include "platform/err.h"
#include "repository/message_export.h"
#include "upload/upload_record.h"

namespace pv {
namespace {

// Maps a client failure to the reason a run stops. Refused and TooBig have no stop of their own
// and would come out as Disconnected, so One handles them itself after an APPEND.
UploadStop StopOf(ImapFailure f) {
    switch (f) {
        case ImapFailure::Connect:
            return UploadStop::Connect;
        case ImapFailure::NotImap:
            return UploadStop::NotImap;
        case ImapFailure::NoStartTls:
            return UploadStop::NoStartTls;
        case ImapFailure::Certificate:
            return UploadStop::Certificate;
        case ImapFailure::Login:
            return UploadStop::Login;
        case ImapFailure::OverQuota:
            return UploadStop::OverQuota;
        default:
            return UploadStop::Disconnected;
    }
}

std::string Describe(const InternetMessage& m) {
    return "\"" + m.subject + "\" (" + m.entryId + ")";
}

// The message's own key in the record: its entry ID, which every copy of the repository keeps.
std::string KeyOf(const InternetMessage& m, long long id) {
    return m.entryId.empty() ? "#" + std::to_string(id) : m.entryId;
}

// One upload from login to logout. The counts, the session and the mailbox cache are members that
// are not reset, so a Run serves a single Go. The connection, options and hooks are held by
// reference and must outlive it.
class Run {
public:
    Run(jet::Connection& db, const UploadOptions& o, const UploadHooks& h) : db_(db), o_(o), h_(h) {}

    UploadResult Go(const std::vector<long long>& ids) {
        r_.listed = static_cast<int>(ids.size());
        // The || skips the login when the connection failed, so Failure and Error describe the
        // step that went wrong. The fingerprint goes along so that the caller can ask whether to
        // trust the certificate.
        if (!client_.Connect(o_.target, o_.security) || !client_.Login(o_.target.user, o_.password)) {
            r_.stop = StopOf(client_.Failure());
            r_.detail = client_.Error();
            r_.fingerprint = client_.Fingerprint();
            return r_;
        }
        separator_ = client_.Separator();
        try {
            // Built inside the try, so a repository error while the record is opened ends as a
            // Repository stop. ResolvePending and One dereference record_ and rely on this line
            // having run.
            record_.emplace(db_, o_.target.Server(), o_.target.user, o_.target.FolderText());
            if (!ResolvePending()) return Finish();
            int done = 0;
            for (long long id : ids) {
                // Looked at between messages only, so a message being sent is finished and
                // recorded before the run stops.
                if (h_.cancel && h_.cancel->load()) {
                    r_.stop = UploadStop::Cancelled;
                    break;
                }
                if (!One(id)) break;
                // Messages left out count as done too: with 5 ids and one of them unreadable, a
                // full run still ends with (5, 5).
                if (h_.progress) h_.progress(++done, r_.listed);
            }
        } catch (const std::exception& e) {
            // The counts gathered so far stay in r_, so the report can still say what went through
            // before the failure.
            const FailureInfo f = DescribeFailure(e);
            r_.stop = UploadStop::Repository;
            r_.detail = std::to_string(f.number) + " " + f.description;
        }
        return Finish();
    }

private:
    UploadResult Finish() {
        client_.Logout();
        return r_;
    }

    std::string Url() const { return o_.target.Url(); }

    // A run that was cut while an APPEND was in flight left that message on the server or
    // not: it is looked for there (same bytes in its mailbox) before anything else is sent.
    bool ResolvePending() {
        // True lets the run go on. False means the search itself failed: stop and detail are set,
        // and the mark is kept so that the next run searches again.
        if (!record_->Pending()) return true;
        const UploadRecord::InFlight pending = *record_->Pending();
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email WHERE EntryID = '" + SqlQuote(pending.entryId) + "'", db_);
        if (rs.Eof()) {
            record_->ClearInFlight();
            return true;
        }
        const long long id = rs.Get(0).AsLong();
        rs.Close();
        const InternetMessage m = ReadInternetMessage(db_, id);
        // There are no bytes to search for, so the mark is dropped. If the message is in the list,
        // One counts it as unreadable.
        if (m.state != InternetMessage::State::Ready) {
            record_->ClearInFlight();
            return true;
        }
        std::vector<uint32_t> uids;
        // One applies the same CrlfLines conversion before the APPEND. The search is for the same
        // bytes, so the two must stay alike.
        if (!client_.FindSame(pending.mailbox, CrlfLines(m.bytes), uids)) {
            r_.stop = StopOf(client_.Failure());
            r_.detail = client_.Error();
            return false;
        }
        if (uids.empty()) {
            record_->ClearInFlight();
        } else {
            // With the key recorded, One counts the message as already there when its id comes up.
            // The UID validity is passed as 0 because FindSame yields only UIDs.
            record_->MarkUploaded(pending.entryId, pending.mailbox, 0, uids.front());
            LogNote("Upload to " + Url() + ": the message " + Describe(m) +
                    ", sent when the last upload was cut, is in " + pending.mailbox +
                    " already; it is not sent again.");
        }
        return true;
    }

    // The mailbox of a message, made on the server the first time; empty when the server
    // refused to make it (said once in the log, and every message for it counted refused).
    std::string MailboxOf(const InternetMessage& m) {
        std::vector<std::string> levels = o_.target.folder;
        if (o_.keepFolders) {
            for (const std::string& level : ArchiveFolderLevels(m.application, m.folder, m.parent)) {
                const std::string safe = SafeLevelName(level, separator_);
                // insert().second is true only the first time a name is seen, so a renamed folder
                // with a thousand messages is logged once.
                if (safe != level && renamed_.insert(level).second)
                    LogNote(
                        "Upload to " + Url() + ": the folder name \"" + level +
                        "\" holds the server's hierarchy separator or \"/\"; it goes to the server as \"" +
                        safe + "\".");
                // The raw level is added, because MailboxName makes each level safe itself; the
                // safe form above serves only the log.
                levels.push_back(level);
            }
        }
        // With the chosen folder Archive, the archive levels Inbox and a/b and the separator ".",
        // the name is Archive.Inbox.a_b.
        const std::string name = MailboxName(levels, separator_);
        auto known = mailboxes_.find(name);
        // A refused mailbox is remembered as false, so later messages for it are turned away
        // without asking the server again.
        if (known != mailboxes_.end()) return known->second ? name : std::string();
        const bool made = client_.EnsureMailbox(name, separator_);
        if (!made && client_.Failure() == ImapFailure::Refused)
            LogNote("Upload to " + Url() + ": the server would not make the folder " + name + ": " +
                    client_.Error());
        // A failure other than a refusal ends the run. lost_ tells One that this empty name does
        // not mean a refused folder, and nothing is cached.
        if (!made && client_.Failure() != ImapFailure::Refused) {
            lost_ = true;
            return {};
        }
        mailboxes_[name] = made;
        return made ? name : std::string();
    }

    // One message; false to stop the run.
    bool One(long long id) {
        InternetMessage m = ReadInternetMessage(db_, id);
        if (m.state != InternetMessage::State::Ready) {
            ++r_.unreadable;
            LogNote("Upload to " + Url() + ": the message " + Describe(m) + " is left out: " +
                    (m.state == InternetMessage::State::OutlookUnreadable
                         ? "its Outlook message file can't be read"
                         : "no copy of it is stored"));
            return true;
        }
        const std::string key = KeyOf(m, id);
        // Checked before MailboxOf, so no folder is created for a message that needs no sending.
        if (record_->Uploaded(key)) {
            ++r_.already;
            return true;
        }
        const std::string mailbox = MailboxOf(m);
        // Has to come before the test for an empty name, since MailboxOf returns one in both
        // cases. This message is not marked in flight yet, so the stop leaves nothing to settle.
        if (lost_) {
            r_.stop = StopOf(client_.Failure());
            r_.detail = client_.Error();
            return false;
        }
        if (mailbox.empty()) {
            ++r_.refused;
            LogNote("Upload to " + Url() + ": the message " + Describe(m) +
                    " is not uploaded: its folder was refused.");
            return true;
        }
        const std::string bytes = CrlfLines(m.bytes);
        m.bytes.clear();
        ImapDate date;
        if (m.date) date = InternalDateOf(*m.date);
        // Written before the APPEND, so that a run cut during the sending leaves a trace of the
        // message that may be on the server. A refusal or a full mailbox clears the mark again,
        // while a lost connection keeps it on purpose.
        record_->MarkInFlight(key, mailbox);
        ImapClient::Appended appended;
        if (!client_.Append(mailbox, bytes, m.hot, date, appended)) {
            switch (client_.Failure()) {
                // The outcome is known and concerns this message alone, so the mark is cleared and
                // the run goes on with the next id.
                case ImapFailure::Refused:
                case ImapFailure::TooBig:
                    record_->ClearInFlight();
                    ++r_.refused;
                    LogNote("Upload to " + Url() + ": the server refused the message " + Describe(m) + " (" +
                            std::to_string(bytes.size()) + " bytes) for " + mailbox + ": " + client_.Error());
                    return true;
                // The outcome is known here too, but the next messages would meet the same full
                // mailbox, so the run stops. The message is not counted as refused, and a later
                // upload tries it again.
                case ImapFailure::OverQuota:
                    record_->ClearInFlight();
                    r_.stop = UploadStop::OverQuota;
                    r_.detail = client_.Error();
                    LogNote("Upload to " + Url() + ": the mailbox is full at the message " + Describe(m) +
                            ": " + client_.Error());
                    return false;
                default:
                    // Whether the server kept it is unknown: it stays in flight for the next run.
                    r_.stop = UploadStop::Disconnected;
                    r_.detail = client_.Error();
                    LogNote("Upload to " + Url() + ": the connection was lost while the message " +
                            Describe(m) + " was sent: " + client_.Error());
                    return false;
            }
        }
        if (h_.afterAppend) h_.afterAppend(key);
        record_->MarkUploaded(key, mailbox, appended.uidValidity, appended.uid);
        ++r_.uploaded;
        return true;
    }

    jet::Connection& db_;
    const UploadOptions& o_;
    const UploadHooks& h_;
    UploadResult r_;
    ImapClient client_;
    char separator_ = '\0';
    std::optional<UploadRecord> record_;
    // Encoded mailbox name to whether it can be used; false stands for one the server refused to
    // make.
    std::map<std::string, bool> mailboxes_;
    std::set<std::string> renamed_;
    bool lost_ = false;
};

// Gives the counts without a closing full stop, so that callers can continue the sentence. The
// unreadable part appears only when its count is not zero.
std::string Counts(const UploadResult& r) {
    std::string t = std::to_string(r.uploaded) + " messages uploaded, " + std::to_string(r.already) +
                    " already there, " + std::to_string(r.refused) +
                    " refused by the server (see the event log)";
    if (r.unreadable)
        t += ", " + std::to_string(r.unreadable) + " could not be read from the archive (see the event log)";
    return t;
}

}  // namespace

// Gets the zone offset by reading the same clock fields twice, once as local time and once as UTC,
// and taking the difference. At 14:00 in a zone two hours ahead of UTC, the local reading is the
// instant 12:00 UTC, so the difference is 7200 seconds and zoneMinutes is 120. West of UTC it is
// negative.
ImapDate InternalDateOf(Date local) {
    const DateParts p = SplitDate(local);
    ImapDate d;
    d.year = p.year;
    d.month = p.month;
    d.day = p.day;
    d.hour = p.hour;
    d.minute = p.minute;
    d.second = p.second;
    std::tm wall{};
    wall.tm_year = p.year - 1900;
    wall.tm_mon = p.month - 1;
    wall.tm_mday = p.day;
    wall.tm_hour = p.hour;
    wall.tm_min = p.minute;
    wall.tm_sec = p.second;
    // -1 lets mktime work out whether summer time applied on that date, so the offset is that of
    // the message's date and not today's.
    wall.tm_isdst = -1;
    // Copied before mktime, which may rewrite the fields of the structure it is given.
    std::tm asUtc = wall;
    const std::time_t instant = std::mktime(&wall);
    const std::time_t fields = timegm(&asUtc);
    // mktime returns -1 for a time it can't represent; zoneMinutes then keeps its default.
    if (instant != static_cast<std::time_t>(-1)) d.zoneMinutes = static_cast<int>((fields - instant) / 60);
    return d;
}

UploadResult UploadMessages(jet::Connection& repository, const std::vector<long long>& ids,
                            const UploadOptions& options, const UploadHooks& hooks) {
    Run run(repository, options, hooks);
    return run.Go(ids);
}

std::string UploadReportText(const UploadResult& r, const UploadOptions& o) {
    const std::string url = o.target.Url();
    const std::string server = o.target.Server();
    // The stops that belong to connecting and logging in say that nothing was uploaded; those that
    // can come in the middle of the list give the counts as well.
    switch (r.stop) {
        case UploadStop::None:
            return "The upload to " + url + " is done: " + Counts(r) + ".";
        case UploadStop::Cancelled:
            return "The upload to " + url + " was cancelled: " + Counts(r) +
                   ". Upload again to send the rest.";
        case UploadStop::Connect:
        case UploadStop::NotImap:
            return "Nothing was uploaded to " + url + ": " + r.detail + ".";
        case UploadStop::NoStartTls:
            return "Nothing was uploaded to " + url + ": " + r.detail +
                   ". Use an imaps:// address, or allow the connection without TLS (--imap-insecure).";
        case UploadStop::Certificate:
            return "The certificate of " + server + " is refused: " + r.detail +
                   ".\r\nIts SHA-256 fingerprint is " + r.fingerprint + ".\r\nNothing was uploaded.";
        case UploadStop::Login:
            return "The server " + server + " refused the login of " + o.target.user + ": " + r.detail +
                   "\r\nNothing was uploaded.";
        case UploadStop::OverQuota:
            return "The mailbox at " + server + " is full (" + r.detail + "): the upload stopped. " +
                   Counts(r) + ". Make room in the mailbox and upload again to send the rest.";
        case UploadStop::Disconnected:
            return "The connection to " + server + " was lost during the upload (" + r.detail +
                   "): " + Counts(r) + ". Upload again to send the rest; no message is sent twice.";
        case UploadStop::Repository:
            return "The upload to " + url + " stopped: the repository failed (" + r.detail + "). " +
                   Counts(r) + ".";
    }
    return Counts(r);
}

void ReportUpload(const UploadResult& r, const UploadOptions& o) {
    const std::string text = UploadReportText(r, o);
    // Cancelling is the user's own choice, so it gets the plain box like a finished run.
    if (r.stop == UploadStop::None || r.stop == UploadStop::Cancelled) {
        LogNote(text);
        ShowInfo(text);
    } else {
        ShowError(text);
    }
}

}  // namespace pv
