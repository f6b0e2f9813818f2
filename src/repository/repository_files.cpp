#include "repository/repository_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/session.h"
#include "app/unfinished_files.h"
#include "app/user_interface.h"
#include "parse/message_record.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/file_io.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_copy.h"
#include "platform/windows/locale.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/search_index.h"

namespace pv {

namespace {

// Table names compare without regard to letter case, as the engine compares them.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

const std::map<std::string, std::string, NoCase>& Fields() {
    // The fields of the repository's schema. Every copy names them: INSERT ... SELECT *
    // pairs the fields by position, so a file whose table has them in another order (or
    // lacks one) would fill the wrong fields instead of failing.
    static const std::map<std::string, std::string, NoCase> fields = {
        {"MeAddress", "Address, FromName, Application"},
        {"MeContact", "ID, Name, UserName, PostAddress, PhoneHome, PhoneBuisness, PhoneMobiler, Remark"},
        {"RejectSender", "Address, SenderName, UserName"},
        {"UserList", "[User]"},
        {"Attachment", "ID, EmailID, FileName"},
        {"ccRecipient", "EmailID, Address, Name"},
        {"Email",
         "ID, Subject, Body, HTMLBody, Direction, CreationTime, ReceivedTime, gwTimeShift, EntryID, "
         "Application, Identity, Folder, Parent, NameFrom, AddressFrom, FromToName, FromToAddress, FromTo, "
         "CountMailTo, CountCC, FilesNum, EmailImportance, Notes, Charset, Encoding, ProjectID, UserName, "
         "Active"},
        {"FileRepository", "ID, FileID, FileBody, Application"},
        {"tblProject", "ID, ProjectName, ProjectNote"},
        {"toRecipient", "EmailID, Address, Name"},
        {"IgnoredEmail", "ID, MessageID"},
        {"ContactEmail", "ID, ContactID, Address"},
    };
    return fields;
}

void BeforeCopy(const std::string& table) {
    const auto& fault = ProgramSession().Faults().tableCopy;
    if (fault) fault(table);
}

// An IN clause's file: the path as a text literal.
std::string InFile(const std::string& file) {
    return " IN '" + SqlQuote(file) + "'";
}

// ---- files, by one exact path each ----

// Something (a file, a folder, a link) is at the path.
bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A regular file is at the path (a link is followed).
bool RegularFileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        Raise(err::kPathFileAccessError, "Path/File access error: " + path + ": " + std::strerror(errno));
}

[[noreturn]] void RaiseFileError(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT) Raise(kDiskFullNumber, "Disk full: " + path);
    Raise(err::kPathFileAccessError, "Path/File access error: " + path + ": " + std::strerror(error));
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
    if (!pv::WriteAll(fd, std::string_view(data, size))) RaiseFileError(path, errno);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string TemplateFile() {
    return AppState().AppFolder + "emlTemplate.pvd";
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// Six random letters and digits for a temporary name.
std::string RandomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string s;
    for (int i = 0; i < 6; ++i) s += kChars[device() % (sizeof kChars - 1)];
    return s;
}

// A new file under a new name beside target, mode 0600, removed again unless it replaced
// the target: a copy of the template, or empty for the caller to fill.
class TemporaryDataFile {
public:
    enum class Start { Template, Empty };
    explicit TemporaryDataFile(const std::string& target, Start start = Start::Template) : target_(target) {
        // A new file of mode 0600 under a new random name, never an old one; the name is
        // listed for removal after a kill before the file is made.
        int fd = -1;
        std::string name;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            name = target + ".partial-" + RandomSuffix();
            NoteUnfinishedFile(name);
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) RaiseFileError(target, errno);
        path_ = name;
        FdCloser out{fd};
        if (start == Start::Empty) return;
        const std::string templ = TemplateFile();
        const int in = ::open(templ.c_str(), O_RDONLY);
        if (in < 0) {
            const int error = errno;
            Discard();
            RaiseFileError(templ, error);
        }
        FdCloser source{in};
        try {
            std::string buffer(1 << 20, '\0');
            for (;;) {
                const ssize_t n = ::read(in, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) RaiseFileError(templ, errno);
                if (n == 0) break;
                WriteAll(fd, buffer.data(), static_cast<std::size_t>(n), path_);
            }
        } catch (...) {
            Discard();
            throw;
        }
    }
    ~TemporaryDataFile() { Discard(); }
    TemporaryDataFile(const TemporaryDataFile&) = delete;
    TemporaryDataFile& operator=(const TemporaryDataFile&) = delete;

    const std::string& path() const { return path_; }

