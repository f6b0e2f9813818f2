#include "repository/message_store_db.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "parse/message_key.h"
#include "parse/mime.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/oledate.h"
#include "platform/text.h"
#include "repository/html_text.h"
#include "repository/search_index.h"
#include "repository/sender.h"

namespace pv {
namespace {

constexpr std::size_t kPieceBytes = 32767;
// The repository's page cache while a batch is open (KB; the connection keeps 8 MB
// otherwise): every message adds entries to a dozen indexes in random places, and the
// index pages that stay decrypted in memory are neither read back from the log and
// decrypted again nor spilled into it before the commit.
constexpr int kBatchCacheKb = 65536;
constexpr std::size_t kTextFieldChars = 255;

// A sub-routine of dbSaveMesage failed and has reported it under its own name; the save
// only has to be undone. It keeps the failure's number and description, so a caller that
// catches every failure still gets one it can report.
struct ReportedFailure : Failure {
    explicit ReportedFailure(const FailureInfo& f) : Failure(f.number, f.description) {}
};

// Runs body; a failure is reported under routine's name (layout A) and then ends the save.
template <typename Body>
auto Reported(const char* routine, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        ReportFailureA(routine, e);
        throw ReportedFailure(DescribeFailure(e));
    }
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool IsBlankText(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::int32_t IdOf(const jet::Recordset& rs) {
    return static_cast<std::int32_t>(rs.Get("ID").AsLong());
}

// The ID of the row a recordset has just added. ID is the table's row number, which the
// connection knows without reading the new row back (an Email row is large).
std::int32_t NewRowId(Session& session, const jet::Recordset&) {
    return static_cast<std::int32_t>(session.Repository().LastInsertId());
}

// The raw file as pieces of at most 32767 bytes, read before any row is written.
std::vector<std::string> ReadPieces(const std::string& fileName) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!f) Raise(err::kFileNotFound, "File not found");
    std::vector<std::string> pieces;
    for (;;) {
        std::string piece(kPieceBytes, '\0');
        const std::size_t got = std::fread(piece.data(), 1, kPieceBytes, f.get());
        if (got == 0) break;
        piece.resize(got);
        pieces.push_back(std::move(piece));
        if (got < kPieceBytes) break;
    }
    if (std::ferror(f.get())) Raise(err::kDeviceIoError, "Device I/O error");
    return pieces;
}

void PieceToDB(Session& session, std::string_view piece, std::int32_t emailId,
               const std::string& application) {
    jet::Recordset& rs = session.Kept().rsFileRepository;
    rs.AddNew();
    rs.Set("FileID", emailId);
    rs.Set("FileBody", jet::Variant::FromBytes(std::string(piece)));
    rs.Set("Application", application);
    rs.Update();
}

// The raw message held in memory as FileRepository rows, as FileToDB stores a file.
void BytesToDBCore(Session& session, std::string_view bytes, std::int32_t emailId,
                   const std::string& application) {
    for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes)
        PieceToDB(session, bytes.substr(at, kPieceBytes), emailId, application);
}

void FileToDBCore(Session& session, const std::string& fileName, std::int32_t emailId,
                  const std::string& application) {
    // No file name: a message that comes without a raw copy (an imported one whose export
    // held none) is stored without one.
    if (fileName.empty()) return;
    jet::Recordset& rs = session.Kept().rsFileRepository;
    for (std::string& piece : ReadPieces(fileName)) {
        rs.AddNew();
        rs.Set("FileID", emailId);
        rs.Set("FileBody", jet::Variant::FromBytes(std::move(piece)));
        rs.Set("Application", application);
        rs.Update();
    }
}

// The keys of a message whose caller set none (an Outlook item, a merged message): from its
// raw copy. An Outlook item's copy is an Outlook message file, which has no header section
// to read a Message-ID from.
void SetMissingKeys(MessageRecord& R, std::string_view raw, const std::string& application) {
    if (!R.RawCopyDigest.empty() || raw.empty()) return;
    if (application == "Outlook")
        R.RawCopyDigest = RawDigest(raw);
    else
        SetMessageKeys(R, raw);
}

jet::Variant OrNull(const std::string& v) {
    return v.empty() ? jet::Variant() : jet::Variant(v);
}

