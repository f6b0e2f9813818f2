#pragma once
// A grid's view of a recordset: column 0 is the grid's fixed column, columns 1.. are the
// recordset's fields. Rows are read from the recordset only when the view asks for them
// (AbsolutePosition), a block at a time, and kept in a small cache, so that showing a list
// of any length reads only the rows on screen.

#include <QAbstractTableModel>
#include <QStringList>
#include <list>
#include <unordered_map>
#include <vector>

class QTableView;

namespace pv::jet {
class Recordset;
}

namespace pv::ui {

// The look every grid of the program has over its model: whole rows selected one at a
// time, nothing edited, no row header, fixed row heights of 240 twips (so the view never
// asks every row for its size), columns the user may resize down to nothing, headers on
// the left.
void SetUpRecordGrid(QTableView* grid);

class RecordsetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kBlock = 64;  // rows read from the recordset at a time

    // columns: the fixed column and as many fields as the grid shows.
    RecordsetGridModel(int columns, QObject* parent = nullptr);

    // Shows the `rows` rows of rs (or nothing); every cached row is dropped.
    void Bind(jet::Recordset* rs, long long rows);
    // The bound recordset turned out to have `rows` rows (its count came after it was
    // bound): the view grows or shrinks to them, and the rows are read again.
    void SetRowCount(long long rows);
    // Row 0 text of a column (the fixed row); without one, the field's name.
    void SetHeader(int column, const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of a data row (0-based) and grid column; "" outside the list.
    QString Text(int row, int column) const;
    // Rows read from the recordset since the last Bind (the benchmark and tests watch it).
    long long RowsRead() const { return rowsRead_; }

protected:
    using Row = std::vector<QString>;
    // The fixed column's text of a row (its fields); empty unless a grid says otherwise.
    virtual QString FixedText(const Row& fields) const;

private:
    const Row* Fetch(int row) const;

    int columns_;
    jet::Recordset* rs_ = nullptr;
    int rows_ = 0;
    int fields_ = 0;
    QStringList fieldNames_;
    QStringList headers_;
    mutable std::unordered_map<int, std::vector<Row>> blocks_;  // block number -> its rows
    mutable std::list<int> recent_;                             // most recent block first
    mutable long long rowsRead_ = 0;
};

}  // namespace pv::ui
