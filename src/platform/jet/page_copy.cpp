#include "platform/jet/page_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/file_io.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_auth.h"
#include "platform/jet/sqlite_functions.h"

namespace pv::jet {

namespace {

// An SQLite connection of this unit's own, keyed as Connection::Open keys one.
class Db {
public:
    Db(const std::string& file, const std::string& password) {
        const int rc =
            sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        // A constructor that raises runs no destructor: the handle is closed here.
        try {
            if (rc != SQLITE_OK) {
                if (!db_) Raise(rc, sqlite3_errstr(rc));
                Fail();
            }
            sqlite3_busy_timeout(db_, 2000);
            sqlite3_exec(db_, "PRAGMA cipher_default_page_size = 4096", nullptr, nullptr, nullptr);
            int keyed = SQLITE_ERROR;
            WithFileKey(file, password, [&](const std::string& key) {
                keyed = sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
            });
            if (keyed != SQLITE_OK) Fail();
            if (sqlite3_exec(db_, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) != SQLITE_OK)
                Fail();
            // The first read tells a wrong password or a file that is no database.
            Exec("SELECT count(*) FROM sqlite_master");
            // The program's collation NOCASE: an index of a file is only ever ordered by it.
            if (RegisterJetFunctions(db_) != SQLITE_OK) Fail();
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* get() const { return db_; }
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }
    // The first column of each row.
    std::vector<std::string> Column(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail();
        std::vector<std::string> values;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            values.emplace_back(text ? text : "\x01null");
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) Fail();
        return values;
    }
    std::string Value(const std::string& sql) {
        const std::vector<std::string> v = Column(sql);
        return v.empty() ? std::string() : v.front();
    }
    [[noreturn]] void Fail() {
        const int code = sqlite3_extended_errcode(db_) & 0xFF;
        const std::string message = sqlite3_errmsg(db_);
        Raise(code, message);
    }

private:
    sqlite3* db_ = nullptr;
};

constexpr sqlite3_int64 kChunk = 16 << 20;

// No frame is in the file's write-ahead log.
bool LogIsEmpty(const std::string& file) {
    struct stat st;
    return ::stat((file + "-wal").c_str(), &st) != 0 || st.st_size == 0;
}

// A descriptor of this process on the file with the inode of st, whose bytes are those
// that SQLite's handle reads; -1 when there is none.
int DescriptorOf(const struct stat& st, sqlite3_file* file) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (const dirent* e = ::readdir(folder)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == ::dirfd(folder)) continue;
        struct stat f;
        if (::fstat(fd, &f) == 0 && S_ISREG(f.st_mode) && f.st_dev == st.st_dev && f.st_ino == st.st_ino) {
            found = fd;
            break;
        }
    }
    ::closedir(folder);
    if (found < 0) return -1;
    // The first page read both ways is the same.
    std::string a(4096, '\0'), b(4096, '\0');
    if (file->pMethods->xRead(file, a.data(), 4096, 0) != SQLITE_OK) return -1;
    if (::pread(found, b.data(), b.size(), 0) != static_cast<ssize_t>(b.size()) || a != b) return -1;
    return found;
}

// Copies up to n bytes at `at` of in to the end of out in the kernel; returns the bytes
// copied (fewer where the kernel cannot, between file systems for one).
std::size_t KernelCopy(int in, sqlite3_int64 at, int out, std::size_t n) {
    std::size_t done = 0;
    loff_t from = at;
    while (done < n) {
        const ssize_t k = ::copy_file_range(in, &from, out, nullptr, n - done, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
    }
    return done;
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& name) {
    if (!pv::WriteAll(fd, std::string_view(data, size))) {
        // A write that fails for lack of space is told as such ("Disk full").
        if (errno == ENOSPC || errno == EDQUOT) Raise(err::kDiskFull, "Disk full: " + name);
        Raise(err::kPathFileAccessError, "Path/File access error: " + name + ": " + std::strerror(errno));
    }
}

}  // namespace

