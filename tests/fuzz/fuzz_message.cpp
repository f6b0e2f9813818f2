// libFuzzer target of the header parser: every input is one message file. The parser must
// end in its own handling whatever the bytes; the store checks the record's limits.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "fuzz/fuzz_harness.h"
#include "import/run/hand_over.h"
#include "import/run/message_store.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "platform/windows/codepage.h"

namespace {

// Receives the records the parser hands over and aborts on one that breaks a rule, which libFuzzer
// reports as a crash with the input that caused it.
class CheckingStore : public pv::MessageStore {
public:
    void dbSaveMesage(const std::string&, pv::MessageRecord& r, const std::string&, bool,
                      pv::ImportRun*) override {
        // Zero and the maximum itself are both allowed for each count; a record must also have a
        // direction and a non-empty EntryID.
        if (r.CountMailTo < 0 || r.CountMailTo > pv::kMaxMailTo || r.CountCC < 0 || r.CountCC > pv::kMaxCC ||
            r.FilesNum < 0 || r.FilesNum > pv::kMaxAttachFiles || r.BoundaryCount < 0 ||
            r.BoundaryCount > pv::kMaxBoundaries || r.Direction == pv::MessageDirection::None ||
            r.EntryID.empty())
            std::abort();
    }
    bool IsEmailExist(const std::string&) override { return false; }
    bool IsFromMe(const std::string& address) override { return address.size() % 2 == 0; }
};

// Built once and kept in a static, because the program holds plain pointers to ui and store from
// the first input on.
struct Setup {
    pv::fuzz::QuietUserInterface ui;
    CheckingStore store;
    std::string folder;
    std::string messageFile;

    Setup() {
        folder = pv::fuzz::WorkFolder("fuzz_message");
        std::filesystem::create_directories(folder + "LogEvent");
        messageFile = folder + "message.txt";
        pv::SetUserInterface(&ui);
        pv::SetMessageStore(&store);
        pv::win::SetAnsiCodePage(1252);
        auto& s = pv::AppState();
        s.LogFolder = folder + "LogEvent/";
        s.LogFile = "/dev/null";
        s.TempMessageFile = messageFile;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    // Without this return a failed write could leave an earlier input's bytes to be parsed as this
    // one.
    if (!pv::fuzz::WriteInput(setup.messageFile, data, size)) return 0;
    // The first byte picks the folder, so every direction rule is reached.
    static const pv::FolderContext contexts[] = {{"Inbox", "", "main"},
                                                 {"Sent Items", "", "main"},
                                                 {"none", "none", "none"},
                                                 {"Work", "Inbox.Work", "main"}};
    // For example 'A' is 65, and 65 % 4 = 1 picks "Sent Items". An empty input takes the first
    // entry without touching data[0].
    const pv::FolderContext& context = contexts[size > 0 ? data[0] % 4 : 0];
    pv::ImportRun run(pv::ProgramSession());
    // A fixed time instead of the clock, so a saved input sees the same value when it is run
    // again.
    run.info.Time = 46000.5;
    pv::dbxParseMessage(run, setup.messageFile, context, "Text", "");
    return 0;
}
