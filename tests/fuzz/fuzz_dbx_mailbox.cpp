// libFuzzer target of the Outlook Express mailbox reader: the input is a whole mailbox file
// (.dbx) whose message tree is walked without effects, every new message read into memory.
// Nothing may crash, hang or read out of bounds; no walk may yield more message bytes than
// the file holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app_state.h"
#include "fuzz/fuzz_harness.h"
#include "oe/dbx_reader.h"

namespace {

struct Setup {
    pv::fuzz::QuietUserInterface ui;
    std::string folder = pv::fuzz::WorkFolder("fuzz_dbx_mailbox");
    std::string path = folder + "Inbox.dbx";
    Setup() {
        auto& s = pv::AppState();
        s.LogFile = "/dev/null";
        s.LogEnabled = true;
        pv::SetUserInterface(&ui);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (!pv::fuzz::WriteInput(setup.path, data, size)) return 0;
    pv::DbxReaderState state;  // each input walks with a reader state of its own
    // Some messages count as already held, so the walk takes both ways.
    const pv::DbxKnownTest known = [](const std::string& id) { return id.size() % 7 == 0; };
    std::size_t bytes = 0;
    pv::dbxWalkMailboxItems(
        setup.path, pv::FolderContext{"Inbox", "", "u"}, state, known,
        [&](pv::DbxWalkItem&& item) {
            if (item.kind == pv::DbxWalkItem::Kind::Message) bytes += item.message.bytes.size();
            return true;
        },
        nullptr);
    if (bytes > size) std::abort();
    return 0;
}
