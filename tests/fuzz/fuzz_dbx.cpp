// libFuzzer target of the Outlook Express mailbox reader: the input is a whole .dbx file,
// walked as a mailbox (every message copied to the temporary message file) and read as a
// folders file. Nothing may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "app/app_state.h"
#include "app/console_ui.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"
#include "parse/message_store.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

class NoMessages : public pv::MessageStore {
public:
    void dbSaveMesage(const std::string&, pv::MessageRecord&, const std::string&, bool) override {}
    bool IsEmailExist(const std::string& id) override { return id.size() % 7 == 0; }  // some known, some new
    bool IsFromMe(const std::string&) override { return false; }
};

struct Setup {
    NullBuffer buffer;
    std::ostream sink{&buffer};
    pv::ConsoleUserInterface ui{&sink};
    NoMessages store;
    std::string folder;
    Setup() {
        char tmpl[] = "/tmp/fuzz_dbx-XXXXXX";
        folder = std::string(mkdtemp(tmpl)) + "/";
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
    const std::string path = setup.folder + "Input.dbx";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    pv::LastBlockEnd() = 0;
    pv::AppState().CancelImport = false;
    try {
        std::size_t messages = 0;
        pv::dbxWalkMailbox(path, pv::FolderContext{"Inbox", "", "u"}, [&](const std::string&) { ++messages; });
        pv::Oe().Clear();
        pv::Oe().stores.push_back({path, "u", setup.folder});
        pv::oeReadFoldersFile(1);
        for (int j = 1; j <= pv::Oe().FolderCount(1); ++j) (void)pv::oeFolderPath(j, 1);
    } catch (const std::exception&) {
        // The walk passes failures to open or read the file to its caller; that is allowed.
    }
    return 0;
}
