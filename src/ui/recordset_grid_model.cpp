/*
 * Feeds a table view from a database recordset without loading the whole result. Requests from the
 * view go through Text to Fetch, which finds the row's block in the cache or moves the recordset
 * there and reads it. The recordset's current position is shared state: Fetch moves it, and plans
 * its next move from wherever it stands. Bind starts over with another recordset, while
 * SetRowCount corrects the length of the one already bound. Both empty the cache, so rows are read
 * afresh afterwards.
 */
#include "ui/recordset_grid_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>
#include <algorithm>
#include <limits>

#include "platform/jet/jet.h"
#include "ui/main_board.h"

namespace pv::ui {

void SetUpRecordGrid(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    // The grid is one stop of the Tab order: Tab and Shift+Tab leave it (the arrows move
    // between rows), as they leave every other control of the window.
    grid->setTabKeyNavigation(false);
    grid->setCornerButtonEnabled(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // 240 twips are 16 pixels at text scale 1 and 24 at 1.5. The height is worked out once, when
    // the grid is set up.
    grid->verticalHeader()->setDefaultSectionSize(LayoutPixels(240));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setMinimumSectionSize(0);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

namespace {
// At 64 rows a block, this keeps at most 2048 rows in memory, however long the list is.
constexpr std::size_t kCachedBlocks = 32;
}  // namespace

RecordsetGridModel::RecordsetGridModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {
    // One empty entry per column lets SetHeader and headerData index the list after a mere range
    // check. An empty entry means that no text was set.
    for (int c = 0; c < columns_; ++c) headers_ << QString();
}

QString RecordsetGridModel::FixedText(const Row&) const {
    return QString();
}

// The model keeps only the pointer and never deletes it, so the recordset must outlive the binding
// or be unbound with a null. Columns beyond the recordset's fields stay blank, and surplus fields
// are left out: a model of 4 columns shows the first 3 of 5 fields. Texts given to SetHeader
// survive a new Bind.
void RecordsetGridModel::Bind(jet::Recordset* rs, long long rows) {
    beginResetModel();
    rs_ = rs;
    rows_ = 0;
    fields_ = 0;
    fieldNames_.clear();
    blocks_.clear();
    recent_.clear();
    rowsRead_ = 0;
    if (rs_ && rs_->IsOpen()) {
        rows_ = static_cast<int>(std::clamp<long long>(rows, 0, std::numeric_limits<int>::max()));
        fields_ = std::min(rs_->FieldCount(), columns_ - 1);
        for (int f = 0; f < fields_; ++f) fieldNames_ << QString::fromStdString(rs_->FieldName(f));
    }
    endResetModel();
}

void RecordsetGridModel::SetRowCount(long long rows) {
    if (!rs_) return;
    // Example: with 100 rows, block 1 holds rows 64 to 99. After growing to 130 that cached block
    // would still end at 99, and rows 100 to 127 would show empty.
    const int n = static_cast<int>(std::clamp<long long>(rows, 0, std::numeric_limits<int>::max()));
    // The last block read may hold fewer rows than a block: read every block again.
    blocks_.clear();
    recent_.clear();
    if (n > rows_) {
        // Qt needs rows_ to change between the begin and end calls, with the first and last row
        // both inclusive: 100 growing to 130 announces rows 100 to 129.
        beginInsertRows(QModelIndex(), rows_, n - 1);
        rows_ = n;
        endInsertRows();
    } else if (n < rows_) {
        beginRemoveRows(QModelIndex(), n, rows_ - 1);
        rows_ = n;
        endRemoveRows();
    }
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

void RecordsetGridModel::SetHeader(int column, const QString& text) {
    if (column < 0 || column >= columns_) return;
    headers_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int RecordsetGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RecordsetGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

// Row 150 lies in block 2 (rows 128 to 191) at offset 22. The returned pointer goes into the
// cache, so use it before the next Fetch, Bind or SetRowCount, which may drop its block. Null
// means there is no such row or it could not be read.
const RecordsetGridModel::Row* RecordsetGridModel::Fetch(int row) const {
    if (!rs_ || row < 0 || row >= rows_) return nullptr;
    const int block = row / kBlock;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        std::vector<Row> rows;
        try {
            // Returning before anything is cached lets the same row be tried again once the
            // recordset is open.
            if (!rs_->IsOpen()) return nullptr;
            const int first = block * kBlock;
            const int last = std::min(rows_, first + kBlock);
            // Moving on from where the recordset stands is cheaper than a jump, which first
            // counts the whole result; the first screen is read from the first row on.
            const long long at = rs_->AbsolutePosition() - 1;  // negative: before, after or unknown
            // AbsolutePosition counts from 1, so at is 0-based like first. From row 63, block 1 is
            // one MoveNext away. Block 10 starts at row 640, which is 577 rows on and over the
            // limit of 256, so it takes a jump to position 641. Going backwards also jumps, except
            // to the first block.
            if (first == 0) {
                if (at != 0) rs_->MoveFirst();
            } else if (at >= 0 && at <= first && first - at <= 4 * kBlock) {
                for (long long k = at; k < first && !rs_->Eof(); ++k) rs_->MoveNext();
            } else {
                rs_->SetAbsolutePosition(first + 1);
            }
            for (int r = first; r < last && !rs_->Eof(); ++r) {
                Row values;
                values.reserve(fields_);
                for (int f = 0; f < fields_; ++f)
                    values.push_back(QString::fromStdString(rs_->Get(f).AsText()));
                rows.push_back(std::move(values));
                ++rowsRead_;
                // Stay on the block's last row: a move past the list's end counts the list.
                if (r + 1 < last) rs_->MoveNext();
            }
        } catch (const std::exception&) {
            // A row that cannot be read shows empty; the commands report their own errors.
        }
        // blocks_ and recent_ must hold the same block numbers, so both lose the least recently
        // used one together. The new block is stored even if reading stopped early; its missing
        // rows stay empty until it is evicted or the cache is cleared.
        if (blocks_.size() >= kCachedBlocks) {
            blocks_.erase(recent_.back());
            recent_.pop_back();
        }
        it = blocks_.emplace(block, std::move(rows)).first;
        recent_.push_front(block);
    } else if (recent_.front() != block) {
        recent_.remove(block);
        recent_.push_front(block);
    }
    const std::size_t offset = static_cast<std::size_t>(row % kBlock);
    // A block can be shorter than its range when the recordset ended early or a read failed.
    if (offset >= it->second.size()) return nullptr;
    return &it->second[offset];
}

// Grid columns are one ahead of the fields: column 3 shows field 2. Column 0 has no field of its
// own and gets its text from FixedText, which a derived model can override.
QString RecordsetGridModel::Text(int row, int column) const {
    const Row* r = Fetch(row);
    if (!r) return QString();
    if (column == 0) return FixedText(*r);
    const int f = column - 1;
    if (f < 0 || f >= static_cast<int>(r->size())) return QString();
    return (*r)[f];
}

QVariant RecordsetGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return Text(index.row(), index.column());
        case Qt::BackgroundRole:
            // The fixed column takes the palette's button colour, which sets it apart from the
            // data columns.
            if (index.column() == 0) return QApplication::palette().button();
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == 0) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant RecordsetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= columns_) return {};
    // A text from SetHeader wins over the field's name, and setting it to empty brings the name
    // back. Column 0 has no field, so without a text its header is blank.
    if (!headers_[section].isEmpty()) return headers_[section];
    if (section >= 1 && section - 1 < fieldNames_.size()) return fieldNames_[section - 1];
    return QString();
}

}  // namespace pv::ui
