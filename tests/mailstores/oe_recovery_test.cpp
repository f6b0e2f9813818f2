// Deleted Outlook Express messages brought back from a mailbox file's free space: mailboxes
// written with messages whose index entries are then left out (their info objects and
// blocks stay), scanned on their own and loaded end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/settings.h"
#include "import/load_from_mailer.h"
#include "import/run/message_store.h"
#include "oe/dbx_recovery.h"
#include "oe/oe_fixture.h"
#include "platform/jet/jet.h"
#include "repository/message_store_db.h"
#include "support/dbx_writer.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Builds mailboxes in which a message is deleted by leaving it out of the index tree, then checks
// what recovery brings back. Mail and Dbx make the messages, and TreeOf picks the live ones by
// position. The scan tests call dbxRecoverDeleted on one file and compare bytes. The load tests
// put the same mailbox into an Outlook Express store and run the whole import, so they also cover
// the target folder and the refusal of duplicates.
std::string Mail(const std::string& from, const std::string& subject, int day, std::size_t bodyBytes = 40) {
    std::string body;
    // Whole lines are added until the size is reached, so the body can run over: 40 bytes asked
    // for subject "one" gives lines of 16, 17 and 17 bytes, 50 in all. The running offset in each
    // line makes the lines differ, so a misplaced block would show in a comparison.
    while (body.size() < bodyBytes)
        body += "Line " + std::to_string(body.size()) + " of " + subject + ".\r\n";
    return "From: " + from + "\r\nTo: <sam@sample.example>\r\nSubject: " + subject + "\r\nDate: Mon, " +
           std::to_string(day) + " Mar 2004 10:00:00 +0000\r\n\r\n" + body;
}

test::DbxMessage Dbx(const std::string& text, const std::string& subject, int day) {
    test::DbxMessage m;
    m.text = text;
    m.subject = subject;
    // The same day and hour as the Date header that Mail writes, so the index fields and the text
    // agree.
    m.time = test::MakeFileTime(2004, 3, day, 10, 0, 0);
    return m;
}

// Five messages (two of them several blocks long); the index names only those of live.
std::vector<test::DbxMessage> FiveMessages() {
    return {Dbx(Mail("<a@x.example>", "one", 1), "one", 1),
            Dbx(Mail("<b@x.example>", "two", 2, 1500), "two", 2),
            Dbx(Mail("<c@x.example>", "three", 3), "three", 3),
            Dbx(Mail("<d@x.example>", "four", 4, 900), "four", 4),
            Dbx(Mail("<e@x.example>", "five", 5), "five", 5)};
}

// The numbers in live are positions in the message list, from 0, and all entries go into a single
// root node. A message whose position is missing is still written to the file, but nothing in the
// index leads to it.
test::DbxTree TreeOf(const std::vector<int>& live) {
    test::DbxTreeNode root;
    for (int i : live) root.entries.push_back({i, -1});
    return {root};
}

class RecoveryScanTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir / "Inbox.dbx";
};

TEST_F(RecoveryScanTest, TheDeletedMessagesComeBackByteForByteAndNoLiveOne) {
    const auto messages = FiveMessages();
    // Positions 1 and 3 are left out, so "two" and "four" are the deleted ones, expected back in
    // that order. Both are long enough to need their chains of blocks followed.
    test::WriteMailbox(path, messages, TreeOf({0, 2, 4}));
    const DbxRecovery r = dbxRecoverDeleted(path);
    EXPECT_EQ(r.failure, "");
    ASSERT_EQ(r.whole.size(), 2u);
    EXPECT_EQ(r.whole[0].bytes, messages[1].text);
    EXPECT_EQ(r.whole[1].bytes, messages[3].text);
    // Their info objects are still there: the entry IDs are those the live messages had.
    EXPECT_EQ(r.whole[0].info.Subject, "two");
    // Searching with rfind from position 0 tests only the start of the ID, so npos means that it
    // does not begin with this prefix.
    EXPECT_EQ(r.whole[0].entryId.rfind("oe-recovered:", 0), std::string::npos);
    EXPECT_TRUE(r.partial.empty());
}

