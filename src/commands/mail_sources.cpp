#include "commands/mail_sources.h"

#include <memory>

#include "oe/oe_source.h"
#include "outlook/ol_main.h"

namespace pv {

MailSources RegisteredMailSources() {
    MailSources sources;
    // One line per source, in the order a load reads them (and the Options window lists them).
    sources.Add(std::make_unique<OeMailSource>());
    sources.Add(std::make_unique<OutlookImport>());
    return sources;
}

}  // namespace pv
