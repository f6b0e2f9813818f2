#include "oe/oe_source.h"

#include "oe/oe_discovery.h"
#include "oe/oe_load.h"

namespace pv {

bool OeMailSource::Open(ImportRun& run) {
    oeInitialize(&run);
    return true;
}

bool OeMailSource::LoadOwnAddresses(ImportRun& run) {
    oeLoadMeAddresses(run);
    return true;
}

void OeMailSource::LoadMessages(ImportRun& run, bool /*firstLoad*/) {
    oeLoadFolders(run);
}

}  // namespace pv
