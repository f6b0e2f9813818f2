/*
 * Gives table views row numbers that start at 1, and gives buttons without an Alt key letter a
 * free one. The grid functions convert between those numbers and Qt's rows from 0, with 0 meaning
 * no current row.
 */
#include "ui/window_helpers.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include <algorithm>
#include <set>

namespace pv::ui {

int CurrentGridRow(const QTableView& grid) {
    const QModelIndex i = grid.currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

int GridRowCount(const QTableView& grid) {
    // One more than the highest row number: a model with 3 rows gives 4, and no model gives 1.
    return (grid.model() ? grid.model()->rowCount() : 0) + 1;
}

void SetCurrentGridRow(QTableView& grid, int row, int leastColumn, bool keepColumn) {
    QAbstractItemModel* model = grid.model();
    if (!model || row < 1 || row > model->rowCount()) return;
    // Without a current cell the column is -1, so leastColumn wins. For row 3, least column 2 and
    // current column 5, the cell chosen is model row 2, column 5.
    const int column = keepColumn ? std::max(leastColumn, grid.currentIndex().column()) : leastColumn;
    grid.selectionModel()->setCurrentIndex(model->index(row - 1, column),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

namespace {

// The position of the Alt key's letter in a caption ("&Show" -> 1), or -1 ("&&" is an "&").
qsizetype MnemonicAt(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return i + 1;
        // Skips the second half of "&&", so in "A && &B" the result is 6, the B.
        ++i;
    }
    return -1;
}

}  // namespace

// Letters already set are collected first, so they win whatever the widget order. Each remaining
// button then tries the starts of its words, and after that any letter or digit: with "Save"
// holding S, "Send" becomes "S&end". Case is ignored, and a caption with no free letter stays as
// it is.
void GiveFreeMnemonics(QWidget& window) {
    std::set<QChar> taken;
    auto take = [&taken](const QString& text) {
        if (const qsizetype at = MnemonicAt(text); at >= 0) taken.insert(text[at].toLower());
    };
    const QList<QAbstractButton*> buttons = window.findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) take(b->text());
    // Without a buddy a label shows "&" as plain text, so it takes up no letter.
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->buddy()) take(l->text());
    for (QGroupBox* g : window.findChildren<QGroupBox*>()) take(g->title());
    for (QAbstractButton* b : buttons) {
        const QString text = b->text();
        if (text.isEmpty() || MnemonicAt(text) >= 0) continue;
        qsizetype chosen = -1;
        for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
            for (qsizetype i = 0; i < text.size() && chosen < 0; ++i) {
                const bool wordStart = i == 0 || text[i - 1].isSpace();
                if (pass == 0 && !wordStart) continue;
                if (text[i].isLetterOrNumber() && !taken.count(text[i].toLower())) chosen = i;
            }
        }
        if (chosen < 0) continue;
        taken.insert(text[chosen].toLower());
        QString withKey = text;
        withKey.insert(chosen, '&');  // a letter: never inside an "&&"
        b->setText(withKey);
    }
}

}  // namespace pv::ui
