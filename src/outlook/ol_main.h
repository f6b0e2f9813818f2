#pragma once
// The Outlook part of the load: the session over Outlook's stores, the walk of their
// folders and the import of their mail items into the message store.
//
// Where this differs from Outlook's own program flow it is on purpose:
//   - mail items are always "MailItem", whatever the inbox's first item is;
//   - every folder that is not excluded is walked, each once, whether or not it holds
//     mail itself, and a folder tree that loops is reported as a damaged store;
//   - each default folder name is learnt on its own, and an empty name matches nothing;
//   - a later load walks the default store and every store a first load walked;
//   - the user's own addresses are the senders of the default Sent Items folder;
//   - every item is tested against the repository, first load or not;
//   - an item without a delivery time takes its submit time, then its creation time.

#include <memory>
#include <set>
#include <string>

#include "import/mail_source.h"
#include "import/run/import_run.h"
#include "platform/outlook/outlook_model.h"

namespace pv {

class OutlookImport : public MailSource {
public:
    std::string Caption() const override { return "Outlook"; }
    std::string SwitchName() const override { return "MSOutlook"; }
    std::string Application() const override { return "Outlook"; }
    // The session over Outlook's stores (olOpenSession).
    bool Open(ImportRun& run) override { return olOpenSession(&run); }
    bool LoadOwnAddresses(ImportRun& run) override { return olGetMeContact(run); }
    // A first load walks all stores, a later one "Personal Folders" and the stores a first
    // load walked.
    void LoadMessages(ImportRun& run, bool firstLoad) override { olLoadStores(run, firstLoad); }
    void Close() override { CloseSession(); }
    // Where the session's Application comes from: Outlook's stores' files unless a maker is
    // given (tests give one over stores held in memory). Takes effect at the next session.
    void SetApplicationMaker(ol::ApplicationMaker maker) { maker_ = std::move(maker); }

    // First load: the user's own addresses from the default Sent Items folder; false stops
    // the Outlook part.
    bool olGetMeContact(ImportRun& run);
    // Walks all of Outlook's stores, or only "Personal Folders", for the run.
    void olLoadStores(ImportRun& run, bool allStores);

    // The session: made on first use and kept until CloseSession. Stores that cannot be
    // opened count into the run's tally, when there is a run.
    bool olOpenSession(ImportRun* run = nullptr);
    void SetEmailConst();
    void olWalkFolder(ImportRun& run, ol::Folder& folder, const std::string& parentPath, bool allStores);
    void olLoadFolderItems(ImportRun& run, ol::Folder& folder, bool allStores);
    bool olHasMailItems(ol::Folder& folder);
    bool olIsExcludedFolder(const std::string& name) const;
    // The same for a folder of the store being walked: its store's own Drafts, Deleted Items
    // or Outbox, by the store's entry IDs, whatever its name; by name only in a store that
    // names no default folder.
    bool olIsExcludedFolder(ol::Folder& folder) const;
    void olSaveEmailItem_0(ImportRun& run, ol::Item& item, const std::string& folderName, bool allStores);
    // Releases the session (what switching the repository does to Outlook).
    void CloseSession();

    // Module state, readable by tests.
    std::string MailItemClass = "MailItem";
    std::string DeletedItemsName, DraftsName, OutboxName, InboxName, SentItemsName;
    std::string CurrentStoreName, CurrentFolderPath;
    // The nearest folder on the current path that is its store's Inbox or Sent Items (by the
    // store's entry IDs, whatever its name): ol::olFolderInbox, ol::olFolderSentMail or -1.
    int CurrentDefaultKind = -1;

private:
    void WalkStore(ImportRun& run, ol::Folder& store, bool allStores);

    ol::ApplicationMaker maker_;
    std::unique_ptr<ol::Application> app_;
    std::unique_ptr<ol::NameSpace> ns_;
    std::set<std::string> visited_;    // folder keys of the store being walked
    bool storeNamesDefaults_ = false;  // the store being walked names default folders
    int depth_ = 0;
};

// The settings group that remembers the stores a first load walked (ID: the store's name).
inline constexpr const char* kWalkedStoresGroup = "MSOutlookStores";

// The text of the second status panel during a first load: total; incoming In; outgoing Out.
std::string OutlookListCounts(long long total, long long incoming);

}  // namespace pv
