// The import run from "Load from Mailer" down to the records handed to the store, over
// profiles written by the fixture writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

#include "app/app_state.h"
#include "app/session.h"
#include "app/settings.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/dbx_reader.h"
#include "oe/oe_discovery.h"
#include "oe/oe_fixture.h"
#include "oe/oe_folders.h"
#include "oe/oe_load.h"
#include "parse/message_info.h"
#include "platform/windows/registry.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"
#include "support/dbx_writer.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::DbxFolder;
using test::DbxMessage;

// Keeps what the parser hands over; an entry ID once saved is known afterwards.
class CaptureStore : public MessageStore {
public:
    // One record per call of dbSaveMesage. The text is the content of the message file at that
    // moment, so a test can still compare it when the load has gone on to other messages or ended.
    struct Saved {
        std::string entryId, folder, parent, identity, subject, text;
    };
    std::vector<Saved> saved;
    // This outlives a single load, which is how a second load in the same test finds its messages
    // already stored. A test that wants the same messages handed over again has to clear this set
    // as well as saved.
    std::set<std::string> known;
    std::vector<bool> ownAddressKnown;  // at each save: is the user's own address known?
    // Runs in the middle of the load, after the message has entered both saved and known, so a
    // hook can look at the program's state at that point or act on the current run. It may stay
    // empty.
    std::function<void()> onSave;
    void dbSaveMesage(const std::string& fileName, MessageRecord& r, const std::string&, bool,
                      ImportRun*) override {
        saved.push_back(
            {r.EntryID, r.Folder, r.Parent, r.Identity, r.Subject, test::ReadFileBytes(fileName)});
        // Asked at the moment of the save because the answer can change during a load. Asking
        // after the load could not tell whether the address was learnt before or after this
        // message.
        ownAddressKnown.push_back(pv::IsFromMe("sam@sample.example"));
        known.insert(r.EntryID);
        if (onSave) onSave();
    }
    bool IsEmailExist(const std::string& id) override { return known.count(id) > 0; }
    // The qualified name reaches the program's own function. Without pv:: the call would find this
    // member and call itself without end.
    bool IsFromMe(const std::string& address) override { return pv::IsFromMe(address); }
    // Gives one entry per message in the order of saving, not one per folder: two messages from
    // one Inbox give that name twice.
    std::vector<std::string> Folders() const {
        std::vector<std::string> v;
        for (const auto& s : saved) v.push_back(s.folder);
        return v;
    }
};

// The sender goes in as given, so the caller supplies any angle brackets. The recipient is the
// same user address that CaptureStore asks about at each save.
std::string Mail(const std::string& from, const std::string& subject, int day) {
    return "From: " + from + "\r\nTo: <sam@sample.example>\r\nSubject: " + subject + "\r\nDate: Mon, " +
           std::to_string(day) + " Mar 2004 10:00:00 +0000\r\n\r\nText of " + subject + "\r\n";
}

// The subject and time kept beside the text are set apart from its headers, so callers pass the
// same subject and day here and to Mail. For day 1 both say 1 March 2004, 10:00:00. The entry ID
// expected further down, Hello_20040301100000, shows the two together, so messages of one test
// should differ in subject or day.
DbxMessage Dbx(const std::string& text, const std::string& subject, int day) {
    DbxMessage m;
    m.text = text;
    m.subject = subject;
    m.time = test::MakeFileTime(2004, 3, day, 10, 0, 0);
    return m;
}