std::vector<std::string> SchemaOf(Connection& c) {
    std::vector<std::string> schema;
    Recordset rs;
    rs.Open("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name, type", c, adOpenForwardOnly,
            adLockReadOnly, adCmdText);
    for (; !rs.Eof(); rs.MoveNext()) {
        std::string line;
        for (int i = 0; i < 4; ++i) {
            const Variant v = rs.Get(i);
            line += (i ? "|" : "") + (v.IsNull() ? std::string() : v.AsText());
        }
        schema.push_back(std::move(line));
    }
    rs.Close();
    for (const char* pragma : {"page_size", "encoding", "auto_vacuum", "user_version"}) {
        Recordset p;
        p.Open(std::string("PRAGMA ") + pragma, c, adOpenForwardOnly, adLockReadOnly, adCmdText);
        schema.push_back(std::string(pragma) + "=" + (p.Eof() ? std::string() : p.Get(0).AsText()));
    }
    return schema;
}

std::vector<std::string> SchemaOf(const std::string& file, const std::string& password) {
    Connection c;
    c.Open(file, password);
    return SchemaOf(c);
}

bool CopyFileBytes(const std::string& source, const std::string& password, int out,
                   const std::string& outName, const std::function<void()>& alongside) {
    struct stat before;
    if (::stat(source.c_str(), &before) != 0) Raise(SQLITE_CANTOPEN, "Could not find file '" + source + "'.");
    Db db(source, password);
    const bool wal = db.Value("PRAGMA journal_mode") == "wal";
    if (wal) {
        int log = 0, copied = 0;
        if (sqlite3_wal_checkpoint_v2(db.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, &log, &copied) !=
            SQLITE_OK)
            return false;  // a reader or writer elsewhere keeps the log
    }
    // A read transaction: in rollback-journal mode no writer can change the file while it
    // lasts. In WAL mode the file alone is the snapshot when the log holds no frame, and
    // while a reader of the file alone lasts, no checkpoint writes into it.
    db.Exec("BEGIN");
    struct Ender {
        Db& db;
        ~Ender() { sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr); }
    } ender{db};
    db.Exec("SELECT count(*) FROM sqlite_master");  // the read transaction begins here
    const long long pages = std::stoll(db.Value("PRAGMA page_count"));
    const long long pageSize = std::stoll(db.Value("PRAGMA page_size"));
    if (wal && !LogIsEmpty(source)) return false;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        Raise(SQLITE_IOERR, "The file " + source + " cannot be read.");
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        Raise(SQLITE_IOERR, "The file " + source + " cannot be read.");
    // SQLCipher's pages are the pages on the disk, the page size both.
    const sqlite3_int64 total = pages * pageSize;
    if (total <= 0 || size < total)
        Raise(SQLITE_CORRUPT, "The file " + source + " is shorter than its pages.");

    // The kernel copies the bytes from SQLite's own descriptor of the file (one that this
    // code opened and closed would release SQLite's locks on it, POSIX locks being the
    // process's); without one, SQLite reads them.
    struct stat now;
    const int fd =
        ::stat(source.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino
            ? DescriptorOf(now, file)
            : -1;
    // Run alongside the copy, inside the same read transaction (its connection's own
    // descriptor of the file is not the one copied from: it closes before the copy ends).
    std::exception_ptr failed;
    std::thread other;
    if (alongside)
        other = std::thread([&] {
            try {
                alongside();
            } catch (...) {
                failed = std::current_exception();
            }
        });
    struct Joiner {
        std::thread& t;
        ~Joiner() {
            if (t.joinable()) t.join();
        }
    } joiner{other};

    std::string buffer;
    for (sqlite3_int64 at = 0; at < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<sqlite3_int64>(kChunk, total - at));
        std::size_t done = 0;
        if (fd >= 0) done = KernelCopy(fd, at, out, n);
        if (done < n) {
            // The rest of the chunk through a buffer.
            buffer.resize(kChunk);
            const int rest = static_cast<int>(n - done);
            if (file->pMethods->xRead(file, buffer.data(), rest, at + static_cast<sqlite3_int64>(done)) !=
                SQLITE_OK)
                Raise(SQLITE_IOERR, "The file " + source + " cannot be read.");
            WriteAll(out, buffer.data(), static_cast<std::size_t>(rest), outName);
        }
        // The disk begins writing the copy now, not at the sync that ends it.
        ::sync_file_range(out, at, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
        at += static_cast<sqlite3_int64>(n);
    }
    if (other.joinable()) other.join();
    if (failed) std::rethrow_exception(failed);
    // A writer of the log elsewhere meanwhile: what ran alongside may have read its frames.
    if (wal && !LogIsEmpty(source)) return false;
    return true;
}

