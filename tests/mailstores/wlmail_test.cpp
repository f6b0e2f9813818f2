// Windows Mail and Windows Live Mail stores written by the test (folders of .eml files,
// account files), loaded end to end into a repository.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/settings.h"
#include "mailstores/store_fixture.h"
#include "wlmail/wlmail_source.h"
#include "wlmail/wlmail_store.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::MailText;

// Loads Windows Mail and Windows Live Mail stores, folders of .eml files with .oeaccount files
// beside them, and checks the stored messages, own addresses and failure counts. Account builds
// the XML of one account file, with extra placed just before the closing tag. The store is found
// through a registry value that SetUp writes; tests replace that value to move the store, break it
// or take it away. Store, registry and limits have to be ready before Load, and a second Load in
// one test works on the same repository. The last test calls the account file reader directly.
std::string Account(const std::string& name, const std::string& address, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<MessageAccount>\r\n"
           "<Account_Name type=\"SZ\">" +
           name +
           "</Account_Name>\r\n"
           "<SMTP_Display_Name type=\"SZ\">Sam Sample</SMTP_Display_Name>\r\n"
           "<SMTP_Email_Address type=\"SZ\">" +
           address + "</SMTP_Email_Address>\r\n" + extra + "</MessageAccount>\r\n";
}

class WlMailTest : public test::StoreSourceTest {
protected:
    void SetUp() override {
        StoreSourceTest::SetUp();
        sources.Add(wlm);
        sources.SetChosen("WindowsLiveMail", true);
        // Replaces the empty registry written by the base SetUp. Backslashes are doubled once for
        // C++ and once for the registry file, so the value read is C:\Mail\Live, which the drive
        // mapping turns into the folder named by root.
        WriteRegistry(
            "[Software\\\\Microsoft\\\\Windows Live Mail] 1086091200\n\"Store Root\"=str(2):\"C:\\\\Mail\\\\Live\"\n\n");
        fs::create_directories(root);
    }
    // Paths are relative to the store root, and missing folders are created on the way.
    void Put(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        test::WriteFileBytes(root / relative, text);
    }
    // A store of an account with its IMAP folders and the local storage folders.
    void WriteStore() {
        // Gesendet is known as the sent folder only through this element; the folder's own name is
        // not English.
        Put("Imap (sam)/account{1}.oeaccount",
            Account("Imap", "sam@sample.example",
                    "<IMAP_Sent_Items_Folder type=\"SZ\">Gesendet</IMAP_Sent_Items_Folder>\r\n"));
        Put("Imap (sam)/Gesendet/h.eml",
            MailText("Sam <sam@sample.example>", "<dave@d.example>", "h sent by imap", 8));
        Put("Imap (sam)/Inbox/i.eml",
            MailText("<erin@e.example>", "<sam@sample.example>", "i imap inbox", 9));
        Put("Storage Folders/Inbox/a.eml",
            MailText("Bob <bob@b.example>", "<sam@sample.example>", "a inbox", 1));
        Put("Storage Folders/Inbox/Sub/g.eml",
            MailText("<carol@c.example>", "<sam@sample.example>", "g sub", 7));
        Put("Storage Folders/Sent items/c.eml",
            MailText("<sam@sample.example>", "<carol@c.example>", "c sent", 3));
        // Junk is loaded as received mail, unlike the drafts, deleted items and outbox below.
        Put("Storage Folders/Junk e-mail/j.eml",
            MailText("<spam@x.example>", "<sam@sample.example>", "j junk", 10));
        Put("Storage Folders/Drafts/d.eml", MailText("<sam@sample.example>", "<x@x.example>", "d draft", 4));
        Put("Storage Folders/Deleted items/e.eml",
            MailText("<y@y.example>", "<sam@sample.example>", "e deleted", 5));
        // Left out because of the folder above it, since Old by itself could be an ordinary
        // folder.
        Put("Storage Folders/Deleted items/Old/k.eml",
            MailText("<y@y.example>", "<sam@sample.example>", "k deleted below", 5));
        Put("Storage Folders/Outbox/f.eml", MailText("<sam@sample.example>", "<z@z.example>", "f outbox", 6));
        // Lies in the root among the folders and holds no mail; the load must pass over it without
        // counting a failure.
        Put("Mail.MSMessageStore", std::string(4096, '\0'));
    }

    // Uses dir from the base class, which is built before the members declared here.
    fs::path root = dir / "drive_c/Mail/Live";
    WlMailSource wlm;
};

