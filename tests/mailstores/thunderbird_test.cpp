// Thunderbird profiles written by the test (profiles.ini, prefs.js, mbox folders with
// .sbd subfolders and .msf files), loaded end to end into a repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/messages.h"
#include "mailstores/store_fixture.h"
#include "thunderbird/tb_profile.h"
#include "thunderbird/tb_source.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::MailText;

// Loads Thunderbird profiles written under the fixture's drive C: and checks what reaches the
// repository and the tally. Mbox joins message texts into one mailbox file, each with a "From "
// separator line ahead of it and a blank line after it; Put, WriteProfiles and WriteProfile lay
// the files out where APPDATA points. Files, size limits and scripted answers have to be in place
// before Load, which uses them during the call. The repository lasts for one test, so a later Load
// in the same test meets the messages stored by the earlier ones. The last test gives text
// straight to the two readers, without a repository.
std::string Mbox(const std::vector<std::string>& messages) {
    std::string t;
    for (const std::string& m : messages) t += "From - Mon Mar 03 10:00:00 2008\r\n" + m + "\r\n";
    return t;
}

class ThunderbirdTest : public test::StoreSourceTest {
protected:
    void SetUp() override {
        StoreSourceTest::SetUp();
        sources.Add(tb);
        sources.SetChosen("Thunderbird", true);
        setenv("APPDATA", appData.c_str(), 1);
        fs::create_directories(appData / "Thunderbird");
    }
    // The environment belongs to the process, so a value left here would reach the tests that run
    // later.
    void TearDown() override {
        unsetenv("APPDATA");
        StoreSourceTest::TearDown();
    }
    // Missing parent folders are created on the way, which is how Inbox.sbd and Archives.sbd come
    // to exist without a step of their own.
    void Put(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        test::WriteFileBytes(path, text);
    }
    // The [General] section put in front has no Path, so a load also has to pass over a section
    // that describes no profile.
    void WriteProfiles(const std::string& sections) {
        Put(appData / "Thunderbird/profiles.ini", "[General]\r\nStartWithLastProfile=1\r\n\r\n" + sections);
    }
    // A profile with local folders and an IMAP account.
    void WriteProfile(const fs::path& profileDir) {
        // The IMAP folders have German names, so their roles can only come from these preferences:
        // Gesendet takes sent mail, Entwürfe drafts and Werbung junk. The draft folder is
        // percent-encoded here (%C3%BC is ü in UTF-8) while the mailbox file below carries the
        // plain letter, so the name must be decoded before the two can match.
        Put(profileDir / "prefs.js",
            "// Mozilla User Preferences\n"
            "user_pref(\"mail.identity.id1.fullName\", \"Sam Sample\");\n"
            "user_pref(\"mail.identity.id1.useremail\", \"sam@sample.example\");\n"
            "user_pref(\"mail.identity.id1.fcc_folder\", \"imap://sam@imap.example/Gesendet\");\n"
            "user_pref(\"mail.identity.id1.draft_folder\", \"imap://sam@imap.example/Entw%C3%BCrfe\");\n"
            "user_pref(\"mail.server.server2.spamActionTargetFolder\", \"imap://sam@imap.example/Werbung\");\n");
        const fs::path local = profileDir / "Mail/Local Folders";
        Put(local / "Inbox",
            Mbox({MailText("Bob <bob@b.example>", "<sam@sample.example>", "a inbox", 1, "a@b.example"),
                  MailText("<carol@c.example>", "<sam@sample.example>", "b inbox no id", 2)}));
        // An index beside the mailbox, not a mailbox: the first load must neither take messages
        // from it nor count it as unreadable.
        Put(local / "Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
        Put(local / "Inbox.sbd/Sub",
            Mbox({MailText("<dave@d.example>", "<sam@sample.example>", "c sub", 3, "c@d.example")}));
        Put(local / "Sent",
            Mbox({MailText("<sam@sample.example>", "<erin@e.example>", "d sent", 4, "d@s.example")}));
        Put(local / "Junk",
            Mbox({MailText("<spam@x.example>", "<sam@sample.example>", "e junk", 5, "e@x.example")}));
        // There is no mailbox file named Archives, only its .sbd folder. The subfolder must still
        // be found, with Archives kept in its parent path.
        Put(local / "Archives.sbd/2008",
            Mbox({MailText("<fred@f.example>", "<sam@sample.example>", "f archived", 6, "f@f.example")}));
        // From here on, subjects starting with x mark messages that must stay out: six in all,
        // counting the IMAP draft further down.
        Put(local / "Trash",
            Mbox({MailText("<x@x.example>", "<sam@sample.example>", "x trash", 7, "x1@x.example")}));
        // The name Old says nothing about deletion; the message is left out because its folder
        // lies below Trash.
        Put(local / "Trash.sbd/Old",
            Mbox({MailText("<x@x.example>", "<sam@sample.example>", "x below trash", 7, "x5@x.example")}));
        Put(local / "Drafts",
            Mbox({MailText("<sam@sample.example>", "<x@x.example>", "x draft", 7, "x2@x.example")}));
        Put(local / "Templates",
            Mbox({MailText("<sam@sample.example>", "<x@x.example>", "x template", 7, "x3@x.example")}));
        Put(local / "Unsent Messages",
            Mbox({MailText("<sam@sample.example>", "<x@x.example>", "x unsent", 7, "x4@x.example")}));
        // An empty mailbox is valid and adds nothing, so the load still counts as fully read.
        Put(local / "Empty", "");
        // A file that is no mailbox and has no .msf beside it is passed over without being
        // counted, unlike Broken in a later test, which has one.
        Put(local / "msgFilterRules.dat", "version=\"9\"\r\n");
        const fs::path imap = profileDir / "ImapMail/imap.example";
        Put(imap / "INBOX",
            Mbox({MailText("<gina@g.example>", "<sam@sample.example>", "g imap inbox", 8, "g@g.example")}));
        Put(imap / "Gesendet",
            Mbox({MailText("Sam <sam@sample.example>", "<hal@h.example>", "h imap sent", 9, "h@s.example")}));
        Put(imap / "Entwürfe",
            Mbox({MailText("<sam@sample.example>", "<x@x.example>", "x imap draft", 7, "x6@x.example")}));
        Put(imap / "Werbung",
            Mbox({MailText("<spam@y.example>", "<sam@sample.example>", "i imap junk", 10, "i@y.example")}));
    }

    // Members are built in the order they are declared and after those of the base class, so dir
    // is ready for appData, and appData for profile. Swapping these two lines would build profile
    // from an unset path.
    fs::path appData = dir / "drive_c/Users/sam/AppData/Roaming";
    fs::path profile = appData / "Thunderbird/Profiles/abcd.default";
    TbMailSource tb;
};

TEST_F(ThunderbirdTest, EveryIncludedMessageIsStoredOnceWithItsFolderDirectionAndCorrespondent) {
    WriteProfiles(
        "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/abcd.default\r\nDefault=1\r\n");
    WriteProfile(profile);
    // Nine messages are expected: six from the local folders (two in Inbox, one each in Sub, Sent,
    // Junk and 2008) and three from IMAP. Junk is loaded like other mail, while drafts, templates,
    // unsent and deleted mail are not.
    const ImportTally first = Load();
    EXPECT_TRUE(first.AllRead());
    EXPECT_EQ(Stored(), (std::vector<std::string>{
                            "a inbox|Inbox|Local Folders.Inbox|In|bob@b.example|Thunderbird",
                            "b inbox no id|Inbox|Local Folders.Inbox|In|carol@c.example|Thunderbird",
                            "c sub|Sub|Local Folders.Inbox.Sub|In|dave@d.example|Thunderbird",
                            "d sent|Sent|Local Folders.Sent|Out|erin@e.example|Thunderbird",
                            "e junk|Junk|Local Folders.Junk|In|spam@x.example|Thunderbird",
                            "f archived|2008|Local Folders.Archives.2008|In|fred@f.example|Thunderbird",
                            "g imap inbox|INBOX|imap.example.INBOX|In|gina@g.example|Thunderbird",
                            "h imap sent|Gesendet|imap.example.Gesendet|Out|hal@h.example|Thunderbird",
                            "i imap junk|Werbung|imap.example.Werbung|In|spam@y.example|Thunderbird",
                        }));
    EXPECT_EQ(first.stored, 9);
    EXPECT_EQ(OwnAddresses(), (std::vector<std::string>{"sam@sample.example|Thunderbird"}));

    // Nothing changed on disk, so all nine must be recognised, including "b inbox no id", which
    // has no Message-ID to be recognised by.
    const ImportTally second = Load();
    EXPECT_EQ(second.stored, 0);
    EXPECT_EQ(second.known, 9);

    // The mailbox grew (and its messages moved: a compacted file starts elsewhere).
    Put(profile / "Mail/Local Folders/Inbox",
        Mbox({MailText("<carol@c.example>", "<sam@sample.example>", "b inbox no id", 2),
              MailText("Bob <bob@b.example>", "<sam@sample.example>", "a inbox", 1, "a@b.example"),
              MailText("<new@n.example>", "<sam@sample.example>", "new one", 11, "new@n.example")}));
    // The two old messages have changed places, so the byte where a message starts cannot identify
    // it; only the added one may be stored.
    const ImportTally third = Load();
    EXPECT_EQ(third.stored, 1);
    EXPECT_EQ(Column("SELECT Folder FROM Email WHERE Subject = 'new one'"),
              (std::vector<std::string>{"Inbox"}));
}

TEST_F(ThunderbirdTest, AFirstLoadAsksOnlyWhenThereIsAProfilesIni) {
    ProgramSession().Loads().FirstLoad = true;
    // SetUp created this folder. With it gone there is no profiles.ini, and the load must end
    // without a question.
    fs::remove_all(appData / "Thunderbird");
    EXPECT_EQ(Load().stored, 0);
    EXPECT_TRUE(ui.questions.empty());

    // Set again so that the second half is a first load whatever the load above left in the flag.
    ProgramSession().Loads().FirstLoad = true;
    WriteProfiles("[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/abcd.default\r\n");
    WriteProfile(profile);
    ui.yesNoAnswers = {true};
    EXPECT_EQ(Load().stored, 9);
    // The list covers both loads, so a single entry also shows that the earlier one asked nothing.
    EXPECT_EQ(ui.questions,
              (std::vector<std::string>{"Would you like to load email from Thunderbird to Repository?"}));
    EXPECT_EQ(OwnAddresses(), (std::vector<std::string>{"sam@sample.example|Thunderbird"}));
}

TEST_F(ThunderbirdTest, AbsoluteAndRelativeProfilePathsAndPathsThatLeaveTheDrive) {
    // Relative paths start at the Thunderbird folder, five levels below drive C:. Four steps up
    // from it pass Roaming, AppData and sam and end in Users, so Profile1 means C:\Users\Second.
    // Profile2 climbs far more than five levels and would leave the drive, Q: is not among the
    // mapped drives, and Profiles/none does not exist.
    WriteProfiles(
        "[Profile0]\r\nName=abs\r\nIsRelative=0\r\nPath=C:\\Other\\tbprofile\r\n\r\n"
        "[Profile1]\r\nName=up\r\nIsRelative=1\r\nPath=..\\..\\..\\..\\Second\r\n\r\n"
        "[Profile2]\r\nName=escape\r\nIsRelative=1\r\nPath=..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc\r\n\r\n"
        "[Profile3]\r\nName=otherdrive\r\nIsRelative=0\r\nPath=Q:\\Profile\r\n\r\n"
        "[Profile4]\r\nName=missing\r\nIsRelative=1\r\nPath=Profiles/none\r\n");
    // Neither of the two reachable profiles has a prefs.js; their mail must load without one.
    Put(dir / "drive_c/Other/tbprofile/Mail/Local Folders/Inbox",
        Mbox({MailText("<bob@b.example>", "<sam@sample.example>", "absolute", 1, "abs@b.example")}));
    Put(dir / "drive_c/Users/Second/Mail/Local Folders/Inbox",
        Mbox({MailText("<bob@b.example>", "<sam@sample.example>", "relative up", 1, "up@b.example")}));
    const ImportTally t = Load();
    EXPECT_EQ(t.stored, 2);
    EXPECT_EQ(t.unreadableFolders, 3);  // escape, another drive, missing
    EXPECT_EQ(Column("SELECT Subject FROM Email ORDER BY Subject"),
              (std::vector<std::string>{"absolute", "relative up"}));
}

TEST_F(ThunderbirdTest, BadMailboxesAreSkippedCountedAndTheRestLoads) {
    WriteProfiles("[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/abcd.default\r\n");
    const fs::path local = profile / "Mail/Local Folders";
    // The limit must lie between the sizes of the test messages: the ordinary ones are a few
    // hundred bytes, the huge one has more than 4096.
    tb.maxMessageBytes = 2048;
    // The huge message stands in the middle, so the reader has to find the next separator line
    // after giving it up, or "after" would be lost.
    Put(local / "Inbox",
        Mbox({MailText("<bob@b.example>", "<sam@sample.example>", "small", 1, "s@b.example"),
              MailText("<bob@b.example>", "<sam@sample.example>", "huge", 2, "h@b.example") +
                  std::string(4096, 'x') + "\r\n",
              MailText("<bob@b.example>", "<sam@sample.example>", "after", 3, "a@b.example")}));
    Put(local / "Empty", "");
    Put(local / "Empty.msf", "");
    // The text does not begin with a "From " line, so the file counts as an unreadable folder,
    // while Empty above it does not.
    Put(local / "Broken", "this is no mbox\r\n");
    Put(local / "Broken.msf", "");
    // The link leads back to the folder that holds it. Following it would find Loop.sbd again at
    // each level without end, so it is counted and not entered.
    fs::create_symlink(local, local / "Loop.sbd");
    const ImportTally t = Load();
    EXPECT_EQ(Column("SELECT Subject FROM Email ORDER BY Subject"),
              (std::vector<std::string>{"after", "small"}));
    EXPECT_EQ(t.unreadableMessages, 1);  // the huge one
    EXPECT_EQ(t.unreadableFolders, 2);   // Broken, the link
}

// A notice that repeats message after message names, in its count, the first folder and
// mbox messages it came from; a long path is cut in its middle, keeping the message's byte.
TEST_F(ThunderbirdTest, ARepeatedNoticeNamesTheFirstMessagesOfTheFolder) {
    WriteProfiles("[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/abcd.default\r\n");
    std::string inbox;
    std::vector<std::size_t> offsets;
    for (int i = 1; i <= 6; ++i) {
        // Taken before the message is appended, so it is the position of its "From " separator
        // line. Each message here is 99 bytes long, which gives 0, 99, 198, 297, 396 and 495.
        offsets.push_back(inbox.size());
        inbox += "From - Mon Mar 03 10:00:00 2008\r\nFrom: <bob@b.example>\r\nSubject: no date " +
                 std::to_string(i) + "\r\nDate: 10:00\r\n\r\nText\r\n\r\n";
    }
    Put(profile / "Mail/Local Folders/Inbox", inbox);
    // A date that cannot be parsed costs a notice, not the message: all six are stored.
    EXPECT_EQ(Load().stored, 6);
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    const std::string head =
        "Repeated = 6 times in this load, the first 3 shown and logged:\r\nError: 9 Subscript out of "
        "range\r\npvParseDate; \r\nFirst from:\r\n";
    const std::size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    std::vector<std::string> lines;
    // Collects lines up to the first empty one, where the next line end is found at the very place
    // the search began. If the log stops without an empty line, end is npos and the check inside
    // ends the test instead of looping on.
    for (std::size_t from = at + head.size(), end; (end = log.find("\r\n", from)) != from; from = end + 2) {
        ASSERT_NE(end, std::string::npos);
        lines.push_back(log.substr(from, end - from));
    }
    // Five places and a closing "  ..." that stands for the sixth message.
    ASSERT_EQ(lines.size(), 6u) << log.substr(at);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind("  Inbox, ", 0), 0u);
        // Only the start and the end of a line can be compared, because the path between them
        // depends on the temporary folder and may be shortened.
        const std::string tail = "/Inbox (the message at byte " + std::to_string(offsets[i]) + ")";
        // Without this check a line shorter than tail would make the unsigned subtraction below
        // wrap round, and substr would throw.
        ASSERT_GE(lines[i].size(), tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
        // The two extra characters are the indent in front of the place.
        EXPECT_LE(lines[i].size(), 2 + kPlaceChars);
    }
    EXPECT_EQ(lines[5], "  ...");
}