    // The complete file takes the target's name (an older file of that name goes in the
    // same step) once its bytes are on the disk.
    void ReplaceTarget() {
        Sync();
        if (::rename(path_.c_str(), target_.c_str()) != 0) RaiseFileError(target_, errno);
        path_.clear();
        SyncFolder(FolderOf(target_));
    }

    // The file's bytes on the disk.
    void Sync() {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        if (fd < 0) RaiseFileError(path_, errno);
        const int synced = ::fsync(fd);
        const int error = errno;
        ::close(fd);
        if (synced != 0) RaiseFileError(path_, error);
    }

private:
    void Discard() {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        // The engine's journal of an unfinished transaction on the file.
        ::unlink((path_ + "-journal").c_str());
        path_.clear();
    }

    std::string target_;
    std::string path_;
};

// A data file attached to the repository's connection for the statements that name it
// with IN 'path'. SQLite attaches outside a transaction only, so it is attached before the
// transaction begins and detached after it ends.
class AttachedFile {
public:
    AttachedFile(jet::Connection& c, const std::string& path) : c_(c), path_(path) {
        c_.AttachDatabase(path_);
    }
    ~AttachedFile() {
        try {
            c_.DetachDatabase(path_);
        } catch (...) {
        }
    }
    AttachedFile(const AttachedFile&) = delete;
    AttachedFile& operator=(const AttachedFile&) = delete;

private:
    jet::Connection& c_;
    std::string path_;
};

// Fills a new data file made from the template and puts it in target's place: fill runs
// inside one transaction with the file attached and gets the file's temporary path, which
// the statements must name. On a failure nothing is at the target that was not there.
template <class Fill>
void WriteDataFile(const std::string& target, Fill&& fill) {
    TemporaryDataFile file(target);
    jet::Connection& db = RepositoryConnection();
    {
        AttachedFile attached(db, file.path());
        // The file is removed on any failure and synced before it takes the target's name:
        // it needs no journal and no sync of its own, and a cache that holds its indexes.
        const std::string schema = db.AttachedSchema(file.path());
        db.Execute("PRAGMA " + schema + ".journal_mode = OFF");
        db.Execute("PRAGMA " + schema + ".synchronous = OFF");
        db.Execute("PRAGMA " + schema + ".cache_size = -65536");
        jet::Transaction transaction(db);
        fill(file.path());
        transaction.Commit();
    }
    file.ReplaceTarget();
}

long long CountOf(jet::Connection& c, const std::string& sql);

// The rows of every copied table in the file equal in number those of the repository.
void CheckCopiedRows(const std::string& file) {
    jet::Connection copy;
    copy.Open(file, GetDatabasePassword());
    for (const std::string& table : BackupTables()) {
        BeforeCopy(table);
        const std::string count = "SELECT Count(*) FROM " + table;
        const long long want = CountOf(RepositoryConnection(), count), got = CountOf(copy, count);
        if (got != want)
            Raise(3197, "The copy of table " + table + " holds " + std::to_string(got) + " rows instead of " +
                            std::to_string(want) + ".");
    }
}

// A backup whose file is the repository's, byte for byte. A backup is a copy of the
// template with the tables filled; while the repository has the template's schema (the
// same tables, fields, indexes, trigger and page size), the repository's file is such a
// copy already, and its encrypted pages are copied as they are: no page is decrypted, no
// row or index entry written again. False, with nothing written, when the schemas differ
// or no snapshot of the file alone can be had; the caller then copies the rows.
bool WriteFileCopy(const std::string& target) {
    jet::Connection& db = RepositoryConnection();
    const std::string password = GetDatabasePassword();
    const std::string repository = db.DataSource();
    // The search index is no part of the comparison: a template of an earlier version lacks
    // it, and the copy carries the repository's as it is.
    if (WithoutSearchIndex(jet::SchemaOf(db)) != WithoutSearchIndex(jet::SchemaOf(TemplateFile(), password)))
        return false;
    TemporaryDataFile file(target, TemporaryDataFile::Start::Empty);
    {
        const int fd = ::open(file.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) RaiseFileError(file.path(), errno);
        FdCloser closer{fd};
        if (!jet::CopyFileBytes(repository, password, fd, file.path())) return false;
    }
    // As a copy of the template: in rollback-journal mode (the repository's log stays
    // with the repository) and without the working rows of ObjectList.
    jet::ExecuteOn(file.path(), password, {"PRAGMA journal_mode = DELETE", "DELETE FROM ObjectList"});
    CheckCopiedRows(file.path());
    file.ReplaceTarget();
    return true;
}

