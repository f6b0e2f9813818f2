/*
 * Counts every unreadable folder but names only the first kPlacesNamed, and recognises both
 * failure numbers for lack of space.
 */
#include "app/import_tally.h"

#include "platform/error_numbers.h"

namespace pv {

void ImportTally::FolderNotRead(const std::string& place) {
    ++unreadableFolders;
    if (unreadablePlaces.size() < kPlacesNamed) unreadablePlaces.push_back(place);
}

bool IsDiskFullFailure(int number) {
    return number == kDiskFullNumber || number == err::kEngineFull;
}

}  // namespace pv