// The first 64 bits of a hex digest as the number EmailDigest's indexes hold; null for none.
jet::Variant PrefixOf(const std::string& hex) {
    if (hex.size() < 16) return {};
    return jet::Variant(static_cast<long long>(std::stoull(hex.substr(0, 16), nullptr, 16)));
}

void InsertDigestRow(jet::Connection& c, std::int32_t emailId, const std::string& raw,
                     const std::string& key) {
    c.Execute(
        "INSERT INTO EmailDigest (EmailID, RawDigest, MessageKey, RawPrefix, KeyPrefix) VALUES (?, ?, ?, ?, ?)",
        {jet::Variant(emailId), OrNull(raw), OrNull(key), PrefixOf(raw), PrefixOf(key)});
}

// The message's row of EmailDigest; a message without a raw copy has no digest.
void DigestToDBCore(Session& session, std::int32_t emailId, const MessageRecord& R, bool hasCopy) {
    InsertDigestRow(session.Repository(), emailId, hasCopy ? R.RawCopyDigest : std::string(), R.MessageIdKey);
}

void dbSaveRecipientCore(std::int32_t emailId, const std::string& address, const std::string& name,
                         jet::Recordset& rs) {
    rs.AddNew();
    rs.Set("EmailID", emailId);
    rs.Set("Address", address);
    rs.Set("Name", name);
    rs.Update();
}

void AddEmailIDCore(Session& session, const std::string& address, std::int32_t contactId) {
    // The rows of the address, one indexed Find at a time, until one of them is the
    // contact's (an address is rarely linked to more than one name).
    jet::Recordset& rs = session.Kept().rsContactEmail;
    const std::string criterion = "Address = '" + SqlQuote(address) + "'";
    rs.Requery();
    for (rs.Find(criterion); !rs.Eof(); rs.MoveNext(), rs.Find(criterion)) {
        if (rs.Get("ContactID").AsLong() == contactId) return;
    }
    rs.AddNew();
    rs.Set("Address", address);
    rs.Set("ContactID", contactId);
    rs.Update();
}

std::int32_t dbSaveProjectCore(Session& session, const std::string& folderName) {
    jet::Recordset& rs = session.Kept().rsProject;
    rs.Requery();
    if (!rs.Eof()) rs.Find("ProjectName ='" + SqlQuote(folderName) + "'");
    if (!rs.Eof()) return IdOf(rs);
    rs.AddNew();
    rs.Set("ProjectName", folderName);
    rs.Update();
    return NewRowId(session, rs);
}

// Positions the session's rsMeAddress on the address; false when it is not there.
bool FindMeAddress(Session& session, const std::string& address) {
    jet::Recordset& rs = session.Kept().rsMeAddress;
    rs.Requery();
    if (rs.Eof()) return false;
    rs.Find("Address = '" + SqlQuote(address) + "'");
    return !rs.Eof();
}

// What dbSaveMesage changes in AppState before it knows whether the save succeeds.
struct StateBefore {
    int savedCount;
    OptDate loadDate;
    OptDate loadLatest;
    std::string lastSubject;
};

}  // namespace

SaveBatch::SaveBatch(ImportRun& run, int messages) : run_(run), limit_(std::max(1, messages)) {
    if (run.batch) return;
    run.batch = this;
    owner_ = true;
    log_.emplace();
}

SaveBatch::~SaveBatch() {
    if (!owner_) return;
    Commit();
    run_.batch = nullptr;
    jet::Connection& db = run_.session.Repository();
    try {
        db.SetBackgroundCheckpoints(false);
        if (cacheBefore_ != 0 && db.IsOpen())
            db.Execute("PRAGMA cache_size = " + std::to_string(cacheBefore_));
    } catch (const std::exception&) {
    }
    // The load's messages are indexed once its last commit is made, not inside its saves.
    if (db.IsOpen()) MessagesCommitted(db);
}

