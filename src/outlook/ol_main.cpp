#include "outlook/ol_main.h"

#include <unistd.h>

#include <algorithm>

#include "app/app_state.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "import/run/message_store.h"
#include "import/source_steps.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/text.h"
#include "repository/message_store_db.h"

namespace pv {

namespace {

// Folder trees deeper than this are damaged stores (Outlook itself stops far earlier).
constexpr int kMaxFolderDepth = 300;
// Failure number of an item that is not of the kind asked for (a type mismatch).
constexpr long kTypeMismatch = err::kTypeMismatch;

bool Contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

// Mail: a message (IPM.Note and its kinds, IPM.Note.SMIME, ...) or a report on one
// (REPORT.IPM.Note.NDR, .DR, .IPNRN, ...), which Outlook keeps as ReportItem.
bool IsMailItem(ol::Item& item, const std::string& mailItemClass) {
    const std::string type = item.TypeName();
    if (type == mailItemClass) return true;
    if (type != "ReportItem") return false;
    const std::string cls = UpperText(item.MessageClass());
    return cls.rfind("REPORT.IPM.NOTE", 0) == 0;
}

// Failures of a store's file (damaged, unreadable) end that store's walk, not the load.
bool IsStoreDamage(const std::exception& e) {
    const long n = DescribeFailure(e).number;
    return n == ol::kErrorCorrupt;
}

}  // namespace

std::string OutlookListCounts(long long total, long long incoming) {
    if (incoming > total) return std::to_string(total) + "; " + std::to_string(total) + " In; 0 Out";
    return std::to_string(total) + "; " + std::to_string(incoming) + " In; " +
           std::to_string(total - incoming) + " Out";
}

bool OutlookImport::olOpenSession(ImportRun* run) {
    if (app_) return true;
    try {
        app_ = maker_ ? maker_() : ol::CreateApplication();
        ns_ = app_->GetNamespace("MAPI");
        // Stores named but not opened: each logged and counted as a folder that could not be
        // read (the load's summary says how many), the others used.
        for (const auto& p : ns_->StoreProblems()) {
            LogNote("Unreadable store = " + p.path + "\r\n" + std::to_string(p.number) + " " + p.description);
            if (run) run->tally.FolderNotRead(p.path);
        }
        if (ns_->Folders().empty()) Raise(ol::kErrorNotFound, "No store could be opened.");
        SetEmailConst();
        return true;
    } catch (const std::exception& e) {
        ShowError(ReportLayoutB("olOpenSession", DescribeFailure(e)), true);
        ShowInfo("Microsoft Outlook doesn't content an email.");
        ns_.reset();
        app_.reset();
        return false;
    }
}

void OutlookImport::CloseSession() {
    ns_.reset();
    app_.reset();
}

void OutlookImport::SetEmailConst() {
    // A store need not have every default folder (a new data file has only Deleted Items):
    // each name is learnt on its own and a missing one stays empty, matching nothing.
    MailItemClass = "MailItem";
    const std::pair<int, std::string*> names[] = {
        {ol::olFolderDeletedItems, &DeletedItemsName},
        {ol::olFolderDrafts, &DraftsName},
        {ol::olFolderOutbox, &OutboxName},
        {ol::olFolderInbox, &InboxName},
        {ol::olFolderSentMail, &SentItemsName},
    };
    for (const auto& [kind, name] : names) {
        name->clear();
        try {
            *name = ns_->GetDefaultFolder(kind)->Name();
        } catch (const std::exception& e) {
            ShowError(ReportLayoutB("SetEmailConst", DescribeFailure(e)) + " (" + std::to_string(kind) + ")",
                      true);
        }
    }
}

bool OutlookImport::olGetMeContact(ImportRun& run) {
    // The user's own addresses for Outlook are the senders of the sent items, as for
    // Outlook Express; no address book is read, so no access prompt appears.
    try {
        std::shared_ptr<ol::Folder> sent;
        try {
            sent = ns_->GetDefaultFolder(ol::olFolderSentMail);
        } catch (const Failure& f) {
            if (f.Number() != ol::kErrorNotFound) throw;
            return true;  // no sent items: no own address to learn
        }
        const int n = sent->ItemCount();
        for (int i = 1; i <= n && !run.Cancelled(); ++i) {
            auto item = sent->ItemAt(i);
            if (!IsMailItem(*item, MailItemClass)) continue;
            const ol::Recipient from = item->Sender();
            AddressEntry entry;
            entry.Address = StripQuote(from.Address);
            std::string name = StripQuote(from.Name);
            entry.Name = TrimBlanks(TakeToken(name, "(", true));
            if (entry.Address.empty()) continue;
            TakeOwnAddress(run, entry, "Outlook");
        }
        return true;
    } catch (const std::exception& e) {
        ShowError(ReportLayoutB("olGetMeContact", DescribeFailure(e)));
        return false;
    }
}

void OutlookImport::olLoadStores(ImportRun& run, bool allStores) {
    if (!ns_) return;
    const auto stores = ns_->Folders();
    for (std::size_t i = 0; i < stores.size(); ++i) {
        auto& store = *stores[i];
        CurrentStoreName = store.Name();
        bool walk = allStores || i == 0;  // the first store is the default store
        if (!walk) {
            const jet::Variant v = GetParameter(kWalkedStoresGroup, CurrentStoreName, "ParameterAmount");
            walk = !v.IsNull() && v.AsDouble() == 1.0;
        }
        if (walk) {
            try {
                WalkStore(run, store, allStores);
            } catch (const std::exception& e) {
                if (!IsStoreDamage(e)) throw;
                // What was read before the damage stays; the summary counts the store.
                const FailureInfo f = DescribeFailure(e);
                LogNote("Unreadable store = " + CurrentStoreName + "\r\n" + CurrentFolderPath + "\r\n" +
                        std::to_string(f.number) + " " + f.description);
                run.tally.FolderNotRead(CurrentStoreName);
            }
            if (allStores)
                SetParameter(kWalkedStoresGroup, CurrentStoreName, "ParameterAmount", jet::Variant(1));
        }
        if (run.Cancelled()) break;
    }
}

void OutlookImport::WalkStore(ImportRun& run, ol::Folder& store, bool allStores) {
    visited_.clear();
    depth_ = 0;
    CurrentDefaultKind = -1;
    storeNamesDefaults_ = false;
    for (const auto& sub : store.Folders())
        if (sub->DefaultKind() != -1) storeNamesDefaults_ = true;
    olWalkFolder(run, store, "", allStores);
}

void OutlookImport::olWalkFolder(ImportRun& run, ol::Folder& folder, const std::string& parentPath,
                                 bool allStores) {
    if (run.Cancelled()) return;
    if (!visited_.insert(folder.Key()).second)
        Raise(ol::kErrorCorrupt, "The folder tree loops at folder \"" + folder.Name() + "\".");
    if (depth_ >= kMaxFolderDepth) Raise(ol::kErrorCorrupt, "The folder tree is too deep.");
    // Only the store's own top folder is named by the store's name alone; a subfolder
    // named like its store still has its place in the path.
    const std::string name = folder.Name();
    const std::string path = parentPath.empty() ? name : parentPath + "!" + name;
    CurrentFolderPath = path;
    const int kindAbove = CurrentDefaultKind;
    const int kind = folder.DefaultKind();
    if (kind == ol::olFolderSentMail || kind == ol::olFolderInbox) CurrentDefaultKind = kind;
    olLoadFolderItems(run, folder, allStores);

    ++depth_;
    for (const auto& sub : folder.Folders()) {
        const std::string subName = sub->Name();
        const int subKind = sub->DefaultKind();
        const bool take = allStores
                              ? !olIsExcludedFolder(*sub)
                              : (subKind == ol::olFolderInbox || subKind == ol::olFolderSentMail ||
                                 (!subName.empty() && (subName == InboxName || subName == SentItemsName)));
        if (take) olWalkFolder(run, *sub, path, allStores);
        CurrentFolderPath = path;
        if (run.Cancelled()) break;
    }
    --depth_;
    CurrentDefaultKind = kindAbove;
}

void OutlookImport::olLoadFolderItems(ImportRun& run, ol::Folder& folder, bool allStores) {
    const std::string name = folder.Name();
    if (olIsExcludedFolder(folder) || run.Cancelled()) return;
    if (!olHasMailItems(folder)) return;
    const int n = folder.ItemCount();
    for (int i = 1; i <= n; ++i) {
        const NoticePlace place(CurrentFolderPath + ", item " + std::to_string(i));
        auto item = folder.ItemAt(i);
        olSaveEmailItem_0(run, *item, name, allStores);
        if (run.Cancelled()) break;
    }
}

bool OutlookImport::olHasMailItems(ol::Folder& folder) {
    // An item that cannot be read counts as no match; a folder whose items cannot even be
    // counted is a damaged store, reported by the walk rather than passed over in silence.
    const int n = folder.ItemCount();
    for (int i = 1; i <= n; ++i) {
        try {
            if (IsMailItem(*folder.ItemAt(i), MailItemClass)) return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

bool OutlookImport::olIsExcludedFolder(ol::Folder& folder) const {
    const int kind = folder.DefaultKind();
    if (kind == ol::olFolderDrafts || kind == ol::olFolderDeletedItems || kind == ol::olFolderOutbox)
        return true;
    return !storeNamesDefaults_ && olIsExcludedFolder(folder.Name());
}

bool OutlookImport::olIsExcludedFolder(const std::string& name) const {
    if (name.empty()) return false;
    return name == DraftsName || name == DeletedItemsName || name == OutboxName;
}

void OutlookImport::olSaveEmailItem_0(ImportRun& run, ol::Item& item, const std::string& folderName,
                                      bool allStores) {
    auto& app = AppState();
    if (run.Cancelled()) return;
    try {
        if (!IsMailItem(item, MailItemClass)) Raise(kTypeMismatch, "Type mismatch");
    } catch (const std::exception& e) {
        ShowError(ReportLayoutB("olSaveEmailItem_0", DescribeFailure(e)), true);
        return;
    }

    MessageRecord r;
    const auto recipients = item.Recipients();
    r.CountMailTo = static_cast<std::int16_t>(std::min<std::size_t>(recipients.size(), kMaxMailTo));
    for (int i = 0; i < r.CountMailTo; ++i) {
        r.MailTo[static_cast<std::size_t>(i)].Address =
            StripQuote(recipients[static_cast<std::size_t>(i)].Address);
        r.MailTo[static_cast<std::size_t>(i)].Name = StripQuote(recipients[static_cast<std::size_t>(i)].Name);
    }
    r.CountCC = 0;
    // An item never delivered (a draft, a sent copy) is dated by its submit time, then by
    // its creation time, so that it still falls in the date-filtered lists.
    OptDate when = item.ReceivedTime();
    if (!when) when = item.SentOn();
    if (!when) when = item.CreationTime();
    r.CreationTime = when;
    r.ReceivedTime = when;
    const int files = item.AttachmentCount();
    r.FilesNum = static_cast<std::int16_t>(std::clamp(files, 0, kMaxAttachFiles));
    for (int i = 1; i <= r.FilesNum; ++i) {
        try {
            r.AttachFiles[static_cast<std::size_t>(i - 1)] = item.AttachmentFileName(i);
        } catch (const std::exception&) {
            // A name that cannot be read leaves its entry empty.
        }
    }
    r.Importance = item.Importance() == ol::olImportanceHigh ? "HIGH" : "";
    r.gwTimeShift = "+0";
    r.HTMLBody = item.HTMLBody();
    r.Body = item.Body();
    const ol::Recipient from = item.Sender();
    r.AddressFrom = StripQuote(from.Address);
    r.NameFrom = StripQuote(from.Name);
    r.EntryID = item.EntryID();
    r.Subject = item.Subject();
    r.Folder = "ol" + folderName;
    r.Parent = CurrentFolderPath;
    r.Identity = "Outlook";

    // By what the folder is in its store; a store that names no default folders by the
    // folder's place below the session's Sent Items or Inbox.
    if (CurrentDefaultKind == ol::olFolderSentMail)
        r.Direction = MessageDirection::Out;
    else if (CurrentDefaultKind == ol::olFolderInbox)
        r.Direction = MessageDirection::In;
    else if (Contains(CurrentFolderPath, SentItemsName))
        r.Direction = MessageDirection::Out;
    else if (Contains(CurrentFolderPath, InboxName))
        r.Direction = MessageDirection::In;
    else
        r.Direction =
            Store(run.session).IsFromMe(r.AddressFrom) ? MessageDirection::Out : MessageDirection::In;
    SetCorrespondent(r);

    run.session.Ui().SetStatusText(1, r.Subject);
    if (allStores) {
        if (r.Direction == MessageDirection::In) ++run.session.Loads().IncomingCount;
        run.session.Ui().SetStatusText(
            2, OutlookListCounts(run.session.Loads().SavedCount, run.session.Loads().IncomingCount));
    }
    run.session.Ui().DoEvents();

    // Every load, the first one too, skips what the repository holds already.
    const std::string key =
        !r.EntryID.empty() ? r.EntryID : dbxMakeEntryId(r.Subject, r.CreationTime.value_or(0));
    if (Store(run.session).IsEmailExist(key)) {
        ++run.tally.known;
        return;
    }
    r.EntryID = key;  // an item without an entry ID is known by this key next time
    run.newMessageFound = true;

    ::unlink(app.TempMessageFile.c_str());
    item.SaveAs(app.TempMessageFile);
    Store(run.session).dbSaveMesage(app.TempMessageFile, r, "Outlook", false, &run);
}

}  // namespace pv
