#include "oe/oe_source.h"

#include <string>

#include "app/messages.h"
#include "oe/dbx_recovery.h"
#include "oe/oe_discovery.h"

namespace pv {

bool OeMailSource::Open(ImportRun& run) {
    oeInitialize(tables_, &run);
    // Not one store folder of the profile could be read: the load read nothing, and says so
    // (each such folder counts as one that could not be read), rather than "There isn't new
    // message.".
    if (tables_.StoreCount() == 0 && tables_.missingStoreFolders > 0) {
        run.tally.unreadableFolders += tables_.missingStoreFolders;
        LogNote("Unreadable = no store folder of the profile could be read (" +
                std::to_string(tables_.missingStoreFolders) + ")");
        if (!tables_.missingStoresText.empty()) {
            LogNote(tables_.missingStoresText);
            run.tally.unreadWhy += (run.tally.unreadWhy.empty() ? "" : "\r\n") + tables_.missingStoresText;
        }
    }
    return true;
}

bool OeMailSource::LoadOwnAddresses(ImportRun& run) {
    oeLoadMeAddresses(run, tables_, mode);
    return true;
}

void OeMailSource::LoadMessages(ImportRun& run, bool /*firstLoad*/) {
    oeLoadFolders(run, tables_, mode);
    if (!run.Cancelled() && (recoverDeleted || RecoverDeletedChosen()))
        oeRecoverDeletedMessages(run, tables_);
}

}  // namespace pv
