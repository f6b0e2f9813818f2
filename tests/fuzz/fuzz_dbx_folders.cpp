// libFuzzer target of the Outlook Express folders-file reader: the input is a whole
// Folders.dbx, read into the folder table of one store, whose folders' dotted paths are
// then made. Nothing may crash, hang or read out of bounds; failures to read the file may
// reach the caller as exceptions. The store folder holds (empty) mailbox files of the names
// the seeds use, so folders below the top are taken into the table too.
#include <cstdint>
#include <fstream>
#include <string>

#include "app/app_state.h"
#include "fuzz/fuzz_harness.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"

namespace {

struct Setup {
    pv::fuzz::QuietUserInterface ui;
    std::string folder = pv::fuzz::WorkFolder("fuzz_dbx_folders");
    std::string path = folder + "Folders.dbx";
    Setup() {
        auto& s = pv::AppState();
        s.LogFile = "/dev/null";
        s.LogEnabled = true;
        pv::SetUserInterface(&ui);
        for (const char* name : {"Inbox.dbx", "Outbox.dbx", "Sent Items.dbx", "Deleted Items.dbx",
                                 "Drafts.dbx", "Work.dbx", "Projects.dbx", "a.dbx"})
            std::ofstream(folder + name).put('\0');
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (!pv::fuzz::WriteInput(setup.path, data, size)) return 0;
    try {
        pv::OeTables tables;
        tables.stores.push_back({setup.path, "u", setup.folder});
        pv::oeReadFoldersFile(tables, 1);
        std::size_t length = 0;
        for (int j = 1; j <= tables.FolderCount(1); ++j) length += pv::oeFolderPath(tables, j, 1).size();
        (void)pv::oeFindFolder(tables, static_cast<std::uint32_t>(length % 256), 1);
    } catch (const std::exception&) {
    }
    return 0;
}