TEST(ThunderbirdFiles, ProfilesIniAndPrefsAreRead) {
    // Profile1 comes before Profile0 to show that entries keep the order of the file, not of their
    // numbers. Line ends are mixed on purpose, and the Install section has a Default but is no
    // profile.
    const auto entries = ReadProfilesIni(
        "[General]\nStartWithLastProfile=1\n\n[Profile1]\nName=b\nIsRelative=0\nPath=D:\\tb\n\n"
        "[Profile0]\r\nName=a\r\nIsRelative=1\r\nPath=Profiles/x.default\r\n[Install1234]\nDefault=Profiles/x\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "D:\\tb");
    EXPECT_FALSE(entries[0].relative);
    EXPECT_EQ(entries[1].path, "Profiles/x.default");
    EXPECT_TRUE(entries[1].relative);

    // Identities also keep file order, so id2 comes first. The escaped quote in id1 must be
    // undone, and id3 is dropped because it has no address.
    const TbPrefs prefs = ReadPrefsJs(
        "user_pref(\"mail.identity.id2.useremail\", \"two@t.example\");\n"
        "user_pref(\"mail.identity.id1.useremail\", \"o\\\"ne@t.example\");\n"
        "user_pref(\"mail.identity.id1.stationery_folder\", \"mailbox://nobody@Local%20Folders/Vorlagen\");\n"
        "user_pref(\"mail.identity.id3.fullName\", \"No Address\");\n");
    ASSERT_EQ(prefs.identities.size(), 2u);
    EXPECT_EQ(prefs.identities[0].second, "two@t.example");
    EXPECT_EQ(prefs.identities[1].second, "o\"ne@t.example");
    // The key is the last part of the folder's address in lower case: Vorlagen is looked up as
    // vorlagen.
    EXPECT_EQ(prefs.folderRoles.at("vorlagen"), FolderRole::Templates);
}

}  // namespace
}  // namespace pv