void WriteRekeyedFile(const std::string& source, const std::string& from, const std::string& target,
                      const std::string& to) {
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size != 0))
        Raise(SQLITE_CANTOPEN, "The file exists already: " + target);
    std::vector<std::string> want;
    {
        Db db(source, from);
        std::string path;
        for (char c : target) path += c == '\'' ? std::string("''") : std::string(1, c);
        // The password as a blob: the same bytes as a key, whatever characters it holds.
        static const char hex[] = "0123456789abcdef";
        std::string key;
        for (unsigned char c : to) {
            key += hex[c >> 4];
            key += hex[c & 15];
        }
        const std::string userVersion = db.Value("PRAGMA main.user_version");
        const std::string autoVacuum = db.Value("PRAGMA main.auto_vacuum");
        db.Exec("ATTACH DATABASE '" + path + "' AS rekeyed KEY x'" + key + "'");
        try {
            db.Exec("PRAGMA rekeyed.cipher_page_size = 4096");
            db.Exec("PRAGMA rekeyed.journal_mode = DELETE");
            db.Exec("PRAGMA rekeyed.synchronous = FULL");
            db.Exec("PRAGMA rekeyed.auto_vacuum = " + std::to_string(std::stoi("0" + autoVacuum)));
            try {
                db.Exec("SELECT sqlcipher_export('rekeyed')");
            } catch (const Failure& f) {
                // The export reports the failed write's message under its own code.
                if (f.Description().find("disk is full") != std::string::npos)
                    Raise(SQLITE_FULL, f.Description());
                throw;
            }
            db.Exec("PRAGMA rekeyed.user_version = " + std::to_string(std::stoll("0" + userVersion)));
        } catch (...) {
            sqlite3_exec(db.get(), "DETACH DATABASE rekeyed", nullptr, nullptr, nullptr);
            throw;
        }
        db.Exec("DETACH DATABASE rekeyed");
        want = SchemaOf(source, from);
    }
    if (SchemaOf(target, to) != want) Raise(SQLITE_CORRUPT, "The re-keyed copy differs from " + source);
}

void ExecuteOn(const std::string& file, const std::string& password, const std::vector<std::string>& sql) {
    Db db(file, password);
    for (const std::string& s : sql) db.Exec(s);
}

// ---- the check of a whole file ----

namespace {

// Threads of a check: the cipher's work is split across them.
unsigned CheckThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// Runs job(i) for each i below n, each on a thread of its own; raises what one raised.
void OnThreads(unsigned n, const std::function<void(unsigned)>& job) {
    std::vector<std::exception_ptr> failed(n);
    std::vector<std::thread> threads;
    threads.reserve(n);
    try {
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                try {
                    job(i);
                } catch (...) {
                    failed[i] = std::current_exception();
                }
            });
    } catch (...) {
        for (std::thread& t : threads) t.join();
        throw;
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failed)
        if (f) std::rethrow_exception(f);
}

// The fault of the lowest order found by several threads (a page number, a task's place):
// the same file gives the same fault whatever thread finds what first.
class FirstFault {
public:
    void Report(std::uint64_t order, std::string text) {
        std::lock_guard<std::mutex> lock(m_);
        if (order >= order_) return;
        order_ = order;
        text_ = std::move(text);
        lowest_.store(order);
    }
    // A fault before `order` is known: work after it need not be done.
    bool Before(std::uint64_t order) const { return lowest_.load() < order; }
    std::string Verdict() const { return order_ == kNone ? "ok" : text_; }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::mutex m_;
    std::uint64_t order_ = kNone;
    std::string text_;
    std::atomic<std::uint64_t> lowest_{kNone};
};

// verify_read(value, ...): the number of bytes of its text and blob arguments. For a
// column passed to it SQLite reads the column's whole value, walking the value's overflow
// pages (length() and typeof() are answered without them).
void VerifyRead(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_int64 bytes = 0;
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type != SQLITE_TEXT && type != SQLITE_BLOB) continue;
        if (sqlite3_value_blob(argv[i])) bytes += sqlite3_value_bytes(argv[i]);
    }
    sqlite3_result_int64(ctx, bytes);
}