// The batch's transaction begins with the first message saved in it (and again after each
// commit), so a batch made before the repository opens costs nothing.
void SaveBatch::EnsureOpen() {
    jet::Connection& db = run_.session.Repository();
    if (open_ && db.InTransaction()) return;
    Lost();
    // A failure that ended the whole transaction (SQLite undoes it all on a full disk)
    // leaves nothing open: start again. Each message's inner transaction is undone by
    // running the batch's earlier statements again rather than by a savepoint, which would
    // copy every page the message changes to an encrypted sub-journal.
    db.SetReplaySavepoints(true);
    try {
        db.BeginTrans();
    } catch (...) {
        db.SetReplaySavepoints(false);
        throw;
    }
    db.SetReplaySavepoints(false);
    open_ = true;
    pending_ = 0;
    // The log is copied into the file beside the load, not inside its commits, and the
    // page cache is raised while the batch lives.
    if (owner_) {
        try {
            db.SetBackgroundCheckpoints(true);
        } catch (const std::exception&) {
            // The connection's own checkpoints stay.
        }
        try {
            if (cacheBefore_ == 0) {
                jet::Recordset rs;
                rs.Open("PRAGMA cache_size", db, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
                const long long before = rs.Eof() ? 0 : rs.Get(0).AsLong();
                rs.Close();
                if (before != 0 && (before < 0 ? -before : before * 4) < kBatchCacheKb) {
                    db.Execute("PRAGMA cache_size = -" + std::to_string(kBatchCacheKb));
                    cacheBefore_ = before;
                }
            }
        } catch (const std::exception&) {
            // The smaller cache stays.
        }
    }
}

void SaveBatch::Saved() {
    if (++pending_ >= limit_) Commit();
}

void SaveBatch::Lost() {
    // SQLite ended the batch's transaction by itself (a full disk, an I/O error): the
    // messages saved in it since the last commit are not stored.
    if (!open_ || (run_.session.Repository().IsOpen() && run_.session.Repository().InTransaction())) return;
    if (pending_ > 0) {
        if (!run_.tally.diskFull) run_.tally.unreadableMessages += pending_;
        LogNote("SaveBatch\r\n" + std::to_string(pending_) +
                " saved messages were undone; the next load offers them again");
    }
    open_ = false;
    pending_ = 0;
}

void SaveBatch::Commit() {
    if (!open_) return;
    jet::Connection& db = run_.session.Repository();
    if (!db.IsOpen() || !db.InTransaction()) {
        Lost();
        open_ = false;
        pending_ = 0;
        return;
    }
    const int pending = pending_;
    open_ = false;
    pending_ = 0;
    try {
        db.CommitTrans();
        run_.tally.stored += pending;
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        if (IsDiskFullFailure(f.number)) {
            // The load stops and says so once; the messages of this batch come again.
            ShowError(ReportLayoutA("SaveBatch", f), true);
            run_.StopForFullDisk();
        } else {
            ReportFailureA("SaveBatch", e);
            run_.tally.unreadableMessages += pending;
        }
        try {
            if (db.InTransaction()) db.RollbackTrans();
        } catch (const std::exception&) {
        }
    }
}

void CommitPendingSaves(ImportRun* run) {
    if (run && run->batch) run->batch->Commit();
}

// One message. The steps keep the numbers their failure reports give:
//  1 nothing while an import is cancelled; 2 the status text; 3 Body from HTML; 4 the sender
//  acceptance; 5 SavedCount; 6 the Email row; 7 its ID; 8 the project; 9 the attachments;
//  10 the correspondent and the recipients; 11 FromTo and ProjectID; 12 the raw file.
// The project and the correspondents (which need no Email ID) are found before the Email
// row is written, so that the row, bodies and all, is written once with FromTo and
// ProjectID in it; all of it happens inside one transaction.
struct SaveBatchAccess {
    static void EnsureOpen(SaveBatch& b) { b.EnsureOpen(); }
    static void Saved(SaveBatch& b) { b.Saved(); }
    static void Lost(SaveBatch& b) { b.Lost(); }
};

namespace {

// The save of dbSaveMesage with the raw message in a file (fileName set; an empty name
// stores no raw copy) or in memory (bytes).
void SaveMessage(const std::string* fileName, std::string_view bytes, MessageRecord& R,
                 const std::string& application, bool noAsk, ImportRun* run) {
    SaveBatch* batch = run ? run->batch : nullptr;
    Session& session = run ? run->session : ProgramSession();
    auto& state = AppState();
    SessionLoads& loads = session.Loads();
    int step = 1;
    auto at = [&](int s) {
        step = s;
        if (session.SaveStepProbe()) session.SaveStepProbe()(s);
    };
    std::optional<jet::Transaction> transaction;
    std::optional<StateBefore> before;
    bool diskFull = false;
    try {
        at(1);
        if (run && run->Cancelled()) return;

        at(2);
        jet::Recordset& email = session.Kept().rsEmail;
        session.Ui().SetStatusText(1, R.Subject);

        at(3);
        if (R.Body.empty() || StartsWith(R.Body, "<!DOCTYPE") || StartsWith(R.Body, "<html")) {
            // A body that is itself HTML, with no HTML part beside it, is converted itself
            // rather than replaced by the text of an empty HTML part.
            const std::string& html = (IsBlankText(R.HTMLBody) && !R.Body.empty()) ? R.Body : R.HTMLBody;
            // The parser has decoded both from their charsets: the engine gets Unicode text.
            R.Body = HtmlToPlainText(html);
        }

        at(4);
        if (R.Direction == MessageDirection::In && !noAsk) {
            if (!IsMessageAccepted(R, run)) {
                if (run) ++run->tally.skipped;
                return;
            }
        }

        at(5);
        before = StateBefore{loads.SavedCount, loads.LoadDate, loads.LoadLatest, loads.LastSubject};
        if (batch) SaveBatchAccess::EnsureOpen(*batch);
        transaction.emplace(session.Repository());
        loads.SavedCount += 1;

        at(6);
        email.AddNew();
        email.Set("Application", application);
        email.Set("Identity", LeftChars(R.Identity, kTextFieldChars));
        email.Set("Folder", R.Folder);
        email.Set("Parent", LeftChars(R.Parent, kTextFieldChars));
        email.Set("gwTimeShift", R.gwTimeShift);
        email.Set("Body", R.Body);
        email.Set("CountCC", static_cast<int>(R.CountCC));
        email.Set("Direction", DirectionText(R.Direction));
        email.Set("CreationTime", jet::Variant(R.CreationTime));
        if (loads.LoadDate && R.ReceivedTime && *loads.LoadDate > *R.ReceivedTime)
            loads.LoadDate = R.ReceivedTime;
        if (R.ReceivedTime && (!loads.LoadLatest || *loads.LoadLatest < *R.ReceivedTime))
            loads.LoadLatest = R.ReceivedTime;
        email.Set("ReceivedTime", jet::Variant(R.ReceivedTime));
        email.Set("EntryID", SqlSafeText(R.EntryID));
        email.Set("HTMLBody", R.HTMLBody);
        email.Set("EmailImportance", UpperText(R.Importance) == "HIGH" ? "HIGH" : "");
        email.Set("NameFrom", R.NameFrom);
        email.Set("AddressFrom", R.AddressFrom);
        email.Set("CountMailTo", static_cast<int>(R.CountMailTo));
        email.Set("FromToAddress", R.FromToAddress);
        email.Set("FromToName", R.FromToName);
        email.Set("Subject", LeftChars(R.Subject, kTextFieldChars));
        loads.LastSubject = R.Subject;
        email.Set("UserName", state.UserName);
        email.Set("FilesNum", static_cast<int>(R.FilesNum));
        if (!R.Notes.empty()) email.Set("Notes", R.Notes);
        email.Set("Charset", LeftChars(R.Charset, kTextFieldChars));
        email.Set("Encoding", LeftChars(R.Encoding, kTextFieldChars));

        at(8);
        const std::int32_t projectId =
            Reported("dbSaveProject", [&] { return dbSaveProjectCore(session, R.Folder); });

        at(10);
        const int to = std::clamp<int>(R.CountMailTo, 0, kMaxMailTo);
        const int cc = std::clamp<int>(R.CountCC, 0, kMaxCC);
        const bool incoming = R.Direction == MessageDirection::In;
        const bool outgoing = R.Direction == MessageDirection::Out;
        std::optional<std::int32_t> fromTo;
        if (incoming) {
            fromTo = SaveCorrespondent(session, R.AddressFrom, R.NameFrom);
        } else if (outgoing) {
            for (int i = 0; i < to; ++i) {
                const AddressEntry& e = R.MailTo[static_cast<std::size_t>(i)];
                const std::int32_t contact = SaveCorrespondent(session, e.Address, e.Name);
                if (i == 0) fromTo = contact;
            }
            for (int i = 0; i < cc; ++i) {
                const AddressEntry& e = R.CC[static_cast<std::size_t>(i)];
                SaveCorrespondent(session, e.Address, e.Name);
            }
        }

        at(11);
        if (fromTo) email.Set("FromTo", *fromTo);
        email.Set("ProjectID", projectId);

        at(7);
        email.Update();
        const std::int32_t id = NewRowId(session, email);

        at(9);
        const int files = std::clamp<int>(R.FilesNum, 0, kMaxAttachFiles);
        for (int i = 0; i < files; ++i) {
            const std::string& name = R.AttachFiles[static_cast<std::size_t>(i)];
            if (name.empty()) continue;
            session.Repository().Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (?, ?)",
                                         {jet::Variant(id), jet::Variant(name)});
        }

        at(10);
        if (incoming || outgoing) {
            auto recipient = [&](const AddressEntry& e, jet::Recordset& rs) {
                Reported("dbSaveRecipient", [&] { dbSaveRecipientCore(id, e.Address, e.Name, rs); });
            };
            for (int i = 0; i < to; ++i)
                recipient(R.MailTo[static_cast<std::size_t>(i)], session.Kept().rsToRecipient);
            for (int i = 0; i < cc; ++i)
                recipient(R.CC[static_cast<std::size_t>(i)], session.Kept().rsCcRecipient);
        }

        at(12);
        Reported("FileToDB", [&] {
            if (fileName)
                FileToDBCore(session, *fileName, id, application);
            else
                BytesToDBCore(session, bytes, id, application);
        });
        {
            std::string copy;
            if (fileName && !fileName->empty() && R.RawCopyDigest.empty()) copy = ReadMessageFile(*fileName);
            const std::string_view raw = fileName ? std::string_view(copy) : bytes;
            SetMissingKeys(R, raw, application);
            DigestToDBCore(session, id, R, fileName ? !fileName->empty() : !bytes.empty());
        }

        at(13);
        transaction->Commit();
        if (batch) {
            SaveBatchAccess::Saved(*batch);
        } else {
            if (run) ++run->tally.stored;
            MessagesCommitted(session.Repository());
        }
        return;
    } catch (const ReportedFailure& e) {
        // reported by the sub-routine; undone below
        diskFull = IsDiskFullFailure(e.Number());
    } catch (const std::exception& e) {
        // The step number follows the routine name directly: "dbSaveMesage6". A full disk
        // during a load is not shown here: the load stops and says so in one box.
        const FailureInfo f = DescribeFailure(e);
        diskFull = IsDiskFullFailure(f.number);
        ShowError(ReportLayoutA("dbSaveMesage" + std::to_string(step), f), diskFull && run);
    }
    // Only a failure gets here with a transaction open: undo the rows and what the save had
    // counted, and keep the message file for inspection.
    transaction.reset();
    if (before) {
        loads.SavedCount = before->savedCount;
        loads.LoadDate = before->loadDate;
        loads.LoadLatest = before->loadLatest;
        loads.LastSubject = before->lastSubject;
    }
    if (diskFull && run) {
        run->StopForFullDisk();
        if (batch) SaveBatchAccess::Lost(*batch);
        return;  // nothing more is written: no copy of the message file either
    }
    if (run) ++run->tally.unreadableMessages;
    if (batch) SaveBatchAccess::Lost(*batch);
    if (state.LogFolder.empty()) return;
    if (fileName)
        CopyPrivately(*fileName, state.LogFolder + TimerFileName(NowLocal()));
    else
        WritePrivately(bytes, state.LogFolder + TimerFileName(NowLocal()));
}

}  // namespace