// Statements that raise each autonumber counter of a copy to at least the one the
// connection's file has reached.
std::vector<std::string> KeepCounters(jet::Connection& db) {
    std::vector<std::string> sql;
    jet::Recordset rs;
    rs.Open("SELECT name, seq FROM sqlite_sequence", db, jet::adOpenForwardOnly, jet::adLockReadOnly,
            jet::adCmdText);
    for (; !rs.Eof(); rs.MoveNext()) {
        std::string name = rs.Get(0).AsText();
        for (std::size_t i = 0; (i = name.find('\'', i)) != std::string::npos; i += 2)
            name.insert(i, 1, '\'');
        const std::string seq = std::to_string(rs.Get(1).AsLong());
        sql.push_back("UPDATE sqlite_sequence SET seq = " + seq + " WHERE name = '" + name + "' AND seq < " +
                      seq);
        sql.push_back("INSERT INTO sqlite_sequence (name, seq) SELECT '" + name + "', " + seq +
                      " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '" + name + "')");
    }
    return sql;
}

// A restore that puts a copy of the backup's file in the repository's place: written
// beside the repository under a temporary name, synced, and renamed over the repository
// while the connection is closed, so that the repository is the old file or the new one,
// never a mix. It needs the backup to have the repository's schema (its file becomes the
// repository) and to read whole (every page authentic, every row and index entry read:
// jet::VerifyFile, alongside the copy, on the bytes copied), and no other connection on
// the repository: its write-ahead log would be replayed into the new file. False, with
// nothing changed, when one of these is missing; the caller then copies the rows.
// `replaced` is set once the file is the repository's. schema is the backup's (SchemaOf).
bool RestoreFile(const std::string& file, const std::vector<std::string>& schema, bool& replaced) {
    jet::Connection& db = RepositoryConnection();
    const std::string password = GetDatabasePassword();
    const std::string repository = db.DataSource();
    // A backup without the search index (an earlier version's) becomes the repository all
    // the same: the index is made and filled once it is open again.
    if (WithoutSearchIndex(schema) != WithoutSearchIndex(jet::SchemaOf(db))) return false;
    // The connection is closed for the swap, and with it every recordset on it: the kept
    // ones are opened again and the main list is refreshed, but a recordset of a window
    // (the contacts list) would be left closed.
    KeptRecordsets& k = Kept();
    std::size_t kept = 0;
    for (const jet::Recordset* rs :
         {&k.rsEmail, &k.rsAttachment, &k.rsFileRepository, &k.rsMeContact, &k.rsMeAddress, &k.rsRejectSender,
          &k.rsCcRecipient, &k.rsToRecipient, &k.rsProject, &k.rsContactEmail})
        kept += rs->IsOpen() ? 1 : 0;
    if (db.OpenRecordsets() > kept + 1) return false;

    // The new file takes the place of the old one under its name: a file reached by a
    // link, one of several names of its file, or one of another owner would not be the
    // same file afterwards; and the folder must take a new file.
    struct stat st;
    if (::lstat(repository.c_str(), &st) != 0) RaiseFileError(repository, errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        ::access(FolderOf(repository).c_str(), W_OK) != 0)
        return false;
    TemporaryDataFile copy(repository, TemporaryDataFile::Start::Empty);
    {
        const int fd = ::open(copy.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) RaiseFileError(copy.path(), errno);
        FdCloser closer{fd};
        // A restore replaces the repository's contents, not who may read it.
        if (::fchmod(fd, st.st_mode & 07777) != 0) RaiseFileError(copy.path(), errno);
        std::string verdict;
        if (!jet::CopyFileBytes(file, password, fd, copy.path(),
                                [&] { verdict = jet::VerifyFile(file, password); }))
            return false;
        if (verdict != "ok") Raise(11, "The database disk image is malformed: " + verdict);
    }
    // The autonumbers go on from the repository's, as they do when rows are copied: an ID
    // the restore removes is never given to a message saved later.
    jet::ExecuteOn(copy.path(), password, KeepCounters(db));
    // Every table comes with the file.
    for (const std::string& table : BackupTables()) BeforeCopy(table);
    copy.Sync();

    // Closed as the last connection, SQLite copies the log into the file and removes it
    // with its index; either left behind means another connection has the repository open.
    db.Close();
    // The old file's blocks are freed as its last descriptor closes, which takes a while
    // for a large file: kept open over the rename, it is closed on a thread of its own once
    // the repository is open again. No connection of this process has the old file open
    // now, so that closing it releases no lock of SQLite's.
    struct OldFile {
        int fd = -1;
        ~OldFile() {
            if (fd < 0) return;
            try {
                std::thread([fd = fd] { ::close(fd); }).detach();
            } catch (...) {
                ::close(fd);
            }
        }
    } old;
    try {
        const bool alone = !PathExists(repository + "-wal") && !PathExists(repository + "-shm") &&
                           !PathExists(repository + "-journal");
        if (alone) {
            old.fd = ::open(repository.c_str(), O_RDONLY | O_CLOEXEC);
            copy.ReplaceTarget();
            replaced = true;
        }
        db.Open(repository, password);
        PrepareRepositoryConnection();
        return alone;
    } catch (...) {
        if (!replaced && !db.IsOpen()) {
            try {
                db.Open(repository, password);
                PrepareRepositoryConnection();
            } catch (...) {
            }
        }
        throw;
    }
}