class LoadTest : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it opens the repository and registers the Outlook
        // Express source with the session, and the choice made next concerns that source.
        OeRepositoryTest::SetUp();
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
        // From here on the loads hand their messages to the capturing store. It is a member of the
        // fixture, so TearDown takes the pointer back before the fixture is destroyed.
        SetMessageStore(&store);
    }
    void TearDown() override {
        OeRepositoryTest::TearDown();
        SetMessageStore(nullptr);
    }

    // The name also serves as the mailbox's file name, with .dbx added. With withFile false the
    // folder gets an entry without a file name in the folders file, and no mailbox is written.
    struct Folder {
        std::uint32_t id, parent;
        std::string name;
        std::vector<DbxMessage> messages;
        bool withFile = true;
    };
    // One identity's store on drive C: with the standard root folders and these folders.
    void AddIdentity(const std::string& key, const std::string& user, const std::vector<Folder>& folders) {
        // The key goes into the directory name with its braces: "{A}" gives drive_c/store{A}/ on
        // disk and C:\store{A} in the registry. The two agree because the fixture maps drive C: to
        // drive_c.
        const std::string local = "store" + key + "/";
        fs::create_directories(dir / ("drive_c/" + local));
        // These two roots take the ids 0 and 1 and have no mailbox, so a test's own folders start
        // at 2. Parent 1 puts a folder below Local Folders, and parent 0 puts it beside Local
        // Folders.
        std::vector<DbxFolder> dbx = {{0, 0xffffffff, "Outlook Express", ""}, {1, 0, "Local Folders", ""}};
        for (const auto& f : folders) {
            const std::string file = f.withFile ? f.name + ".dbx" : "";
            if (f.withFile) test::WriteMailbox(dir / ("drive_c/" + local + file), f.messages);
            dbx.push_back({f.id, f.parent, f.name, file});
        }
        test::WriteFolders(dir / ("drive_c/" + local + "Folders.dbx"), dbx);
        // The list grows with each call and the registry file is written again from the whole
        // list, so after a second call both identities are present.
        identities.push_back({key, user, "C:\\store" + key});
        Registry(identities);
    }
    std::string Setting() { return GetParameter("OutlookExpress", "1", "ParameterAmount").AsText(); }
    // Built from the stored time after the load, so the comparison does not depend on the clock
    // while the test runs.
    std::string LastLoadedStatus() { return "Last loaded on " + GetLastLoaded(); }

    CaptureStore store;
    std::vector<test::OeIdentity> identities;
    // Each row reads address|application. Sorting by address keeps the result independent of the
    // order in which the addresses were learnt.
    std::vector<std::string> MeAddresses() {
        return Column("SELECT Address & '|' & Application FROM MeAddress ORDER BY Address");
    }
};

// With no source chosen the load gives up before it starts: it returns false, sets no status text
// and leaves the last-loaded time empty. A load that runs and finds nothing returns true instead.
TEST_F(LoadTest, NoMailerChosen) {
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", false);
    EXPECT_FALSE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(
        ui.BoxTexts(),
        (std::vector<std::string>{"There isn't selected a mailer. Please, use menu bar\r\nTools!Options"}));
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_EQ(GetLastLoaded(), "");
}

// The user's address stands only in Sent Items, which comes after Inbox. A single pass would save
// the Inbox message before the address was known, so two true marks need a pass for own addresses
// ahead of the main one.
TEST_F(LoadTest, FirstLoadLearnsOwnAddressesFirstAndShowsAll) {
    AddIdentity(
        "{A}", "Main Identity",
        {{2, 1, "Inbox", {Dbx(Mail("Jean <jean@example.fr>", "Hello", 1), "Hello", 1)}},
         {4, 1, "Sent Items", {Dbx(Mail("Sam Sample <sam@sample.example>", "Reply", 2), "Reply", 2)}}});
    ProgramSession().Loads().FirstLoad = true;
    ImportRun earlier(ProgramSession());  // a run with a standing Accept All, still current
    earlier.senderDecision = SenderDecision::AcceptAll;
    ui.yesNoAnswers = {true};
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(ui.questions,
              (std::vector<std::string>{"Would you like to load email from Outlook Express to Repository?"}));
    EXPECT_EQ(Setting(), "1");
    // The own address is known before any message reaches the store.
    EXPECT_EQ(MeAddresses(), (std::vector<std::string>{"sam@sample.example|Outlook Express"}));
    EXPECT_EQ(store.ownAddressKnown, (std::vector<bool>{true, true}));
    // One identity: folder names without a user prefix; Sent Items is loaded too.
    EXPECT_EQ(store.Folders(), (std::vector<std::string>{"Inbox", "Sent Items"}));
    // The first identity goes by the program's user name, which the fixture sets to "sam", and not
    // by the registry's "Main Identity".
    EXPECT_EQ(store.saved[0].identity, "sam");
    EXPECT_EQ(store.saved[0].entryId, "Hello_20040301100000");
    EXPECT_EQ(ui.showAllCount, 1);
    EXPECT_EQ(ui.showLatestCount, 0);
    EXPECT_FALSE(ProgramSession().Loads().FirstLoad);
    EXPECT_EQ(ui.LastStatus(1), LastLoadedStatus());
    // The load had a run of its own, ended now; the earlier run's answer stayed its own.
    EXPECT_EQ(CurrentImportRun(), &earlier);
    EXPECT_EQ(earlier.senderDecision, SenderDecision::AcceptAll);
    EXPECT_FALSE(fs::exists(AppState().TempMessageFile));
    EXPECT_TRUE(ui.BoxTexts().size() == 1u);  // only the question
}