TEST_F(RecoveryScanTest, ACompactedOrUntouchedMailboxGivesNothing) {
    const auto messages = FiveMessages();
    for (const std::vector<int>& live : {std::vector<int>{0, 2, 4}, std::vector<int>{0, 1, 2, 3, 4}}) {
        std::vector<test::DbxMessage> kept;
        // Only the kept messages are written, so the others leave no bytes in the file, unlike a
        // deletion made through TreeOf.
        for (int i : live) kept.push_back(messages[static_cast<std::size_t>(i)]);
        std::vector<int> all;
        // The positions are counted afresh because TreeOf refers to the list that is written: for
        // {0, 2, 4}, kept has three messages and the tree names 0, 1 and 2.
        for (std::size_t i = 0; i < kept.size(); ++i) all.push_back(static_cast<int>(i));
        test::WriteMailbox(path, kept, TreeOf(all));
        const DbxRecovery r = dbxRecoverDeleted(path);
        EXPECT_EQ(r.failure, "");
        EXPECT_TRUE(r.whole.empty());
        EXPECT_TRUE(r.partial.empty());
    }
}

TEST_F(RecoveryScanTest, BrokenChainsAreCountedAsPartsAndNeverStored) {
    struct Case {
        const char* name;
        std::function<void(test::DbxBuilder&, const test::DbxLayout&)> patch;
        const char* why;
    };
    // Each patch damages the chain of a deleted message by overwriting words of its blocks; the
    // word at offset 12 links a block to the next. The third field is a part of the reason that
    // the scan must report.
    const std::vector<Case> cases = {
        {"a chain that loops",
         [](test::DbxBuilder& b, const test::DbxLayout& l) {
             // The last block of "two" is linked back to its second block, so following the links
             // would never end.
             b.PutWord(l.blockOffsets[1].back() + 12, l.blockOffsets[1][1]);
         },
         "loops"},
        {"a block that claims more than the file holds",
         [](test::DbxBuilder& b, const test::DbxLayout& l) {
             // The last block of the file.
             const std::uint32_t last = l.blockOffsets[4].back();
             // 0x8000 is 32768 bytes, more than remains after the last block. Linking the end of
             // "four" to this block brings the false size into that chain as well.
             b.PutWord(last + 4, 0x8000);
             b.PutWord(last + 8, 0x8000);
             b.PutWord(l.blockOffsets[3].back() + 12, last);
         },
         "claims more than the file holds"},
        {"a chain to no block",
         [](test::DbxBuilder& b, const test::DbxLayout& l) {
             // Eight bytes past the start of the first block is still inside it, so no block
             // begins at the address linked to.
             b.PutWord(l.blockOffsets[1][0] + 12, l.blockOffsets[1][0] + 8);
         },
         "no block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages and builder are made anew for each case, so one case's damage does not reach
        // the next.
        auto messages = FiveMessages();
        test::DbxBuilder b(false);
        // The last message deleted too, so that the second case's chain ends in it.
        const test::DbxLayout layout = test::BuildMailbox(b, messages, TreeOf({0, 2}));
        c.patch(b, layout);
        b.Save(path);
        const DbxRecovery r = dbxRecoverDeleted(path);
        bool named = false;
        // Other remains may be reported beside the damaged chain, so the reason is looked for in
        // every part and not just in the first.
        for (const std::string& p : r.partial) named = named || p.find(c.why) != std::string::npos;
        EXPECT_TRUE(named) << (r.partial.empty() ? "no part" : r.partial[0]);
        for (const DbxRecoveredMessage& m : r.whole) {
            // A message returned as whole must equal a deleted one in full; a shortened or mixed
            // text fails here. Which of the three come back is left open.
            EXPECT_TRUE(m.bytes == messages[1].text || m.bytes == messages[3].text ||
                        m.bytes == messages[4].text);
        }
    }
}

TEST(RecoveryText, APlausibleMessageHasHeaderLinesUpToAnEmptyLine) {
    EXPECT_TRUE(dbxLooksLikeMessage("From: a@b\r\nSubject: x\r\n\r\nbody"));
    // A folded header line, which starts with a tab, and bare line feeds are accepted too.
    EXPECT_TRUE(dbxLooksLikeMessage("Received: from x\n\tby y\nDate: Mon\n\n"));
    // Pieces of a body, as found in free space, have no header lines. Below, a header block with
    // just an unfamiliar name is refused, and so is one that no empty line ends.
    EXPECT_FALSE(dbxLooksLikeMessage("Line 120 of two.\r\nLine 140 of two.\r\n"));
    EXPECT_FALSE(dbxLooksLikeMessage("X-Only: header\r\n\r\nbody"));
    EXPECT_FALSE(dbxLooksLikeMessage("From: a@b\r\nSubject: no end of the header"));
    EXPECT_FALSE(dbxLooksLikeMessage(""));
}

class RecoveryLoadTest : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        OeRepositoryTest::SetUp();
        // The store is set for the whole process, so TearDown clears it before the base class
        // takes the repository down.
        SetMessageStore(&RepositoryStore());
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
        // The registry entry below names this directory as C:\store.
        fs::create_directories(dir / "drive_c/store");
        test::WriteFolders(dir / "drive_c/store/Folders.dbx", {{0, 0xffffffff, "Outlook Express", ""},
                                                               {1, 0, "Local Folders", ""},
                                                               {2, 1, "Inbox", "Inbox.dbx"}});
        Registry({{"{A}", "Main Identity", "C:\\store"}});
        ui.senderAnswers = {SenderAnswer::AcceptAll};
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        OeRepositoryTest::TearDown();
    }
    ImportTally Load() {
        ImportTally t;
        // Set again for each load, so that a second load in the same test has its answer ready
        // too.
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &t));
        return t;
    }
    // The raw text the repository keeps for each message of a folder, by subject.
    std::vector<std::string> RawOf(const std::string& folder) {
        std::vector<std::string> out;
        for (const std::string& id :
             Column("SELECT ID FROM Email WHERE Folder = '" + folder + "' ORDER BY Subject")) {
            jet::Recordset pieces;
            // A long message is kept in several rows, and joining them in ID order gives back its
            // bytes.
            pieces.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + id + " ORDER BY ID",
                        RepositoryConnection());
            std::string raw;
            for (; !pieces.Eof(); pieces.MoveNext()) raw += pieces.Get(0).Raw();
            out.push_back(raw);
        }
        return out;
    }
};