std::string Quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// One statement of the tree half: the rows of a table between two rowids, or every entry
// of an index.
struct ReadTask {
    std::string sql;
    std::string what;
    bool range = false;
    sqlite3_int64 from = 0, to = 0;
};

// The file's connections of a check, one per thread, each keyed as Db keys one and inside
// a read transaction, so that no writer changes the file while the check lasts.
class FileCheck {
public:
    FileCheck(const std::string& file, const std::string& password) : file_(file), password_(password) {
        // Every connection takes the key derived once for the file's salt (DerivedKeys).
        const bool salted = ReadFileSalt(file, salt_.data());
        if (salted) keys_ = DerivedKeys(password, salt_.data());
        dbs_.push_back(Open(file, password));
        known_ = KnownFormat(*dbs_.front());
        // The page half runs beside the tree half on connections of its own (the tree half,
        // held up in SQLCipher's cipher, leaves the processors room).
        dbs_.resize(CheckThreads());
        if (known_) pages_.resize(std::max<std::size_t>(2, dbs_.size() / 2));
        auto open = [&](const std::string& key) {
            OnThreads(static_cast<unsigned>(dbs_.size() - 1 + pages_.size()), [&](unsigned i) {
                if (i + 1 < dbs_.size())
                    dbs_[i + 1] = Open(file, key);
                else
                    pages_[i + 1 - dbs_.size()] = Open(file, key);
            });
        };
        if (known_ && keys_)
            keys_->WithRawKey(open);
        else
            open(password);
    }
    ~FileCheck() {
        for (auto* set : {&dbs_, &pages_})
            for (auto& db : *set)
                if (db) sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
    }
    FileCheck(const FileCheck&) = delete;
    FileCheck& operator=(const FileCheck&) = delete;

    // The file is in the cipher format that the page half knows, and alone (a write-ahead
    // log with frames beside it holds pages that are not in the file).
    bool KnownFormat() const { return known_; }

    std::string QuickCheck() { return dbs_.front()->Value("PRAGMA quick_check"); }

