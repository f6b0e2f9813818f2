/*
 * Serves a forward and backward cursor over a statement's result from a small cache of pages. The
 * cursor is just the 0-based number pos_; moves change it, and rows are fetched through RowAt,
 * which finds the row in a cached page or runs the statement for a new one. count_ stays -1 until
 * a short page, a read-at-once run or Count sets it, and from then on it bounds every lookup.
 * Reset drops pages and count together, so the next access runs the statement again.
 */
#include "platform/jet/paged_rows.h"

#include <algorithm>

#include "platform/jet/sql_lexer.h"

namespace pv::jet {

PagedRows::PagedRows(Connection::Impl& c, std::string sql, bool reuse)
    : RecordsetRows(c), sql_(std::move(sql)), reuse_(reuse) {
    // Only the first word decides: a statement that starts with WITH, for instance, is read at
    // once instead of paged.
    SqlLexer lexer(sql_, SqlSpelling::Sqlite);
    SqlToken first;
    pageable_ = lexer.Next(first) && (IsWord(sql_, first, "SELECT") || IsWord(sql_, first, "VALUES"));
}

// pos_ is kept, so the cursor stays at the same row number over the fresh rows.
void PagedRows::Reset() {
    pages_.clear();
    count_ = -1;
}

// The pointer leads into the cache and holds only until its page is evicted or Reset runs; Read
// therefore copies the row.
const std::vector<Variant>* PagedRows::RowAt(long long i) {
    if (i < 0) return nullptr;
    if (count_ >= 0 && i >= count_) return nullptr;
    for (Page& p : pages_)
        if (i >= p.start && i < p.start + static_cast<long long>(p.rows.size())) {
            p.used = ++useClock_;
            return &p.rows[static_cast<std::size_t>(i - p.start)];
        }
    if (!pageable_) {
        // A PRAGMA or the like: a handful of rows, read at once.
        if (!pages_.empty() || count_ >= 0) return nullptr;
        Stmt s(Statements(), sql_, reuse_);
        Page page{0, {}, ++useClock_};
        const int n = sqlite3_column_count(s.get());
        while (s.Step()) {
            std::vector<Variant> r;
            for (int k = 0; k < n; ++k) r.push_back(ColumnValue(s.get(), k, false));
            page.rows.push_back(std::move(r));
        }
        if (!sqlite3_stmt_readonly(s.get())) {
            if (reuse_)
                c_.Note(false, sql_, {});
            else
                c_.NoteUnreplayable();
        }
        // With the count set, later misses return null above and the statement, which may write,
        // does not run twice before a Reset.
        count_ = static_cast<long long>(page.rows.size());
        pages_.push_back(std::move(page));
        return i < count_ ? &pages_.back().rows[static_cast<std::size_t>(i)] : nullptr;
    }
    // Reading on from the end of a page doubles the page, so a walk over the whole
    // result runs the statement a logarithmic number of times.
    long long size = kFirstPage;
    // A walk from row 0 reads 256 rows, then 512 from row 256, then 1024 from row 768, up to 8192
    // a page; a jump elsewhere starts again at 256.
    for (const Page& p : pages_)
        if (p.start + static_cast<long long>(p.rows.size()) == i)
            size = std::min<long long>(
                std::max<long long>(kFirstPage, static_cast<long long>(p.rows.size()) * 2), kLargestPage);
    Stmt s(Statements(), "SELECT * FROM (" + sql_ + ") LIMIT ?1 OFFSET ?2", reuse_);
    s.Bind(1, size);
    s.Bind(2, i);
    Page page{i, {}, ++useClock_};
    const int n = sqlite3_column_count(s.get());
    while (s.Step()) {
        std::vector<Variant> r;
        r.reserve(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            r.push_back(ColumnValue(s.get(), k, IsDateField(static_cast<std::size_t>(k))));
        page.rows.push_back(std::move(r));
    }
    // A short page reveals the end: 100 rows from row 256, with 512 asked for, make the count 356.
    if (static_cast<long long>(page.rows.size()) < size)
        count_ = i + static_cast<long long>(page.rows.size());
    if (page.rows.empty()) return nullptr;
    // The page with the lowest use stamp, the least recently used, makes room.
    if (pages_.size() >= kPagesKept) {
        auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                       [](const Page& a, const Page& b) { return a.used < b.used; });
        pages_.erase(oldest);
    }
    pages_.push_back(std::move(page));
    return &pages_.back().rows.front();
}

long long PagedRows::Count() {
    if (count_ >= 0) return count_;
    if (!pageable_) {
        RowAt(0);
        return std::max<long long>(count_, 0);
    }
    Stmt s(Statements(), "SELECT count(*) FROM (" + sql_ + ")", reuse_);
    s.Step();
    count_ = s.Int(0);
    return count_;
}

bool PagedRows::First() {
    pos_ = 0;
    return RowAt(0) != nullptr;
}

bool PagedRows::Last() {
    const long long n = Count();
    if (n == 0) return false;
    pos_ = n - 1;
    return true;
}

bool PagedRows::Next(bool) {
    if (RowAt(pos_ + 1)) {
        ++pos_;
        return true;
    }
    // One past the last row, so Read fails here and Previous returns to the last row.
    pos_ = Count();
    return false;
}

bool PagedRows::Previous() {
    if (pos_ <= 0) return false;
    --pos_;
    return true;
}

bool PagedRows::Seek(long long position) {
    if (position < 1 || position > Count()) return false;
    pos_ = position - 1;
    return true;
}

bool PagedRows::Find(const Criterion& criterion, std::size_t field, const std::string&, bool fromStart) {
    // Without fromStart the search includes the current row.
    for (long long p = fromStart ? 0 : pos_;; ++p) {
        const auto* row = RowAt(p);
        if (!row) break;
        if (Matches((*row)[field], criterion)) {
            pos_ = p;
            return true;
        }
    }
    pos_ = Count();
    return false;
}

bool PagedRows::Read(std::vector<Variant>& row) {
    const auto* r = RowAt(pos_);
    if (!r) return false;
    row = *r;
    return true;
}

}  // namespace pv::jet