TEST_F(WlMailTest, EveryIncludedMessageIsStoredOnceWithItsFolderDirectionAndCorrespondent) {
    WriteStore();
    const ImportTally first = Load();
    // Ten messages are written and six stored: the draft, the two deleted ones and the one in the
    // outbox stay out.
    EXPECT_EQ(first.stored, 6);
    EXPECT_TRUE(first.AllRead());
    EXPECT_EQ(Stored(),
              (std::vector<std::string>{
                  "a inbox|Inbox|Storage Folders.Inbox|In|bob@b.example|Windows Live Mail",
                  "c sent|Sent items|Storage Folders.Sent items|Out|carol@c.example|Windows Live Mail",
                  "g sub|Sub|Storage Folders.Inbox.Sub|In|carol@c.example|Windows Live Mail",
                  "h sent by imap|Gesendet|Imap (sam).Gesendet|Out|dave@d.example|Windows Live Mail",
                  "i imap inbox|Inbox|Imap (sam).Inbox|In|erin@e.example|Windows Live Mail",
                  "j junk|Junk e-mail|Storage Folders.Junk e-mail|In|spam@x.example|Windows Live Mail",
              }));
    EXPECT_EQ(OwnAddresses(), (std::vector<std::string>{"sam@sample.example|Windows Live Mail"}));

    // A second load finds every message known; a message added is the only one a third stores.
    const ImportTally second = Load();
    EXPECT_EQ(second.stored, 0);
    EXPECT_EQ(second.known, 6);
    Put("Storage Folders/Inbox/new.eml", MailText("<fred@f.example>", "<sam@sample.example>", "new one", 11));
    // A store copied with new file times and a message moved to another folder add nothing.
    fs::rename(root / "Storage Folders/Inbox/a.eml", root / "Storage Folders/Inbox/Sub/a-moved.eml");
    const ImportTally third = Load();
    EXPECT_EQ(third.stored, 1);
    EXPECT_EQ(Column("SELECT Folder FROM Email WHERE Subject = 'new one'"),
              (std::vector<std::string>{"Inbox"}));
    // Six from the first load and one from the third; a second row for the moved message would
    // make it eight.
    EXPECT_EQ(Column("SELECT Count(*) FROM Email"), (std::vector<std::string>{"7"}));
}