    // Every page authentic; nothing when the header does not give the page count.
    std::optional<std::string> Pages() {
        std::optional<std::string> verdict = PagesOf();
        if (verdict && *verdict != "ok") pageFault_ = true;
        return verdict;
    }
    // Every table and index read whole; nothing when the schema has an object that the
    // statements do not cover.
    std::optional<std::string> Trees();

private:
    // A connection of the check: cells checked against their page as each page is read,
    // the reading function registered, inside a read transaction.
    static std::unique_ptr<Db> Open(const std::string& file, const std::string& key) {
        auto db = std::make_unique<Db>(file, key);
        db->Exec("PRAGMA cell_size_check = ON");
        if (sqlite3_create_function_v2(db->get(), "verify_read", -1, SQLITE_UTF8, nullptr, VerifyRead,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            db->Fail();
        db->Exec("BEGIN");
        db->Exec("SELECT count(*) FROM sqlite_master");
        return db;
    }
    bool KnownFormat(Db& db) const {
        const std::string cipher = db.Value("PRAGMA cipher");
        const bool rawKey = password_.size() > 3 && (password_[0] == 'x' || password_[0] == 'X') &&
                            password_[1] == '\'' && password_.back() == '\'';
        return !rawKey && LogIsEmpty(file_) && db.Value("PRAGMA cipher_version").rfind("3.", 0) == 0 &&
               db.Value("PRAGMA cipher_page_size") == "4096" && db.Value("PRAGMA page_size") == "4096" &&
               db.Value("PRAGMA kdf_iter") == "64000" && db.Value("PRAGMA fast_kdf_iter") == "2" &&
               db.Value("PRAGMA cipher_use_hmac") == "1" && db.Value("PRAGMA cipher_hmac_pgno") == "le" &&
               db.Value("PRAGMA cipher_hmac_salt_mask") == "3a" &&
               ::strcasecmp(cipher.c_str(), "aes-256-cbc") == 0;
    }
    sqlite3_file* FileOf(Db& db) {
        sqlite3_file* f = nullptr;
        if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f ||
            !f->pMethods)
            Raise(SQLITE_IOERR, "The file " + file_ + " cannot be read.");
        return f;
    }
    std::optional<std::string> PagesOf();
    // The free-page list of the header walked: "ok" or its fault.
    std::string FreeList(const CipherKeys::Header& header, std::uint32_t pages);
    std::optional<std::vector<ReadTask>> ReadTasks();

    std::string file_;
    const std::string& password_;
    std::vector<std::unique_ptr<Db>> dbs_;    // the tree half's; the first reads the settings
    std::vector<std::unique_ptr<Db>> pages_;  // the page half's
    std::array<unsigned char, CipherPage::kSalt> salt_{};
    std::atomic<bool> pageFault_{false};  // the page half found a fault: the tree half may stop
    std::shared_ptr<const CipherKeys> keys_;
    bool known_ = false;
};

std::optional<std::string> FileCheck::PagesOf() {
    constexpr std::size_t kPage = CipherPage::kSize;
    // Read through SQLite's own descriptors of the file: closing one of this code's would
    // release the process's locks on the file.
    sqlite3_file* first = FileOf(*pages_.front());
    sqlite3_int64 size = 0;
    if (first->pMethods->xFileSize(first, &size) != SQLITE_OK)
        Raise(SQLITE_IOERR, "The file " + file_ + " cannot be read.");
    if (size <= 0 || size % static_cast<sqlite3_int64>(kPage) != 0)
        return "The file's size, " + std::to_string(size) + " bytes, is no whole number of pages.";
    if (size / static_cast<sqlite3_int64>(kPage) > 0xFFFFFFFFll) return "The file has too many pages.";
    const auto pages = static_cast<std::uint32_t>(size / static_cast<sqlite3_int64>(kPage));
    std::vector<unsigned char> page1(kPage);
    if (first->pMethods->xRead(first, page1.data(), static_cast<int>(kPage), 0) != SQLITE_OK)
        Raise(SQLITE_IOERR, "The file " + file_ + " cannot be read.");
    // The keys of the salt that SQLite's connections read.
    if (!keys_ || std::memcmp(page1.data(), salt_.data(), salt_.size()) != 0)
        keys_ = DerivedKeys(password_, page1.data());
    const CipherKeys& keys = *keys_;
    {
        PageAuthenticator auth(keys);
        if (!auth.Authentic(page1.data(), 1)) return "Page 1 is damaged: its HMAC does not match.";
    }
    CipherKeys::Header header;
    if (!keys.DecryptHeader(page1.data(), header) || header.pageSize != kPage ||
        header.reserved != CipherPage::kReserve)
        return "Page 1 holds no header of this format.";
    // SQLite since 3.7.0 keeps the page count in the header, valid while the change
    // counter equals the one it was written with; an older writer's file is left to
    // quick_check.
    if (header.pages == 0 || header.validFor != header.changeCounter) return std::nullopt;
    if (header.pages != pages)
        return "The file holds " + std::to_string(pages) + " pages; its header counts " +
               std::to_string(header.pages) + ".";

    // The page that holds the byte at 1 GiB, where SQLite's locks are, is never written
    // (a larger file has it, as zeros or whatever the disk held).
    constexpr std::uint32_t kLockPage = (0x40000000u / kPage) + 1;
    FirstFault fault;
    const unsigned n = static_cast<unsigned>(pages_.size());
    OnThreads(n, [&](unsigned t) {
        const std::uint32_t from = static_cast<std::uint32_t>(1 + std::uint64_t{pages} * t / n);
        const std::uint32_t to = static_cast<std::uint32_t>(1 + std::uint64_t{pages} * (t + 1) / n);
        sqlite3_file* f = FileOf(*pages_[t]);
        PageAuthenticator auth(keys);
        constexpr std::uint32_t kChunkPages = 256;
        std::vector<unsigned char> buffer(kChunkPages * kPage);
        for (std::uint32_t at = from; at < to && !fault.Before(at); at += kChunkPages) {
            const std::uint32_t count = std::min(kChunkPages, to - at);
            if (f->pMethods->xRead(f, buffer.data(), static_cast<int>(count * kPage),
                                   static_cast<sqlite3_int64>(at - 1) * static_cast<sqlite3_int64>(kPage)) !=
                SQLITE_OK) {
                fault.Report(at, "Pages from " + std::to_string(at) + " on cannot be read.");
                return;
            }
            for (std::uint32_t k = 0; k < count; ++k) {
                if (at + k == kLockPage) continue;
                if (!auth.Authentic(buffer.data() + std::size_t{k} * kPage, at + k)) {
                    fault.Report(at + k,
                                 "Page " + std::to_string(at + k) + " is damaged: its HMAC does not match.");
                    return;
                }
            }
        }
    });
    if (fault.Verdict() != "ok") return fault.Verdict();
    return FreeList(header, pages);
}

std::string FileCheck::FreeList(const CipherKeys::Header& header, std::uint32_t pages) {
    // The free pages are a chain of trunk pages, each (decrypted) the next trunk's number,
    // a count of leaf pages and their numbers, 4 bytes each and big-endian. Every page is
    // on it at most once, and it holds as many as the header counts.
    constexpr std::uint32_t kLeavesPerTrunk = CipherPage::kIvAt / 4 - 2;
    std::vector<bool> seen(std::size_t{pages} + 1);
    auto take = [&](std::uint32_t p) {
        if (p < 2 || p > pages || seen[p]) return false;
        seen[p] = true;
        return true;
    };
    sqlite3_file* f = FileOf(*pages_.front());
    std::vector<unsigned char> page(CipherPage::kSize), plain(CipherPage::kIvAt);
    std::uint64_t free = 0;
    for (std::uint32_t trunk = header.firstFreeTrunk; trunk != 0;) {
        if (!take(trunk)) return "The free-page list names page " + std::to_string(trunk) + " wrongly.";
        if (f->pMethods->xRead(f, page.data(), static_cast<int>(page.size()),
                               static_cast<sqlite3_int64>(trunk - 1) *
                                   static_cast<sqlite3_int64>(page.size())) != SQLITE_OK ||
            !keys_->Decrypt(page.data(), plain.data()))
            return "Page " + std::to_string(trunk) + " of the free-page list cannot be read.";
        const std::uint32_t leaves = BigEndian32(plain.data() + 4);
        if (leaves > kLeavesPerTrunk)
            return "Page " + std::to_string(trunk) + " of the free-page list counts too many pages.";
        for (std::uint32_t i = 0; i < leaves; ++i)
            if (!take(BigEndian32(plain.data() + 8 + 4 * i)))
                return "Page " + std::to_string(trunk) + " of the free-page list names a page wrongly.";
        free += 1 + leaves;
        trunk = BigEndian32(plain.data());
    }
    if (free != header.freePages)
        return "The free-page list holds " + std::to_string(free) + " pages; the header counts " +
               std::to_string(header.freePages) + ".";
    return "ok";
}

std::optional<std::vector<ReadTask>> FileCheck::ReadTasks() {
    Db& db = *dbs_.front();
    const std::size_t threads = dbs_.size();
    std::vector<ReadTask> indexes, tables;
    // The schema's own table (its rowids are read too).
    tables.push_back(
        {"SELECT sum(verify_read(type, name, tbl_name, rootpage, sql)) FROM sqlite_master", "sqlite_master"});
    sqlite3_stmt* s = nullptr;
    auto rows = [&](const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) db.Fail();
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                row.emplace_back(text ? text : "\x01null");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) db.Fail();
        return out;
    };
    // Virtual tables (no root page) keep their rows in tables of their own, read here.
    for (const auto& t :
         rows("SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0 ORDER BY name")) {
        const std::string& table = t[0];
        std::string columns;
        for (const auto& c : rows("PRAGMA table_info(" + Quoted(table) + ")")) columns += ", " + Quoted(c[1]);
        const auto span = rows("SELECT min(rowid), max(rowid) FROM " + Quoted(table));
        const std::string read = "SELECT sum(verify_read(rowid" + columns + ")) FROM " + Quoted(table);
        if (span[0][0] == "\x01null") {
            tables.push_back({read, "Table " + table});
            continue;
        }
        const sqlite3_int64 lo = std::stoll(span[0][0]), hi = std::stoll(span[0][1]);
        // Ranges of about equal numbers of rowids, several per thread, so that the threads
        // end together.
        const unsigned __int128 width = static_cast<unsigned __int128>(static_cast<__int128>(hi) - lo) + 1;
        const unsigned __int128 pieces = std::clamp<unsigned __int128>(width / 1024, 1, 4 * threads);
        for (unsigned __int128 p = 0; p < pieces; ++p) {
            const auto from = static_cast<sqlite3_int64>(static_cast<__int128>(lo) + width * p / pieces);
            const auto to =
                static_cast<sqlite3_int64>(static_cast<__int128>(lo) + width * (p + 1) / pieces - 1);
            tables.push_back(
                {read + " WHERE rowid BETWEEN ?1 AND ?2",
                 "Table " + table + ", rows " + std::to_string(from) + " to " + std::to_string(to), true,
                 from, to});
        }
    }
    for (const auto& x :
         rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name")) {
        const std::string &index = x[0], &table = x[1];
        // A partial index or one of expressions is no scan of its columns: quick_check.
        for (const auto& l : rows("PRAGMA index_list(" + Quoted(table) + ")"))
            if (l.size() > 4 && l[1] == index && l[4] != "0") return std::nullopt;
        std::string columns;
        for (const auto& c : rows("PRAGMA index_info(" + Quoted(index) + ")")) {
            if (c[2] == "\x01null") return std::nullopt;
            columns += (columns.empty() ? "" : ", ") + Quoted(c[2]);
        }
        // Only the index's own columns and the rowid: SQLite reads the index alone. In the
        // index's order: without it, SQLite scans an index that is not smaller than its
        // table's rows for no query ("no query solution").
        indexes.push_back({"SELECT verify_read(" + columns + ", rowid) FROM " + Quoted(table) +
                               " INDEXED BY " + Quoted(index) + " ORDER BY " + columns,
                           "Index " + index});
    }
    // The indexes first: each is one statement, and the ranges fill the threads' ends.
    indexes.insert(indexes.end(), tables.begin(), tables.end());
    return indexes;
}

