// Connection and Recordset over SQLCipher.
//
// A recordset never holds an SQLite statement between calls: every move, find or fetch is
// one short query that is finished before the call returns, so kept recordsets do not pin
// read transactions and a rollback cannot break them.
//
// Two kinds of recordset:
// - keyed: a table, or "SELECT list FROM table [WHERE ...] [ORDER BY ...]" on one table.
//   Rows are addressed by rowid. Without ORDER BY the rows run in rowid order and every
//   move or Find is one indexed query (LIMIT 1) from the current rowid, so the cost does
//   not grow with the table; positions (AbsolutePosition, RecordCount) use a list of
//   rowids built only when first asked for. With ORDER BY the rowids are listed at open
//   and Requery. Fields are read per row, on demand. Such recordsets can be updated.
// - general: any other statement (joins, DISTINCT, aggregates, views). Read-only; rows
//   are read in pages through LIMIT/OFFSET and a few pages are cached, so a grid on a
//   large result reads only what it shows.

#include "platform/jet/jet.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/err.h"
#include "platform/jet/dialect.h"
#include "platform/jet/sqlite_functions.h"
#include "platform/text.h"
#include "platform/windows/locale.h"

namespace pv::jet {

// ---------------------------------------------------------------------------------------
// Variant

std::string Variant::AsText() const {
    // Null and empty text both come out as an empty string, so a caller that must tell them apart
    // has to ask IsNull first. A Double is written with at most 15 significant digits, which hides
    // binary noise: the sum of 0.1 and 0.2 prints as 0.3.
    switch (type_) {
        case Type::Null:
            return {};
        case Type::Integer:
            return std::to_string(i_);
        case Type::Double: {
            char b[40];
            std::snprintf(b, sizeof b, "%.15g", d_);
            return b;
        }
        case Type::Date:
            return win::FormatGeneralDate(d_);
        case Type::Text:
        case Type::Bytes:
            return s_;
    }
    return {};
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A Date rounds to the nearest whole
// day, not down, so serial 45000.75 gives 45001. Null and Bytes give 0, which a caller cannot tell
// from a real 0.
long long Variant::AsLong() const {
    switch (type_) {
        case Type::Integer:
            return i_;
        case Type::Double:
        case Type::Date:
            return std::isfinite(d_) ? std::llround(d_) : 0;
        case Type::Text: {
            const char* p = s_.c_str();
            char* end = nullptr;
            double v = std::strtod(p, &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            // The text must be a number from start to end, with blanks allowed around it: "12 "
            // gives 12, but "12a" and "" give 0. The test for a finite value matters because
            // strtod also accepts words such as "inf", which llround cannot turn into an integer.
            if (end == p || (end && *end) || !std::isfinite(v)) return 0;
            return std::llround(v);
        }
        default:
            return 0;
    }
}

// Text follows the same rule as in AsLong, but nothing is rounded and an infinite or NaN value
// passes through unchanged.
double Variant::AsDouble() const {
    switch (type_) {
        case Type::Integer:
            return static_cast<double>(i_);
        case Type::Double:
        case Type::Date:
            return d_;
        case Type::Text: {
            const char* p = s_.c_str();
            char* end = nullptr;
            double v = std::strtod(p, &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            return (end == p || (end && *end)) ? 0 : v;
        }
        default:
            return 0;
    }
}

// Numbers are taken as date serials as they stand, while text has to parse as an ISO date. Null
// and Bytes have no date. A value of type Date gives a result in every case, which Stmt::Bind
// relies on when it dereferences the result without a test.
OptDate Variant::AsDate() const {
    switch (type_) {
        case Type::Date:
        case Type::Double:
            return d_;
        case Type::Integer:
            return static_cast<double>(i_);
        case Type::Text:
            return ParseIsoDate(s_);
        default:
            return std::nullopt;
    }
}

namespace {

// ---------------------------------------------------------------------------------------
// Failures and statements

[[noreturn]] void RaiseDb(sqlite3* db) {
    // SQLite keeps the code and message of the latest call on the connection, so this has to run
    // directly after the call that failed. Another call on the same handle in between could
    // replace both.
    const int code = sqlite3_errcode(db);
    Raise(code, sqlite3_errmsg(db));
}

[[noreturn]] void RaiseNoCurrentRow() {
    Raise(3021,
          "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
          "current record.");
}

[[noreturn]] void RaiseNotUpdatable() {
    Raise(3251,
          "Current Recordset does not support updating. This may be a limitation of the provider, or of the "
          "selected locktype.");
}

[[noreturn]] void RaiseClosed() {
    Raise(3704, "Operation is not allowed when the object is closed.");
}

// Decides whether anything but blanks and semicolons follows the first statement. "SELECT 1; ;"
// passes, "SELECT 1; SELECT 2" does not, and a null tail counts as blank.
bool IsBlankTail(const char* tail) {
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
    return true;
}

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
    // Counts the entries in the map only. Orphans, which wait for their last user after Clear, are
    // held apart and do not take up this room.
    static constexpr std::size_t kCapacity = 100;
    static constexpr std::size_t kMaxText = 4096;

    // An entry is busy from Take or Keep until Release. The Stmt that uses it holds a raw pointer,
    // so an entry must stay at one address for all that time.
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
        bool orphan = false;  // dropped from the cache while in use: finalised when released
        // The clock value of the last use, not a number of uses. EvictOne drops the idle entry
        // with the smallest one.
        unsigned long long used = 0;
    };

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { Clear(); }

    // The cache borrows the handle and does not close it. Kept statements belong to the handle
    // they were prepared on, so Clear has to run before another handle is set; Connection::Open
    // gets this by calling Close first.
    void SetDb(sqlite3* db) { db_ = db; }
    sqlite3* Db() const { return db_; }
    std::size_t Size() const { return entries_.size(); }

    // The kept statement for sql, marked in use; nullptr when there is none free.
    Entry* Take(const std::string& sql) {
        // A busy entry counts as a miss. The caller then prepares the text again, and Keep refuses
        // that second statement because the text is still in the map, so it stays private to its
        // user.
        auto it = entries_.find(sql);
        if (it == entries_.end() || it->second->busy) return nullptr;
        Entry* e = it->second.get();
        e->busy = true;
        e->used = ++clock_;
        return e;
    }

    // Keeps a statement just prepared for sql, marked in use; nullptr when it is not kept
    // (text too long, a statement of that text in use already, every entry in use).
    Entry* Keep(const std::string& sql, sqlite3_stmt* stmt) {
        // Ownership of stmt depends on the result: with an entry the cache finalises it later,
        // with nullptr it stays with the caller, who has to finalise it.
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

    void Release(Entry* e) {
        // An orphan has no place in the map any more, so its statement ends here. Finalising comes
        // before the erase because the erase frees the entry; e must not be touched after it.
        if (e->orphan) {
            sqlite3_finalize(e->stmt);
            orphans_.erase(std::remove_if(orphans_.begin(), orphans_.end(),
                                          [e](const std::unique_ptr<Entry>& o) { return o.get() == e; }),
                           orphans_.end());
            return;
        }
        // The reset ends the statement's read transaction and has to come before the bindings are
        // cleared and the entry is offered again. Its return value only repeats the error of the
        // last step, which Stmt::Step has already raised.
        sqlite3_reset(e->stmt);
        sqlite3_clear_bindings(e->stmt);
        e->busy = false;
    }

    // Finalises every statement (those still in use when their user is done).
    void Clear() {
        // A busy statement cannot be finalised under its user, so its entry moves to orphans_.
        // Moving the unique_ptr leaves the Entry itself in place, and the pointer held by the
        // running Stmt stays good until Release.
        for (auto& [sql, e] : entries_) {
            if (e->busy) {
                e->orphan = true;
                orphans_.push_back(std::move(e));
            } else {
                sqlite3_finalize(e->stmt);
            }
        }
        entries_.clear();
    }

private:
    bool EvictOne() {
        // A plain scan is enough for at most kCapacity entries. With idle entries stamped 5 and 7
        // and a busy one stamped 3, the entry stamped 5 goes. The result is false when all are
        // busy, and Keep then declines the new statement.
        auto victim = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (!it->second->busy && (victim == entries_.end() || it->second->used < victim->second->used))
                victim = it;
        if (victim == entries_.end()) return false;
        sqlite3_finalize(victim->second->stmt);
        entries_.erase(victim);
        return true;
    }

    sqlite3* db_ = nullptr;
    // The entries are held by pointer because the map may move its contents when it grows, while
    // running Stmt objects keep the address of their Entry.
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Entry>> orphans_;
    unsigned long long clock_ = 0;
};

class Stmt {
public:
    // A statement of its own, finalised at the end.
    Stmt(sqlite3* db, const std::string& sql) : db_(db) { Prepare(sql); }
    // A statement of the cache when reuse is on; otherwise one of its own.
    Stmt(StatementCache& cache, const std::string& sql, bool reuse = true) : db_(cache.Db()) {
        // With reuse off, neither Take nor Keep is tried, so the text leaves no trace in the
        // cache. This is for statements that name the schema of an attached file, which may be
        // gone or replaced by the next use.
        if (reuse) {
            if ((entry_ = cache.Take(sql))) {
                cache_ = &cache;
                s_ = entry_->stmt;
                return;
            }
        }
        Prepare(sql);
        // When Keep declines, entry_ stays null and the destructor finalises the statement as its
        // own. So entry_ alone tells who owns s_.
        if (reuse && (entry_ = cache.Keep(sql, s_))) cache_ = &cache;
    }
    // Runs on exceptions too, so a statement that raised halfway is also reset or finalised and
    // does not keep a lock or a read transaction open.
    ~Stmt() {
        if (entry_)
            cache_->Release(entry_);
        else
            sqlite3_finalize(s_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // True means a row is ready to read, false that the statement ran to its end. Any other
    // result, including a lock that outlasts the busy timeout, is raised, so callers can loop on
    // the result without looking at error codes.
    bool Step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        RaiseDb(db_);
    }
    sqlite3_stmt* get() const { return s_; }
    // Binds one value to each ? of the statement, in order; the count must match.
    void BindAll(const std::vector<Variant>& params) {
        // SQLite reports the highest parameter number, not how often parameters occur: a statement
        // that uses ?1 twice takes one value, and one that uses only ?2 takes two.
        const int n = sqlite3_bind_parameter_count(s_);
        if (static_cast<std::size_t>(n) != params.size())
            Raise(SQLITE_RANGE, "The statement takes " + std::to_string(n) + " values, " +
                                    std::to_string(params.size()) + " were given.");
        for (int k = 0; k < n; ++k) Bind(k + 1, params[static_cast<std::size_t>(k)]);
    }
    void Bind(int index, const Variant& v) {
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
                // The length is passed in bytes, so text with a zero byte inside is bound whole.
                // SQLITE_TRANSIENT makes SQLite copy the bytes, and the caller's Variant may go
                // away before the statement is stepped.
                rc = sqlite3_bind_text(s_, index, v.Raw().data(), static_cast<int>(v.Raw().size()),
                                       SQLITE_TRANSIENT);
                break;
            case Variant::Type::Date: {
                // Dates go into the database as ISO text, and ColumnValue turns them back when the
                // column is declared as a date. The text is local to this block, so SQLite has to
                // take its own copy.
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
    // Binds a rowid or a count directly, without building a Variant for it.
    void Bind(int index, long long v) {
        if (sqlite3_bind_int64(s_, index, v) != SQLITE_OK) RaiseDb(db_);
    }
    // Valid only after Step has returned true. A NULL column reads as 0.
    long long Int(int col) const { return sqlite3_column_int64(s_, col); }

private:
    void Prepare(const std::string& sql) {
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s_, &tail) != SQLITE_OK)
            RaiseDb(db_);
        // Preparing succeeds without a statement when the text holds nothing but blanks or
        // comments. Stepping a null statement would be a misuse, so it is refused here.
        if (!s_) Raise(SQLITE_MISUSE, "The statement is empty.");
        if (!IsBlankTail(tail)) {
            // Prepare runs inside the constructor, and a constructor that throws gets no
            // destructor call. The statement has to be finalised by hand before the error is
            // raised, or it would stay open on the connection.
            sqlite3_finalize(s_);
            s_ = nullptr;
            Raise(SQLITE_ERROR, "Characters found after end of SQL statement.");
        }
    }

    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    StatementCache* cache_ = nullptr;
    StatementCache::Entry* entry_ = nullptr;
};

bool IsDateType(const char* decl) {
    // An expression has no declared type and is thus not read as a date. Otherwise the test looks
    // for a part of the type name in any case: DATETIME and TIMESTAMP pass, TEXT does not.
    if (!decl) return false;
    const std::string d = LowerText(decl);
    return d.find("date") != std::string::npos || d.find("time") != std::string::npos;
}

Variant ColumnValue(sqlite3_stmt* s, int col, bool isDate) {
    // SQLite stores a type with each value, not just with the column, so the stored type decides.
    // A number in a date column stays a number, and text there that does not parse as an ISO date
    // stays text; nothing is lost or raised.
    switch (sqlite3_column_type(s, col)) {
        case SQLITE_INTEGER:
            return Variant(static_cast<long long>(sqlite3_column_int64(s, col)));
        case SQLITE_FLOAT:
            return Variant(sqlite3_column_double(s, col));
        case SQLITE_TEXT: {
            // The text is fetched before its length because the fetch may convert the value, and
            // sqlite3_column_bytes then gives the length of the converted form.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
            std::string text(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
            if (isDate)
                if (OptDate d = ParseIsoDate(text)) return Variant::FromDate(*d);
            return Variant(std::move(text));
        }
        case SQLITE_BLOB: {
            // SQLite gives a null pointer for a blob of length zero. That becomes an empty Bytes
            // value, which stays distinct from Null.
            const void* b = sqlite3_column_blob(s, col);
            const int n = sqlite3_column_bytes(s, col);
            return Variant::FromBytes(
                b ? std::string(static_cast<const char*>(b), static_cast<std::size_t>(n)) : std::string());
        }
        default:
            return Variant();
    }
}

// Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b". Quoted this way,
// names with blanks and reserved words can be used as columns and tables.
std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A table name as the program writes it: bare or [bracketed].
std::string TableNameOf(std::string source) {
    // Blanks go first, so that the brackets are found at the very ends: " [Order Details] " gives
    // Order Details. Text of blanks alone gives an empty name, which Recordset::Open refuses.
    auto b = source.find_first_not_of(" \t\r\n");
    auto e = source.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    source = source.substr(b, e - b + 1);
    if (source.size() >= 2 && source.front() == '[' && source.back() == ']')
        source = source.substr(1, source.size() - 2);
    return source;
}

// ---------------------------------------------------------------------------------------
// A light tokenizer for the translated statement, to tell a one-table SELECT.

struct Token {
    // A Name is quoted with double quotes, backquotes or brackets, and a Text with single quotes.
    // Only an unquoted Word can be a keyword, so a column written as [Order] does not look like
    // the start of ORDER BY.
    enum Kind { Word, Name, Text, Punct } kind;
    // A half-open range in the statement's text, with the quotes included, so clauses can be cut
    // out of the statement exactly as written.
    std::size_t begin, end;
    // The number of parentheses around the token. A pair of parentheses carries the depth outside
    // it: in "f(a)" the name and both parentheses have depth 0 and a has depth 1.
    int depth;
};

std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> out;
    int depth = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        const std::size_t b = i;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            ++i;
            while (i < s.size()) {
                if (s[i] == close) {
                    // A doubled quote is part of the text, so 'it''s' is one token. A closing
                    // bracket cannot be doubled and ends the name at once.
                    if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // For a quote that is not closed, the scan stops at the end of the text, and the limit
            // keeps the token's end inside it.
            i = std::min(i + 1, s.size());
            out.push_back({c == '\'' ? Token::Text : Token::Name, b, i, depth});
            continue;
        }
        // Bytes from 0x80 up belong to UTF-8 letters, so a name with accents stays one word.
        // Digits count as word characters too: 1.5 becomes a word, a dot and a word.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80)) {
            while (i < s.size() &&
                   (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || (s[i] & 0x80)))
                ++i;
            out.push_back({Token::Word, b, i, depth});
            continue;
        }
        // The closing parenthesis lowers the depth before its token is stored, and the opening one
        // raises it after. This order gives both the outer depth.
        if (c == ')') --depth;
        out.push_back({Token::Punct, b, i + 1, depth});
        if (c == '(') ++depth;
        ++i;
    }
    return out;
}

struct OneTableSelect {
    // Each part is copied from the translated statement as written, quotes included, and can be
    // put straight into new SQL. where and orderBy are empty when the clause is absent.
    std::string selectList, table, where, orderBy;
};

// No result is not an error: it sends the statement to the general, read-only path. Any form that
// is not clearly a one-table SELECT is therefore turned away. "SELECT ID, Name FROM T WHERE A = 1
// ORDER BY Name" gives the list "ID, Name", the table T, the condition "A = 1" and the order
// "Name".
std::optional<OneTableSelect> AnalyzeSelect(const std::string& sql) {
    const auto toks = Tokenize(sql);
    auto text = [&](const Token& t) { return sql.substr(t.begin, t.end - t.begin); };
    // Matches a keyword outside all parentheses only, so the FROM of a subquery is not taken for
    // the statement's own. An index past the end gives false, and callers can look one token ahead
    // without a check.
    auto isWord = [&](std::size_t k, const char* w) {
        return k < toks.size() && toks[k].kind == Token::Word && toks[k].depth == 0 &&
               EqualsNoCase(text(toks[k]), w);
    };
    if (toks.empty() || !isWord(0, "SELECT")) return std::nullopt;
    if (isWord(1, "DISTINCT") || isWord(1, "ALL")) return std::nullopt;
    std::size_t from = 0;
    for (std::size_t k = 1; k < toks.size(); ++k) {
        if (isWord(k, "FROM")) {
            from = k;
            break;
        }
        // Aggregates make one row of many: not a keyed recordset.
        static const char* aggregates[] = {"count", "min", "max", "sum", "avg", "total", "group_concat"};
        // The parenthesis after the word makes it a call: count(*) is turned away, while a column
        // that happens to be named Count is not. Depth is ignored here, so an aggregate inside
        // another expression is found as well.
        if (toks[k].kind == Token::Word && k + 1 < toks.size() && sql[toks[k + 1].begin] == '(')
            for (const char* a : aggregates)
                if (EqualsNoCase(text(toks[k]), a)) return std::nullopt;
        if (toks[k].kind == Token::Word && EqualsNoCase(text(toks[k]), "SELECT")) return std::nullopt;
    }
    // Covers a statement without FROM, one with nothing between SELECT and FROM, and one that ends
    // at FROM. The token before and the token after FROM can be used from here on.
    if (from == 0 || from == 1 || from + 1 >= toks.size()) return std::nullopt;
    const Token& table = toks[from + 1];
    if (table.kind != Token::Word && table.kind != Token::Name) return std::nullopt;
    OneTableSelect r;
    r.selectList = sql.substr(toks[1].begin, toks[from - 1].end - toks[1].begin);
    r.table = text(table);
    std::size_t k = from + 2;
    std::size_t whereBegin = 0, orderBegin = 0;
    if (k < toks.size() && isWord(k, "WHERE")) {
        whereBegin = k + 1;
        for (k = whereBegin; k < toks.size(); ++k) {
            if (isWord(k, "ORDER")) break;
            // These words would group, cut or combine the rows, so they no longer match single
            // rowids. The test is for depth 0, which leaves subqueries free: "WHERE A IN (SELECT B
            // FROM U LIMIT 5)" can still be keyed.
            if (toks[k].depth == 0 && (isWord(k, "GROUP") || isWord(k, "LIMIT") || isWord(k, "UNION") ||
                                       isWord(k, "HAVING") || isWord(k, "EXCEPT") || isWord(k, "INTERSECT")))
                return std::nullopt;
            if (toks[k].kind == Token::Punct && sql[toks[k].begin] == ';') return std::nullopt;
        }
        if (k == whereBegin) return std::nullopt;
        r.where = sql.substr(toks[whereBegin].begin, toks[k - 1].end - toks[whereBegin].begin);
    }
    if (k < toks.size()) {
        // After the table, or its WHERE clause, nothing but ORDER BY may follow. This one test
        // turns away joins, a second table after a comma, an alias, a schema prefix and a GROUP BY
        // without WHERE, since each puts another token here.
        if (!isWord(k, "ORDER") || !isWord(k + 1, "BY")) return std::nullopt;
        orderBegin = k + 2;
        for (k = orderBegin; k < toks.size(); ++k)
            if (toks[k].depth == 0 && (toks[k].kind == Token::Word) &&
                (EqualsNoCase(text(toks[k]), "LIMIT") || EqualsNoCase(text(toks[k]), "UNION")))
                return std::nullopt;
        if (orderBegin >= toks.size()) return std::nullopt;
        r.orderBy = sql.substr(toks[orderBegin].begin, toks.back().end - toks[orderBegin].begin);
    }
    return r;
}

// A Find criterion: column, operator, value.
struct Criterion {
    std::string column;
    std::string op;  // =, <>, <, >, <=, >=, LIKE
    // Quoted and date values are held as Text, bare numbers as Integer or Double. CompareValues
    // and SQLite's own comparison both depend on that type.
    Variant value;
};

// Reads exactly one comparison. "Age >= 30" gives the column Age, the operator >= and the Integer
// 30; "T.Name = 'O''Brien'" gives Name, = and O'Brien. It raises before the recordset's position
// has been touched.
Criterion ParseCriterion(const std::string& c) {
    // The return type is there so that "return bad()" fits a function that yields a Criterion; the
    // call itself raises and gives nothing back.
    auto bad = [&]() -> Criterion {
        Raise(3001,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
              "another. (" +
                  c + ")");
    };
    std::size_t i = 0;
    auto skip = [&] {
        while (i < c.size() && std::isspace(static_cast<unsigned char>(c[i]))) ++i;
    };
    skip();
    Criterion r;
    if (i < c.size() && c[i] == '[') {
        // A bracketed name is taken as it stands, with blanks and dots. Only the unbracketed form
        // below has its table prefix cut off.
        std::size_t e = c.find(']', i);
        if (e == std::string::npos) return bad();
        r.column = c.substr(i + 1, e - i - 1);
        i = e + 1;
    } else {
        std::size_t b = i;
        while (i < c.size() && (std::isalnum(static_cast<unsigned char>(c[i])) || c[i] == '_' ||
                                c[i] == '.' || (c[i] & 0x80)))
            ++i;
        r.column = c.substr(b, i - b);
        if (auto dot = r.column.rfind('.'); dot != std::string::npos) r.column = r.column.substr(dot + 1);
    }
    if (r.column.empty()) return bad();
    skip();
    // The character after the word has to be something other than a letter or digit, so LIKE'A' is
    // read as the operator and a word such as "likes" is not.
    if (StartsWithNoCase(std::string_view(c).substr(i), "like") && i + 4 < c.size() &&
        !std::isalnum(static_cast<unsigned char>(c[i + 4]))) {
        r.op = "LIKE";
        i += 4;
    } else {
        std::size_t b = i;
        while (i < c.size() && (c[i] == '=' || c[i] == '<' || c[i] == '>')) ++i;
        r.op = c.substr(b, i - b);
        // The scan above takes any run of the three signs. The set then refuses what is no
        // operator, such as "==" or "=<", and also an empty run, which means the operator is
        // missing.
        static const std::set<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        if (!ops.count(r.op)) return bad();
    }
    skip();
    if (i >= c.size()) return bad();
    if (c[i] == '\'' || c[i] == '"' || c[i] == '#') {
        const char q = c[i];
        std::string v;
        ++i;
        bool closed = false;
        while (i < c.size()) {
            if (c[i] == q) {
                // Inside quotes a doubled quote stands for one. A date between # signs has no such
                // rule, so its next # ends it.
                if (q != '#' && i + 1 < c.size() && c[i + 1] == q) {
                    v += q;
                    i += 2;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            v += c[i++];
        }
        if (!closed) return bad();
        if (q == '#') {
            // The translator writes the date, so a Find uses the same form as a statement does.
            // Its result is a quoted literal, and the first and last characters are cut off to
            // leave the bare text for binding.
            const TranslatedSql t = TranslateJetSql("#" + v + "#");
            r.value = Variant(t.sql.substr(1, t.sql.size() - 2));
        } else {
            r.value = Variant(std::move(v));
        }
    } else {
        std::size_t b = i;
        while (i < c.size() && !std::isspace(static_cast<unsigned char>(c[i]))) ++i;
        const std::string num = c.substr(b, i - b);
        char* end = nullptr;
        const double d = std::strtod(num.c_str(), &end);
        if (num.empty() || *end) return bad();
        // The spelling decides the type: 30 becomes an Integer, while 30.0 and 3e1 become Doubles.
        // The check above has already refused a word that is not wholly a number.
        if (num.find_first_of(".eE") == std::string::npos)
            r.value = Variant(std::llround(d));
        else
            r.value = Variant(d);
    }
    skip();
    // Nothing may follow the value. "A = 1 AND B = 2" is refused at AND; it is not quietly cut
    // down to its first half.
    if (i != c.size()) return bad();
    return r;
}

// Returns -1, 0 or 1. Two numbers compare by value, so the Integer 2 equals the Double 2.0. A
// number against text is not converted: both are compared as text.
int CompareValues(const Variant& a, const Variant& b) {
    using T = Variant::Type;
    auto numeric = [](const Variant& v) { return v.GetType() == T::Integer || v.GetType() == T::Double; };
    if (numeric(a) && numeric(b))
        return a.AsDouble() < b.AsDouble() ? -1 : (a.AsDouble() > b.AsDouble() ? 1 : 0);
    if (a.GetType() == T::Date || b.GetType() == T::Date) {
        // One Date is enough to try a comparison by date, so the text of a #...# criterion is
        // parsed here. If either side has no date, the comparison falls through to text.
        OptDate x = a.AsDate(), y = b.AsDate();
        if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    return JetCompareText(a.AsText(), b.AsText());
}

// The in-memory counterpart of the conditions that keyed recordsets hand to SQLite. Find uses it
// for general recordsets, whose rows have already been read.
bool Matches(const Variant& v, const Criterion& c) {
    // As in SQL, Null matches no comparison, not even <>.
    if (v.IsNull()) return false;
    if (c.op == "LIKE") return JetLike(c.value.AsText(), v.AsText());
    const int r = CompareValues(v, c.value);
    if (c.op == "=") return r == 0;
    if (c.op == "<>") return r != 0;
    if (c.op == "<") return r < 0;
    if (c.op == ">") return r > 0;
    if (c.op == "<=") return r <= 0;
    // Only >= is left here, because ParseCriterion lets no other operator through.
    return r >= 0;
}

// A directory or a device does not count as an existing file, and a path that cannot be examined
// counts as missing.
bool FileExistsOnDisk(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Connection

void CloseRecordsetImpl(Recordset::Impl* r);

struct Connection::Impl {
    // Null means closed. Db() is the check for that and raises before anything reaches SQLite with
    // a null handle.
    sqlite3* db = nullptr;
    std::string dataSource;
    // Kept while the connection is open because Attach opens further files with the same password.
    std::string password;
    // 0 outside a transaction, 1 inside BEGIN, and one more for each nested level, whether that is
    // a savepoint or a replayed one.
    int depth = 0;
    // Rollbacks undo changes without counting as changes; recordsets' caches watch both.
    long long rollbacks = 0;
    // The pointers are not owned. A recordset enters itself in Open and leaves in Close, and it
    // must leave before its Impl is freed, since Close on the connection goes through this set.
    std::set<Recordset::Impl*> recordsets;
    struct Attached {
        std::string schema;
        // Statements, recordsets and AttachDatabase each hold one reference; the file is detached
        // when the last one goes. A file held open by AttachDatabase is thus not attached anew for
        // each statement.
        int refs = 0;
    };
    std::map<std::string, Attached> attached;  // by path
    // Counts up and is not set back, not even by Close, so a schema name does not come to mean
    // another file later in this object's life.
    int nextSchema = 0;
    StatementCache statements;

    // Replayed savepoints (see SetReplaySavepoints). levels[k] describes transaction
    // depth k + 1: the outermost, then inner ones, those replayed before any real savepoint.
    static constexpr std::size_t kMaxNotedBytes = 32u << 20;
    struct Noted {
        bool jet;  // Jet text for Execute (it may attach files); else SQLite text
        std::string sql;
        std::vector<Variant> params;
    };
    struct Level {
        bool replayed;
        // The number of notes to keep when this level is undone. If three statements were noted
        // when it began and five are noted now, undoing it runs the first three again.
        std::size_t notedCount;  // statements noted when it began
    };
    // The setting itself. BeginTrans copies it to noting at the outermost level, so a change in
    // the middle of a transaction takes effect with the next one.
    bool replay = false;
    bool noting = false;     // statements that change data are being noted
    bool replaying = false;  // running noted statements again
    // Once set, it holds until the transaction ends. A partial rollback then gives up the whole
    // transaction and raises, because the notes no longer lead back to the right state.
    bool unreplayable = false;
    std::vector<Noted> noted;
    std::size_t notedBytes = 0;
    std::vector<Level> levels;

    bool ReplayedLevelOpen() const {
        return std::any_of(levels.begin(), levels.end(), [](const Level& l) { return l.replayed; });
    }
    // Notes are no longer kept; a replayed level still open can then not be undone alone.
    void StopNoting() {
        if (ReplayedLevelOpen()) unreplayable = true;
        noting = false;
        noted.clear();
        noted.shrink_to_fit();
        notedBytes = 0;
    }
    void EndNoting() {
        // The levels go first, so that StopNoting finds no replayed level and does not mark the
        // transaction. The mark left by the old transaction is cleared last.
        levels.clear();
        StopNoting();
        unreplayable = false;
    }
    // Called after a statement that changed data ran to its end.
    void Note(bool jet, const std::string& sql, std::vector<Variant> params) {
        // While notes are being replayed, nothing may be added: ReplayTo walks through noted by
        // reference, and a new element could move the whole list.
        if (!noting || replaying || depth == 0) return;
        // SQLite ended the whole transaction (a full disk): the statement committed alone,
        // and nothing before it can be run again on top of it.
        if (sqlite3_get_autocommit(db)) {
            unreplayable = true;
            return;
        }
        std::size_t bytes = sql.size();
        for (const Variant& v : params) bytes += v.Raw().size() + sizeof(Variant);
        notedBytes += bytes;
        noted.push_back({jet, sql, std::move(params)});
    }
    // A change that cannot be run again faithfully (a recordset on attached files).
    void NoteUnreplayable() {
        if (noting && !replaying && depth > 0) unreplayable = true;
    }
    long long ExecuteJet(const std::string& statement, const std::vector<Variant>& params);
    // Prepares a Jet statement, binds its values and hands it to use(Stmt&); the files it
    // attached for IN 'path' are released again afterwards.
    template <class F>
    auto RunBound(const std::string& statement, const std::vector<Variant>& params, F&& use) {
        Db();  // raises when the connection is closed
        std::vector<std::string> paths;
        // Declared before the statement, so it is destroyed after it. SQLite refuses to detach a
        // file that a statement still uses. It also gives back what was attached when translating
        // or preparing raises halfway.
        struct Releaser {
            Impl& c;
            std::vector<std::string>& p;
            ~Releaser() { c.Release(p); }
        } releaser{*this, paths};
        const std::string sql = Prepare(statement, paths);
        // A statement on attached files names them by schemas of this attachment only.
        Stmt s(statements, sql, paths.empty());
        s.BindAll(params);
        return use(s);
    }
    void ReplayTo(std::size_t count);

    // Runs one statement of the program's own (transaction control) through the cache.
    void Run(const std::string& sql) {
        Stmt s(statements, sql);
        while (s.Step()) {
        }
    }

    sqlite3* Db() const {
        if (!db)
            Raise(3709,
                  "The connection cannot be used to perform this operation. It is either closed or "
                  "invalid in this context.");
        return db;
    }

    // Translates a statement, attaching the files that it names with IN 'path'.
    std::string Prepare(const std::string& jet, std::vector<std::string>& attachedPaths) {
        TranslatedSql t = TranslateJetSql(jet);
        if (t.databases.empty()) return t.sql;
        // Give each file this connection's schema name for it.
        std::string sql = t.sql;
        for (std::size_t n = t.databases.size(); n >= 1; --n) {
            const std::string schema = Attach(t.databases[n - 1]);
            // Added only once Attach has succeeded, so Release gives back exactly the references
            // that were taken. A file named twice is entered twice and counted twice.
            attachedPaths.push_back(t.databases[n - 1]);
            const std::string from = ExternalSchemaName(n) + ".";
            // Only names we inserted carry the prefix; literals were copied unchanged and
            // are skipped by walking the text literal-aware.
            std::string out;
            std::size_t i = 0;
            while (i < sql.size()) {
                if (sql[i] == '\'') {
                    std::size_t j = i + 1;
                    while (j < sql.size()) {
                        // A pair of quotes inside a literal is stepped over as one; a single quote
                        // ends it. The literal is then copied whole, so text in it that looks like
                        // a schema name stays as it was.
                        if (sql[j] == '\'' && !(j + 1 < sql.size() && sql[j + 1] == '\'')) break;
                        j += (sql[j] == '\'') ? 2 : 1;
                    }
                    out.append(sql, i, j + 1 - i);
                    i = j + 1;
                    continue;
                }
                // The prefix counts only at the start of a name: a letter or digit before it means
                // that it is the tail of a longer one.
                if (sql.compare(i, from.size(), from) == 0 &&
                    (i == 0 || !std::isalnum(static_cast<unsigned char>(sql[i - 1])))) {
                    out += schema + ".";
                    i += from.size();
                    continue;
                }
                out += sql[i++];
            }
            sql = std::move(out);
        }
        return sql;
    }

    std::string Attach(const std::string& path) {
        // The path is compared as text, so two spellings of the same file are attached as two
        // schemas.
        auto it = attached.find(path);
        if (it != attached.end()) {
            ++it->second.refs;
            return it->second.schema;
        }
        // ATTACH would make a new empty database; the program never creates one that way.
        if (!FileExistsOnDisk(path)) Raise(3024, "Could not find file '" + path + "'.");
        const std::string schema = "pv_db" + std::to_string(++nextSchema);
        {
            // The path and the password are bound as values, so quotes in them need no escaping.
            // The block ends the statement before the check below runs on the new schema.
            Stmt s(Db(), "ATTACH DATABASE ?1 AS " + schema + " KEY ?2");
            s.Bind(1, Variant(path));
            s.Bind(2, Variant(password));
            s.Step();
        }
        try {
            // The first read shows whether the password fits and the file is a database. If it
            // fails, the statement is gone by the time the handler runs, so the file can be
            // detached and SQLite stays in step with the map.
            Stmt check(db, "SELECT count(*) FROM " + schema + ".sqlite_master");
            check.Step();
        } catch (...) {
            sqlite3_exec(db, ("DETACH DATABASE " + schema).c_str(), nullptr, nullptr, nullptr);
            throw;
        }
        // Entered last, with one reference for the caller, so a failed attach leaves no entry
        // behind.
        attached[path] = {schema, 1};
        return schema;
    }

    void Release(std::vector<std::string>& paths) {
        for (const std::string& p : paths) {
            // Paths that are not attached are passed over, and an error from DETACH is not raised,
            // because this also runs while an exception is on its way. The list is emptied at the
            // end, so a second call with it does nothing.
            auto it = attached.find(p);
            if (it == attached.end()) continue;
            if (--it->second.refs > 0) continue;
            if (db)
                sqlite3_exec(db, ("DETACH DATABASE " + it->second.schema).c_str(), nullptr, nullptr, nullptr);
            attached.erase(it);
        }
        paths.clear();
    }

    void CloseRecordsets();
};

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() {
    try {
        Close();
    } catch (...) {
    }
}

void Connection::Open(const std::string& dataSource, const std::string& password) {
    Open(dataSource, password, OpenOptions{});
}

void Connection::Open(const std::string& dataSource, const std::string& password,
                      const OpenOptions& options) {
    // An open connection is closed first, with its recordsets. If opening then fails, the object
    // is left closed; it does not go back to the earlier file.
    Close();
    sqlite3* db = nullptr;
    int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    // Without createNew a data file is never made by opening it.
    if (options.createNew) {
        // createNew makes a new file or fails; it does not open or overwrite an existing one. It
        // also takes precedence over readOnly, since the flags are set anew below.
        if (FileExistsOnDisk(dataSource)) Raise(SQLITE_CANTOPEN, "The file exists already: " + dataSource);
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    }
    int rc = sqlite3_open_v2(dataSource.c_str(), &db, flags, nullptr);
    // The code and message are copied before the handle is closed, because closing frees them.
    // SQLite usually gives a handle even when opening fails, and that one has to be closed as
    // well.
    auto fail = [&]() {
        const int code = db ? sqlite3_errcode(db) : rc;
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        Raise(code, msg);
    };
    if (rc != SQLITE_OK) fail();
    // A statement waits up to two seconds for a lock held by another connection before it fails as
    // busy.
    sqlite3_busy_timeout(db, 2000);
    // Every file of the program uses 4 KB cipher pages, attached files included.
    sqlite3_exec(db, "PRAGMA cipher_default_page_size = 4096", nullptr, nullptr, nullptr);
    // The key has to be set before the first read, and the page size after the key but before that
    // read. In another order SQLCipher would decrypt the first page with the wrong settings.
    if (sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) fail();
    if (sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    // The first read tells a wrong password or a file that is no database (code 26).
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    if (RegisterJetFunctions(db) != SQLITE_OK) fail();
    // 8 MB of decrypted pages: lookups in large tables stay off the disk and the cipher.
    sqlite3_exec(db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
    // A file in WAL mode (the repository) copies its log back into the file every 10,000
    // pages (40 MB) rather than SQLite's 1,000: the index pages that many commits change
    // are copied once instead of over and over, and the disk is synced a tenth as often.
    // A crash of the program loses nothing committed; with synchronous=NORMAL a power cut
    // may undo the commits since the last copy, as before, only more of them.
    sqlite3_wal_autocheckpoint(db, 10000);
    // The handle is stored only when all steps have succeeded. Until then fail() is its sole
    // owner, and the object counts as closed.
    impl_->db = db;
    impl_->statements.SetDb(db);
    impl_->dataSource = dataSource;
    impl_->password = password;
    impl_->depth = 0;
}

void Connection::Impl::CloseRecordsets() {
    // Recordset::Close removes itself from the set.
    while (!recordsets.empty()) {
        Recordset::Impl* r = *recordsets.begin();
        // Taken out of the set here because CloseRecordsetImpl does not touch it; without this the
        // loop would not end. When the recordset's own Close runs later, it finds no connection
        // and returns at once.
        recordsets.erase(recordsets.begin());
        CloseRecordsetImpl(r);
    }
}

void Connection::Close() {
    // May be called again without effect. The order below matters: recordsets let go of the
    // connection first, then files are detached and statements finalised, and the handle goes
    // last. A transaction still open is not committed.
    if (!impl_->db) return;
    impl_->CloseRecordsets();
    for (auto& [path, a] : impl_->attached)
        sqlite3_exec(impl_->db, ("DETACH DATABASE " + a.schema).c_str(), nullptr, nullptr, nullptr);
    impl_->attached.clear();
    impl_->statements.Clear();
    impl_->EndNoting();
    // The v2 form also accepts a handle with statements still running, such as orphans of the
    // cache: SQLite keeps it alive until the last of them is finalised.
    sqlite3_close_v2(impl_->db);
    impl_->db = nullptr;
    impl_->depth = 0;
    // The characters are overwritten before the string is emptied, since clear() alone would leave
    // them in its buffer.
    impl_->password.assign(impl_->password.size(), '\0');
    impl_->password.clear();
}

bool Connection::IsOpen() const {
    return impl_->db != nullptr;
}
const std::string& Connection::DataSource() const {
    // Keeps its value after Close, so the path of the last opened file can still be read.
    return impl_->dataSource;
}

long long Connection::Execute(const std::string& statement) {
    return Execute(statement, {});
}

long long Connection::Execute(const std::string& statement, const std::vector<Variant>& params) {
    return impl_->ExecuteJet(statement, params);
}

bool Connection::HasRow(const std::string& statement, const std::vector<Variant>& params) {
    return impl_->RunBound(statement, params, [](Stmt& s) {
        // Checked before the first step, so a statement that would change data is refused without
        // having run. Only one row is fetched; the statement is reset when RunBound ends.
        if (!sqlite3_stmt_readonly(s.get())) Raise(SQLITE_MISUSE, "HasRow takes a statement that reads only.");
        return s.Step();
    });
}

long long Connection::Impl::ExecuteJet(const std::string& statement, const std::vector<Variant>& params) {
    return RunBound(statement, params, [&](Stmt& s) -> long long {
        // Rows are stepped over and dropped: a statement takes full effect only when it has run to
        // its end.
        while (s.Step()) {
        }
        // A statement that only reads leaves SQLite's change counter alone, and that would still
        // show the number from an earlier write. Hence the fixed 0.
        if (sqlite3_stmt_readonly(s.get())) return 0;
        Note(true, statement, params);
        return sqlite3_changes(Db());
    });
}

// Rolls the whole transaction back and runs the first `count` noted statements again.
void Connection::Impl::ReplayTo(std::size_t count) {
    sqlite3* db = Db();
    // Raised first, so that on each way out of here the recordsets see a new stamp and drop the
    // lists and counts they hold.
    ++rollbacks;
    if (sqlite3_get_autocommit(db)) {
        // SQLite has undone the whole transaction already (a full disk): as with a
        // savepoint, nothing is left to roll back to.
        depth = 0;
        EndNoting();
        return;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Resets the flag on return and on exceptions alike. The assignment in the initialiser sets
    // replaying to true and hands over a reference to that same member.
    struct Flag {
        bool& f;
        ~Flag() { f = false; }
    } flag{replaying = true};
    try {
        // By now the rollback is done, so the caller learns of a transaction that is gone as a
        // whole. The handler below sets the depth to 0 to match.
        if (unreplayable)
            Raise(3001, "The transaction changed attached data and could not be undone in part.");
        Run("BEGIN");
        for (std::size_t k = 0; k < count; ++k) {
            const Noted& n = noted[k];
            if (n.jet) {
                ExecuteJet(n.sql, n.params);
                continue;
            }
            Stmt s(statements, n.sql);
            for (std::size_t j = 0; j < n.params.size(); ++j) s.Bind(static_cast<int>(j + 1), n.params[j]);
            while (s.Step()) {
            }
        }
    } catch (...) {
        // The new transaction holds only part of the notes at this point and must not be
        // committed, so it is rolled back unless SQLite has done that itself.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        depth = 0;
        EndNoting();
        throw;
    }
    // Notes of the undone level are dropped, and the bytes are counted afresh from those that
    // remain, so the bound in BeginTrans applies to what is still held.
    noted.resize(count);
    notedBytes = 0;
    for (const Noted& n : noted) {
        notedBytes += n.sql.size();
        for (const Variant& v : n.params) notedBytes += v.Raw().size() + sizeof(Variant);
    }
}

void Connection::AttachDatabase(const std::string& path) {
    // Takes a reference that stays until DetachDatabase, so each call needs a matching one. On a
    // closed connection it raises before the path is looked at.
    impl_->Db();
    impl_->Attach(path);
}

std::string Connection::AttachedSchema(const std::string& path) const {
    const auto it = impl_->attached.find(path);
    if (it == impl_->attached.end()) Raise(3024, "Could not find file '" + path + "'.");
    return it->second.schema;
}

void Connection::DetachDatabase(const std::string& path) {
    std::vector<std::string> one{path};
    impl_->Release(one);
}

// The statement is prepared but not run. The column count matters because statements such as BEGIN
// also count as read-only in SQLite yet return no rows. A statement that cannot be prepared
// raises; it does not give false.
bool Connection::IsReadOnlyQuery(const std::string& statement) {
    sqlite3* db = impl_->Db();
    const TranslatedSql t = TranslateJetSql(statement);
    if (!t.databases.empty()) return false;  // would attach files
    const char* tail = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, t.sql.c_str(), static_cast<int>(t.sql.size()), &s, &tail) != SQLITE_OK)
        RaiseDb(db);
    const bool ok = s && IsBlankTail(tail) && sqlite3_stmt_readonly(s) && sqlite3_column_count(s) > 0;
    sqlite3_finalize(s);
    return ok;
}

void Connection::ChangePassword(const std::string& newPassword) {
    sqlite3* db = impl_->Db();
    impl_->statements.Clear();
    if (sqlite3_rekey(db, newPassword.data(), static_cast<int>(newPassword.size())) != SQLITE_OK) RaiseDb(db);
    // Stored only after the rekey has succeeded. After a failure the old password is still the one
    // that opens the file, and Attach goes on using it.
    impl_->password = newPassword;
}

long long Connection::LastInsertId() const {
    // The value belongs to the connection, not to a table: an insert made through a recordset
    // changes it too.
    return sqlite3_last_insert_rowid(impl_->Db());
}

void Connection::BeginTrans() {
    Impl& c = *impl_;
    c.Db();
    if (c.depth == 0) {
        // Run before any state changes, so if BEGIN fails, the depth stays 0 and no level is left
        // behind.
        c.Run("BEGIN");
        c.EndNoting();
        // Fixed for the whole transaction here. The outermost level is always a real transaction,
        // which is why its entry below is not marked as replayed.
        c.noting = c.replay;
        c.levels.push_back({false, 0});
    } else {
        // Once the notes grow past their bound, they stop when no replayed level needs them;
        // and when SQLite has ended the transaction by itself, a savepoint begins a new one.
        if (c.noting && c.notedBytes > Impl::kMaxNotedBytes && !c.ReplayedLevelOpen()) c.StopNoting();
        if (c.noting && sqlite3_get_autocommit(c.db)) c.StopNoting();
        if (c.noting) {
            // A replayed level sends nothing to SQLite; remembering how many notes there are is
            // enough to undo it later.
            c.levels.push_back({true, c.noted.size()});
        } else {
            // Named after the depth before it is raised: the second level is pv_trans1 and the
            // third pv_trans2. CommitTrans and RollbackTrans arrive at the same name with depth -
            // 1.
            c.Run("SAVEPOINT pv_trans" + std::to_string(c.depth));
            c.levels.push_back({false, 0});
        }
    }
    ++c.depth;
}

void Connection::SetReplaySavepoints(bool on) {
    impl_->replay = on;
}

void Connection::CommitTrans() {
    Impl& c = *impl_;
    c.Db();
    if (c.depth == 0)
        Raise(3034, "You tried to commit or rollback a transaction without first beginning a transaction.");
    // Committing a replayed level needs no SQL, since it has no savepoint. Its notes stay in the
    // list, because a later partial rollback of an outer level may have to run those made before
    // that level again.
    const bool replayed =
        c.depth > 1 && c.levels.size() == static_cast<std::size_t>(c.depth) && c.levels.back().replayed;
    // If this raises, for instance because the file is locked, depth and levels are unchanged, so
    // the commit can be tried again or rolled back.
    if (!replayed) c.Run(c.depth == 1 ? "COMMIT" : "RELEASE pv_trans" + std::to_string(c.depth - 1));
    --c.depth;
    if (c.levels.size() > static_cast<std::size_t>(c.depth)) c.levels.pop_back();
    if (c.depth == 0) c.EndNoting();
}

void Connection::RollbackTrans() {
    sqlite3* db = impl_->Db();
    if (impl_->depth == 0)
        Raise(3034, "You tried to commit or rollback a transaction without first beginning a transaction.");
    Impl& c = *impl_;
    if (c.depth > 1 && c.levels.size() == static_cast<std::size_t>(c.depth) && c.levels.back().replayed) {
        // The level and the depth are taken down before the replay. ReplayTo then leaves the depth
        // alone when it succeeds and sets it to 0 when the transaction is lost, so nothing may
        // adjust it afterwards.
        const std::size_t count = c.levels.back().notedCount;
        c.levels.pop_back();
        --c.depth;
        c.ReplayTo(count);  // on a failure the whole transaction is gone (depth 0)
        return;
    }
    if (c.levels.size() == static_cast<std::size_t>(c.depth)) c.levels.pop_back();
    std::string sql;
    if (impl_->depth == 1)
        sql = "ROLLBACK";
    else {
        const std::string sp = "pv_trans" + std::to_string(impl_->depth - 1);
        // ROLLBACK TO undoes the changes but leaves the savepoint in place. The RELEASE removes
        // it, so that the next level of this depth can use the name again.
        sql = "ROLLBACK TO " + sp + "; RELEASE " + sp;
    }
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    --impl_->depth;
    ++impl_->rollbacks;
    if (impl_->depth == 0) impl_->EndNoting();
    // An error counts only while a transaction is still open. If SQLite has already ended it by
    // itself, the ROLLBACK fails for lack of one, but its purpose is met.
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db) == 0) RaiseDb(db);
    // No transaction is left, so nested levels are gone too, and the depth must say so even if it
    // was above 1.
    if (sqlite3_get_autocommit(db)) {
        impl_->depth = 0;
        impl_->EndNoting();
    }
}

// Statements that are running stop with an error, which Stmt::Step raises in the code that runs
// them. SQLite allows this call from another thread, provided that the connection is not closed
// meanwhile.
void Connection::Interrupt() { if (impl_->db) sqlite3_interrupt(impl_->db); }

bool Connection::InTransaction() const {
    return impl_->db && impl_->depth > 0;
}

// ---------------------------------------------------------------------------------------
// Recordset

struct Recordset::Impl {
    Connection::Impl* c = nullptr;
    std::string source;
    CursorType cursor = adOpenForwardOnly;
    LockType lock = adLockReadOnly;
    std::vector<std::string> attachedPaths;

    // These two flags choose how the position is kept. Keyed without order uses rowid, keyed with
    // order uses keys and index, and a general recordset uses pos. The other position fields have
    // no meaning in that mode.
    bool keyed = false;
    bool ordered = false;
    std::string table, selectList, where, orderBy;  // keyed (translated)
    std::string sql;                                // general (translated)
    bool pageable = true;  // a SELECT, which LIMIT/OFFSET can page; else read at once

    std::vector<std::string> names;
    std::vector<std::string> origins;  // table column behind each field, empty for an expression
    std::vector<bool> isDate;
    // Filled from const calls, hence mutable. Describe empties it, since the numbers hold for one
    // list of fields only.
    mutable std::unordered_map<std::string, int> fieldIndex;  // field names as asked for

    // Both are true for an empty or closed recordset and both are false on a row. Just one of them
    // is true when the position is before the first or after the last row of a result that has
    // rows.
    bool bof = true, eof = true;
    bool deleted = false;  // the current row was deleted through this recordset

    // keyed
    long long rowid = 0;
    std::vector<long long> keys;
    bool keysBuilt = false;
    // The value of Stamp() when the list was read. A different stamp now means that something on
    // the connection has changed since, and the list may be out of date.
    long long keysStamp = -1;
    std::size_t index = 0;  // ordered: position in keys
    long long countCache = -1, countStamp = -1;

    // general
    long long pos = 0;  // 0-based
    struct Page {
        long long start;
        std::vector<std::vector<Variant>> rows;
        unsigned long long used;
    };
    std::vector<Page> pages;
    unsigned long long useClock = 0;
    // -1 means not known yet. Once found it holds until Requery, even if the tables behind the
    // result change.
    long long count = -1;

    // current row
    std::vector<Variant> row;
    bool rowLoaded = false;

    enum class Edit { None, Adding, Editing } edit = Edit::None;
    // One entry per field. An empty entry means that the field was not set and is left out of the
    // statement, while an entry that holds Null writes NULL.
    std::vector<std::optional<Variant>> buffer;

    sqlite3* Db() const {
        if (!c) RaiseClosed();
        return c->Db();
    }
    // A statement of the recordset, kept for reuse unless it names attached files.
    StatementCache& Statements() const {
        Db();
        return c->statements;
    }
    bool Reuse() const { return attachedPaths.empty(); }
    // Changes on the connection since it opened; a rollback moves it on by far more than
    // any run of changes, so a cache made before it never looks current again.
    long long Stamp() const { return sqlite3_total_changes(Db()) + (c->rollbacks << 40); }

    // Ends in the middle of a WHERE clause, so the caller has to add a condition, "1" if it has
    // none. The parentheses keep an OR together: "A = 1 OR B = 2" becomes "(A = 1 OR B = 2) AND
    // rowid > ?1".
    std::string Base() const {
        return " FROM " + table + (where.empty() ? std::string(" WHERE ") : " WHERE (" + where + ") AND ");
    }

    void Describe() {
        // Freshly prepared: a kept statement reports the columns of the schema it was
        // prepared on until it next runs.
        Stmt s(Db(), keyed ? "SELECT " + selectList + " FROM " + table + " WHERE rowid = ?1" : sql);
        const int n = sqlite3_column_count(s.get());
        names.clear();
        origins.clear();
        isDate.clear();
        fieldIndex.clear();
        for (int k = 0; k < n; ++k) {
            const char* nm = sqlite3_column_name(s.get(), k);
            names.push_back(nm ? nm : "");
            // The table column under an alias: for "Name AS N" the field is N and the origin Name.
            // Updates and Find have to use the origin. An expression has none, and the field can
            // then be read but not set.
            const char* o = sqlite3_column_origin_name(s.get(), k);
            origins.push_back(o && keyed ? o : "");
            isDate.push_back(IsDateType(sqlite3_column_decltype(s.get(), k)));
        }
    }

    int FieldIndex(const std::string& name) const {
        // The full name is tried before the part after the dot, so a field whose own name contains
        // a dot is found too. When two fields share a name, the first one wins.
        for (std::size_t k = 0; k < names.size(); ++k)
            if (EqualsNoCase(names[k], name)) return static_cast<int>(k);
        // A qualified name ("Email.Subject") finds its field.
        if (auto dot = name.rfind('.'); dot != std::string::npos) return FieldIndex(name.substr(dot + 1));
        return -1;
    }
    int RequireField(const std::string& name) const {
        // Callers name the same fields over and over: each spelling is looked up once.
        if (auto it = fieldIndex.find(name); it != fieldIndex.end()) return it->second;
        int k = FieldIndex(name);
        // The bound keeps odd spellings from filling the map: with ten fields it takes at most 56.
        // Later spellings still work but are searched each time. Names that are not found are not
        // stored.
        if (k >= 0 && fieldIndex.size() < 4 * names.size() + 16) fieldIndex.emplace(name, k);
        if (k < 0)
            Raise(3265,
                  "Item cannot be found in the collection corresponding to the requested name or ordinal. (" +
                      name + ")");
        return k;
    }

    void SetOnRow() {
        // Only marks the position. The values are read when a field is first asked for, so walking
        // over rows without looking at them reads no fields.
        bof = eof = false;
        deleted = false;
        rowLoaded = false;
    }
    void SetEmptyOrEnd(bool atEnd) {
        // An empty result is both BOF and EOF.
        rowLoaded = false;
        deleted = false;
        // Asked each time, because deletions may have emptied the result since it was opened.
        // Running off the end of a result that has rows sets one flag; with no rows left, both are
        // set.
        if (RecordCountIsZero()) {
            bof = eof = true;
        } else {
            eof = atEnd;
            bof = !atEnd;
        }
    }
    bool RecordCountIsZero() {
        if (keyed && !ordered) {
            Stmt s(Statements(), "SELECT rowid" + Base() + "1 LIMIT 1");
            return !s.Step();
        }
        if (keyed) return keys.empty();
        return !RowAt(0);
    }

    // --- keyed, rowid order
    std::optional<long long> QueryRowid(const std::string& cond, const char* order,
                                        std::optional<long long> arg,
                                        const std::optional<Criterion>& crit = std::nullopt,
                                        const std::string& critColumn = {}) {
        // The fragments hold no values, so the text stays the same from call to call and the kept
        // statement is reused. A Find from rowid 7 asks for "rowid >= ?1" and the criterion on ?2,
        // with 7 and the value bound.
        std::string q = "SELECT rowid" + Base() + cond;
        if (crit) q += " AND " + critColumn + (crit->op == "LIKE" ? " LIKE " : " " + crit->op + " ") + "?2";
        q += std::string(" ORDER BY rowid ") + order + " LIMIT 1";
        Stmt s(Statements(), q);
        // The parameters are numbered in the text, so the criterion can go to ?2 even when the
        // condition has no ?1.
        if (arg) s.Bind(1, *arg);
        if (crit) s.Bind(2, crit->value);
        if (!s.Step()) return std::nullopt;
        return s.Int(0);
    }

    void BuildKeys() {
        // With ORDER BY, the rowid is added as the last sort key, so rows with equal values come
        // in the same order after each Requery.
        keys.clear();
        Stmt s(Statements(), "SELECT rowid FROM " + table + (where.empty() ? "" : " WHERE " + where) +
                                 " ORDER BY " + (ordered ? orderBy + ", rowid" : std::string("rowid")));
        while (s.Step()) keys.push_back(s.Int(0));
        keysBuilt = true;
        keysStamp = Stamp();
    }
    void EnsureKeys() {
        // Without ORDER BY, the list is read again after any change on the connection. An ordered
        // list is kept as it is until Requery, so positions do not shift under the user; LoadRow
        // notices rows that have gone.
        if (!keysBuilt || (!ordered && keysStamp != Stamp())) BuildKeys();
    }
    // Position (0-based) of the current rowid in keys (rowid order), or -1.
    long long IndexOfRowid() {
        EnsureKeys();
        // The binary search needs keys in rising rowid order, which holds only without ORDER BY.
        // The result is -1 when the current row is no longer in the table.
        auto it = std::lower_bound(keys.begin(), keys.end(), rowid);
        if (it != keys.end() && *it == rowid) return it - keys.begin();
        return -1;
    }

    // --- general
    const std::vector<Variant>* RowAt(long long i) {
        // Null means that there is no such row. The pointer leads into pages, and the next call
        // may drop or move a page, so it has to be used or copied before RowAt is called again.
        if (i < 0) return nullptr;
        if (count >= 0 && i >= count) return nullptr;
        for (Page& p : pages)
            if (i >= p.start && i < p.start + static_cast<long long>(p.rows.size())) {
                p.used = ++useClock;
                return &p.rows[static_cast<std::size_t>(i - p.start)];
            }
        if (!pageable) {
            // A PRAGMA or the like: a handful of rows, read at once.
            if (!pages.empty() || count >= 0) return nullptr;
            Stmt s(Statements(), sql, Reuse());
            Page page{0, {}, ++useClock};
            const int n = sqlite3_column_count(s.get());
            while (s.Step()) {
                std::vector<Variant> r;
                for (int k = 0; k < n; ++k) r.push_back(ColumnValue(s.get(), k, false));
                page.rows.push_back(std::move(r));
            }
            // A statement that changes data can return rows too, for example through a RETURNING
            // clause. It is noted like any other change, so that undoing an inner level can repeat
            // it.
            if (!sqlite3_stmt_readonly(s.get())) {
                if (Reuse())
                    c->Note(false, sql, {});
                else
                    c->NoteUnreplayable();
            }
            count = static_cast<long long>(page.rows.size());
            pages.push_back(std::move(page));
            return i < count ? &pages.back().rows[static_cast<std::size_t>(i)] : nullptr;
        }
        // Reading on from the end of a page doubles the page, so a walk over the whole
        // result runs the statement a logarithmic number of times.
        long long size = 256;
        for (const Page& p : pages)
            if (p.start + static_cast<long long>(p.rows.size()) == i)
                size = std::min<long long>(
                    std::max<long long>(256, static_cast<long long>(p.rows.size()) * 2), 8192);
        Stmt s(Statements(), "SELECT * FROM (" + sql + ") LIMIT ?1 OFFSET ?2", Reuse());
        s.Bind(1, size);
        s.Bind(2, i);
        Page page{i, {}, ++useClock};
        const int n = sqlite3_column_count(s.get());
        while (s.Step()) {
            std::vector<Variant> r;
            r.reserve(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k)
                r.push_back(ColumnValue(
                    s.get(), k, k < static_cast<int>(isDate.size()) && isDate[static_cast<std::size_t>(k)]));
            page.rows.push_back(std::move(r));
        }
        // A page that is not full has reached the end, which gives the total without a count
        // query: 44 rows at offset 256 make 300.
        if (static_cast<long long>(page.rows.size()) < size)
            count = i + static_cast<long long>(page.rows.size());
        if (page.rows.empty()) return nullptr;
        // At most four pages are held, and the one used longest ago makes room. It is dropped
        // before the new page is added, so the pointer returned below is taken after the list has
        // settled.
        if (pages.size() >= 4) {
            auto oldest = std::min_element(pages.begin(), pages.end(),
                                           [](const Page& a, const Page& b) { return a.used < b.used; });
            pages.erase(oldest);
        }
        pages.push_back(std::move(page));
        return &pages.back().rows.front();
    }

    long long Count() {
        if (keyed) {
            if (ordered) return static_cast<long long>(keys.size());
            // A list of rowids that is still current already gives the answer. Otherwise the count
            // is queried once and kept with its stamp, so asking again without changes in between
            // costs no query.
            if (keysBuilt && keysStamp == Stamp()) return static_cast<long long>(keys.size());
            if (countCache >= 0 && countStamp == Stamp()) return countCache;
            Stmt s(Statements(), "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
            s.Step();
            countCache = s.Int(0);
            countStamp = Stamp();
            return countCache;
        }
        if (count >= 0) return count;
        if (!pageable) {
            RowAt(0);
            return std::max<long long>(count, 0);
        }
        Stmt s(Statements(), "SELECT count(*) FROM (" + sql + ")", Reuse());
        s.Step();
        count = s.Int(0);
        return count;
    }

    // --- current row
    long long CurrentRowid() const { return ordered ? keys[index] : rowid; }

    void LoadRow() {
        if (rowLoaded) return;
        if (bof || eof) RaiseNoCurrentRow();
        if (keyed) {
            if (deleted) RaiseNoCurrentRow();
            // Reads by rowid alone, without the recordset's condition. A row that was edited and
            // no longer meets the WHERE clause can therefore still be read until the position
            // moves.
            Stmt s(Statements(), "SELECT " + selectList + " FROM " + table + " WHERE rowid = ?1");
            s.Bind(1, CurrentRowid());
            row.assign(names.size(), Variant());
            if (!s.Step()) {
                // Marks the row, so that further reads raise at once and do not query again.
                deleted = true;  // removed by another statement
                RaiseNoCurrentRow();
            }
            for (std::size_t k = 0; k < names.size(); ++k)
                row[k] = ColumnValue(s.get(), static_cast<int>(k), isDate[k]);
        } else {
            const auto* r = RowAt(pos);
            if (!r) RaiseNoCurrentRow();
            // A copy, because the page behind the pointer may be dropped by the next RowAt.
            row = *r;
        }
        rowLoaded = true;
    }

    // The values of an insert, moved out of the buffer (cleared after it).
    std::vector<Variant> TakeValues(const std::vector<std::size_t>& set) {
        std::vector<Variant> values;
        values.reserve(set.size());
        // Leaves the buffer's entries set but emptied, so it may be called only where the buffer
        // is thrown away next. The UPDATE path copies instead, as it still reads the buffer
        // afterwards.
        for (std::size_t k : set) values.push_back(std::move(*buffer[k]));
        return values;
    }

    void RequireUpdatable() const {
        if (!keyed || lock == adLockReadOnly) RaiseNotUpdatable();
    }

    void FlushEdit() {
        // Leaving a row saves what was set on it, as ADO does. If that raises, the move does not
        // take place and the edit stays pending.
        if (edit != Edit::None) Update();
    }

    void Update() {
        if (edit == Edit::None) return;
        sqlite3* db = Db();
        std::vector<std::size_t> set;
        for (std::size_t k = 0; k < buffer.size(); ++k)
            if (buffer[k]) set.push_back(k);
        if (edit == Edit::Adding) {
            std::string cols, vals;
            for (std::size_t j = 0; j < set.size(); ++j) {
                if (j > 0) {
                    cols += ", ";
                    vals += ", ";
                }
                cols += QuoteName(origins[set[j]]);
                vals += "?" + std::to_string(j + 1);
            }
            // SQLite has no INSERT with an empty column list, so a new row on which nothing was
            // set takes this form.
            const std::string q = set.empty()
                                      ? "INSERT INTO " + table + " DEFAULT VALUES"
                                      : "INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")";
            Stmt s(Statements(), q);
            for (std::size_t j = 0; j < set.size(); ++j) s.Bind(static_cast<int>(j + 1), *buffer[set[j]]);
            // If this raises, edit and buffer are still as they were, so the caller can correct a
            // value and call Update again, or cancel with Delete.
            s.Step();
            if (c->noting) c->Note(false, q, TakeValues(set));
            const long long id = sqlite3_last_insert_rowid(db);
            if (ordered) {
                // The new row goes to the end of the list and becomes current there, whatever its
                // place in the order. Requery puts it where it belongs.
                keys.push_back(id);
                index = keys.size() - 1;
            } else {
                // The list can be extended only if this insert is the one change since it was read
                // and the new rowid is above the last. With 1, 2, 5 a new 6 is appended; a 3
                // leaves the stamp old, and the list is read again when next needed. Triggers that
                // change rows also fail the test.
                if (keysBuilt && keysStamp + 1 == Stamp() && (keys.empty() || keys.back() < id)) {
                    keys.push_back(id);
                    keysStamp = Stamp();
                }
                rowid = id;
                if (countCache >= 0 && countStamp + 1 == Stamp()) {
                    ++countCache;
                    countStamp = Stamp();
                }
            }
            edit = Edit::None;
            buffer.clear();
            SetOnRow();
            return;
        }
        if (!set.empty()) {
            std::string assigns;
            for (std::size_t j = 0; j < set.size(); ++j) {
                if (!assigns.empty()) assigns += ", ";
                assigns += QuoteName(origins[set[j]]) + " = ?" + std::to_string(j + 1);
            }
            // The fields take ?1 onwards and the rowid comes after them: with two fields set, it
            // is ?3.
            const std::string q =
                "UPDATE " + table + " SET " + assigns + " WHERE rowid = ?" + std::to_string(set.size() + 1);
            Stmt s(Statements(), q);
            for (std::size_t j = 0; j < set.size(); ++j) s.Bind(static_cast<int>(j + 1), *buffer[set[j]]);
            s.Bind(static_cast<int>(set.size() + 1), CurrentRowid());
            s.Step();
            if (c->noting) {
                std::vector<Variant> values;
                for (std::size_t k : set) values.push_back(*buffer[k]);
                // Noted before the code below may change the rowid, since a replay has to find the
                // row under the rowid it had then.
                values.push_back(Variant(CurrentRowid()));
                c->Note(false, q, std::move(values));
            }
            // An ID written by hand moves the row's rowid (ID is the rowid of the tables).
            for (std::size_t k : set)
                if (EqualsNoCase(origins[k], "ID")) {
                    // If the row is still found under its old rowid, then ID did not move it and
                    // nothing is done. Otherwise the new ID is taken over, or the recordset would
                    // lose its current row.
                    Stmt still(Statements(), "SELECT 1 FROM " + table + " WHERE rowid = ?1");
                    still.Bind(1, CurrentRowid());
                    if (!still.Step()) {
                        const long long nid = buffer[k]->AsLong();
                        if (ordered)
                            keys[index] = nid;
                        else
                            rowid = nid;
                    }
                }
            if (!ordered && keysBuilt) keysStamp = Stamp();
            if (countCache >= 0) countStamp = Stamp();
        }
        edit = Edit::None;
        buffer.clear();
        // The next read fetches the row again, so it shows what was stored, including conversions
        // by the column type and changes made by triggers.
        rowLoaded = false;
    }
};

// Called by Connection::Close for each recordset still open on it.
void CloseRecordsetImpl(Recordset::Impl* r) {
    // Runs no SQL and does not use the connection, which may be closing. The paths are just
    // forgotten: Recordset::Close has released them before this, and Connection::Close detaches
    // all files itself.
    r->c = nullptr;
    r->attachedPaths.clear();
    r->bof = r->eof = true;
    r->rowLoaded = false;
    r->edit = Recordset::Impl::Edit::None;
    r->pages.clear();
    r->keys.clear();
}

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {}
Recordset::~Recordset() {
    try {
        Close();
    } catch (...) {
    }
}
// The connection's set holds the address of the Impl, and that moves along unchanged, so an open
// recordset stays registered. The source gets a fresh Impl and can be used again as a closed
// recordset.
Recordset::Recordset(Recordset&& other) noexcept
    : impl_(std::exchange(other.impl_, std::make_unique<Impl>())) {}
Recordset& Recordset::operator=(Recordset&& other) noexcept {
    // The old recordset has to be closed before its Impl is replaced, or the connection's set
    // would keep the address of freed memory.
    if (this != &other) {
        try {
            Close();
        } catch (...) {
        }
        impl_ = std::move(other.impl_);
        other.impl_ = std::make_unique<Impl>();
    }
    return *this;
}

void Recordset::Open(const std::string& source, Connection& connection, CursorType cursor, LockType lock,
                     CommandType options) {
    Close();
    Impl& r = *impl_;
    Connection::Impl& c = connection.impl();
    c.Db();  // raises when the connection is closed
    // Resets the fields in place, so nothing of an earlier result remains, while the address that
    // the connection will register stays the same.
    r = Impl{};
    r.source = source;
    r.cursor = cursor;
    r.lock = lock;
    std::string sql;
    if (options == adCmdTable) {
        const std::string name = TableNameOf(source);
        if (name.empty())
            Raise(3001,
                  "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
                  "another.");
        // A table name is quoted and used directly, without the translator, so it may contain
        // blanks or be a reserved word.
        sql = "SELECT * FROM " + QuoteName(name);
    } else {
        sql = c.Prepare(source, r.attachedPaths);
    }
    r.c = &c;
    // Registered before the steps that can raise, so that Close in the handler finds a connection,
    // leaves the set and releases the attached files.
    c.recordsets.insert(&r);
    try {
        std::optional<OneTableSelect> one;
        if (r.attachedPaths.empty()) one = AnalyzeSelect(sql);
        if (one) {
            // Only a real table has the rowids a keyed recordset walks; a view is general.
            std::string bare = one->table;
            if (bare.size() >= 2 && (bare.front() == '"' || bare.front() == '[' || bare.front() == '`'))
                bare = bare.substr(1, bare.size() - 2);
            Stmt t(c.statements, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
            t.Bind(1, Variant(bare));
            // The names are compared without regard to case, as SQLite does. A name that is not
            // found also goes to the general path, where preparing the statement raises SQLite's
            // own message about it.
            if (!t.Step() ||
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(t.get(), 0))) != "table")
                one.reset();
        }
        if (one) {
            r.keyed = true;
            r.table = one->table;
            r.selectList = one->selectList;
            r.where = one->where;
            r.orderBy = one->orderBy;
            r.ordered = !one->orderBy.empty();
        } else {
            r.keyed = false;
            r.sql = sql;
            const auto toks = Tokenize(sql);
            // Only these two can be put inside "SELECT * FROM (...)" by this test. Anything else,
            // a statement that starts with WITH included, is read whole at the first access.
            r.pageable = !toks.empty() && toks[0].kind == Token::Word &&
                         (EqualsNoCase(sql.substr(toks[0].begin, toks[0].end - toks[0].begin), "SELECT") ||
                          EqualsNoCase(sql.substr(toks[0].begin, toks[0].end - toks[0].begin), "VALUES"));
        }
        // Has to come before Requery, because reading rows needs to know which columns are dates.
        r.Describe();
        Requery();
    } catch (...) {
        Close();
        throw;
    }
}

void Recordset::Close() {
    Impl& r = *impl_;
    if (!r.c) return;
    // An edit that was not saved is dropped, unlike on a move. The next steps need the connection,
    // so CloseRecordsetImpl, which clears the pointer, comes last.
    r.edit = Impl::Edit::None;
    r.c->recordsets.erase(&r);
    r.c->Release(r.attachedPaths);
    CloseRecordsetImpl(&r);
}

bool Recordset::IsOpen() const {
    return impl_->c != nullptr;
}

bool Recordset::Eof() const {
    if (!impl_->c) RaiseClosed();
    return impl_->eof;
}
bool Recordset::Bof() const {
    if (!impl_->c) RaiseClosed();
    return impl_->bof;
}

long long Recordset::RecordCount() const {
    if (!impl_->c) RaiseClosed();
    return impl_->Count();
}

void Recordset::Requery() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    // A pending edit is dropped before MoveFirst, which would otherwise write it. All lists, pages
    // and counts go too, so the result is read anew.
    r.edit = Impl::Edit::None;
    r.buffer.clear();
    r.pages.clear();
    r.count = -1;
    r.keysBuilt = false;
    r.keys.clear();
    r.countCache = -1;
    if (r.ordered) r.BuildKeys();
    MoveFirst();
}

void Recordset::MoveFirst() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.FlushEdit();
    if (r.keyed && !r.ordered) {
        // Base() needs a condition, and "1" is one that holds for each row.
        if (auto id = r.QueryRowid("1", "ASC", std::nullopt)) {
            r.rowid = *id;
            r.SetOnRow();
        } else {
            r.bof = r.eof = true;
        }
    } else if (r.keyed) {
        if (r.keys.empty())
            r.bof = r.eof = true;
        else {
            r.index = 0;
            r.SetOnRow();
        }
    } else {
        r.pos = 0;
        if (r.RowAt(0))
            r.SetOnRow();
        else
            r.bof = r.eof = true;
    }
}

void Recordset::MoveLast() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.FlushEdit();
    if (r.keyed && !r.ordered) {
        if (auto id = r.QueryRowid("1", "DESC", std::nullopt)) {
            r.rowid = *id;
            r.SetOnRow();
        } else {
            r.bof = r.eof = true;
        }
    } else if (r.keyed) {
        if (r.keys.empty())
            r.bof = r.eof = true;
        else {
            r.index = r.keys.size() - 1;
            r.SetOnRow();
        }
    } else {
        // A general result has no end to jump to, so its rows have to be counted first unless the
        // total is known.
        const long long n = r.Count();
        if (n == 0)
            r.bof = r.eof = true;
        else {
            r.pos = n - 1;
            r.SetOnRow();
        }
    }
}

void Recordset::MoveNext() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    if (r.eof) RaiseNoCurrentRow();
    r.FlushEdit();
    // Tested after FlushEdit, since saving a new row makes that row the current one and clears the
    // flag. From BOF, the next row is the first.
    if (r.bof) {
        MoveFirst();
        return;
    }
    if (r.keyed && !r.ordered) {
        // Asks for the nearest higher rowid, not for rowid + 1, so gaps do no harm, and it works
        // even when the current row has been deleted.
        if (auto id = r.QueryRowid("rowid > ?1", "ASC", r.rowid)) {
            r.rowid = *id;
            r.SetOnRow();
        } else {
            r.SetEmptyOrEnd(true);
        }
    } else if (r.keyed) {
        // Delete has taken its key out of the list, so the next row already stands at the same
        // index. With keys 4, 9, 2 and 9 deleted, index 1 now holds 2.
        const std::size_t next = r.deleted ? r.index : r.index + 1;
        if (next < r.keys.size()) {
            r.index = next;
            r.SetOnRow();
        } else {
            // One past the last key stands for EOF. MovePrevious does not count back from here but
            // goes to MoveLast.
            r.index = r.keys.size();
            r.SetEmptyOrEnd(true);
        }
    } else {
        if (r.RowAt(r.pos + 1)) {
            ++r.pos;
            r.SetOnRow();
        } else {
            r.pos = r.Count();
            r.SetEmptyOrEnd(true);
        }
    }
}

void Recordset::MovePrevious() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    if (r.bof) RaiseNoCurrentRow();
    r.FlushEdit();
    // From EOF the step back leads to the last row, which MoveLast finds afresh, so rows added in
    // the meantime are counted in.
    if (r.eof) {
        MoveLast();
        return;
    }
    if (r.keyed && !r.ordered) {
        if (auto id = r.QueryRowid("rowid < ?1", "DESC", r.rowid)) {
            r.rowid = *id;
            r.SetOnRow();
        } else {
            r.SetEmptyOrEnd(false);
        }
    } else if (r.keyed) {
        if (r.index > 0 && !r.keys.empty()) {
            --r.index;
            r.SetOnRow();
        } else {
            r.SetEmptyOrEnd(false);
        }
    } else {
        if (r.pos > 0) {
            --r.pos;
            r.SetOnRow();
        } else {
            r.SetEmptyOrEnd(false);
        }
    }
}

long long Recordset::AbsolutePosition() const {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    if (r.bof && r.eof) return -1;  // ADO's adPosUnknown for an empty recordset
    if (r.bof) return -2;           // adPosBOF
    if (r.eof) return -3;           // adPosEOF
    if (r.keyed && !r.ordered) {
        // The first call builds the list of rowids and later ones search it, until a change on the
        // connection makes it stale. A current row that has been deleted has no position and gives
        // -1.
        long long k = r.IndexOfRowid();
        return k < 0 ? -1 : k + 1;
    }
    if (r.keyed) return static_cast<long long>(r.index) + 1;
    return r.pos + 1;
}

void Recordset::SetAbsolutePosition(long long position) {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.FlushEdit();
    // Without ORDER BY, the list itself is needed below to turn the position into a rowid, so it
    // is brought up to date and its size serves as the count. Valid positions run from 1 to n.
    const long long n =
        r.keyed && !r.ordered ? (r.EnsureKeys(), static_cast<long long>(r.keys.size())) : r.Count();
    if (position < 1 || position > n)
        Raise(3001,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
              "another.");
    if (r.keyed && !r.ordered)
        r.rowid = r.keys[static_cast<std::size_t>(position - 1)];
    else if (r.keyed)
        r.index = static_cast<std::size_t>(position - 1);
    else
        r.pos = position - 1;
    r.SetOnRow();
}

void Recordset::Find(const std::string& criterion) {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.FlushEdit();
    // A criterion that cannot be read or an unknown field raises before the position changes, but
    // after a pending edit has been saved.
    const Criterion crit = ParseCriterion(criterion);
    const int field = r.RequireField(crit.column);
    if (r.eof) return;  // nothing lies ahead
    if (r.keyed) {
        const std::string& origin = r.origins[static_cast<std::size_t>(field)];
        if (origin.empty())
            Raise(3001,
                  "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
                  "another.");
        const std::string column = QuoteName(origin);
        // The search includes the current row. A caller that wants the next match has to call
        // MoveNext first, or it will find the same row again.
        if (!r.ordered) {
            // One indexed query from the current row on.
            const std::optional<long long> from = r.bof ? std::nullopt : std::optional<long long>(r.rowid);
            auto id = from ? r.QueryRowid("rowid >= ?1", "ASC", from, crit, column)
                           : r.QueryRowid("1", "ASC", std::nullopt, crit, column);
            if (id) {
                r.rowid = *id;
                r.SetOnRow();
            } else {
                // Without a match the position ends at EOF. This is how a caller learns that
                // nothing was found, as Find returns no result.
                r.bof = false;
                r.eof = true;
                r.rowLoaded = false;
            }
            return;
        }
        // Ordered: the matching rowids, then the first of them at or after the current row.
        std::unordered_set<long long> hits;
        {
            // SQLite finds all matching rows in no particular order, and the walk through keys
            // then gives the first one in the recordset's order. With keys 8, 3, 5, the current
            // index 1 and the matches 8 and 5, the row with rowid 5 is chosen.
            Stmt s(r.Statements(), "SELECT rowid" + r.Base() + column +
                                       (crit.op == "LIKE" ? " LIKE " : " " + crit.op + " ") + "?1");
            s.Bind(1, crit.value);
            while (s.Step()) hits.insert(s.Int(0));
        }
        std::size_t k = r.bof ? 0 : r.index;
        for (; k < r.keys.size(); ++k)
            if (hits.count(r.keys[k])) {
                r.index = k;
                r.SetOnRow();
                return;
            }
        r.index = r.keys.size();
        r.bof = false;
        r.eof = true;
        r.rowLoaded = false;
        return;
    }
    // Rows are compared here because a general result has no rowids to query. The walk reads page
    // after page, so a late match in a large result reads all rows before it.
    for (long long p = r.bof ? 0 : r.pos;; ++p) {
        const auto* row = r.RowAt(p);
        if (!row) break;
        if (Matches((*row)[static_cast<std::size_t>(field)], crit)) {
            r.pos = p;
            r.SetOnRow();
            return;
        }
    }
    r.pos = r.Count();
    r.bof = false;
    r.eof = true;
    r.rowLoaded = false;
}

void Recordset::AddNew() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.RequireUpdatable();
    // A row still being added is inserted before the next one begins, so a series of AddNew calls
    // needs no Update in between. The new row exists only in the buffer until Update or a move
    // writes it.
    r.FlushEdit();
    r.edit = Impl::Edit::Adding;
    r.buffer.assign(r.names.size(), std::nullopt);
}

