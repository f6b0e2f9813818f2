// libFuzzer target of the Outlook Express mailbox reader: the input is a whole mailbox file
// (.dbx) whose message tree is walked, every new message copied to the temporary message
// file. Nothing may crash, hang or read out of bounds; failures to read the file may reach
// the caller as exceptions.
#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "fuzz/fuzz_harness.h"
#include "import/run/message_store.h"
#include "oe/dbx_reader.h"

namespace {

class SomeKnownStore : public pv::MessageStore {
public:
    void dbSaveMesage(const std::string&, pv::MessageRecord&, const std::string&, bool,
                      pv::ImportRun*) override {}
    // Some messages count as already held, so the walk takes both ways.
    bool IsEmailExist(const std::string& id) override { return id.size() % 7 == 0; }
    bool IsFromMe(const std::string&) override { return false; }
};

struct Setup {
    pv::fuzz::QuietUserInterface ui;
    SomeKnownStore store;
    std::string folder = pv::fuzz::WorkFolder("fuzz_dbx_mailbox");
    std::string path = folder + "Inbox.dbx";
    Setup() {
        auto& s = pv::AppState();
        s.TempMessageFile = folder + "oeTempMessage.msg";
        s.LogFile = "/dev/null";
        s.LogEnabled = true;
        pv::SetUserInterface(&ui);
        pv::SetMessageStore(&store);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (!pv::fuzz::WriteInput(setup.path, data, size)) return 0;
    pv::ImportRun run(pv::ProgramSession());  // each input walks with a reader state of its own
    try {
        std::size_t messages = 0;
        pv::dbxWalkMailbox(run, setup.path, pv::FolderContext{"Inbox", "", "u"},
                           [&](const std::string& id) { messages += id.size(); });
    } catch (const std::exception&) {
    }
    return 0;
}
