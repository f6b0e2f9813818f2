#include "ui/window_helpers.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace pv::ui {

int CurrentGridRow(const QTableView& grid) {
    const QModelIndex i = grid.currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

int GridRowCount(const QTableView& grid) {
    return (grid.model() ? grid.model()->rowCount() : 0) + 1;
}

void SetCurrentGridRow(QTableView& grid, int row, int leastColumn, bool keepColumn) {
    QAbstractItemModel* model = grid.model();
    if (!model || row < 1 || row > model->rowCount()) return;
    const int column = keepColumn ? std::max(leastColumn, grid.currentIndex().column()) : leastColumn;
    grid.selectionModel()->setCurrentIndex(model->index(row - 1, column),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace pv::ui