TEST_F(LoadTest, FirstLoadAnswerIsStoredBeforeAnythingIsLoaded) {
    AddIdentity("{A}", "Main Identity", {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "One", 1), "One", 1)}}});
    ProgramSession().Loads().FirstLoad = true;
    // The source starts out not chosen, so the "1" seen during the save can only come from the
    // answer to the question.
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", false);
    ui.yesNoAnswers = {true};
    std::vector<std::string> seen;  // the stored answer and the unfinished mark at the save
    // Reads the stored state while the load is still under way; checks made after the load could
    // not show the order. If no message were saved, seen would stay empty and the comparison would
    // fail.
    store.onSave = [&] { seen = {Setting(), IsFirstLoadUnfinished() ? "unfinished" : "ended"}; };
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "unfinished"}));
    EXPECT_FALSE(IsFirstLoadUnfinished());
    // In force at once: a second load loads.
    EXPECT_TRUE(SourcesOf(ProgramSession()).IsChosen("OutlookExpress"));
    // The first load has ended the first-load state, so this one asks nothing. It finds the
    // message's entry ID already known and reports that there is nothing new.
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), (std::vector<std::string>{"There isn't new message."}));
}

TEST_F(LoadTest, InterruptedFirstLoadGoesOnWithoutAsking) {
    AddIdentity("{A}", "Main Identity",
                {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "One", 1), "One", 1)}},
                 {4, 1, "Sent Items", {Dbx(Mail("Sam <sam@sample.example>", "Two", 2), "Two", 2)}}});
    // This and the next two lines put together by hand the state an interrupted first load leaves
    // behind: the answer stored as yes, the unfinished mark set and the session flag raised.
    SetParameter("OutlookExpress", "1", "ParameterAmount", jet::Variant(1));
    SetFirstLoadUnfinished(true);
    ProgramSession().Loads().FirstLoad = true;  // as start-up finds it with the mark set
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(store.saved.size(), 2u);
    // Still a first load: the own addresses are learnt again before the main pass.
    EXPECT_EQ(MeAddresses(), (std::vector<std::string>{"sam@sample.example|Outlook Express"}));
    EXPECT_EQ(ui.showAllCount, 1);
    EXPECT_FALSE(IsFirstLoadUnfinished());
    EXPECT_FALSE(ProgramSession().Loads().FirstLoad);
}

// Declining is a complete first load too: "0" is stored, the unfinished mark is not left standing
// and the call returns true, although no message is saved.
TEST_F(LoadTest, FirstLoadDeclined) {
    AddIdentity("{A}", "Main Identity", {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "Hello", 1), "Hello", 1)}}});
    ProgramSession().Loads().FirstLoad = true;
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", false);
    ui.yesNoAnswers = {false};
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(Setting(), "0");
    EXPECT_FALSE(IsFirstLoadUnfinished());
    EXPECT_TRUE(store.saved.empty());
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), (std::vector<std::string>{"There isn't new message."}));
    EXPECT_EQ(ui.showAllCount, 1);  // a first load still shows everything
}