void dbSaveMesage(const std::string& fileName, MessageRecord& record, const std::string& application,
                  bool noAsk, ImportRun* run) {
    SaveMessage(&fileName, {}, record, application, noAsk, run);
}

void SaveMessageBytes(std::string_view bytes, MessageRecord& record, const std::string& application,
                      bool noAsk, ImportRun* run) {
    SaveMessage(nullptr, bytes, record, application, noAsk, run);
}

void FileToDB(const std::string& fileName, std::int32_t emailId, const std::string& application) {
    try {
        FileToDBCore(ProgramSession(), fileName, emailId, application);
    } catch (const std::exception& e) {
        ReportFailureA("FileToDB", e);
    }
}

void dbSaveRecipient(std::int32_t emailId, const std::string& address, const std::string& name,
                     jet::Recordset& rs) {
    try {
        dbSaveRecipientCore(emailId, address, name, rs);
    } catch (const std::exception& e) {
        ReportFailureA("dbSaveRecipient", e);
    }
}

std::int32_t SaveCorrespondent(const std::string& address, const std::string& name) {
    return SaveCorrespondent(ProgramSession(), address, name);
}

std::int32_t SaveCorrespondent(Session& session, const std::string& address, const std::string& name) {
    if (name.empty()) return 0;
    jet::Recordset& rs = session.Kept().rsMeContact;
    rs.Requery();  // stands on the first row
    if (!rs.Eof()) rs.Find("Name = '" + SqlQuote(name) + "'");
    std::int32_t id = 0;
    if (!rs.Eof()) {
        id = IdOf(rs);
    } else {
        rs.AddNew();
        rs.Set("Name", name);
        rs.Set("UserName", AppState().UserName);
        rs.Update();
        id = NewRowId(session, rs);
    }
    Reported("AddEmailID", [&] { AddEmailIDCore(session, address, id); });
    return id;
}