void Recordset::Update() {
    if (!impl_->c) RaiseClosed();
    impl_->Update();
}

void Recordset::Delete() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.RequireUpdatable();
    // A row that was never saved is not in the table, so deleting it just drops the buffer. The
    // recordset is then back on the row it was on before AddNew.
    if (r.edit == Impl::Edit::Adding) {
        r.edit = Impl::Edit::None;
        r.buffer.clear();
        return;
    }
    if (r.bof || r.eof || r.deleted) RaiseNoCurrentRow();
    r.edit = Impl::Edit::None;
    r.buffer.clear();
    const std::string q = "DELETE FROM " + r.table + " WHERE rowid = ?1";
    Stmt s(r.Statements(), q);
    s.Bind(1, r.CurrentRowid());
    s.Step();
    // Noted while the key is still in the list: CurrentRowid reads keys[index], which names the
    // next row after the erase below.
    if (r.c->noting) r.c->Note(false, q, {Variant(r.CurrentRowid())});
    if (r.ordered) r.keys.erase(r.keys.begin() + static_cast<std::ptrdiff_t>(r.index));
    // The position stays where the row was. Reading a field raises until a move leads to another
    // row, and the move starts from this place.
    r.deleted = true;
    r.rowLoaded = false;
}

int Recordset::FieldCount() const {
    // The names survive Close, so the count and FieldName still answer for the last result.
    return static_cast<int>(impl_->names.size());
}