TEST_F(LoadTest, RepeatLoadFindsNothingNew) {
    AddIdentity("{A}", "Main Identity",
                {{2,
                  1,
                  "Inbox",
                  {Dbx(Mail("<a@b.c>", "One", 1), "One", 1), Dbx(Mail("<a@b.c>", "Two", 2), "Two", 2)}}});
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(store.saved.size(), 2u);
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty());
    EXPECT_EQ(ui.showLatestCount, 1);

    // Both entry IDs are known now, so the saved count stays at 2. The view is left alone, but the
    // last-loaded time and the status text are still there after the empty load.
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(store.saved.size(), 2u);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info), (std::vector<std::string>{"There isn't new message."}));
    EXPECT_EQ(ui.showLatestCount, 1);  // not refreshed
    EXPECT_EQ(ui.showAllCount, 0);
    EXPECT_NE(GetLastLoaded(), "");
    EXPECT_EQ(ui.LastStatus(1), LastLoadedStatus());
}

TEST_F(LoadTest, TwoIdentitiesPrefixFolderNames) {
    AddIdentity("{A}", "Main Identity", {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "Mine", 1), "Mine", 1)}}});
    AddIdentity("{B}", "U",
                {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "Theirs", 2), "Theirs", 2)}},
                 {10, 0, "Hotmail", {}},
                 {11, 10, "Mail", {Dbx(Mail("<h@b.c>", "Web", 3), "Web", 3)}}});
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    std::map<std::string, std::string> folderOf;
    // Looked up by subject so that the order of the identities does not matter. The count at the
    // end catches a message saved twice, which the map alone would hide.
    for (const auto& s : store.saved) folderOf[s.subject] = s.folder;
    EXPECT_EQ(folderOf["Mine"], "sam_Inbox");
    EXPECT_EQ(folderOf["Theirs"], "U_Inbox");
    // The folder path is joined with underscores behind the user prefix: Mail (11) lies below
    // Hotmail (10), giving U_Hotmail_Mail. Local Folders never shows up in such a name, as U_Inbox
    // shows.
    EXPECT_EQ(folderOf["Web"], "U_Hotmail_Mail");
    EXPECT_EQ(store.saved.size(), 3u);
}

TEST_F(LoadTest, ExcludedFoldersAndTheirChildren) {
    int day = 1;
    auto one = [&](const std::string& s) {
        // Each message gets a day of its own, 1 to 7 in the order of the list below, so their
        // times differ as well as their subjects.
        const int d = day++;
        return std::vector<DbxMessage>{Dbx(Mail("<a@b.c>", s, d), s, d)};
    };
    // "Old drafts" and "Kept" are ordinary names and are left out only because of their parents: 7
    // lies below Drafts (6) and 8 below Deleted Items (5). Sent Items is loaded even directly
    // under the root.
    AddIdentity("{A}", "Main Identity",
                {{2, 1, "Inbox", one("in")},
                 {3, 1, "Outbox", one("out")},
                 {5, 1, "Deleted Items", one("deleted")},
                 {6, 1, "Drafts", one("draft")},
                 {7, 6, "Old drafts", one("old draft")},
                 {8, 5, "Kept", one("kept deleted")},
                 {9, 0, "Sent Items", one("sent top")}});
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    std::set<std::string> subjects;
    for (const auto& s : store.saved) subjects.insert(s.subject);
    EXPECT_EQ(subjects, (std::set<std::string>{"in", "sent top"}));
}

