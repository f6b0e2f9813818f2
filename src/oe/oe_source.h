#pragma once
// Outlook Express as a mail source: the identities' stores of the registry's profile
// (discovery), the address pass over "Sent Items" on a first load, the main pass over
// every included folder. The source owns the store tables that discovery fills and the
// passes walk; they hold the last Open's identities, stores and folders.

#include <string>

#include "import/mail_source.h"
#include "oe/oe_folders.h"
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

    // The identities, stores and folder tables of the last Open.
    OeTables& Tables() { return tables_; }
    const OeTables& Tables() const { return tables_; }

    // How its passes run.
    ImportMode mode = ImportMode::Pipelined;
    // Deleted messages are brought back after the main pass when the option "Recover
    // deleted messages" is on, or when this is set (one run's --recover-deleted).
    bool recoverDeleted = false;

private:
    OeTables tables_;
};

}  // namespace pv
