#include "app/import_tally.h"

#include "platform/error_numbers.h"

namespace pv {

bool IsDiskFullFailure(int number) {
    return number == kDiskFullNumber || number == err::kEngineFull;
}

}  // namespace pv