TEST_F(LoadTest, EachFolderStandsOnItsOwn) {
    // A top folder whose mailbox file is missing is passed over with a log line; one whose
    // mailbox file is a FIFO is neither opened (it would block) nor the end of the load.
    AddIdentity("{A}", "Main Identity",
                {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "One", 1), "One", 1)}},
                 {9, 0, "Lost", {}},
                 {10, 0, "Pipe", {}},
                 {11, 1, "Work", {Dbx(Mail("<a@b.c>", "Two", 2), "Two", 2)}}});
    // AddIdentity has written a mailbox for each folder, so the folders file still names both
    // files. Pipe.dbx has to go before mkfifo, which fails on a path that exists.
    fs::remove(dir / "drive_c/store{A}/Lost.dbx");
    fs::remove(dir / "drive_c/store{A}/Pipe.dbx");
    ASSERT_EQ(::mkfifo((dir / "drive_c/store{A}/Pipe.dbx").c_str(), 0600), 0);
    ProgramSession().Loads().FirstLoad = true;
    ui.yesNoAnswers = {true};
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(store.Folders(), (std::vector<std::string>{"Inbox", "Work"}));
    // The flag drops only if the load came to its regular end in spite of the two folders it could
    // not read.
    EXPECT_FALSE(ProgramSession().Loads().FirstLoad);
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(log.find("Folder skipped = Lost\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unreadable folder = Pipe\r\n"), std::string::npos) << log;
}

TEST_F(LoadTest, SecondIdentityThatNeverRanTheMailProgram) {
    AddIdentity("{A}", "Main Identity",
                {{2,
                  1,
                  "Inbox",
                  {Dbx(Mail("<a@b.c>", "One", 1), "One", 1), Dbx(Mail("<a@b.c>", "Two", 2), "Two", 2)}}});
    // Added by hand because AddIdentity would also write a store. The empty path stands for an
    // identity without one, and it still counts: with two identities the folder names carry the
    // user prefix, sam_Inbox instead of Inbox.
    identities.push_back({"{B}", "Bob", ""});
    Registry(identities);
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(store.saved.size(), 2u);
    EXPECT_EQ(store.Folders(), (std::vector<std::string>{"sam_Inbox", "sam_Inbox"}));
}

TEST_F(LoadTest, WithoutTheFoldersFileEveryMailboxIsATopFolder) {
    AddIdentity("{A}", "Main Identity",
                {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "One", 1), "One", 1)}},
                 {5, 1, "Deleted Items", {Dbx(Mail("<a@b.c>", "Gone", 2), "Gone", 2)}},
                 {7, 2, "Lists", {Dbx(Mail("<a@b.c>", "Three", 3), "Three", 3)}}});
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"missing", [](const std::string& f) { fs::remove(f); }},
        {"empty", [](const std::string& f) { test::WriteFileBytes(f, ""); }},
        {"damaged root",
         [](const std::string& f) {
             std::string b = test::ReadFileBytes(f);
             // Flips one bit of the tree's root offset, which the folders file keeps at 0x30, so
             // that it no longer names the place where the root node begins.
             b[0x30] ^= 0x10;
             test::WriteFileBytes(f, b);
         }},
        {"cut after its header",
         [](const std::string& f) { test::WriteFileBytes(f, test::ReadFileBytes(f).substr(0, 0x24bc)); }},
    };
    const std::string folders = dir / "drive_c/store{A}/Folders.dbx";
    // Every case starts again from this copy. Without it the damage would add up, and the
    // damaged-root case would index into the string left empty by the case before it.
    const std::string whole = test::ReadFileBytes(folders);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileBytes(folders, whole);
        c.damage(folders);
        store.saved.clear();
        // Clearing saved alone is not enough: the entry IDs of the previous case would still be
        // known and the load would hand over nothing.
        store.known.clear();
        ui.boxes.clear();
        EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
        auto got = store.Folders();
        std::sort(got.begin(), got.end());
        // Lists had Inbox as its parent, but that link was kept in the folders file, so it now
        // appears under its bare name and not as Inbox_Lists. Sorting removes any dependence on
        // the order in which the files are found.
        EXPECT_EQ(got, (std::vector<std::string>{"Inbox", "Lists"}));  // Deleted Items still left out
        EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
        EXPECT_NE(
            test::ReadFileBytes(AppState().LogFile).find("is loaded as a top folder named after its file"),
            std::string::npos);
    }
}