TEST_F(WlMailTest, AFirstLoadAsksTakesTheAccountsAddressesAndStoresEachTextOnce) {
    ProgramSession().Loads().FirstLoad = true;
    WriteStore();
    // The same message twice in a folder and once more in another: one text, one message.
    const std::string copy = MailText("<kim@k.example>", "<sam@sample.example>", "copied", 12);
    // The three files hold the same bytes under different names, two in one folder and one in
    // another, so only their text can show that they are one message.
    for (const char* f : {"Storage Folders/Inbox/copy1.eml", "Storage Folders/Inbox/copy2.eml",
                          "Storage Folders/Trips/copy3.eml"})
        Put(f, copy);
    ui.yesNoAnswers = {true};
    const ImportTally t = Load();
    EXPECT_EQ(ui.questions,
              (std::vector<std::string>{
                  "Would you like to load email from Windows Mail and Windows Live Mail to Repository?"}));
    // The six messages of the store and one for the three copies.
    EXPECT_EQ(t.stored, 7);
    EXPECT_EQ(Column("SELECT Count(*) FROM Email WHERE Subject = 'copied'"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(OwnAddresses(), (std::vector<std::string>{"sam@sample.example|Windows Live Mail"}));
    EXPECT_EQ(GetParameter("WindowsLiveMail", "1", "ParameterAmount").AsText(), "1");
}

TEST_F(WlMailTest, AFirstLoadWithoutAStoreAsksNothing) {
    ProgramSession().Loads().FirstLoad = true;
    // The store folder still exists, but nothing in the registry leads to it any more. Having no
    // store is not a failure, so the load still counts as fully read.
    WriteRegistry("");
    const ImportTally t = Load();
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(t.stored, 0);
    EXPECT_TRUE(t.AllRead());
}

TEST_F(WlMailTest, BadEntriesAreSkippedCountedAndLoggedAndTheRestLoads) {
    AppState().LogEnabled = false;
    Put("Storage Folders/Inbox/a.eml", MailText("<bob@b.example>", "<sam@sample.example>", "a inbox", 1));
    // The 5000 added characters alone exceed the limit of 4096 set below, while a.eml stays well
    // under it.
    Put("Storage Folders/Inbox/big.eml",
        MailText("<bob@b.example>", "<sam@sample.example>", "big", 2) + std::string(5000, 'x'));
    wlm.maxMessageBytes = 4096;
    // Opening a pipe for reading normally waits until someone writes to it. Nobody does here, so a
    // reader that opened it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo((root / "Storage Folders/Inbox/fifo.eml").c_str(), 0600), 0);
    // A directory with the ending of a message is counted as an unreadable message, not as a
    // folder.
    fs::create_directories(root / "Storage Folders/Inbox/folder.eml");
    // The link names itself, so it can never be resolved to a file.
    fs::create_symlink("loop.eml", root / "Storage Folders/Inbox/loop.eml");
    // Points to a folder above itself; entering it would meet the same link again at each level,
    // so it is counted as an unreadable folder.
    fs::create_symlink(root / "Storage Folders", root / "Storage Folders/Inbox/linked");
    Put("bad.oeaccount", "this is no XML at all");
    Put("unclosed.oeaccount", "<MessageAccount><Account_Name>x</Account_Name>");
    // The padding alone is as long as the limit, so the XML around it takes the file over. It is
    // well formed, and size is the only reason to refuse it.
    Put("huge.oeaccount", Account("Huge", "huge@h.example", std::string(kMaxAccountFileBytes, ' ')));
    const ImportTally t = Load();
    EXPECT_EQ(t.stored, 1);
    // fifo, folder, loop and the oversized message; the three account files and the link.
    EXPECT_EQ(t.unreadableMessages, 4);
    EXPECT_EQ(t.unreadableFolders, 4);
    // No address may be taken from a refused account file, not even the readable one in
    // huge.oeaccount.
    EXPECT_TRUE(OwnAddresses().empty());
}

TEST_F(WlMailTest, AStoreRootThatIsNoFolderIsSkippedAndCounted) {
    // The first value names nothing at all, the second a plain file.
    for (const char* value : {"C:\\\\Nowhere", "C:\\\\Mail\\\\afile"}) {
        SCOPED_TRACE(value);
        test::WriteFileBytes(dir / "drive_c/Mail/afile", "not a folder");
        // The bad root belongs to Windows Mail and the good one to Windows Live Mail, so a failure
        // in one must not keep the other from loading.
        WriteRegistry(
            std::string("[Software\\\\Microsoft\\\\Windows Mail] 1086091200\n\"Store Root\"=str(2):\"") +
            value +
            "\"\n\n[Software\\\\Microsoft\\\\Windows Live Mail] 1086091200\n\"Store Root\"=str(2):\"C:\\\\Mail\\\\Live\"\n\n");
        Put("Storage Folders/Inbox/a.eml", MailText("<bob@b.example>", "<sam@sample.example>", "a inbox", 1));
        const ImportTally t = Load();
        EXPECT_EQ(t.unreadableFolders, 1);
        // Both rounds share one repository. The second finds a.eml already known, so the count
        // stays at one.
        EXPECT_EQ(Column("SELECT Count(*) FROM Email"), (std::vector<std::string>{"1"}));
    }
}

TEST_F(WlMailTest, WithoutTheRegistryValueTheDefaultFolderIsRead) {
    WriteRegistry("");
    setenv("LOCALAPPDATA", (dir / "drive_c/Users/sam/AppData/Local").c_str(), 1);
    // With no registry value the store is looked for below LOCALAPPDATA. The message is then
    // recorded under Windows Mail, with a parent path that starts at Local Folders.
    const fs::path store = dir / "drive_c/Users/sam/AppData/Local/Microsoft/Windows Mail/Local Folders/Inbox";
    fs::create_directories(store);
    test::WriteFileBytes(store / "m.eml", MailText("<bob@b.example>", "<sam@sample.example>", "vista", 1));
    const ImportTally t = Load();
    // TearDown does not clear this variable, so it is removed here, ahead of the checks.
    unsetenv("LOCALAPPDATA");
    EXPECT_EQ(t.stored, 1);
    EXPECT_EQ(Stored(),
              (std::vector<std::string>{"vista|Inbox|Local Folders.Inbox|In|bob@b.example|Windows Mail"}));
}

TEST(OeAccountFile, AccountNamesAddressAndFolderRolesAreRead) {
    struct Case {
        std::string text;
        bool ok;
        std::string address;
    };
    // Builds UTF-16 with the low byte first: the mark ff fe, then each character followed by a
    // zero byte, so M becomes 4d 00. This works because the text is plain ASCII. The XML
    // declaration inside still says utf-8, so the mark has to win over it.
    const std::string utf16 = [] {
        const std::string a = Account("Mail", "u16@sample.example");
        std::string t = "\xff\xfe";
        for (char c : a) {
            t += c;
            t += '\0';
        }
        return t;
    }();
    // The refused texts differ in kind: no XML, nothing at all, tags closed in the wrong order,
    // two root elements, and a tag that never ends.
    const std::vector<Case> cases = {
        {Account("Mail", "sam@sample.example"), true, "sam@sample.example"},
        {utf16, true, "u16@sample.example"},
        {"\xef\xbb\xbf" + Account("Mail", "bom@sample.example"), true, "bom@sample.example"},
        {Account("Mail", "a&amp;b@sample.example"), true, "a&b@sample.example"},
        {"no xml", false, ""},
        {"", false, ""},
        {"<a><b></a></b>", false, ""},
        {"<a></a><b></b>", false, ""},
        {"<a", false, ""},
    };
    for (const Case& c : cases) {
        WlmAccount account;
        std::string why;
        EXPECT_EQ(ReadOeAccount(c.text, account, why), c.ok) << c.text << " " << why;
        // The address is compared only after a successful read; what a failed one leaves in
        // account is not checked.
        if (c.ok) {
            EXPECT_EQ(account.address, c.address);
        }
    }
}

}  // namespace
}  // namespace pv
