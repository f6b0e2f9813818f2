#include "oe/oe_source.h"

#include <string>

#include "app/messages.h"
#include "oe/dbx_recovery.h"
#include "oe/oe_discovery.h"
#include "oe/oe_folders.h"

namespace pv {

bool OeMailSource::Open(ImportRun& run) {
    oeInitialize(&run);
    // Not one store folder of the profile could be read: the load read nothing, and says so
    // (each such folder counts as one that could not be read), rather than "There isn't new
    // message.".
    if (Oe().StoreCount() == 0 && Oe().missingStoreFolders > 0) {
        run.tally.unreadableFolders += Oe().missingStoreFolders;
        LogNote("Unreadable = no store folder of the profile could be read (" +
                std::to_string(Oe().missingStoreFolders) + ")");
        if (!Oe().missingStoresText.empty()) {
            LogNote(Oe().missingStoresText);
            run.tally.unreadWhy += (run.tally.unreadWhy.empty() ? "" : "\r\n") + Oe().missingStoresText;
        }
    }
    return true;
}

bool OeMailSource::LoadOwnAddresses(ImportRun& run) {
    oeLoadMeAddresses(run, mode);
    return true;
}

void OeMailSource::LoadMessages(ImportRun& run, bool /*firstLoad*/) {
    oeLoadFolders(run, mode);
    if (!run.Cancelled() && (recoverDeleted || RecoverDeletedChosen())) oeRecoverDeletedMessages(run);
}

}  // namespace pv