// The file's last change, in the local time of the general date format.
std::string ModifiedText(const std::string& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return {};
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    if (!::localtime_r(&t, &tm)) return {};
    return win::FormatGeneralDate(DateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
                                  TimeSerial(tm.tm_hour, tm.tm_min, tm.tm_sec));
}

// ---- merge ----

// Every field the import reads, table by table, so that a file lacking one is refused
// before any message is saved.
const char* const kMergeFields[][2] = {
    {"Email",
     "ID, Identity, Folder, Parent, gwTimeShift, Body, CountCC, Direction, CreationTime, ReceivedTime, "
     "EntryID, HTMLBody, NameFrom, AddressFrom, CountMailTo, FromToAddress, FromToName, Subject, FilesNum, "
     "Notes, Charset, Encoding, EmailImportance, Application, ProjectID"},
    {"tblProject", "ID, ProjectName"},
    {"Attachment", "EmailID, FileName"},
    {"ToRecipient", "EmailID, Address, Name"},
    {"ccRecipient", "EmailID, Address, Name"},
    {"FileRepository", "ID, FileID, FileBody"},
};

long long CountOf(jet::Connection& c, const std::string& sql) {
    jet::Recordset rs;
    rs.Open(sql, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    return rs.Eof() ? 0 : rs.Get(0).AsLong();
}

// Refuses a file that cannot be imported whole: a field missing, a damaged page, a message
// with more attachment or recipient rows than a record holds.
void CheckMergeFile(jet::Connection& c) {
    for (const auto& [table, fields] : kMergeFields) {
        jet::Recordset rs;
        rs.Open(std::string("SELECT ") + fields + " FROM " + table + " WHERE 0 = 1", c,
                jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    }
    // Reads every page: a file cut short or damaged fails here, not half-way through.
    const std::string verdict = jet::VerifyFile(c.DataSource(), GetDatabasePassword());
    if (verdict != "ok") Raise(11, "The database disk image is malformed: " + verdict);
    const struct {
        const char* table;
        int limit;
    } lists[] = {{"Attachment", kMaxAttachFiles}, {"ToRecipient", kMaxMailTo}, {"ccRecipient", kMaxCC}};
    for (const auto& l : lists) {
        if (CountOf(c, std::string("SELECT Count(*) FROM (SELECT EmailID FROM ") + l.table +
                           " GROUP BY EmailID HAVING Count(*) > " + std::to_string(l.limit) + ")") > 0)
            Raise(9, "Subscript out of range");
    }
}

std::string TextOf(const jet::Recordset& rs, const char* field) {
    return NullToText(rs.Get(field));
}

std::int16_t CountField(const jet::Recordset& rs, const char* field) {
    return static_cast<std::int16_t>(std::clamp<long long>(rs.Get(field).AsLong(), -32768, 32767));
}

// The rows of one table of the file that belong to messages, read once for the whole import
// in the order of their message's ID, alongside the Email rows in ID order.
class RowsByMessage {
public:
    RowsByMessage(jet::Connection& c, const std::string& sql, const char* key) : key_(key) {
        rs_.Open(sql, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    }
    // Calls take(row) for each row of message id; rows of messages before it are passed by.
    template <class Take>
    void ForMessage(long long id, Take&& take) {
        for (; !rs_.Eof(); rs_.MoveNext()) {
            const long long k = rs_.Get(key_).AsLong();
            if (k > id) break;
            if (k == id) take(rs_);
        }
    }

private:
    jet::Recordset rs_;
    const char* key_;
};

struct MergeSource {
    explicit MergeSource(jet::Connection& c)
        : attachments(c, "SELECT EmailID, FileName From Attachment ORDER BY EmailID, ID", "EmailID"),
          to(c, "SELECT EmailID, Address, Name From ToRecipient ORDER BY EmailID, rowid", "EmailID"),
          cc(c, "SELECT EmailID, Address, Name From ccRecipient ORDER BY EmailID, rowid", "EmailID"),
          pieces(c, "SELECT FileID, FileBody FROM FileRepository ORDER BY FileID, ID", "FileID") {
        jet::Recordset rs;
        rs.Open("SELECT ID, ProjectName From tblProject", c, jet::adOpenForwardOnly, jet::adLockReadOnly,
                jet::adCmdText);
        for (; !rs.Eof(); rs.MoveNext()) projects.emplace(rs.Get("ID").AsLong(), TextOf(rs, "ProjectName"));
    }
    std::map<long long, std::string> projects;
    RowsByMessage attachments, to, cc, pieces;
};

// Writes the message's raw pieces into the temporary message file; false when it has none.
bool WriteRawCopy(MergeSource& source, long long id, const std::string& path) {
    int fd = -1;
    struct Closer {
        int& fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    source.pieces.ForMessage(id, [&](const jet::Recordset& rs) {
        if (fd < 0) {
            RemoveFile(path);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) RaiseFileError(path, errno);
        }
        const jet::Variant v = rs.Get("FileBody");
        WriteAll(fd, v.Raw().data(), v.Raw().size(), path);
    });
    return fd >= 0;
}

// The message of the current Email row, with its project, attachments and recipients.
MessageRecord ReadMessage(MergeSource& source, const jet::Recordset& row) {
    MessageRecord r;
    r.Identity = TextOf(row, "Identity");
    r.Folder = TextOf(row, "Folder");
    r.Parent = TextOf(row, "Parent");
    r.gwTimeShift = TextOf(row, "gwTimeShift");
    r.Body = TextOf(row, "Body");
    r.CountCC = CountField(row, "CountCC");
    r.Direction = DirectionOfText(TextOf(row, "Direction"));
    r.CreationTime = row.Get("CreationTime").AsDate();
    r.ReceivedTime = row.Get("ReceivedTime").AsDate();
    r.EntryID = TextOf(row, "EntryID");
    r.HTMLBody = TextOf(row, "HTMLBody");
    r.NameFrom = TextOf(row, "NameFrom");
    r.AddressFrom = TextOf(row, "AddressFrom");
    r.CountMailTo = CountField(row, "CountMailTo");
    r.FromToAddress = TextOf(row, "FromToAddress");
    r.FromToName = TextOf(row, "FromToName");
    r.Subject = TextOf(row, "Subject");
    r.FilesNum = CountField(row, "FilesNum");
    r.Notes = TextOf(row, "Notes");
    r.Charset = TextOf(row, "Charset");
    r.Encoding = TextOf(row, "Encoding");
    r.Importance = TextOf(row, "EmailImportance");

    const long long id = row.Get("ID").AsLong();
    const jet::Variant project = row.Get("ProjectID");
    if (!project.IsNull()) {
        const auto it = source.projects.find(project.AsLong());
        if (it != source.projects.end()) r.Folder = it->second;
    }
    std::size_t n = 0;
    source.attachments.ForMessage(id, [&](const jet::Recordset& rs) {
        if (n >= r.AttachFiles.size()) Raise(9, "Subscript out of range");
        r.AttachFiles[n++] = TextOf(rs, "FileName");
    });
    const struct {
        RowsByMessage& rows;
        AddressEntry* list;
        std::size_t size;
    } lists[] = {{source.to, r.MailTo.data(), r.MailTo.size()}, {source.cc, r.CC.data(), r.CC.size()}};
    for (const auto& l : lists) {
        std::size_t k = 0;
        l.rows.ForMessage(id, [&](const jet::Recordset& rs) {
            if (k >= l.size) Raise(9, "Subscript out of range");
            l.list[k++] = {TextOf(rs, "Name"), TextOf(rs, "Address")};
        });
    }
    return r;
}

long long StoredMessages() {
    return CountOf(RepositoryConnection(), "SELECT Count(*) FROM Email");
}

std::string IdList(const std::vector<long long>& ids, std::size_t from, std::size_t to) {
    std::string list = "(";
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) list += ", ";
        list += std::to_string(ids[i]);
    }
    return list + ")";
}

// IDs per copy statement of an export: a list of every listed message could pass the
// engine's limit on the length of one statement.
constexpr std::size_t kIdsPerStatement = 500;

}  // namespace

