#include "app/import_tally.h"

namespace pv {

bool IsDiskFullFailure(int number) {
    return number == kDiskFullNumber || number == 13;
}

}  // namespace pv
