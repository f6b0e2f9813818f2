/*
 * Prepares SQLite statements, binds and reads their values, and keeps prepared ones for reuse by
 * their exact SQL text. A Stmt that allows reuse first tries Take; failing that it prepares the
 * text and offers the result to Keep. An entry is busy while a Stmt holds it, and a busy entry is
 * never lent twice, evicted or finalized by Clear. Errors from SQLite are raised with its own code
 * and message.
 */
#include "platform/jet/statement_cache.h"

#include <algorithm>
#include <cctype>

#include "platform/err.h"
#include "platform/text.h"

namespace pv::jet {

[[noreturn]] void RaiseDb(sqlite3* db) {
    // Must run right after the failing call, since another call on the connection may replace the
    // code and the message.
    const int code = sqlite3_errcode(db);
    Raise(code, sqlite3_errmsg(db));
}

bool IsBlankTail(const char* tail) {
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
    return true;
}

bool IsDateType(const char* decl) {
    // SQLite gives no declared type for an expression, so a computed column does not count as a
    // date.
    if (!decl) return false;
    const std::string d = LowerText(decl);
    return d.find("date") != std::string::npos || d.find("time") != std::string::npos;
}

Variant ColumnValue(sqlite3_stmt* s, int col, bool isDate) {
    switch (sqlite3_column_type(s, col)) {
        case SQLITE_INTEGER:
            return Variant(static_cast<long long>(sqlite3_column_int64(s, col)));
        case SQLITE_FLOAT:
            return Variant(sqlite3_column_double(s, col));
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
            std::string text(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
            // Only text is converted, and text that does not parse as a date is returned as text.
            if (isDate)
                if (OptDate d = ParseIsoDate(text)) return Variant::FromDate(*d);
            return Variant(std::move(text));
        }
        case SQLITE_BLOB: {
            const void* b = sqlite3_column_blob(s, col);
            const int n = sqlite3_column_bytes(s, col);
            // SQLite returns a null pointer for a blob of length zero, which becomes empty bytes
            // and not Null.
            return Variant::FromBytes(
                b ? std::string(static_cast<const char*>(b), static_cast<std::size_t>(n)) : std::string());
        }
        default:
            return Variant();
    }
}

StatementCache::Entry* StatementCache::Take(const std::string& sql) {
    auto it = entries_.find(sql);
    // A statement in use is not shared: running the same SQL inside its own loop would reset the
    // outer one. The caller then prepares its own.
    if (it == entries_.end() || it->second->busy) return nullptr;
    Entry* e = it->second.get();
    e->busy = true;
    e->used = ++clock_;
    return e;
}

// Takes over stmt only when it returns an entry. On null (text too long, already kept, or all
// entries busy) the statement stays with the caller.
StatementCache::Entry* StatementCache::Keep(const std::string& sql, sqlite3_stmt* stmt) {
    if (sql.size() > kMaxText || entries_.count(sql)) return nullptr;
    if (entries_.size() >= kCapacity && !EvictOne()) return nullptr;
    auto e = std::make_unique<Entry>();
    e->stmt = stmt;
    e->busy = true;
    e->used = ++clock_;
    Entry* raw = e.get();
    entries_.emplace(sql, std::move(e));
    return raw;
}

void StatementCache::Release(Entry* e) {
    // Clear has dropped this entry from the cache while it was in use, so its last user finalizes
    // it.
    if (e->orphan) {
        sqlite3_finalize(e->stmt);
        orphans_.erase(std::remove_if(orphans_.begin(), orphans_.end(),
                                      [e](const std::unique_ptr<Entry>& o) { return o.get() == e; }),
                       orphans_.end());
        return;
    }
    // The reset ends the run, so an unfinished read does not stay open. It leaves bindings alone,
    // hence the separate call, which also lets go of large bound values.
    sqlite3_reset(e->stmt);
    sqlite3_clear_bindings(e->stmt);
    e->busy = false;
}

void StatementCache::Clear() {
    for (auto& [sql, e] : entries_) {
        if (e->busy) {
            // A Stmt still points to this entry. Moving the unique_ptr keeps the entry at its
            // address until Release removes it.
            e->orphan = true;
            orphans_.push_back(std::move(e));
        } else {
            sqlite3_finalize(e->stmt);
        }
    }
    entries_.clear();
}

bool StatementCache::EvictOne() {
    auto victim = entries_.end();
    // Picks the idle entry with the lowest clock value, the one taken longest ago. With every
    // entry busy there is no victim.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (!it->second->busy && (victim == entries_.end() || it->second->used < victim->second->used))
            victim = it;
    if (victim == entries_.end()) return false;
    sqlite3_finalize(victim->second->stmt);
    entries_.erase(victim);
    return true;
}

Stmt::Stmt(StatementCache& cache, const std::string& sql, bool reuse) : db_(cache.Db()) {
    if (reuse) {
        if ((entry_ = cache.Take(sql))) {
            cache_ = &cache;
            s_ = entry_->stmt;
            return;
        }
    }
    Prepare(sql);
    // entry_ and cache_ are set together only when the cache accepted the statement.
    if (reuse && (entry_ = cache.Keep(sql, s_))) cache_ = &cache;
}

void Stmt::BindAll(const std::vector<Variant>& params) {
    const int n = sqlite3_bind_parameter_count(s_);
    // Checked because SQLite reads an unbound parameter as Null without an error.
    if (static_cast<std::size_t>(n) != params.size())
        Raise(SQLITE_RANGE, "The statement takes " + std::to_string(n) + " values, " +
                                std::to_string(params.size()) + " were given.");
    for (int k = 0; k < n; ++k) Bind(k + 1, params[static_cast<std::size_t>(k)]);
}

void Stmt::Bind(int index, const Variant& v) {
    int rc = SQLITE_OK;
    switch (v.GetType()) {
        case Variant::Type::Null:
            rc = sqlite3_bind_null(s_, index);
            break;
        case Variant::Type::Integer:
            rc = sqlite3_bind_int64(s_, index, v.AsLong());
            break;
        case Variant::Type::Double:
            rc = sqlite3_bind_double(s_, index, v.AsDouble());
            break;
        case Variant::Type::Text:
            rc = sqlite3_bind_text(s_, index, v.Raw().data(), static_cast<int>(v.Raw().size()),
                                   SQLITE_TRANSIENT);
            break;
        case Variant::Type::Date: {
            // Dates are stored as text, the form ColumnValue parses back. iso ends with this
            // block, so SQLite has to copy it.
            const std::string iso = FormatIsoDate(*v.AsDate());
            rc = sqlite3_bind_text(s_, index, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
            break;
        }
        case Variant::Type::Bytes:
            rc = sqlite3_bind_blob(s_, index, v.Raw().data(), static_cast<int>(v.Raw().size()),
                                   SQLITE_TRANSIENT);
            break;
    }
    if (rc != SQLITE_OK) RaiseDb(db_);
}

void Stmt::Prepare(const std::string& sql) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s_, &tail) != SQLITE_OK)
        RaiseDb(db_);
    // SQLite reports success with a null statement for text that is blank or only a comment.
    if (!s_) Raise(SQLITE_MISUSE, "The statement is empty.");
    if (!IsBlankTail(tail)) {
        // Finalized by hand: when this raises inside the constructor, the destructor does not run.
        sqlite3_finalize(s_);
        s_ = nullptr;
        Raise(SQLITE_ERROR, "Characters found after end of SQL statement.");
    }
}

}  // namespace pv::jet
