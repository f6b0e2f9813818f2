/*
 * Loads Thunderbird mail in two stages. Open reads the settings and folder trees into profiles_;
 * LoadMessages then walks that list, reads each mailbox message by message and hands the messages
 * to one shared batch. The steps after Open work from profiles_ alone, so they find nothing to do
 * unless it has filled the list. Trouble with one profile, folder or message is logged and passed
 * over while the rest goes on.
 */
#include "thunderbird/tb_source.h"

#include <sys/stat.h>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/user_interface.h"
#include "import/run/import_run.h"
#include "import/source_steps.h"
#include "oe/oe_discovery.h"
#include "parse/message_key.h"

namespace pv {

namespace {

// The Thunderbird folder below %APPDATA% (ending with "/"), or empty when it is unknown.
std::string ThunderbirdFolder() {
    const std::string folder = StoreFolderFromRegistry(ExpandEnvironment("%APPDATA%\\Thunderbird"));
    // Anything but an absolute local path counts as unknown. Callers append "profiles.ini" without
    // a separator, so they depend on the trailing "/".
    return !folder.empty() && folder[0] == '/' ? folder : std::string();
}

}  // namespace

bool TbMailSource::AskFirstLoad(ImportRun& run) {
    struct stat st {};
    const std::string folder = ThunderbirdFolder();
    if (folder.empty() || ::stat((folder + "profiles.ini").c_str(), &st) != 0) {
        LogNote("Thunderbird = no profiles.ini");
        return false;
    }
    return MailSource::AskFirstLoad(run);
}

bool TbMailSource::Open(ImportRun& run) {
    profiles_.clear();
    const std::string ini = ThunderbirdFolder();
    if (ini.empty()) {
        LogNote("Thunderbird = no profiles.ini (no application data folder)");
        return false;
    }
    // Drops the trailing "/": "/a/Thunderbird/" becomes "/a/Thunderbird". The empty case has
    // returned above, so size() - 1 cannot wrap.
    const std::string thunderbirdFolder = ini.substr(0, ini.size() - 1);
    std::string text, why;
    struct stat st {};
    // Tested apart from the read so that a missing file is only logged, while one that exists but
    // cannot be read also counts as an unreadable folder.
    if (::stat((ini + "profiles.ini").c_str(), &st) != 0) {
        LogNote("Thunderbird = " + ini + "profiles.ini\r\nnot found");
        return false;
    }
    if (!ReadRegularFile(ini + "profiles.ini", kMaxTbSettingsFileBytes, text, why)) {
        LogNote("Thunderbird = " + ini + "profiles.ini\r\n" + why + ": skipped");
        ++run.tally.unreadableFolders;
        return false;
    }
    for (const TbProfileEntry& entry : ReadProfilesIni(text)) {
        Profile p;
        if (!TbProfileFolder(entry, thunderbirdFolder, p.folder, why)) {
            LogNote("Thunderbird = profile " + entry.name + " = " + entry.path + "\r\n" + why + ": skipped");
            ++run.tally.unreadableFolders;
            continue;
        }
        if (::stat(p.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            LogNote("Thunderbird = profile " + entry.name + " = " + p.folder + "\r\nno folder: skipped");
            ++run.tally.unreadableFolders;
            continue;
        }
        std::string prefs;
        // Not fatal: without prefs.js the profile keeps default TbPrefs, so its folders are still
        // loaded but no identities or folder roles come from it.
        if (ReadRegularFile(p.folder + "prefs.js", kMaxTbSettingsFileBytes, prefs, why))
            p.prefs = ReadPrefsJs(prefs);
        else
            LogNote("Thunderbird = " + p.folder + "prefs.js\r\n" + why + ": no identities");
        std::vector<TbProblem> problems;
        p.folders = TbFoldersOfProfile(p.folder, p.prefs, problems);
        // Each problem adds to the tally, but the profile is kept with the folders that were
        // found.
        for (const TbProblem& problem : problems) {
            LogNote("Thunderbird = " + problem.path + "\r\n" + problem.why + ": skipped");
            ++run.tally.unreadableFolders;
        }
        profiles_.push_back(std::move(p));
    }
    if (profiles_.empty()) LogNote("Thunderbird = no profile found");
    return !profiles_.empty();
}

void TbMailSource::TakeOwnAddresses(ImportRun& run) {
    for (const Profile& p : profiles_)
        for (const auto& [name, address] : p.prefs.identities)
            TakeOwnAddress(run, AddressEntry{name, address}, Application());
}

bool TbMailSource::LoadOwnAddresses(ImportRun& run) {
    TakeOwnAddresses(run);
    return true;
}

void TbMailSource::LoadFolder(ImportRun& run, const TbFolder& f, StoreMessageBatch& batch) {
    // Not a failure, so the tally stays as it is and the note appears only when logging is on.
    if (f.empty) {
        if (AppState().LogEnabled) LogNote("Thunderbird = " + f.file + "\r\nempty mailbox (0 bytes)");
        return;
    }
    MboxReader reader(maxMessageBytes);
    if (!reader.Open(f.file)) {
        LogNote("Unreadable folder = " + f.name + "\r\n" + f.file + "\r\n" + reader.Error());
        ++run.tally.unreadableFolders;
        return;
    }
    struct stat st {};
    // One time serves all messages of the file; it stays unset when stat fails.
    OptDate fileTime;
    if (::stat(f.file.c_str(), &st) == 0) fileTime = FileChangeTime(st.st_mtime);
    const std::string user = AppState().UserName;
    MboxMessage m;
    while (!run.Cancelled() && reader.Next(m)) {
        const std::string where = f.file + " (the message at byte " + std::to_string(m.offset) + ")";
        // Only this message is dropped; the loop goes on with the next one in the same file.
        if (m.oversized) {
            LogNote("Unreadable = " + f.name + "\r\n" + where + "\r\nlarger than " +
                    std::to_string(maxMessageBytes) + " bytes");
            ++run.tally.unreadableMessages;
            continue;
        }
        StoreMessage s;
        s.context = FolderContext{f.name, f.dotted, user};
        s.role = f.role;
        s.where = where;
        s.time = fileTime;
        // The entry ID is made on a parse thread.
        const std::size_t size = m.bytes.size();
        // size is taken beforehand because the order in which arguments are evaluated is
        // unspecified, and bytes is moved in the same call. The lambda holds its own copy of the
        // folder name, as it runs later on another thread.
        batch.Add(std::move(s), std::move(m.bytes), size,
                  [folder = f.dotted](StoreMessage& message, std::string& bytes, std::string&) {
                      const std::string id = MessageIdOf(bytes);
                      // Message-ID "X" in folder "Local.Inbox" gives "tb:" plus the digest of
                      // "Local.Inbox\nid:X". The same message in another folder thus gets another
                      // ID, and the "id:" and "digest:" prefixes keep the two kinds of key apart.
                      message.entryId =
                          "tb:" + BytesDigest(folder + "\n" +
                                              (id.empty() ? "digest:" + BytesDigest(bytes) : "id:" + id));
                      return true;
                  });
        // A moved-from string has unspecified content; clearing it gives the next read a known
        // empty buffer.
        m.bytes.clear();
    }
    // Next returns false both at the end of the file and on a failure; only the error text tells
    // them apart. Messages read before the failure have already been added to the batch.
    if (!reader.Error().empty()) {
        LogNote("Unreadable folder = " + f.name + "\r\n" + f.file + "\r\n" + reader.Error());
        ++run.tally.unreadableFolders;
    }
}

void TbMailSource::LoadMessages(ImportRun& run, bool firstLoad) {
    if (!firstLoad) TakeOwnAddresses(run);
    StoreMessageBatch batch(run, Application());
    for (const Profile& p : profiles_) {
        for (const TbFolder& f : p.folders) {
            // Leaves the inner loop only; after a cancel, each remaining profile stops at its
            // first folder.
            if (run.Cancelled()) break;
            if (f.excluded) {
                if (AppState().LogEnabled)
                    LogNote("Thunderbird = " + f.file + "\r\nnot loaded (" + f.name + ")");
                continue;
            }
            LoadFolder(run, f, batch);
        }
    }
    // Also reached after a cancel, for what was added until then.
    batch.Flush();
    run.session.Ui().SetStatusText(1, "");
}

}  // namespace pv