void AddEmailID(const std::string& address, std::int32_t contactId) {
    try {
        AddEmailIDCore(ProgramSession(), address, contactId);
    } catch (const std::exception& e) {
        ReportFailureA("AddEmailID", e);
    }
}

std::int32_t dbSaveProject(const std::string& folderName) {
    try {
        return dbSaveProjectCore(ProgramSession(), folderName);
    } catch (const std::exception& e) {
        ReportFailureA("dbSaveProject", e);
        return 0;
    }
}

bool IsEmailExist(Session& session, const std::string& entryId) {
    try {
        if (entryId.empty()) return false;
        const std::string k = SqlSafeText(entryId);
        if (IsIgnored(session, k)) return true;
        // The entry ID is bound rather than quoted into the text, so the one prepared
        // statement serves every message of a load.
        return session.Repository().HasRow("SELECT ID FROM Email WHERE EntryID = ?", {k});
    } catch (const std::exception& e) {
        ShowError(session, ReportLayoutA("IsEmailExist", DescribeFailure(e)));
        return false;
    }
}

bool IsSameMessageStored(Session& session, const MessageRecord& record) {
    try {
        if (record.RawCopyDigest.empty() && record.MessageIdKey.empty()) return false;
        jet::Connection& c = session.Repository();
        // A key that is empty is none (null matches nothing).
        const std::string& raw = record.RawCopyDigest;
        const std::string& key = record.MessageIdKey;
        if (c.HasRow("SELECT EmailID FROM EmailDigest WHERE (RawPrefix = ? AND RawDigest = ?)"
                     " OR (KeyPrefix = ? AND MessageKey = ?)",
                     {PrefixOf(raw), OrNull(raw), PrefixOf(key), OrNull(key)}))
            return true;
        return c.HasRow("SELECT ID FROM IgnoredEmail WHERE MessageID IN (?, ?)",
                        {OrNull(raw.empty() ? "" : std::string(kIgnoredRawMark) + raw),
                         OrNull(key.empty() ? "" : std::string(kIgnoredKeyMark) + key)});
    } catch (const std::exception& e) {
        ShowError(session, ReportLayoutA("IsEmailExist", DescribeFailure(e)));
        return false;
    }
}

