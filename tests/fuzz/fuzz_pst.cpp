// libFuzzer target over the PST/OST store reader: the bytes are a store file; every
// folder, item, property, recipient and attachment is read and each item written as an
// Outlook message file. Nothing may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "platform/err.h"
#include "platform/outlook/pff_model.h"

namespace {

// Reads a folder's items, then goes down into its subfolders. Failures from the folder itself,
// such as in Name() or ItemCount(), are not caught here but reach the caller, which goes on with
// the next folder.
void Walk(pv::ol::Folder& f, std::set<std::string>& seen, int depth, const std::string& msg) {
    // The set ends the walk when damaged links lead back to a folder already read. Depth is tested
    // first, so a folder refused as too deep is not marked as seen and can still be read by a
    // shorter way.
    if (depth > 50 || !seen.insert(f.Key()).second) return;
    (void)f.Name();
    const int n = f.ItemCount();
    // The count comes from the input and may be huge, so at most 200 items are read.
    for (int i = 1; i <= n && i <= 200; ++i) {
        try {
            auto item = f.ItemAt(i);
            (void)item->TypeName();
            (void)item->Subject();
            (void)item->Body();
            (void)item->HTMLBody();
            (void)item->EntryID();
            (void)item->ReceivedTime();
            (void)item->Recipients();
            (void)item->Sender();
            for (int a = 1; a <= item->AttachmentCount() && a <= 50; ++a) {
                // A try of its own for each attachment, so one bad name stops neither the later
                // names nor the SaveAs below.
                try {
                    (void)item->AttachmentFileName(a);
                } catch (const pv::Failure&) {
                }
            }
            item->SaveAs(msg);
        } catch (const pv::Failure&) {
        }
    }
    for (const auto& sub : f.Folders()) {
        try {
            Walk(*sub, seen, depth + 1, msg);
        } catch (const pv::Failure&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process, and mkdtemp fills in the X's in place, so the template must be a
    // writable array.
    static const std::string dir = [] {
        char tmpl[] = "/tmp/pv_fuzz_pst_XXXXXX";
        return std::string(mkdtemp(tmpl)) + "/";
    }();
    const std::string path = dir + "store.pst";
    {
        // The inner block closes the stream, so all bytes are in the file before the store is
        // opened.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Only pv::Failure counts as an accepted refusal of a bad file; any other exception leaves the
    // function and ends the run as a finding.
    try {
        auto app = pv::ol::OpenStoreFiles({path});
        auto ns = app->GetNamespace("MAPI");
        for (int kind : {3, 4, 5, 6, 16}) {
            try {
                (void)ns->GetDefaultFolder(kind)->Name();
            } catch (const pv::Failure&) {
            }
        }
        // One set serves all stores of this input, so a key met in one store is not walked again
        // in another.
        std::set<std::string> seen;
        for (const auto& store : ns->Folders()) {
            try {
                Walk(*store, seen, 0, dir + "item.msg");
            } catch (const pv::Failure&) {
            }
        }
    } catch (const pv::Failure&) {
    }
    return 0;
}
