#pragma once
// Windows Mail and Windows Live Mail as one mail source: the stores the registry names (or
// the programs' default folders), the accounts' addresses as the user's own, and every
// .eml file of every included folder.
//
// A message's entry ID is a digest of its bytes: the bytes of an .eml file never change
// once written, while its path and file time do (a message moved to another folder, a
// store copied off an old drive with new file times), so a later load adds only what is
// new however the store was carried over.

#include <cstdint>
#include <string>
#include <vector>

#include "import/mail_source.h"
#include "wlmail/wlmail_store.h"

namespace pv {

class WlMailSource : public MailSource {
public:
    std::string Caption() const override { return "Windows Mail and Windows Live Mail"; }
    std::string SwitchName() const override { return "WindowsLiveMail"; }
    // The label of a Windows Live Mail store's messages; a Windows Mail store's messages
    // and addresses are stored as "Windows Mail".
    std::string Application() const override { return "Windows Live Mail"; }
    // Asks only when a store root is there (the registry names one or a default folder
    // exists): no question about a program never used.
    bool AskFirstLoad(ImportRun& run) override;
    // Reads every store's tree; false (with a log line) when there is none.
    bool Open(ImportRun& run) override;
    bool LoadOwnAddresses(ImportRun& run) override;
    void LoadMessages(ImportRun& run, bool firstLoad) override;
    void Close() override { stores_.clear(); }

    // An .eml file larger than this is not read (a test sets it small).
    std::uint64_t maxMessageBytes = std::uint64_t(256) << 20;

private:
    void TakeOwnAddresses(ImportRun& run);
    std::vector<WlmStore> stores_;
};

}  // namespace pv