std::string Recordset::FieldName(int index) const {
    if (index < 0 || index >= FieldCount())
        Raise(3265, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return impl_->names[static_cast<std::size_t>(index)];
}

Variant Recordset::Get(const std::string& field) const {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    return Get(r.RequireField(field));
}

Variant Recordset::Get(int index) const {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    if (index < 0 || index >= FieldCount())
        Raise(3265, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    const auto k = static_cast<std::size_t>(index);
    // Values set but not saved come first, so the caller reads back what it wrote. Fields of a new
    // row that were not set read as Null, not as the column's default, which is known only after
    // the insert.
    if (r.edit != Impl::Edit::None && r.buffer[k]) return *r.buffer[k];
    if (r.edit == Impl::Edit::Adding) return Variant();
    r.LoadRow();
    return r.row[k];
}

void Recordset::Set(const std::string& field, const Variant& value) {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.RequireUpdatable();
    const int k = r.RequireField(field);
    // An expression has no column to write to. This is checked before an edit begins, so a refused
    // Set leaves no edit pending.
    if (r.origins[static_cast<std::size_t>(k)].empty()) RaiseNotUpdatable();
    // The first Set on a row begins the edit. After AddNew the mode is already Adding, so the
    // values go to the new row and no current row is required.
    if (r.edit == Impl::Edit::None) {
        if (r.bof || r.eof || r.deleted) RaiseNoCurrentRow();
        r.edit = Impl::Edit::Editing;
        r.buffer.assign(r.names.size(), std::nullopt);
    }
    r.buffer[static_cast<std::size_t>(k)] = value;
}

}  // namespace pv::jet