void AddIgnoredMessage(const MessageRecord& record) {
    if (!record.EntryIdDerived && !record.EntryID.empty()) AddIgnored(SqlSafeText(record.EntryID));
    if (!record.RawCopyDigest.empty()) AddIgnored(std::string(kIgnoredRawMark) + record.RawCopyDigest);
    if (!record.MessageIdKey.empty()) AddIgnored(std::string(kIgnoredKeyMark) + record.MessageIdKey);
}

long long AddMissingMessageDigests(jet::Connection& repository) {
    // Every way a message is stored writes its digest in the same transaction, so a
    // repository whose last message has its digest has them all (a repository of an earlier
    // version, or rows a restore copied in, lack the last one too): two index lookups.
    {
        jet::Recordset last;
        last.Open("SELECT (SELECT Max(ID) FROM Email) AS E, (SELECT Max(EmailID) FROM EmailDigest) AS D",
                  repository, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        const jet::Variant e = last.Get("E"), d = last.Get("D");
        if (e.IsNull() || (!d.IsNull() && e.AsLong() == d.AsLong())) return 0;
    }
    // The IDs alone: read from an index, not from the rows and their bodies.
    std::vector<std::int32_t> ids;
    {
        jet::Recordset rs;
        rs.Open(
            "SELECT ID FROM Email WHERE NOT EXISTS "
            "(SELECT EmailID FROM EmailDigest WHERE EmailDigest.EmailID = Email.ID)",
            repository, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(static_cast<std::int32_t>(rs.Get(0).AsLong()));
    }
    if (ids.empty()) return 0;
    jet::Transaction transaction(repository);
    for (const std::int32_t id : ids) {
        struct {
            std::int32_t id;
            MessageRecord keys;
            std::string application;
        } row;
        row.id = id;
        {
            jet::Recordset rs;
            rs.Open("SELECT Subject, CreationTime, Application FROM Email WHERE ID=" + std::to_string(id),
                    repository, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
            if (rs.Eof()) continue;
            row.keys.Subject = NullToText(rs.Get("Subject"));
            row.keys.CreationTime = rs.Get("CreationTime").AsDate();
            row.application = NullToText(rs.Get("Application"));
        }
        std::string raw;
        jet::Recordset pieces;
        pieces.Open(
            "SELECT FileBody FROM FileRepository WHERE FileID=" + std::to_string(row.id) + "\r\nORDER BY ID",
            repository, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        for (; !pieces.Eof(); pieces.MoveNext()) raw += pieces.Get("FileBody").Raw();
        pieces.Close();
        SetMissingKeys(row.keys, raw, row.application);
        InsertDigestRow(repository, row.id, row.keys.RawCopyDigest, row.keys.MessageIdKey);
    }
    transaction.Commit();
    return static_cast<long long>(ids.size());
}

bool IsEmailExist(const std::string& entryId) {
    return IsEmailExist(ProgramSession(), entryId);
}

bool IsIgnored(Session& session, const std::string& safeEntryId) {
    return session.Repository().HasRow("SELECT ID FROM IgnoredEmail WHERE MessageID = ?", {safeEntryId});
}

bool IsIgnored(const std::string& safeEntryId) {
    return IsIgnored(ProgramSession(), safeEntryId);
}

void AddIgnored(const std::string& safeEntryId) {
    RepositoryConnection().Execute("INSERT INTO IgnoredEmail (MessageID) VALUES ('" + SqlQuote(safeEntryId) +
                                   "')");
}

bool IsFromMe(Session& session, const std::string& address) {
    try {
        // A text without "@" names no mailbox of the user's (a repository may still hold
        // "no address" learned as one): it never makes a message outgoing.
        if (address.find('@') == std::string::npos) return false;
        return FindMeAddress(session, address);
    } catch (const std::exception& e) {
        ShowError(session, ReportLayoutA("IsFromMe", DescribeFailure(e)));
        return false;
    }
}

bool IsFromMe(const std::string& address) {
    return IsFromMe(ProgramSession(), address);
}

void dbSaveMeAddress(const AddressEntry& entry, const std::string& application, ImportRun* run) {
    Session& session = run ? run->session : ProgramSession();
    try {
        // Only a mailbox is one of the user's own addresses, never a name or "<>".
        if (entry.Address.find('@') == std::string::npos) return;
        if (FindMeAddress(session, entry.Address)) return;
        jet::Recordset& rs = session.Kept().rsMeAddress;
        rs.AddNew();
        rs.Set("Address", entry.Address);
        rs.Set("FromName", entry.Name);
        rs.Set("Application", application);
        rs.Update();
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        if (!StopIfDiskFull(run, ReportLayoutA("dbSaveMeAddress", f), f.number))
            ShowError(session, ReportLayoutA("dbSaveMeAddress", f));
    }
}

void GetMeLastEmail(std::string& address, std::string& name, std::string& zone) {
    try {
        jet::Recordset rs;
        rs.Open(
            "SELECT AddressFrom, NameFrom, gwTimeShift \r\nFrom Email Where Direction = 'Out' ORDER BY "
            "CreationTime DESC",
            RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        if (rs.Eof()) return;
        address = NullToText(rs.Get("AddressFrom"));
        name = NullToText(rs.Get("NameFrom"));
        if (name.empty()) name = address;
        zone = NullToText(rs.Get("gwTimeShift"));
        if (zone.empty()) zone = "+0";
    } catch (const std::exception& e) {
        ReportFailureA("GetMeLastEmail", e);
    }
}

void SetDefaultDateRange() {
    auto& state = AppState();
    try {
        // The column the list filters on, from its earliest value to its latest (today when
        // that is later): the list of the default range, and its exports, hold every message,
        // those dated before 1990, in the future or received "before" their date included.
        jet::Recordset rs;
        rs.Open("SELECT Min(ReceivedTime) AS MinDate, Max(ReceivedTime) AS MaxDate \r\nFROM Email",
                RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
        OptDate from, to;
        if (!rs.Eof()) {
            from = rs.Get("MinDate").AsDate();
            to = rs.Get("MaxDate").AsDate();
        }
        state.DefaultDateFrom = from ? from : OptDate(TodayLocal());
        state.DefaultDateTo = to && *to > TodayLocal() ? OptDate(DateOnly(*to)) : OptDate(TodayLocal());
    } catch (const std::exception& e) {
        ReportFailureA("SetDefaultDateRange", e);
    }
}

std::string NullToText(const jet::Variant& value) {
    return value.IsNull() ? std::string() : value.AsText();
}

void RepositoryMessageStore::dbSaveMesage(const std::string& fileName, MessageRecord& record,
                                          const std::string& application, bool noAsk, ImportRun* run) {
    pv::dbSaveMesage(fileName, record, application, noAsk, run);
}
void RepositoryMessageStore::SaveMessageBytes(std::string_view bytes, MessageRecord& record,
                                              const std::string& application, bool noAsk, ImportRun* run) {
    pv::SaveMessageBytes(bytes, record, application, noAsk, run);
}
bool RepositoryMessageStore::IsEmailExist(const std::string& entryId) {
    return pv::IsEmailExist(session_, entryId);
}
bool RepositoryMessageStore::IsSameMessageStored(const MessageRecord& record) {
    return pv::IsSameMessageStored(session_, record);
}
bool RepositoryMessageStore::IsFromMe(const std::string& address) {
    return pv::IsFromMe(session_, address);
}

std::function<bool(const std::string&)> RepositoryMessageStore::KnownNow() {
    // Text compares without regard to letter case, as the repository's collation does: two
    // entry IDs are equal when their characters, each lower-cased, are.
    auto key = [](std::string_view text) {
        std::u32string folded;
        folded.reserve(text.size());
        for (std::size_t at = 0; at < text.size();) folded += LowerChar(NextChar(text, at));
        return folded;
    };
    auto ids = std::make_shared<std::unordered_set<std::u32string>>();
    try {
        // DISTINCT makes these one statement over the entry-ID indexes: a walk of the table
        // by its rows would read every message's bodies to reach the column after them.
        for (const char* sql :
             {"SELECT DISTINCT EntryID FROM Email", "SELECT DISTINCT MessageID FROM IgnoredEmail"}) {
            jet::Recordset rs;
            rs.Open(sql, session_.Repository(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
            for (; !rs.Eof(); rs.MoveNext()) {
                const jet::Variant v = rs.Get(0);
                if (!v.IsNull()) ids->insert(key(v.AsText()));
            }
        }
    } catch (const std::exception& e) {
        ShowError(session_, ReportLayoutA("IsEmailExist", DescribeFailure(e)));
        return {};
    }
    return [ids, key](const std::string& entryId) {
        return !entryId.empty() && ids->count(key(SqlSafeText(entryId))) > 0;
    };
}

MessageStore& RepositoryStore() {
    static RepositoryMessageStore store(ProgramSession());
    return store;
}

}  // namespace pv