TEST_F(RecoveryLoadTest, WithTheOptionOffNothingIsRecovered) {
    test::WriteMailbox(dir / "drive_c/store/Inbox.dbx", FiveMessages(), TreeOf({0, 2, 4}));
    const ImportTally t = Load();
    // Only the three messages in the index are stored; the two deleted ones are passed over.
    EXPECT_EQ(t.stored, 3);
    EXPECT_EQ(Column("SELECT Count(*) FROM Email WHERE Folder Like 'Recovered%'"),
              (std::vector<std::string>{"0"}));
}

TEST_F(RecoveryLoadTest, TheDeletedOnesAreStoredInTheirOwnFolderOnceAndOnlyOnce) {
    const auto messages = FiveMessages();
    test::WriteMailbox(dir / "drive_c/store/Inbox.dbx", messages, TreeOf({0, 2, 4}));
    ChooseRecoverDeleted(true);
    const ImportTally first = Load();
    // Three live messages and two recovered ones.
    EXPECT_EQ(first.stored, 5);
    EXPECT_TRUE(first.AllRead());
    EXPECT_EQ(Column("SELECT Subject FROM Email WHERE Folder = 'Recovered from Inbox' ORDER BY Subject"),
              (std::vector<std::string>{"four", "two"}));
    // Sorted by subject, "four" comes before "two", hence message 3 before message 1.
    EXPECT_EQ(RawOf("Recovered from Inbox"), (std::vector<std::string>{messages[3].text, messages[1].text}));
    // Below the folder they were deleted from, as its live messages are.
    EXPECT_EQ(Column("SELECT DISTINCT Parent FROM Email WHERE Folder = 'Recovered from Inbox'"),
              Column("SELECT DISTINCT Parent FROM Email WHERE Folder = 'Inbox'"));
    // The mailbox is unchanged, so the recovered messages must be recognised as already stored,
    // just like the live ones.
    const ImportTally second = Load();
    EXPECT_EQ(second.stored, 0);
}

TEST_F(RecoveryLoadTest, AMessageArchivedWhileLiveIsNotStoredAgainWhenDeleted) {
    const auto messages = FiveMessages();
    test::WriteMailbox(dir / "drive_c/store/Inbox.dbx", messages, TreeOf({0, 1, 2, 3, 4}));
    EXPECT_EQ(Load().stored, 5);
    // The same texts are written again, now with "two" and "four" missing from the index, so the
    // scan meets messages that the first load stored from the Inbox.
    test::WriteMailbox(dir / "drive_c/store/Inbox.dbx", messages, TreeOf({0, 2, 4}));
    oe.recoverDeleted = true;
    const ImportTally t = Load();
    // Being found under another folder must not make them new: the total stays at five.
    EXPECT_EQ(t.stored, 0);
    EXPECT_EQ(Column("SELECT Count(*) FROM Email"), (std::vector<std::string>{"5"}));
}

}  // namespace
}  // namespace pv
