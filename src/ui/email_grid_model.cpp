/*
 * Decides from a row's importance field, ignoring case, whether its fixed column shows "!"; rows
 * too short show nothing.
 */
#include "ui/email_grid_model.h"

namespace pv::ui {

namespace {
constexpr int kImportanceField = 6;  // EmailImportance, grid column 7
}  // namespace

QString EmailGridModel::FixedText(const Row& fields) const {
    if (kImportanceField < static_cast<int>(fields.size()) && fields[kImportanceField].toUpper() == "HIGH")
        return QStringLiteral("!");
    return QString();
}

}  // namespace pv::ui
