#pragma once
// The main list's view of the list recordset: column 0 is the fixed column ("!" for a
// message of high importance), columns 1.. are the fields of the list query, read as the
// view asks for them (RecordsetGridModel).

#include "ui/recordset_grid_model.h"

namespace pv::ui {

class EmailGridModel : public RecordsetGridModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 10;  // fixed column + the nine fields of the list query

    explicit EmailGridModel(QObject* parent = nullptr) : RecordsetGridModel(kColumns, parent) {}

protected:
    QString FixedText(const Row& fields) const override;
};

}  // namespace pv::ui