std::optional<std::string> FileCheck::Trees() {
    const std::optional<std::vector<ReadTask>> tasks = ReadTasks();
    if (!tasks) return std::nullopt;
    FirstFault fault;
    std::atomic<std::size_t> next{0};
    OnThreads(static_cast<unsigned>(dbs_.size()), [&](unsigned t) {
        sqlite3* db = dbs_[t]->get();
        for (std::size_t i; (i = next++) < tasks->size() && !fault.Before(i) && !pageFault_.load();) {
            const ReadTask& task = (*tasks)[i];
            sqlite3_stmt* s = nullptr;
            int rc = sqlite3_prepare_v2(db, task.sql.c_str(), -1, &s, nullptr);
            if (rc == SQLITE_OK && task.range) {
                sqlite3_bind_int64(s, 1, task.from);
                sqlite3_bind_int64(s, 2, task.to);
            }
            if (rc == SQLITE_OK)
                while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                }
            sqlite3_finalize(s);
            // SQLCipher hands SQLite a page that fails its HMAC as it is and puts the
            // connection into an error state that only the next page read reports: the
            // last page a statement reads (the end of a value's overflow chain) would pass.
            // Any read after the statement reports it.
            if (rc == SQLITE_DONE)
                rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK && rc != SQLITE_DONE) fault.Report(i, task.what + ": " + sqlite3_errmsg(db));
        }
    });
    return fault.Verdict();
}

}  // namespace