TEST_F(LoadTest, CancelStopsAfterTheCurrentMessageAndFolder) {
    AddIdentity(
        "{A}", "Main Identity",
        {{2, 1, "Inbox", {Dbx(Mail("<a@b.c>", "a", 1), "a", 1), Dbx(Mail("<a@b.c>", "b", 2), "b", 2)}},
         {7, 1, "Work", {Dbx(Mail("<a@b.c>", "c", 3), "c", 3)}}});
    // The cancel arrives during the save of "a", which is already recorded. Neither "b" in the
    // same folder nor "c" in the next one may follow, so the count stays at 1.
    store.onSave = [] { CurrentImportRun()->Cancel(); };  // as the window's Cancel does
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(store.saved.size(), 1u);
    EXPECT_EQ(CurrentImportRun(), nullptr);  // the next load has a run of its own
}

// A second mail source that records what the load asks of it.
class SourceProbe : public MailSource {
public:
    // One word per call in the order received, so a single comparison checks which steps the load
    // took, their sequence and whether it wanted all messages or only personal ones.
    std::vector<std::string> calls;
    std::string Caption() const override { return "Probe"; }
    std::string SwitchName() const override { return "Probe"; }
    std::string Application() const override { return "Probe"; }
    // Answers yes without going through the scripted front end, so it uses up none of the test's
    // prepared answers.
    bool AskFirstLoad(ImportRun&) override {
        calls.push_back("ask");
        return true;
    }
    bool Open(ImportRun&) override {
        calls.push_back("open");
        return true;
    }
    bool LoadOwnAddresses(ImportRun&) override {
        calls.push_back("me");
        return true;
    }
    void LoadMessages(ImportRun&, bool all) override { calls.push_back(all ? "all" : "personal"); }
};

TEST_F(LoadTest, TheNextSourceIsConsultedAfterOutlookExpress) {
    AddIdentity("{A}", "Main Identity", {{2, 1, "Inbox", {}}});
    SourceProbe probe;
    sources.Add(probe);
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_TRUE(probe.calls.empty()) << "not chosen";
    sources.SetChosen("Probe", true);
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    // An ordinary load neither asks nor learns own addresses; it opens the source and wants
    // personal messages only. The first load below adds "ask" and "me" and wants all.
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"open", "personal"}));
    probe.calls.clear();
    ProgramSession().Loads().FirstLoad = true;
    // This no goes to the question about Outlook Express. The probe's own yes is what ends up
    // stored as 1, so each source keeps its own answer.
    ui.yesNoAnswers = {false};
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"ask", "open", "me", "all"}));
    EXPECT_EQ(GetParameter("Probe", "1", "ParameterAmount").AsLong(), 1);  // the answer is stored
}

TEST_F(LoadTest, OwnAddressFromTheSentMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> saved;
    };
    // The expected lists show the rules: From counts only when it comes before Subject, its name
    // may be in lower case, a tab may follow the colon, and the address may stand without angle
    // brackets.
    const Case cases[] = {
        {"From first",
         "Date: x\r\nFrom: Sam <sam@sample.example>\r\nSubject: s\r\n\r\nbody\r\n",
         {"sam@sample.example|Outlook Express"}},
        {"Subject before From adds nothing", "Subject: s\r\nFrom: Sam <sam@sample.example>\r\n\r\n", {}},
        {"lines ending in LF alone", "To: x\nfrom:\tsam@lf.example\n\n", {"sam@lf.example|Outlook Express"}},
        {"no From at all", "To: x\r\n\r\nbody\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the table first, since an address left by the previous case would appear in this
        // one's result.
        RepositoryConnection().Execute("DELETE * FROM MeAddress");
        dbxFileMeAddress(c.text);
        EXPECT_EQ(MeAddresses(), c.saved);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace pv