const std::vector<std::string>& BackupTables() {
    static const std::vector<std::string> tables = {
        "MeAddress", "MeContact",      "RejectSender", "UserList",    "Attachment",   "ccRecipient",
        "Email",     "FileRepository", "tblProject",   "toRecipient", "IgnoredEmail", "ContactEmail"};
    return tables;
}

const std::string& TableFields(const std::string& table) {
    const auto& fields = Fields();
    const auto it = fields.find(table);
    if (it == fields.end())
        Raise(3078, "The Microsoft Jet database engine cannot find the input table '" + table + "'.");
    return it->second;
}

void CopyTableTo(const std::string& table, const std::string& file) {
    const std::string& fields = TableFields(table);
    BeforeCopy(table);
    RepositoryConnection().Execute("INSERT INTO " + table + " (" + fields + ")" + InFile(file) + " SELECT " +
                                   fields + " FROM " + table);
}

void CopyTableFrom(const std::string& table, const std::string& file) {
    const std::string& fields = TableFields(table);
    BeforeCopy(table);
    RepositoryConnection().Execute("INSERT INTO " + table + " (" + fields + ") SELECT " + fields + " FROM " +
                                   table + InFile(file));
}

void CopyRowsTo(const std::string& table, const std::string& file, const std::string& field,
                const std::string& idList) {
    const std::string& fields = TableFields(table);
    BeforeCopy(table);
    RepositoryConnection().Execute("INSERT INTO " + table + " (" + fields + ")" + InFile(file) +
                                   "\r\nSELECT " + fields + " FROM " + table + " WHERE " + field + " IN " +
                                   idList);
}

