#pragma once
// Private to the engine layer: the rows of any statement that is not a keyed one (joins,
// DISTINCT, aggregates, views, statements on attached files). Read-only; rows are read in
// pages through LIMIT/OFFSET and a few pages are cached, so a grid on a large result reads
// only what it shows.

#include <string>
#include <vector>

#include "platform/jet/recordset_rows.h"

namespace pv::jet {

class PagedRows final : public RecordsetRows {
public:
    static constexpr long long kFirstPage = 256;
    static constexpr long long kLargestPage = 8192;
    static constexpr std::size_t kPagesKept = 4;

    // sql: translated. reuse: its statements may be kept in the connection's cache (not
    // when it names files attached for it alone).
    PagedRows(Connection::Impl& c, std::string sql, bool reuse);

    std::string FieldsStatement() const override { return sql_; }
    void Reset() override;
    bool First() override;
    bool Last() override;
    bool Next(bool currentDeleted) override;
    bool Previous() override;
    bool Empty() override { return !RowAt(0); }
    long long Count() override;
    long long Position() override { return pos_ + 1; }
    bool Seek(long long position) override;
    bool Find(const Criterion& criterion, std::size_t field, const std::string& origin,
              bool fromStart) override;
    bool Read(std::vector<Variant>& row) override;

private:
    // Row i (0-based) of the result, read with its page; nullptr past the end.
    const std::vector<Variant>* RowAt(long long i);

    struct Page {
        long long start;
        std::vector<std::vector<Variant>> rows;
        unsigned long long used;
    };
    std::string sql_;
    bool reuse_;
    bool pageable_;      // a SELECT or VALUES, which LIMIT/OFFSET can page; else read at once
    long long pos_ = 0;  // 0-based
    std::vector<Page> pages_;
    unsigned long long useClock_ = 0;
    long long count_ = -1;
};

}  // namespace pv::jet