std::string VerifyFile(const std::string& file, const std::string& password) {
    FileCheck check(file, password);
    if (!check.KnownFormat()) return check.QuickCheck();
    // Both halves at once; a fault of the pages goes first, before what the tree half
    // found or raised on the same damage.
    std::optional<std::string> pages, trees;
    std::exception_ptr treesFailed;
    OnThreads(2, [&](unsigned i) {
        if (i == 0) {
            pages = check.Pages();
            return;
        }
        try {
            trees = check.Trees();
        } catch (...) {
            treesFailed = std::current_exception();
        }
    });
    if (!pages) return check.QuickCheck();
    if (*pages != "ok") return *pages;
    if (treesFailed) std::rethrow_exception(treesFailed);
    return trees ? *trees : check.QuickCheck();
}

std::string VerifyPages(const std::string& file, const std::string& password) {
    FileCheck check(file, password);
    if (!check.KnownFormat()) return check.QuickCheck();
    const std::optional<std::string> pages = check.Pages();
    return pages ? *pages : check.QuickCheck();
}

std::string VerifyTrees(const std::string& file, const std::string& password) {
    FileCheck check(file, password);
    const std::optional<std::string> trees = check.Trees();
    return trees ? *trees : check.QuickCheck();
}

}  // namespace pv::jet