namespace {

// The program's own folders, whose contents the program empties or rotates: the working
// folder, the log folder, and the program folder itself. The one `path` is (by device and
// inode), or empty.
std::string ProgramFolderAt(const struct stat& at) {
    const auto& s = AppState();
    for (const std::string& folder : {s.EmailFileFolder, s.LogFolder, s.AppFolder}) {
        struct stat st;
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && st.st_dev == at.st_dev &&
            st.st_ino == at.st_ino)
            return folder;
    }
    return {};
}

}  // namespace

bool RefuseProgramDataFile(const std::string& file) {
    struct stat chosen;
    if (::stat(file.c_str(), &chosen) != 0) {
        // Nothing there yet: no data file, but it may be made in a folder the program
        // empties (the working folder) or rotates (the log folder).
        struct stat parent;
        const std::string folder = FolderOf(file);
        if (::stat(folder.empty() ? "." : folder.c_str(), &parent) == 0) {
            const std::string own = ProgramFolderAt(parent);
            if (!own.empty() && own != AppState().AppFolder) {
                ShowError("The file " + file + " would be in the folder " + own +
                          " of the program itself, which the program empties. Please, select other file.");
                return true;
            }
        }
        return false;
    }
    if (S_ISDIR(chosen.st_mode)) {
        if (ProgramFolderAt(chosen).empty()) return false;
        ShowError("The file " + file + " is a folder of the program itself. Please, select other file.");
        return true;
    }
    const std::string& app = AppState().AppFolder;
    std::vector<std::string> own = {app + "emlParameter.pvd", app + "emlTemplate.pvd",
                                    app + "emlRepository.pvd",
                                    AppState().RepositoryFolder + "emlRepository.pvd"};
    if (RepositoryConnection().IsOpen()) own.push_back(RepositoryConnection().DataSource());
    for (const std::string& data : std::vector<std::string>(own)) {
        for (const char* side : {"", "-wal", "-shm", "-journal"}) {
            struct stat st;
            const std::string path = data + side;
            if (::stat(path.c_str(), &st) == 0 && st.st_dev == chosen.st_dev && st.st_ino == chosen.st_ino) {
                ShowError("The file " + file +
                          " is a data file of the program itself. Please, select other file.");
                return true;
            }
        }
    }
    // Any other file of the working or the log folder (the event log, a kept message).
    struct stat parent;
    const std::string folder = FolderOf(file);
    if (::stat(folder.empty() ? "." : folder.c_str(), &parent) == 0) {
        const std::string in = ProgramFolderAt(parent);
        if (!in.empty() && in != app) {
            ShowError("The file " + file + " is a file of the program itself. Please, select other file.");
            return true;
        }
    }
    return false;
}

bool RefuseProgramFolder(const std::string& folder) {
    struct stat chosen;
    if (::stat(folder.c_str(), &chosen) != 0 || ProgramFolderAt(chosen).empty()) return false;
    ShowError(
        "The folder " + folder +
        " is a folder of the program itself (its data files, working files or event log). Please, select "
        "other folder.");
    return true;
}

