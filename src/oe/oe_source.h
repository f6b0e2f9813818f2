#pragma once
// Outlook Express as a mail source: the identities' stores of the registry's profile
// (discovery), the address pass over "Sent Items" on a first load, the main pass over
// every included folder.

#include <string>

#include "import/mail_source.h"
#include "oe/oe_load.h"

namespace pv {

class OeMailSource : public MailSource {
public:
    std::string Caption() const override { return "Outlook Express"; }
    std::string SwitchName() const override { return "OutlookExpress"; }
    std::string Application() const override { return "Outlook Express"; }
    // The identities and their folder tables (a failure is reported; no store, no folder).
    bool Open(ImportRun& run) override;
    bool LoadOwnAddresses(ImportRun& run) override;
    void LoadMessages(ImportRun& run, bool firstLoad) override;

    // How its passes run.
    ImportMode mode = ImportMode::Pipelined;
    // Deleted messages are brought back after the main pass when the option "Recover
    // deleted messages" is on, or when this is set (one run's --recover-deleted).
    bool recoverDeleted = false;
};

}  // namespace pv
