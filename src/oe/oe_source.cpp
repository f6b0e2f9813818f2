#include "oe/oe_source.h"

#include "oe/dbx_recovery.h"
#include "oe/oe_discovery.h"

namespace pv {

bool OeMailSource::Open(ImportRun& run) {
    oeInitialize(&run);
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
