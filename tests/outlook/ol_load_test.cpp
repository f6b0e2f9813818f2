// The Outlook part of "Load from Mailer" over an in-memory Outlook: the session, the
// default folders, the folder walk and the records handed to the store.
#include <gtest/gtest.h>

#include <map>

#include "app/session.h"
#include "app/settings.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "outlook/ol_fixture.h"
#include "parse/message_info.h"
#include "parse/text_routines.h"

namespace pv {
namespace {

using test::OutlookTest;

// The class is matched by whole dotted parts and without regard to case. An empty class counts as
// mail, a leading REPORT wins over the IPM.Note that follows it, and an unknown IPM class falls
// back to CustomItem.
TEST(OutlookTypeName, FollowsTheMessageClass) {
    const struct {
        const char* cls;
        const char* type;
    } rows[] = {
        {"IPM.Note", "MailItem"},
        {"ipm.note", "MailItem"},
        {"IPM.Note.SMIME.MultipartSigned", "MailItem"},
        {"", "MailItem"},
        {"REPORT.IPM.Note.NDR", "ReportItem"},
        {"Report.IPM.Note.IPNRN", "ReportItem"},
        {"IPM.Schedule.Meeting.Request", "MeetingItem"},
        {"IPM.Appointment", "AppointmentItem"},
        {"IPM.Contact", "ContactItem"},
        {"IPM.DistList", "DistListItem"},
        {"IPM.Task", "TaskItem"},
        {"IPM.TaskRequest.Accept", "TaskRequestItem"},
        {"IPM.Post", "PostItem"},
        {"IPM.StickyNote", "NoteItem"},
        {"IPM.Activity", "JournalItem"},
        {"IPM.Notebook", "NotebookItem"},  // not IPM.Note: the rule needs the whole part
        {"IPM.Custom.Form", "CustomItem"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cls);
        EXPECT_EQ(ol::TypeNameOfClass(r.cls), r.type);
    }
}

// Takes one default folder away per round and checks that the other four names are still learnt,
// so a failed lookup must not cut the remaining lookups short.
TEST_F(OutlookTest, EachDefaultFolderNameIsLearntOnItsOwn) {
    const struct {
        int missing;
        const char* name;
    } rows[] = {{ol::olFolderDeletedItems, "deleted"},
                {ol::olFolderDrafts, "drafts"},
                {ol::olFolderOutbox, "outbox"},
                {ol::olFolderInbox, "inbox"},
                {ol::olFolderSentMail, "sent"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each round needs a store list and an import of its own; otherwise a name learnt in the
        // round before could hide the one that is missing now.
        outlook.stores.clear();
        auto& s = StandardStore();
        s.defaults.erase(r.missing);
        OutlookImport fresh;
        fresh.SetApplicationMaker([this] { return outlook.MakeApplication(); });
        ASSERT_TRUE(fresh.olOpenSession());
        // The missing kind must give an empty name and the others their folder's name: in the
        // Drafts round DraftsName is "" while InboxName is still "Inbox".
        auto expect = [&](int kind, const std::string& value, const std::string& named) {
            EXPECT_EQ(value, kind == r.missing ? "" : named) << kind;
        };
        expect(ol::olFolderDeletedItems, fresh.DeletedItemsName, "Deleted Items");
        expect(ol::olFolderDrafts, fresh.DraftsName, "Drafts");
        expect(ol::olFolderOutbox, fresh.OutboxName, "Outbox");
        expect(ol::olFolderInbox, fresh.InboxName, "Inbox");
        expect(ol::olFolderSentMail, fresh.SentItemsName, "Sent Items");
        // An empty name excludes nothing and marks no path.
        EXPECT_FALSE(fresh.olIsExcludedFolder(""));
        EXPECT_FALSE(fresh.olIsExcludedFolder("Inbox"));
    }
    // Checked once after the five rounds, since the boxes and the log gather over the whole test.
    EXPECT_TRUE(ui.boxes.empty()) << "a missing default folder is logged, not shown";
    EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find("SetEmailConst"), std::string::npos);
}

TEST_F(OutlookTest, MissingSentItemsMakesNoMessageOutgoing) {
    auto& s = StandardStore();
    s.defaults.erase(ol::olFolderSentMail);
    // StandardStore adds the Inbox first, so folders[0] is the Inbox.
    s.top->folders[0]->items.push_back(Mail("in the inbox"));
    s.top->Add("Projects")->items.push_back(Mail("elsewhere"));
    ASSERT_TRUE(FirstLoad());
    ASSERT_EQ(store.saved.size(), 2u);
    EXPECT_EQ(store.saved[0].Direction, MessageDirection::In);
    EXPECT_EQ(store.saved[1].Direction, MessageDirection::In);
}

// The expected order shows the walk: a folder's own messages come first, then its subfolders in
// the order they were added, then the next folder beside it. An excluded folder takes its whole
// subtree with it, which is why "draft child" is absent too.
TEST_F(OutlookTest, FirstLoadWalksEveryFolderButTheExcludedOnes) {
    auto& s = StandardStore();
    auto inbox = s.defaults[ol::olFolderInbox];
    inbox->items.push_back(Mail("a"));
    inbox->Add("Lists")->items.push_back(Mail("b"));
    s.defaults[ol::olFolderSentMail]->items.push_back(Mail("c"));
    s.defaults[ol::olFolderDrafts]->items.push_back(Mail("draft"));
    s.defaults[ol::olFolderDrafts]->Add("Below drafts")->items.push_back(Mail("draft child"));
    s.defaults[ol::olFolderDeletedItems]->items.push_back(Mail("deleted"));
    s.defaults[ol::olFolderOutbox]->items.push_back(Mail("outbox"));
    // A folder without mail of its own still has its subfolders walked.
    s.top->Add("Archive")->Add("2003")->items.push_back(Mail("d"));
    // Only the store's own folders are left out: a folder of the user's named like one of
    // them is loaded.
    inbox->Add("Drafts")->items.push_back(Mail("nested drafts"));
    ASSERT_TRUE(FirstLoad());
    EXPECT_EQ(store.Parents(),
              (std::vector<std::string>{"Personal Folders!Inbox", "Personal Folders!Inbox!Lists",
                                        "Personal Folders!Inbox!Drafts", "Personal Folders!Sent Items",
                                        "Personal Folders!Archive!2003"}));
    // Folder holds just the last part of the path with "ol" in front, while Parent holds the path
    // from the store down, joined with "!".
    EXPECT_EQ(store.saved[0].Folder, "olInbox");
    EXPECT_EQ(store.saved[1].Folder, "olLists");
    // The choice of Outlook is stored as "1" here; NoSessionMeansNoOutlookPart shows the "0" case.
    EXPECT_EQ(GetParameter("MSOutlook", "1", "ParameterAmount").AsText(), "1");
    EXPECT_TRUE(SourcesOf(ProgramSession()).IsChosen("MSOutlook"));
    // The order of the questions matters to FirstLoad, whose scripted answers are No for the first
    // and Yes for the second.
    EXPECT_EQ(ui.questions,
              (std::vector<std::string>{"Would you like to load email from Outlook Express to Repository?",
                                        "Would you like to load email from Outlook to Repository?"}));
}

// The store's name begins the path and the equally named subfolder must still add its own part,
// giving "Mail!Mail" rather than "Mail".
TEST_F(OutlookTest, SubfolderNamedLikeItsStoreKeepsItsPlaceInThePath) {
    auto& s = StandardStore("Mail");
    s.top->Add("Mail")->items.push_back(Mail("x"));
    ASSERT_TRUE(FirstLoad());
    EXPECT_EQ(store.Parents(), (std::vector<std::string>{"Mail!Mail"}));
}

// A later load picks folders by name at any depth: the Inbox nested in the Inbox is loaded, while
// Lists beside it and Projects are not. The Work store registers no default folders, yet its Inbox
// is found.
TEST_F(OutlookTest, LaterLoadWalksInboxAndSentItemsOfTheDefaultAndKnownStores) {
    auto& a = StandardStore("Outlook Data File");
    auto& b = outlook.AddStore("Work");
    auto bInbox = b.top->Add("Inbox");
    // This load runs over empty folders on purpose. It saves nothing but settles which stores are
    // known, so it has to come before "Added later" is created.
    ASSERT_TRUE(FirstLoad());
    EXPECT_TRUE(store.saved.empty());
    // A store added after the first load is not walked by later loads.
    auto& c = outlook.AddStore("Added later");
    c.top->Add("Inbox")->items.push_back(Mail("c"));
    a.defaults[ol::olFolderInbox]->items.push_back(Mail("a"));
    a.defaults[ol::olFolderInbox]->Add("Inbox")->items.push_back(Mail("a nested"));
    a.defaults[ol::olFolderInbox]->Add("Lists")->items.push_back(Mail("a lists"));
    a.top->Add("Projects")->items.push_back(Mail("a projects"));
    bInbox->items.push_back(Mail("b"));
    ui.boxes.clear();
    ASSERT_TRUE(LaterLoad());
    EXPECT_EQ(store.Parents(), (std::vector<std::string>{"Outlook Data File!Inbox",
                                                         "Outlook Data File!Inbox!Inbox", "Work!Inbox"}));
}

// Three of the four items are saved, in inbox order. The meeting sits before the signed message,
// so the third record proves that the walk goes on after the item it skips.
TEST_F(OutlookTest, ReportOnAMessageIsMailAndAMeetingIsLoggedAndSkipped) {
    auto& s = StandardStore();
    ol::MemoryItem report = Mail("Delivery failed");
    report.messageClass = "REPORT.IPM.Note.NDR";
    auto inbox = s.defaults[ol::olFolderInbox];
    inbox->items = {report, Mail("real mail")};
    inbox->items.push_back([] {
        ol::MemoryItem m = Mail("meeting");
        m.messageClass = "IPM.Schedule.Meeting.Request";
        return m;
    }());
    ol::MemoryItem signedMail = Mail("signed");
    signedMail.messageClass = "IPM.Note.SMIME.MultipartSigned";
    inbox->items.push_back(signedMail);
    ASSERT_TRUE(FirstLoad());
    // The report is the first item in the folder, and still the class name kept for mail is that
    // of an ordinary message.
    EXPECT_EQ(import.MailItemClass, "MailItem");
    // The non-delivery report (REPORT.IPM.Note.NDR) and the signed message are mail.
    ASSERT_EQ(store.saved.size(), 3u);
    EXPECT_EQ(store.saved[0].Subject, "Delivery failed");
    EXPECT_EQ(store.saved[1].Subject, "real mail");
    EXPECT_EQ(store.saved[2].Subject, "signed");
    // The skipped meeting leaves a trace in the log alone; the user sees no error box for it.
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(log.find("Error: 13 Type mismatch olSaveEmailItem_0"), std::string::npos);
}

// The direction follows the folder that a store itself registers as its sent folder, and reaches
// down to subfolders: "Antigos" counts as sent because its parent does. "Sent Items archive"
// starts with the English name but lies in the inbox, so its message stays incoming.
TEST_F(OutlookTest, EveryStoresOwnFoldersCountWhateverTheirNames) {
    StandardStore();
    // A second store in Portuguese: its sent folder is known by the store's entry ID alone;
    // a folder of the user's named like the session's Sent Items is no sent folder.
    auto& pt = outlook.AddStore("Pasta Pessoal");
    pt.defaults[ol::olFolderInbox] = pt.top->Add("Caixa de Entrada");
    pt.defaults[ol::olFolderSentMail] = pt.top->Add("Itens Enviados");
    pt.defaults[ol::olFolderSentMail]->items = {Mail("enviado")};
    pt.defaults[ol::olFolderSentMail]->Add("Antigos")->items = {Mail("enviado antigo")};
    pt.defaults[ol::olFolderInbox]->Add("Sent Items archive")->items = {Mail("recebido")};
    // Its drafts are left out by what they are, whatever their name.
    pt.defaults[ol::olFolderDrafts] = pt.top->Add("Rascunhos");
    pt.defaults[ol::olFolderDrafts]->items = {Mail("rascunho")};
    ASSERT_TRUE(FirstLoad());
    for (const MessageRecord& r : store.saved) EXPECT_NE(r.Subject, "rascunho");
    // Keyed by subject so that the checks don't depend on the order of the walk; the subjects must
    // therefore differ.
    std::map<std::string, MessageDirection> direction;
    for (const MessageRecord& r : store.saved) direction[r.Subject] = r.Direction;
    EXPECT_EQ(direction["enviado"], MessageDirection::Out);
    EXPECT_EQ(direction["enviado antigo"], MessageDirection::Out);
    EXPECT_EQ(direction["recebido"], MessageDirection::In);
}

// Five messages, each with its own oddity, go through one load. The checks use fixed positions, so
// the order counts: full (0) from the inbox, no recipients (1) from the sent folder, then html
// only (2), mine (3) and many (4) from Other.
TEST_F(OutlookTest, RecordFields) {
    auto& s = StandardStore();
    auto inbox = s.defaults[ol::olFolderInbox];
    auto sent = s.defaults[ol::olFolderSentMail];
    auto other = s.top->Add("Other");

    ol::MemoryItem full = Mail("full");
    full.importance = ol::olImportanceHigh;
    full.htmlBody = "<p>html</p>";
    // The attachment without a name still takes a slot: FilesNum is 3 and AttachFiles[1] is empty,
    // so "c.pdf" keeps index 2.
    full.attachments = {std::string("a.txt"), std::nullopt, std::string("c.pdf")};
    // The quotes around the name and the angle brackets around the address must be gone in the
    // record.
    full.sender = {"\"Ann Smith\"", "<ann@example.com>"};
    inbox->items.push_back(full);

    ol::MemoryItem noRecipients = Mail("no recipients");
    noRecipients.recipients.clear();
    sent->items.push_back(noRecipients);

    ol::MemoryItem htmlOnly = Mail("html only");
    htmlOnly.body.clear();
    htmlOnly.htmlBody = "<b>only</b>";
    other->items.push_back(htmlOnly);

    // Other is not a sent folder, so this message becomes outgoing solely because its sender is
    // listed in store.own, which has to be filled before the load.
    ol::MemoryItem mine = Mail("mine", "sam@example.com");
    other->items.push_back(mine);
    store.own = {"sam@example.com"};

    ol::MemoryItem many = Mail("many");
    // Mail already put in one recipient, so there are 151, of which the record keeps 100. Of the
    // 25 attachments added below it keeps 20.
    for (int i = 0; i < 150; ++i)
        many.recipients.push_back({"R" + std::to_string(i), "r" + std::to_string(i) + "@x"});
    for (int i = 0; i < 25; ++i) many.attachments.push_back("f" + std::to_string(i));
    other->items.push_back(many);

    ASSERT_TRUE(FirstLoad());
    ASSERT_EQ(store.saved.size(), 5u);
    const MessageRecord& f = store.saved[0];
    EXPECT_EQ(f.Direction, MessageDirection::In);
    EXPECT_EQ(f.Importance, "HIGH");
    EXPECT_EQ(f.HTMLBody, "<p>html</p>");
    EXPECT_EQ(f.Body, "Text of full");
    EXPECT_EQ(f.FilesNum, 3);
    EXPECT_EQ(f.AttachFiles[0], "a.txt");
    EXPECT_EQ(f.AttachFiles[1], "");
    EXPECT_EQ(f.AttachFiles[2], "c.pdf");
    EXPECT_EQ(f.AddressFrom, "ann@example.com");
    EXPECT_EQ(f.NameFrom, "Ann Smith");
    // The other party of an incoming message is its sender. For an outgoing one it is the first
    // recipient, or empty when there is none, as records 3 and 1 show.
    EXPECT_EQ(f.FromToAddress, "ann@example.com");
    EXPECT_EQ(f.gwTimeShift, "+0");
    EXPECT_EQ(f.Identity, "Outlook");
    EXPECT_EQ(f.EntryID, "ID-full");
    EXPECT_EQ(f.CountMailTo, 1);
    EXPECT_EQ(f.CountCC, 0);
    EXPECT_EQ(store.files[0], "msg:full");

    const MessageRecord& n = store.saved[1];
    EXPECT_EQ(n.Direction, MessageDirection::Out);
    EXPECT_EQ(n.CountMailTo, 0);
    EXPECT_EQ(n.FromToAddress, "");

    EXPECT_EQ(store.saved[2].Body, "");
    EXPECT_EQ(store.saved[2].HTMLBody, "<b>only</b>");
    EXPECT_EQ(store.saved[2].Direction, MessageDirection::In);

    EXPECT_EQ(store.saved[3].Direction, MessageDirection::Out);
    EXPECT_EQ(store.saved[3].FromToAddress, "sam@example.com");  // first recipient

    EXPECT_EQ(store.saved[4].CountMailTo, 100);
    EXPECT_EQ(store.saved[4].FilesNum, 20);
    EXPECT_EQ(store.saved[4].Importance, "");

    // The incoming ones are full, html only and many; the two outgoing messages are not counted.
    EXPECT_EQ(ProgramSession().Loads().IncomingCount, 3);
    EXPECT_EQ(ui.LastStatus(2), OutlookListCounts(0, 3));
}

// The first time present is taken, in the order received, sent, created, and goes into both
// ReceivedTime and CreationTime. An item with none of them is still saved, with both fields unset.
TEST_F(OutlookTest, TimeFallsBackToSubmitThenCreation) {
    const struct {
        const char* name;
        OptDate received, sent, created, expected;
    } rows[] = {
        {"delivered", 40000.25, 39999.0, 39998.0, 40000.25},
        {"never delivered", std::nullopt, 39999.0, 39998.0, 39999.0},
        {"only created", std::nullopt, std::nullopt, 39998.0, 39998.0},
        {"no time at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    auto& s = StandardStore();
    for (const auto& r : rows) {
        ol::MemoryItem m = Mail(r.name);
        m.received = r.received;
        m.sent = r.sent;
        m.created = r.created;
        // One folder filled in row order, so that saved[i] belongs to rows[i].
        s.defaults[ol::olFolderInbox]->items.push_back(m);
    }
    ASSERT_TRUE(FirstLoad());
    ASSERT_EQ(store.saved.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(store.saved[i].ReceivedTime, rows[i].expected);
        EXPECT_EQ(store.saved[i].CreationTime, rows[i].expected);
    }
}

// Without an entry ID the import builds one from the subject and the time, here "no id" and the
// 38000.5 set by Mail. The second load builds the same ID and finds it known, which leaves a
// single record.
TEST_F(OutlookTest, ItemWithoutEntryIdIsKnownBySubjectAndTime) {
    auto& s = StandardStore();
    ol::MemoryItem m = Mail("no id");
    m.entryId.clear();
    s.defaults[ol::olFolderInbox]->items.push_back(m);
    ASSERT_TRUE(FirstLoad());
    ASSERT_TRUE(LaterLoad());
    ASSERT_EQ(store.saved.size(), 1u);
    EXPECT_EQ(store.saved[0].EntryID, dbxMakeEntryId("no id", 38000.5));
}

// Of four senders two become own addresses. The sent item with an empty address adds no row, and
// the inbox sender is not the user. The differing display name "Sam (Work)" plays no part in the
// result.
TEST_F(OutlookTest, OwnAddressesAreTheSendersOfSentItems) {
    auto& s = StandardStore();
    auto sent = s.defaults[ol::olFolderSentMail];
    sent->items.push_back(Mail("one", "sam@example.com"));
    ol::MemoryItem noSender = Mail("none");
    noSender.sender = {"Nobody", ""};
    sent->items.push_back(noSender);
    ol::MemoryItem named = Mail("two", "sam@work.example");
    named.sender.Name = "Sam (Work)";
    sent->items.push_back(named);
    s.defaults[ol::olFolderInbox]->items.push_back(Mail("from a contact", "ann@example.com"));
    ASSERT_TRUE(FirstLoad());
    EXPECT_EQ(Column("SELECT Address & '|' & Application FROM MeAddress ORDER BY Address"),
              (std::vector<std::string>{"sam@example.com|Outlook", "sam@work.example|Outlook"}));
    // No advice about an address-book prompt: there is none here.
    for (const auto& t : ui.BoxTexts()) EXPECT_EQ(t.find("You should take"), std::string::npos) << t;
}

// Failing to get a session is not an error: the load still returns true, tells the user with plain
// information boxes and leaves Outlook unchosen.
TEST_F(OutlookTest, NoSessionMeansNoOutlookPart) {
    outlook.noNamespace = true;
    EXPECT_TRUE(FirstLoad());
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              (std::vector<std::string>{"Microsoft Outlook doesn't content an email.",
                                        "There isn't new message."}));
    EXPECT_EQ(GetParameter("MSOutlook", "1", "ParameterAmount").AsText(), "0");
    EXPECT_FALSE(SourcesOf(ProgramSession()).IsChosen("MSOutlook"));
}

TEST_F(OutlookTest, SessionIsOpenedOnce) {
    StandardStore();
    ASSERT_TRUE(FirstLoad());
    // Marked as chosen by hand, so that the next load takes in Outlook whatever the empty first
    // load left behind.
    SourcesOf(ProgramSession()).SetChosen("MSOutlook", true);
    ASSERT_TRUE(LaterLoad());
    EXPECT_EQ(outlook.applicationsMade, 1);
    import.CloseSession();
    // Closing the session drops the application, so this load has to make a second one; the load
    // before it reused the first.
    ASSERT_TRUE(LaterLoad());
    EXPECT_EQ(outlook.applicationsMade, 2);
}

// The message in A is saved once, before the walk comes back to A and gives up on that store. The
// store after it is loaded as usual.
TEST_F(OutlookTest, FolderLoopIsReportedAndTheNextStoreIsWalked) {
    auto& s = StandardStore("Looping");
    auto a = s.top->Add("A");
    a->items.push_back(Mail("in a"));
    a->folders.push_back(a);  // a damaged file: the folder is its own child
    auto& t = outlook.AddStore("Next");
    t.top->Add("B")->items.push_back(Mail("in b"));
    ASSERT_TRUE(FirstLoad());
    // Takes the folder out of its own list, so that no cycle is left in the model when the fixture
    // goes away.
    a->folders.clear();
    EXPECT_EQ(store.Parents(), (std::vector<std::string>{"Looping!A", "Next!B"}));
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
    // One summary box; the event log says which store and why.
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              (std::vector<std::string>{
                  "0 messages archived; 1 folder (Looping) could not be read. See the event log " +
                  AppState().LogFile + "."}));
    // The box names just the store; the log adds the path where the walk stopped, Looping!A, and
    // the reason.
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(log.find("Unreadable store = Looping\r\nLooping!A"), std::string::npos) << log;
    EXPECT_NE(log.find("loops"), std::string::npos) << log;
}

// The store cancels the run from inside the first save. That message is kept, while the second one
// in the inbox and the one in the sent folder are not reached, and the load still returns true.
TEST_F(OutlookTest, CancelStopsTheWalk) {
    auto& s = StandardStore();
    s.defaults[ol::olFolderInbox]->items = {Mail("a"), Mail("b")};
    s.defaults[ol::olFolderSentMail]->items = {Mail("c")};
    struct CancelOnSave : test::RecordStore {
        void dbSaveMesage(const std::string& f, MessageRecord& r, const std::string& a, bool n,
                          ImportRun* run) override {
            RecordStore::dbSaveMesage(f, r, a, n, run);
            // Cancel comes after the record is kept, hence one saved message and not none.
            if (run) run->Cancel();
        }
    } cancelling;
    SetMessageStore(&cancelling);
    ASSERT_TRUE(FirstLoad());
    EXPECT_EQ(cancelling.saved.size(), 1u);
}

// Against the repository itself: what a load stores and what a repeat load adds.
class OutlookRepositoryTest : public OutlookTest {
protected:
    // The base SetUp installs the record-keeping store, so the repository's store must be set
    // after it to take its place. The scripted answer accepts the senders the load asks about.
    void SetUp() override {
        OutlookTest::SetUp();
        SetMessageStore(&RepositoryStore());
        ui.senderAnswers = {SenderAnswer::AcceptAll};
    }
    std::vector<std::string> Subjects() { return Column("SELECT Subject FROM Email ORDER BY Subject"); }
};

TEST_F(OutlookRepositoryTest, RepeatLoadsStoreNothing) {
    auto& s = StandardStore();
    s.defaults[ol::olFolderInbox]->items = {Mail("a"), Mail("b")};
    s.defaults[ol::olFolderSentMail]->items = {Mail("c")};
    ASSERT_TRUE(FirstLoad());
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c"}));
    // One stored file per message; a repeat load that saved a file again would raise this count.
    EXPECT_EQ(Column("SELECT Count(*) FROM FileRepository"), (std::vector<std::string>{"3"}));
    // Emptied so that the last check sees just the boxes of the two repeat loads, one "no new
    // message" each.
    ui.boxes.clear();
    ASSERT_TRUE(FirstLoad());  // a run of its own: nothing new found yet
                               // the "load all folders" option makes another first load
    SourcesOf(ProgramSession()).SetChosen("MSOutlook", true);
    ASSERT_TRUE(LaterLoad());
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info),
              (std::vector<std::string>{"There isn't new message.", "There isn't new message."}));
}

// The middle message can't be written to a file. The one before it stays stored, the one after it
// is not reached, and the load returns false with exactly one error box.
TEST_F(OutlookRepositoryTest, FailingSaveAsEndsTheRunAndKeepsEarlierMessages) {
    auto& s = StandardStore();
    ol::MemoryItem bad = Mail("bad");
    bad.saveFails = true;
    s.defaults[ol::olFolderInbox]->items = {Mail("a"), bad, Mail("c")};
    EXPECT_FALSE(FirstLoad());
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"a"}));
    const auto errors = ui.BoxTexts(BoxKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: " + std::to_string(ol::kErrorCallFailed) + " The operation failed.");
    // The failed run stays a first load; the next one stores the rest.
    EXPECT_TRUE(ProgramSession().Loads().FirstLoad);
    // The folder holds a copy of the item, so the flag is cleared there; changing the local
    // variable would have no effect.
    s.defaults[ol::olFolderInbox]->items[1].saveFails = false;
    // "a" is already in the repository and is not stored twice; "bad" and "c" are added.
    ASSERT_TRUE(FirstLoad());
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "bad", "c"}));
}

}  // namespace
}  // namespace pv