void RefreshMainList() {
    UI().ShowAllMessages();
}

namespace {

// What the box of a failed write adds when the disk was full.
std::string DiskFullAdvice(const FailureInfo& f) {
    return IsDiskFullFailure(static_cast<int>(f.number))
               ? "\r\nThe disk is full: free some disk space and try again."
               : std::string();
}

}  // namespace

bool MakeBackup(const std::string& file) {
    if (RefuseProgramDataFile(file)) return false;
    if (PathExists(file) && !AskYesNo("Do you want to delete file " + file + "?")) return false;
    // The copy of the file's bytes needs the log copied into the file: no indexer writes now.
    const SearchIndexerPause pause;
    try {
        if (!WriteFileCopy(file)) {
            WriteDataFile(file, [](const std::string& target) {
                for (const std::string& table : BackupTables()) CopyTableTo(table, target);
            });
        }
    } catch (const std::exception& e) {
        ShowError(ReportLayoutA("MakeBackup", DescribeFailure(e)) + "\r\nNo backup is written" +
                  (PathExists(file) ? "; the file " + file + " is as it was." : ".") +
                  DiskFullAdvice(DescribeFailure(e)));
        return false;
    }
    ShowInfo("Backup is done.");
    return true;
}

bool RestoreBackup(const std::string& file, const std::function<void()>& emptyList) {
    if (!RegularFileExists(file)) {
        ShowInfo("There is not file " + file);
        return false;
    }
    if (RefuseProgramDataFile(file)) return false;
    if (!AskYesNo("Current information will be deleted. Do you want to continue?")) return false;
    if (!AskYesNo("Backup file was created at " + ModifiedText(file) + ". Do you want to continue?"))
        return false;
    std::vector<std::string> schema;
    switch (IsItFullBackup(file, &schema)) {
        case 0:
            break;
        case 1:
            ShowError("You should use full backup file in this function.");
            return false;
        case 3:
            return false;  // refused; the box has said why
        default:
            ShowError("Invalid file format.");
            return false;
    }
    // The list shows nothing while the tables change, so it never reads half-changed data.
    if (emptyList) emptyList();
    UI().DoEvents();
    // No connection of the indexer keeps the file while it is replaced.
    const SearchIndexerPause pause;
    bool replaced = false;
    try {
        if (!RestoreFile(file, schema, replaced)) {
            jet::Connection& db = RepositoryConnection();
            AttachedFile attached(db, file);
            jet::Transaction transaction(db);
            dbDeleteAll();
            for (const std::string& table : BackupTables()) CopyTableFrom(table, file);
            transaction.Commit();
            // The digests are the repository's own (a backup of an earlier version has none):
            // made again from the restored raw copies.
            AddMessageDigests(db);
        }
    } catch (const std::exception& e) {
        ShowError(ReportLayoutA("RestoreBackup", DescribeFailure(e)) +
                  (replaced ? "\r\nThe repository is restored, but it could not be opened again."
                            : "\r\nNothing is restored: the repository is unchanged.") +
                  DiskFullAdvice(DescribeFailure(e)));
        RefreshMainList();
        return false;
    }
    // The write-ahead log now holds every page twice over; copied back into the file, it
    // is cut to nothing rather than left at that size on the disk.
    try {
        RepositoryConnection().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
        // A checkpoint that cannot run now runs at a later commit.
    }
    RefreshMainList();
    ShowInfo("Restore is done.");
    return true;
}

