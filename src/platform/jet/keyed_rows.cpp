/*
 * Turns a SELECT on one table into rows that can be walked, searched and edited through their
 * rowids. For takes the statement apart with AnalyzeSelect, and the parts are pasted into the
 * queries the other methods build. The current row is rowid_ when there is no ORDER BY and
 * keys_[index_] when there is, which is why the moves branch on ordered_. Ordered rows need Reset
 * before the first move, since the constructor lists nothing. Without an order, keys_ and the
 * cached count are used only while their stamps match the connection's change stamp.
 */
#include "platform/jet/keyed_rows.h"

#include <algorithm>
#include <unordered_set>

#include "platform/jet/sql_lexer.h"
#include "platform/text.h"

namespace pv::jet {

std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Works on tokens but cuts the parts out of sql by their offsets, so they keep their spelling. For
// "SELECT a FROM t WHERE a > 1 ORDER BY a" FROM is token 2, the condition runs from token 5 to 7
// ("a > 1") and the sort list starts at token 10.
std::optional<OneTableSelect> AnalyzeSelect(const std::string& sql) {
    const auto toks = LexSql(sql, SqlSpelling::Sqlite);
    auto text = [&](const SqlToken& t) { return sql.substr(t.begin, t.end - t.begin); };
    // Matches at depth 0 only, so a FROM or ORDER inside parentheses does not end a clause; k may
    // lie past the end.
    auto isWord = [&](std::size_t k, const char* w) {
        return k < toks.size() && toks[k].kind == SqlToken::Kind::Word && toks[k].depth == 0 &&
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
        // Looks at any depth, so "1 + (count(*))" is refused too. The "(" must follow the word: a
        // plain column called total passes.
        if (toks[k].kind == SqlToken::Kind::Word && k + 1 < toks.size() && sql[toks[k + 1].begin] == '(')
            for (const char* a : aggregates)
                if (EqualsNoCase(text(toks[k]), a)) return std::nullopt;
        if (toks[k].kind == SqlToken::Kind::Word && EqualsNoCase(text(toks[k]), "SELECT"))
            return std::nullopt;
    }
    // No FROM at all, nothing between SELECT and FROM, or nothing after FROM.
    if (from == 0 || from == 1 || from + 1 >= toks.size()) return std::nullopt;
    const SqlToken& table = toks[from + 1];
    if (table.kind != SqlToken::Kind::Word && table.kind != SqlToken::Kind::Name) return std::nullopt;
    OneTableSelect r;
    r.selectList = sql.substr(toks[1].begin, toks[from - 1].end - toks[1].begin);
    r.table = text(table);
    std::size_t k = from + 2;
    std::size_t whereBegin = 0, orderBegin = 0;
    if (k < toks.size() && isWord(k, "WHERE")) {
        whereBegin = k + 1;
        // Stops with k on ORDER or past the end; either way the condition ends at token k - 1.
        for (k = whereBegin; k < toks.size(); ++k) {
            if (isWord(k, "ORDER")) break;
            if (toks[k].depth == 0 && (isWord(k, "GROUP") || isWord(k, "LIMIT") || isWord(k, "UNION") ||
                                       isWord(k, "HAVING") || isWord(k, "EXCEPT") || isWord(k, "INTERSECT")))
                return std::nullopt;
            if (toks[k].kind == SqlToken::Kind::Punct && sql[toks[k].begin] == ';') return std::nullopt;
        }
        if (k == whereBegin) return std::nullopt;
        r.where = sql.substr(toks[whereBegin].begin, toks[k - 1].end - toks[whereBegin].begin);
    }
    // Whatever follows the table or the condition must be ORDER BY. An alias, a comma or a JOIN
    // after the table ends up here and is refused.
    if (k < toks.size()) {
        if (!isWord(k, "ORDER") || !isWord(k + 1, "BY")) return std::nullopt;
        orderBegin = k + 2;
        for (k = orderBegin; k < toks.size(); ++k)
            if (toks[k].depth == 0 && (toks[k].kind == SqlToken::Kind::Word) &&
                (EqualsNoCase(text(toks[k]), "LIMIT") || EqualsNoCase(text(toks[k]), "UNION")))
                return std::nullopt;
        if (orderBegin >= toks.size()) return std::nullopt;
        r.orderBy = sql.substr(toks[orderBegin].begin, toks.back().end - toks[orderBegin].begin);
    }
    return r;
}

std::unique_ptr<KeyedRows> KeyedRows::For(Connection::Impl& c, const std::string& sql) {
    std::optional<OneTableSelect> one = AnalyzeSelect(sql);
    if (!one) return nullptr;
    // Only a real table has the rowids keyed rows walk; a view is paged.
    std::string bare = one->table;
    // sqlite_master holds names without their quoting, so the delimiters come off before the
    // look-up; table itself keeps them for the later queries.
    if (bare.size() >= 2 && (bare.front() == '"' || bare.front() == '[' || bare.front() == '`'))
        bare = bare.substr(1, bare.size() - 2);
    Stmt t(c.statements, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
    t.Bind(1, Variant(bare));
    // A name that is not found counts as no table. Step has to come first, as there is no column
    // to read without a row.
    if (!t.Step() || std::string(reinterpret_cast<const char*>(sqlite3_column_text(t.get(), 0))) != "table")
        return nullptr;
    return std::make_unique<KeyedRows>(c, std::move(*one));
}

// ordered_ reads the member orderBy_, not the moved-from argument, so orderBy_ must stay declared
// before it.
KeyedRows::KeyedRows(Connection::Impl& c, OneTableSelect select)
    : RecordsetRows(c),
      table_(std::move(select.table)),
      selectList_(std::move(select.selectList)),
      where_(std::move(select.where)),
      orderBy_(std::move(select.orderBy)),
      ordered_(!orderBy_.empty()) {
}

// Leaves the WHERE condition out on purpose of the key: a row edited so that it no longer matches
// can still be read by its rowid.
std::string KeyedRows::FieldsStatement() const {
    return "SELECT " + selectList_ + " FROM " + table_ + " WHERE rowid = ?1";
}

// Ends in "WHERE " or "AND ", so the caller must append a condition, "1" if it has none. The
// parentheses keep an OR in the condition together: without them "a = 1 OR b = 2" would let rows
// with a = 1 past the rowid test.
std::string KeyedRows::Base() const {
    return " FROM " + table_ + (where_.empty() ? std::string(" WHERE ") : " WHERE (" + where_ + ") AND ");
}

// The numbers are fixed: ?1 is the rowid in cond, ?2 the criterion's value, which stays ?2 when
// cond has no ?1. A step forward on a filtered table reads: SELECT rowid FROM t WHERE (a > 1) AND
// rowid > ?1 ORDER BY rowid ASC LIMIT 1.
std::optional<long long> KeyedRows::QueryRowid(const std::string& cond, const char* order,
                                               std::optional<long long> arg, const Criterion* crit,
                                               const std::string& critColumn) {
    std::string q = "SELECT rowid" + Base() + cond;
    if (crit) q += " AND " + critColumn + (crit->op == "LIKE" ? " LIKE " : " " + crit->op + " ") + "?2";
    q += std::string(" ORDER BY rowid ") + order + " LIMIT 1";
    Stmt s(Statements(), q);
    if (arg) s.Bind(1, *arg);
    if (crit) s.Bind(2, crit->value);
    if (!s.Step()) return std::nullopt;
    return s.Int(0);
}

void KeyedRows::BuildKeys() {
    keys_.clear();
    // The rowid as last sort key gives rows with equal sort values a fixed order, so positions do
    // not shift between two listings of the same data.
    Stmt s(Statements(), "SELECT rowid FROM " + table_ + (where_.empty() ? "" : " WHERE " + where_) +
                             " ORDER BY " + (ordered_ ? orderBy_ + ", rowid" : std::string("rowid")));
    while (s.Step()) keys_.push_back(s.Int(0));
    keysBuilt_ = true;
    keysStamp_ = Stamp();
}

// An ordered list is not renewed when data changes, so the positions of its rows hold until Reset;
// a list in rowid order is rebuilt once the stamp has moved.
void KeyedRows::EnsureKeys() {
    if (!keysBuilt_ || (!ordered_ && keysStamp_ != Stamp())) BuildKeys();
}

// The binary search needs ascending keys, so this is for rows without ORDER BY only. It gives -1
// when the current row has been deleted or no longer matches.
long long KeyedRows::IndexOfRowid() {
    EnsureKeys();
    auto it = std::lower_bound(keys_.begin(), keys_.end(), rowid_);
    if (it != keys_.end() && *it == rowid_) return it - keys_.begin();
    return -1;
}

// Does not place the current row: index_ and rowid_ keep their old values until a move sets them.
void KeyedRows::Reset() {
    keysBuilt_ = false;
    keys_.clear();
    countCache_ = -1;
    if (ordered_) BuildKeys();
}

bool KeyedRows::First() {
    return ToEnd(false);
}

bool KeyedRows::Last() {
    return ToEnd(true);
}

bool KeyedRows::ToEnd(bool last) {
    if (!ordered_) {
        const auto id = QueryRowid("1", last ? "DESC" : "ASC", std::nullopt);
        if (id) rowid_ = *id;
        return id.has_value();
    }
    if (keys_.empty()) return false;
    index_ = last ? keys_.size() - 1 : 0;
    return true;
}

// In rowid order a deleted row needs no special case, because rowid_ still holds its number: after
// deleting 7, "rowid > 7" finds the row behind it.
bool KeyedRows::Next(bool currentDeleted) {
    if (!ordered_) {
        const auto id = QueryRowid("rowid > ?1", "ASC", rowid_);
        if (id) rowid_ = *id;
        return id.has_value();
    }
    // A deleted row has left keys: the next row has taken its place.
    const std::size_t next = currentDeleted ? index_ : index_ + 1;
    if (next < keys_.size()) {
        index_ = next;
        return true;
    }
    // One past the last key means the end. CurrentRowid must not be called in this state, while
    // Previous steps from here back onto the last row.
    index_ = keys_.size();
    return false;
}

bool KeyedRows::Previous() {
    if (!ordered_) {
        const auto id = QueryRowid("rowid < ?1", "DESC", rowid_);
        if (id) rowid_ = *id;
        return id.has_value();
    }
    if (index_ > 0 && !keys_.empty()) {
        --index_;
        return true;
    }
    return false;
}

bool KeyedRows::Empty() {
    if (ordered_) return keys_.empty();
    Stmt s(Statements(), "SELECT rowid" + Base() + "1 LIMIT 1");
    return !s.Step();
}

// Tries the cheapest source first: the key list if it is current, then the cached count, and only
// then a count over the table.
long long KeyedRows::Count() {
    if (ordered_) return static_cast<long long>(keys_.size());
    if (keysBuilt_ && keysStamp_ == Stamp()) return static_cast<long long>(keys_.size());
    if (countCache_ >= 0 && countStamp_ == Stamp()) return countCache_;
    Stmt s(Statements(), "SELECT count(*) FROM " + table_ + (where_.empty() ? "" : " WHERE " + where_));
    s.Step();
    countCache_ = s.Int(0);
    countStamp_ = Stamp();
    return countCache_;
}

long long KeyedRows::Position() {
    if (ordered_) return static_cast<long long>(index_) + 1;
    const long long k = IndexOfRowid();
    return k < 0 ? -1 : k + 1;
}

// Positions start at 1, so position 3 is keys_[2]. A position out of range leaves the current row
// where it was.
bool KeyedRows::Seek(long long position) {
    if (!ordered_) EnsureKeys();
    if (position < 1 || position > static_cast<long long>(keys_.size())) return false;
    if (ordered_)
        index_ = static_cast<std::size_t>(position - 1);
    else
        rowid_ = keys_[static_cast<std::size_t>(position - 1)];
    return true;
}

bool KeyedRows::Find(const Criterion& crit, std::size_t, const std::string& origin, bool fromStart) {
    // An empty origin means there is no table column to compare with.
    if (origin.empty())
        Raise(3001,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
              "another.");
    const std::string column = QuoteName(origin);
    if (!ordered_) {
        // One indexed query from the current row on.
        const auto id = fromStart ? QueryRowid("1", "ASC", std::nullopt, &crit, column)
                                  : QueryRowid("rowid >= ?1", "ASC", rowid_, &crit, column);
        // The search includes the current row (>=), so repeating it without a move finds the same
        // row again. A miss leaves rowid_ unchanged.
        if (id) rowid_ = *id;
        return id.has_value();
    }
    // Ordered: the matching rowids, then the first of them at or after the current row.
    std::unordered_set<long long> hits;
    {
        Stmt s(Statements(), "SELECT rowid" + Base() + column +
                                 (crit.op == "LIKE" ? " LIKE " : " " + crit.op + " ") + "?1");
        s.Bind(1, crit.value);
        while (s.Step()) hits.insert(s.Int(0));
    }
    // Walks the list rather than the hits because the hits come in no useful order. A matching row
    // added elsewhere since the listing is not in keys_ and is not found.
    for (std::size_t k = fromStart ? 0 : index_; k < keys_.size(); ++k)
        if (hits.count(keys_[k])) {
            index_ = k;
            return true;
        }
    index_ = keys_.size();
    return false;
}

bool KeyedRows::Read(std::vector<Variant>& row) {
    Stmt s(Statements(), FieldsStatement());
    s.Bind(1, CurrentRowid());
    const std::size_t n = isDate_.size();
    // The row is filled with nulls first, so a row that has gone leaves nulls, not the previous
    // row's values, along with the false result.
    row.assign(n, Variant());
    if (!s.Step()) return false;
    for (std::size_t k = 0; k < n; ++k) row[k] = ColumnValue(s.get(), static_cast<int>(k), isDate_[k]);
    return true;
}

void KeyedRows::Insert(const std::vector<std::string>& origins, std::vector<std::optional<Variant>>& buffer) {
    // Positions in buffer of the fields that were set; parameters are numbered by place in this
    // list. With fields 1 and 3 set, field 3 is bound to ?2. Columns left out get the table's
    // defaults.
    std::vector<std::size_t> set;
    for (std::size_t k = 0; k < buffer.size(); ++k)
        if (buffer[k]) set.push_back(k);
    std::string cols, vals;
    for (std::size_t j = 0; j < set.size(); ++j) {
        if (j > 0) {
            cols += ", ";
            vals += ", ";
        }
        cols += QuoteName(origins[set[j]]);
        vals += "?" + std::to_string(j + 1);
    }
    // SQLite takes no empty column list, so a row with nothing set needs DEFAULT VALUES.
    const std::string q = set.empty() ? "INSERT INTO " + table_ + " DEFAULT VALUES"
                                      : "INSERT INTO " + table_ + " (" + cols + ") VALUES (" + vals + ")";
    Stmt s(Statements(), q);
    for (std::size_t j = 0; j < set.size(); ++j) s.Bind(static_cast<int>(j + 1), *buffer[set[j]]);
    s.Step();
    if (c_.noting) {
        // The values move to the note: the buffer is cleared after a successful insert.
        std::vector<Variant> values;
        values.reserve(set.size());
        for (std::size_t k : set) values.push_back(std::move(*buffer[k]));
        c_.Note(false, q, std::move(values));
    }
    // Must be read before another insert runs on this connection, which would replace it.
    const long long id = sqlite3_last_insert_rowid(c_.Db());
    if (ordered_) {
        // The new row goes to the end of the list whatever its sort values are; the next Reset
        // puts it in its sorted place.
        keys_.push_back(id);
        index_ = keys_.size() - 1;
        return;
    }
    // A stamp exactly one higher, say 7 before and 8 now, is taken to mean that this insert was
    // the only change. The id must also exceed the last key, or the list would lose the ascending
    // order IndexOfRowid needs; otherwise the old stamp stays and the list is rebuilt on demand.
    if (keysBuilt_ && keysStamp_ + 1 == Stamp() && (keys_.empty() || keys_.back() < id)) {
        keys_.push_back(id);
        keysStamp_ = Stamp();
    }
    rowid_ = id;
    if (countCache_ >= 0 && countStamp_ + 1 == Stamp()) {
        ++countCache_;
        countStamp_ = Stamp();
    }
}

void KeyedRows::Change(const std::vector<std::string>& origins,
                       const std::vector<std::optional<Variant>>& buffer) {
    std::vector<std::size_t> set;
    for (std::size_t k = 0; k < buffer.size(); ++k)
        if (buffer[k]) set.push_back(k);
    if (set.empty()) return;
    std::string assigns;
    for (std::size_t j = 0; j < set.size(); ++j) {
        if (!assigns.empty()) assigns += ", ";
        assigns += QuoteName(origins[set[j]]) + " = ?" + std::to_string(j + 1);
    }
    // The rowid takes the number after the last field: two fields use ?1 and ?2, the row is ?3.
    const std::string q =
        "UPDATE " + table_ + " SET " + assigns + " WHERE rowid = ?" + std::to_string(set.size() + 1);
    Stmt s(Statements(), q);
    for (std::size_t j = 0; j < set.size(); ++j) s.Bind(static_cast<int>(j + 1), *buffer[set[j]]);
    s.Bind(static_cast<int>(set.size() + 1), CurrentRowid());
    s.Step();
    if (c_.noting) {
        std::vector<Variant> values;
        for (std::size_t k : set) values.push_back(*buffer[k]);
        // Noted before the code below can move the current rowid: run again, the statement must
        // look for the row under its old number.
        values.push_back(Variant(CurrentRowid()));
        c_.Note(false, q, std::move(values));
    }
    // An ID written by hand moves the row's rowid (ID is the rowid of the tables).
    for (std::size_t k : set)
        if (EqualsNoCase(origins[k], "ID")) {
            Stmt still(Statements(), "SELECT 1 FROM " + table_ + " WHERE rowid = ?1");
            still.Bind(1, CurrentRowid());
            // If the old rowid is still there, the ID was written with its old value and nothing
            // moves. If row 4 was given ID 9, 4 is gone and the current row becomes 9.
            if (!still.Step()) {
                const long long nid = buffer[k]->AsLong();
                if (ordered_)
                    keys_[index_] = nid;
                else
                    rowid_ = nid;
            }
        }
    if (!ordered_ && keysBuilt_) keysStamp_ = Stamp();
    if (countCache_ >= 0) countStamp_ = Stamp();
}

void KeyedRows::Delete() {
    const std::string q = "DELETE FROM " + table_ + " WHERE rowid = ?1";
    Stmt s(Statements(), q);
    s.Bind(1, CurrentRowid());
    s.Step();
    if (c_.noting) c_.Note(false, q, {Variant(CurrentRowid())});
    // Comes last, because after the erase index_ names the following row and CurrentRowid would
    // give that row's number to the note. In rowid order rowid_ stays, as the point from which
    // Next goes on.
    if (ordered_) keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index_));
}

}  // namespace pv::jet
