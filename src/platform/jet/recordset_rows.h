#pragma once
// Private to the engine layer: the rows behind a recordset and its place among them, of one
// of two kinds (keyed_rows.h, paged_rows.h). The recordset keeps BOF, EOF and the edit
// buffer; the rows know how to move, count, find and read.
//
// No SQLite statement is held between calls: every move, find or fetch is one short query
// that is finished before the call returns, so kept recordsets do not pin read
// transactions and a rollback cannot break them.

#include <string>
#include <vector>

#include "platform/jet/connection_impl.h"
#include "platform/jet/find_criterion.h"

namespace pv::jet {

class RecordsetRows {
public:
    explicit RecordsetRows(Connection::Impl& c) : c_(c) {}
    virtual ~RecordsetRows() = default;
    RecordsetRows(const RecordsetRows&) = delete;
    RecordsetRows& operator=(const RecordsetRows&) = delete;

    // A statement whose columns are the recordset's fields.
    virtual std::string FieldsStatement() const = 0;
    // Which fields hold date-times, as the fields' statement declares them.
    void SetDateFields(std::vector<bool> isDate) { isDate_ = std::move(isDate); }

    // Forgets what was read (Requery); the place is then undefined until a move.
    virtual void Reset() = 0;
    // Each move returns false when there is no row to move to. Next past the last row and
    // Find without a match leave the place after the last row.
    virtual bool First() = 0;
    virtual bool Last() = 0;
    virtual bool Next(bool currentDeleted) = 0;
    virtual bool Previous() = 0;
    virtual bool Empty() = 0;
    virtual long long Count() = 0;
    // 1-based place of the current row; -1 when it is not among the rows any more.
    virtual long long Position() = 0;
    // Moves to a 1-based place; false when there is no such row.
    virtual bool Seek(long long position) = 0;
    // The first row at or after the current one (from the first when fromStart) whose field
    // (by index, read from the table column origin) meets the criterion.
    virtual bool Find(const Criterion& criterion, std::size_t field, const std::string& origin,
                      bool fromStart) = 0;
    // The current row's values; false when the row is gone.
    virtual bool Read(std::vector<Variant>& row) = 0;

protected:
    StatementCache& Statements() const {
        c_.Db();  // raises when the connection is closed
        return c_.statements;
    }
    bool IsDateField(std::size_t k) const { return k < isDate_.size() && isDate_[k]; }

    Connection::Impl& c_;
    std::vector<bool> isDate_;
};

}  // namespace pv::jet
