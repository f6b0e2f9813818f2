#include "platform/jet/page_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/err.h"
#include "platform/jet/sqlite_functions.h"

namespace pv::jet {

namespace {

// An SQLite connection of this unit's own, keyed as Connection::Open keys one.
class Db {
public:
    Db(const std::string& file, const std::string& password) {
        const int rc =
            sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            if (!db_) Raise(rc, sqlite3_errstr(rc));
            Fail();
        }
        sqlite3_busy_timeout(db_, 2000);
        sqlite3_exec(db_, "PRAGMA cipher_default_page_size = 4096", nullptr, nullptr, nullptr);
        if (sqlite3_key(db_, password.data(), static_cast<int>(password.size())) != SQLITE_OK) Fail();
        if (sqlite3_exec(db_, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
        // The first read tells a wrong password or a file that is no database.
        Exec("SELECT count(*) FROM sqlite_master");
        // The program's collation NOCASE: an index of a file is only ever ordered by it.
        if (RegisterJetFunctions(db_) != SQLITE_OK) Fail();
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
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise(75, "Path/File access error: " + name + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::vector<std::string> SchemaOf(const std::string& file, const std::string& password) {
    Db db(file, password);
    std::vector<std::string> schema = db.Column(
        "SELECT type || '|' || name || '|' || tbl_name || '|' || ifnull(sql, '') FROM sqlite_master "
        "ORDER BY name, type");
    for (const char* pragma : {"page_size", "encoding", "auto_vacuum", "user_version"})
        schema.push_back(std::string(pragma) + "=" + db.Value(std::string("PRAGMA ") + pragma));
    return schema;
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

std::string QuickCheck(const std::string& file, const std::string& password) {
    Db db(file, password);
    return db.Value("PRAGMA quick_check");
}

void ExecuteOn(const std::string& file, const std::string& password, const std::vector<std::string>& sql) {
    Db db(file, password);
    for (const std::string& s : sql) db.Exec(s);
}

}  // namespace pv::jet
