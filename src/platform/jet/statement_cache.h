#pragma once
// Private to the engine layer: prepared statements, kept for reuse by their text, and the
// reading of a statement's values.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/jet/jet.h"
#include "platform/jet/sqlite_functions.h"

namespace pv::jet {

// Raises SQLite's last failure on db as pv::Failure.
[[noreturn]] void RaiseDb(sqlite3* db);
// True when what follows a prepared statement is only white space and semicolons.
bool IsBlankTail(const char* tail);

// Prepared statements kept for reuse, by their SQL text. Preparing is a large share of a
// short statement's cost, and the program runs the same few statements over and over (a
// recordset's moves, finds and inserts build the same text every time). A kept statement
// is reset and its values cleared as soon as its user is done with it, so it holds no read
// transaction and no copy of a value between uses, and rollbacks do not touch it; SQLite
// prepares it again by itself when the schema changes. Statements that are in use are never
// handed out twice (a second user of the same text gets a private one) and never evicted.
// The cache is bounded in entries and in text length; the least recently used entry goes.
class StatementCache {
public:
    static constexpr std::size_t kCapacity = 100;
    static constexpr std::size_t kMaxText = 4096;

    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
        bool orphan = false;  // dropped from the cache while in use: finalised when released
        unsigned long long used = 0;
    };

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { Clear(); }

    void SetDb(sqlite3* db) { db_ = db; }
    sqlite3* Db() const { return db_; }
    std::size_t Size() const { return entries_.size(); }

    // The kept statement for sql, marked in use; nullptr when there is none free.
    Entry* Take(const std::string& sql);

    // Keeps a statement just prepared for sql, marked in use; nullptr when it is not kept
    // (text too long, a statement of that text in use already, every entry in use).
    Entry* Keep(const std::string& sql, sqlite3_stmt* stmt);

    // Hands a statement back: reset with its values cleared, or finalised when orphaned.
    void Release(Entry* e);

    // Finalises every statement (those still in use when their user is done).
    void Clear();

private:
    bool EvictOne();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Entry>> orphans_;
    unsigned long long clock_ = 0;
};

// One prepared statement for the length of one call: its own, or one of the cache that
// goes back to the cache at the end. Every failure raises pv::Failure.
class Stmt {
public:
    // A statement of its own, finalised at the end.
    Stmt(sqlite3* db, const std::string& sql) : db_(db) { Prepare(sql); }
    // A statement of the cache when reuse is on; otherwise one of its own.
    Stmt(StatementCache& cache, const std::string& sql, bool reuse = true);
    ~Stmt() {
        if (entry_)
            cache_->Release(entry_);
        else
            sqlite3_finalize(s_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool Step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        RaiseDb(db_);
    }
    sqlite3_stmt* get() const { return s_; }
    // Binds one value to each ? of the statement, in order; the count must match.
    void BindAll(const std::vector<Variant>& params);
    void Bind(int index, const Variant& v);
    void Bind(int index, long long v) {
        if (sqlite3_bind_int64(s_, index, v) != SQLITE_OK) RaiseDb(db_);
    }
    long long Int(int col) const { return sqlite3_column_int64(s_, col); }

private:
    void Prepare(const std::string& sql);

    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    StatementCache* cache_ = nullptr;
    StatementCache::Entry* entry_ = nullptr;
};

// True for a declared column type that holds date-times (DATETIME, DATE, TIME).
bool IsDateType(const char* decl);
// The value of column col of the current row; a text of a date-time column reads as a date.
Variant ColumnValue(sqlite3_stmt* s, int col, bool isDate);

}  // namespace pv::jet
