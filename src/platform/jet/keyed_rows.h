#pragma once
// Private to the engine layer: the rows of a table, or of "SELECT list FROM table [WHERE
// ...] [ORDER BY ...]" on one table, addressed by rowid. Without ORDER BY the rows run in
// rowid order and every move or Find is one indexed query (LIMIT 1) from the current rowid,
// so the cost does not grow with the table; positions (Position, Count) use a list of
// rowids built only when first asked for. With ORDER BY the rowids are listed at open and
// Requery. Fields are read per row, on demand. Such rows can be added, changed and deleted.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/recordset_rows.h"

namespace pv::jet {

// The parts of a translated SELECT on one table, as written.
struct OneTableSelect {
    std::string selectList, table, where, orderBy;
};
// The parts of sql when it is such a SELECT (no DISTINCT, aggregate, sub-select, GROUP BY,
// LIMIT or compound); otherwise nothing.
std::optional<OneTableSelect> AnalyzeSelect(const std::string& sql);

// A name quoted for SQLite ("name", inner quotes doubled).
std::string QuoteName(std::string_view name);

class KeyedRows final : public RecordsetRows {
public:
    // Keyed rows for the translated statement sql when it is a one-table SELECT on a table
    // (a view has no rowids to walk); otherwise nullptr.
    static std::unique_ptr<KeyedRows> For(Connection::Impl& c, const std::string& sql);
    KeyedRows(Connection::Impl& c, OneTableSelect select);

    std::string FieldsStatement() const override;
    void Reset() override;
    bool First() override;
    bool Last() override;
    bool Next(bool currentDeleted) override;
    bool Previous() override;
    bool Empty() override;
    long long Count() override;
    long long Position() override;
    bool Seek(long long position) override;
    bool Find(const Criterion& criterion, std::size_t field, const std::string& origin,
              bool fromStart) override;
    bool Read(std::vector<Variant>& row) override;

    // The values set in buffer go into the columns named by origins (index for index).
    // Insert adds a row and makes it current; Change writes the current row.
    void Insert(const std::vector<std::string>& origins, std::vector<std::optional<Variant>>& buffer);
    void Change(const std::vector<std::string>& origins, const std::vector<std::optional<Variant>>& buffer);
    // Deletes the current row; a following Next(true) moves to the row after it.
    void Delete();

private:
    long long CurrentRowid() const { return ordered_ ? keys_[index_] : rowid_; }
    // To the first or the last row.
    bool ToEnd(bool last);
    std::string Base() const;
    std::optional<long long> QueryRowid(const std::string& cond, const char* order,
                                        std::optional<long long> arg, const Criterion* crit = nullptr,
                                        const std::string& critColumn = {});
    void BuildKeys();
    void EnsureKeys();
    // Position (0-based) of the current rowid in keys (rowid order), or -1.
    long long IndexOfRowid();
    long long Stamp() const { return c_.ChangeStamp(); }

    std::string table_, selectList_, where_, orderBy_;  // translated
    bool ordered_;
    long long rowid_ = 0;    // rowid order: the current row
    std::size_t index_ = 0;  // ordered: the current row's place in keys
    std::vector<long long> keys_;
    bool keysBuilt_ = false;
    long long keysStamp_ = -1;
    long long countCache_ = -1, countStamp_ = -1;
};

}  // namespace pv::jet