bool pvMakeMarge(const std::string& file, Session& session) {
    auto& state = AppState();
    // The merge's own run: a Cancel in an earlier load's sender dialog does not make it
    // store nothing.
    ImportRun run(session);
    if (!RegularFileExists(file)) {
        ShowInfo("There is not file " + file);
        return false;
    }
    if (RefuseProgramDataFile(file)) return false;
    switch (IsItFullBackup(file)) {
        case 1:
            break;
        case 0:
            ShowError("This is a full backup file. You should use export file in this function.");
            return false;
        case 3:
            return false;  // refused; the box has said why
        default:
            ShowError("Invalid file format.");
            return false;
    }
    long long imported = 0, ignored = 0, before = 0;
    try {
        jet::Connection source;
        if (!pvSetConnection(source, file)) return false;
        CheckMergeFile(source);
        before = StoredMessages();
        {
            // Committed a hundred messages at a time, as a load commits, and before each
            // question waits for the user.
            SaveBatch batch(run);
            MergeSource rows(source);
            jet::Recordset email;
            email.Open("SELECT * From Email ORDER BY ID", source, jet::adOpenForwardOnly, jet::adLockReadOnly,
                       jet::adCmdText);
            for (; !email.Eof() && !run.Cancelled(); email.MoveNext()) {
                MessageRecord r = ReadMessage(rows, email);
                const std::string application = TextOf(email, "Application");
                // A message without raw pieces is stored without a raw copy, never with the
                // copy of the message before it.
                const bool raw = WriteRawCopy(rows, email.Get("ID").AsLong(), state.TempMessageFile);
                if (IsEmailExist(r.EntryID)) {
                    CommitPendingSaves(&run);
                    const std::string d =
                        r.CreationTime ? win::FormatShortDate(*r.CreationTime) : std::string();
                    if (!AskYesNo(r.Subject + " " + d +
                                  "\r\nThis message is exist. Do you want to continue?")) {
                        ++ignored;
                        continue;
                    }
                }
                dbSaveMesage(raw ? state.TempMessageFile : std::string(), r, application, true, &run);
            }
        }
        // Only messages the store kept count: a save that failed or did nothing adds no row.
        imported = StoredMessages() - before;
    } catch (const std::exception& e) {
        ::unlink(state.TempMessageFile.c_str());
        const FailureInfo f = DescribeFailure(e);
        if (IsDiskFullFailure(static_cast<int>(f.number))) {
            long long now = before;
            try {
                now = StoredMessages();
            } catch (const std::exception&) {
            }
            ShowError(
                "The disk is full: the import stopped. " + std::to_string(now - before) +
                " email(s) were imported. Free some disk space and import the file again to import the rest.");
        } else {
            ReportFailureB("pvMakeMarge", e);
        }
        return false;
    }
    ::unlink(state.TempMessageFile.c_str());
    if (run.tally.diskFull) {
        // A save failed for lack of space: the batch it was in is undone.
        ShowError(
            "The disk is full: the import stopped. " + std::to_string(imported) +
            " email(s) were imported. Free some disk space and import the file again to import the rest.");
        RefreshMainList();
        return false;
    }
    ShowInfo("Import is done. \r\n" + std::to_string(ignored) + " email(s) is ignored.\r\n" +
             std::to_string(imported) + " email(s) is imported.\r\n");
    RefreshMainList();
    return true;
}

bool ExportList(const std::string& file, const std::vector<long long>& listed) {
    // Each message once, in list order: a row copied twice would collide on its ID.
    std::vector<long long> ids;
    {
        std::set<long long> seen;
        for (long long id : listed)
            if (seen.insert(id).second) ids.push_back(id);
    }
    if (RefuseProgramDataFile(file)) return false;
    if (PathExists(file)) {
        if (!AskYesNo("Do you want to delete file " + file + "?")) return false;
        // Agreed: with nothing to export the file goes and none takes its place.
        if (ids.empty()) {
            try {
                RemoveFile(file);
            } catch (const std::exception& e) {
                ReportFailureA("ExportList", e);
            }
            return false;
        }
    }
    if (ids.empty()) return false;
    try {
        WriteDataFile(file, [&](const std::string& target) {
            const struct {
                const char* table;
                const char* field;
            } copies[] = {{"FileRepository", "FileID"},
                          {"Email", "ID"},
                          {"Attachment", "EmailID"},
                          {"toRecipient", "EmailID"},
                          {"ccRecipient", "EmailID"}};
            for (const auto& copy : copies) {
                for (std::size_t from = 0; from < ids.size(); from += kIdsPerStatement) {
                    const std::size_t to = std::min(ids.size(), from + kIdsPerStatement);
                    CopyRowsTo(copy.table, target, copy.field, IdList(ids, from, to));
                }
            }
            // The projects that the exported messages refer to, once each.
            BeforeCopy("tblProject");
            RepositoryConnection().Execute("INSERT INTO tblProject (ProjectName, ProjectNote, ID)" +
                                           InFile(target) +
                                           " SELECT DISTINCT tblProject.ProjectName, tblProject.ProjectNote, "
                                           "tblProject.ID FROM tblProject"
                                           " WHERE tblProject.ID IN (SELECT ProjectID FROM Email" +
                                           InFile(target) + ")");
        });
    } catch (const std::exception& e) {
        ShowError(ReportLayoutA("ExportList", DescribeFailure(e)) + "\r\nNothing is exported" +
                  (PathExists(file) ? "; the file " + file + " is as it was." : ".") +
                  DiskFullAdvice(DescribeFailure(e)));
        return false;
    }
    ShowInfo("Export is done." + std::to_string(ids.size()) + " Email(s) is exported.");
    return true;
}

}  // namespace pv
