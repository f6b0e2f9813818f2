#pragma once
// Thunderbird's profiles on the old drive as a mail source: the identities' addresses as the
// user's own, and every message of every included mbox folder.
//
// A message's entry ID is made of its folder and its Message-ID (else a digest of its
// bytes): an mbox grows at its end and is rewritten when compacted, so neither a message's
// offset nor the file's time says which messages are new, while its Message-ID does.

#include <cstddef>
#include <string>
#include <vector>

#include "import/mail_source.h"
#include "parse/mbox.h"
#include "thunderbird/tb_profile.h"

namespace pv {

class TbMailSource : public MailSource {
public:
    std::string Caption() const override { return "Thunderbird"; }
    std::string SwitchName() const override { return "Thunderbird"; }
    std::string Application() const override { return "Thunderbird"; }
    // Asks only when profiles.ini is there: no question about a program never used.
    bool AskFirstLoad(ImportRun& run) override;
    // Reads profiles.ini, each profile's prefs.js and its folder tree; false (with a log
    // line) when there is no profile.
    bool Open(ImportRun& run) override;
    bool LoadOwnAddresses(ImportRun& run) override;
    void LoadMessages(ImportRun& run, bool firstLoad) override;
    void Close() override { profiles_.clear(); }

    // A message of an mbox larger than this is not read (a test sets it small).
    std::size_t maxMessageBytes = MboxReader::kDefaultMaxMessageBytes;

private:
    struct Profile {
        std::string folder;
        TbPrefs prefs;
        std::vector<TbFolder> folders;
    };
    void TakeOwnAddresses(ImportRun& run);
    void LoadFolder(ImportRun& run, const TbFolder& folder, StoreMessageBatch& batch);
    std::vector<Profile> profiles_;
};

}  // namespace pv
