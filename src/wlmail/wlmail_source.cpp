/*
 * Feeds the mail found in the Windows Mail and Windows Live Mail stores into an import run. Open
 * reads the store trees into stores_, which the address and message steps then walk, so it has to
 * come before them; Close empties it. Message files are only listed by then: their bytes are read
 * later, by the function handed to the batch with each message.
 */
#include "wlmail/wlmail_source.h"

#include <sys/stat.h>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "import/run/import_run.h"
#include "import/source_steps.h"

namespace pv {

bool WlMailSource::AskFirstLoad(ImportRun& run) {
    // A root named by the registry counts here even if its folder is missing; Open is what checks
    // the folder.
    if (WlmStoreRoots().empty()) {
        LogNote("Windows Mail, Windows Live Mail = no store found");
        return false;
    }
    return MailSource::AskFirstLoad(run);
}

bool WlMailSource::Open(ImportRun& run) {
    stores_.clear();
    for (const WlmStoreRoot& root : WlmStoreRoots()) {
        struct stat st {};
        // A path that does not start with "/" was not mapped to a local folder. Such a root is
        // logged and counted as an unreadable folder, and the other store is still tried.
        if (root.folder.empty() || root.folder[0] != '/' || ::stat(root.folder.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            LogNote(root.application + " = Store Root = \"" + root.registryValue + "\"\r\n" + root.folder +
                    "\r\nno store folder: skipped");
            ++run.tally.unreadableFolders;
            continue;
        }
        WlmStore store = ReadWlmStore(root);
        for (const WlmProblem& p : store.problems) {
            LogNote(root.application + " = " + p.path + "\r\n" + p.why + ": skipped");
            // The flag decides the tally: an .eml entry counts as a lost message, a folder or
            // account file as an unreadable folder.
            if (p.message)
                ++run.tally.unreadableMessages;
            else
                ++run.tally.unreadableFolders;
        }
        if (AppState().LogEnabled)
            LogNote(root.application + " = Store Root = " + root.folder + "\r\n" +
                    std::to_string(store.folders.size()) + " folder(s), " +
                    std::to_string(store.accounts.size()) + " account(s)");
        stores_.push_back(std::move(store));
    }
    if (stores_.empty()) LogNote("Windows Mail, Windows Live Mail = no store found");
    return !stores_.empty();
}

void WlMailSource::TakeOwnAddresses(ImportRun& run) {
    for (const WlmStore& store : stores_)
        for (const WlmAccount& a : store.accounts)
            if (!a.address.empty())
                TakeOwnAddress(run, AddressEntry{a.displayName, a.address}, store.root.application);
}

bool WlMailSource::LoadOwnAddresses(ImportRun& run) {
    TakeOwnAddresses(run);
    return true;
}

void WlMailSource::LoadMessages(ImportRun& run, bool firstLoad) {
    // An account added since the first load names its address now.
    if (!firstLoad) TakeOwnAddresses(run);
    const std::string user = AppState().UserName;
    for (const WlmStore& store : stores_) {
        const std::string& application = store.root.application;
        // One batch per store, because the batch carries the application label its messages are
        // stored under.
        StoreMessageBatch batch(run, application);
        for (const WlmFolder& f : store.folders) {
            if (f.excluded) {
                if (AppState().LogEnabled)
                    LogNote(application + " = " + f.path + "\r\nnot loaded (" + f.name + ")");
                continue;
            }
            for (const std::string& name : f.messages) {
                // This leaves only the current folder's loop. The folders after it stop at their
                // first message, the batch is still flushed, and the check after the flush ends
                // the walk over the stores.
                if (run.Cancelled()) break;
                const std::string path = f.path + name;
                struct stat st {};
                // The size is given to the batch ahead of the read; a file that is gone or empty
                // gives 0, and the failure, if any, shows when the file is read.
                const std::size_t expected = ::stat(path.c_str(), &st) == 0 && st.st_size > 0
                                                 ? static_cast<std::size_t>(st.st_size)
                                                 : 0;
                StoreMessage m;
                m.context = FolderContext{f.name, f.dotted, user};
                m.role = f.role;
                m.where = path;
                // The file is read, and its digest made, on a parse thread.
                const std::uint64_t most = maxMessageBytes;
                // Path and limit are captured by value, since the function runs on another thread
                // and may outlive this turn of the loop. The entry ID can only be set there, once
                // the bytes are known; two files with the same bytes get the same ID.
                batch.Add(std::move(m), {}, expected,
                          [path, most](StoreMessage& message, std::string& bytes, std::string& why) {
                              if (!ReadRegularFile(path, most, bytes, why, &message.time)) return false;
                              message.entryId = "wlm:" + BytesDigest(bytes);
                              return true;
                          });
            }
        }
        batch.Flush();
        if (run.Cancelled()) break;
    }
    // Reached after a cancel too, so the status text does not linger.
    run.session.Ui().SetStatusText(1, "");
}

}  // namespace pv
