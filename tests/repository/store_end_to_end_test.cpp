// A whole message file parsed by the header parser and saved by the repository's store,
// then read back from the repository field by field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "import/run/hand_over.h"
#include "import/run/message_store.h"
#include "parse/header_parser.h"
#include "platform/oledate.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"
#include "store_fixture.h"

namespace pv {
namespace {

// Hands every record on to the repository's store and keeps a copy of it as saved.
class RecordingStore : public MessageStore {
public:
    // The copy is taken after the real save, because the save works on the record by reference and
    // can change it, for instance by filling Body from the HTML. Taken before the call, the copy
    // would show only what the parser gave. A record is kept even when the save wrote no row, so
    // the size of the list counts hand-overs, not stored messages.
    void dbSaveMesage(const std::string& fileName, MessageRecord& record, const std::string& application,
                      bool noAsk, ImportRun* run) override {
        RepositoryStore().dbSaveMesage(fileName, record, application, noAsk, run);
        records.push_back(record);
    }
    bool IsEmailExist(const std::string& id) override { return RepositoryStore().IsEmailExist(id); }
    bool IsFromMe(const std::string& a) override { return RepositoryStore().IsFromMe(a); }
    std::vector<MessageRecord> records;
};

// Puts the recording store between the parser and the repository, so that a test can compare the
// stored row with the record that went in.
class StoreEndToEnd : public test::RepositoryTest {
protected:
    // The base class opens the repository first. The recording store forwards to it, so it is
    // installed only afterwards.
    void SetUp() override {
        RepositoryTest::SetUp();
        SetMessageStore(&store);
    }
    // The installed pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture dies. Otherwise the program would keep a pointer to a destroyed store.
    void TearDown() override {
        SetMessageStore(nullptr);
        RepositoryTest::TearDown();
    }
    RecordingStore store;
};

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". The input must hold
// bare line feeds: a "\r\n" in it would come out as "\r\r\n".
std::string Crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Follows one message through parsing, the sender question, the save and the read-back, then
// offers the same file again. Values the store derives are checked against literals, and several
// of the others against the recorded copy.
TEST_F(StoreEndToEnd, MultipartMessageIsParsedStoredAndReadBack) {
    const std::string raw = Crlf(
        "From: \"Anna Berg\" <anna@example.org>\n"
        "To: Bob <bob@example.com>, \"Carl O'Hara\" <carl@example.com>\n"
        "Cc: Dora <dora@example.com>\n"
        "Subject: =?utf-8?Q?Caf=C3=A9_plans?=\n"
        "Date: Tue, 15 Dec 2026 09:59:00 +0000\n"
        "Importance: High\n"
        "Comment: first note\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"XYZ\"\n"
        "\n"
        "--XYZ\n"
        "Content-Type: text/html; charset=\"utf-8\"\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "<html><body><p>Caf=C3=A9 at <b>noon</b></p><p>See you</p></body></html>\n"
        "--XYZ\n"
        "Content-Type: application/pdf; name=\"plan.pdf\"\n"
        "Content-Disposition: attachment; filename=\"plan.pdf\"\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "JVBERi0xLjQK\n"
        "--XYZ--\n");
    const std::string file = MessageFile(raw, "oeTempMessage.msg");
    // The repository starts without correspondents, so the sender is unknown and the dialog comes
    // up. The answer has to be queued before the parse, which runs through to the save. The check
    // for one dialog below proves that it was asked once.
    ui.senderAnswers.push_back(SenderAnswer::Accept);
    ImportRun run(ProgramSession());
    ASSERT_TRUE(dbxParseMessage(run, file, FolderContext{"Inbox", "Local Folders", "Main Identity"},
                                "Outlook Express", "Cafe plans_20261215095900"));
    ASSERT_EQ(store.records.size(), 1u);
    const MessageRecord& r = store.records[0];
    EXPECT_EQ(ui.senderDialogs.size(), 1u);
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());

    ASSERT_EQ(Rows("Email"), 1);
    jet::Recordset rs;
    rs.Open("SELECT * FROM Email", RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly,
            jet::adCmdText);
    const long long id = rs.Get("ID").AsLong();
    // What the store derives.
    EXPECT_EQ(rs.Get("Body").AsText(), "Caf\xC3\xA9 at noon\r\n\r\nSee you");
    EXPECT_EQ(rs.Get("Subject").AsText(), "Caf\xC3\xA9 plans");
    // The header says "High", and the column holds it in capitals.
    EXPECT_EQ(rs.Get("EmailImportance").AsText(), "HIGH");
    EXPECT_EQ(rs.Get("Notes").AsText(), "first note");
    EXPECT_EQ(rs.Get("Application").AsText(), "Outlook Express");
    EXPECT_EQ(rs.Get("Folder").AsText(), "Inbox");
    EXPECT_EQ(rs.Get("Parent").AsText(), "Local Folders");
    EXPECT_EQ(rs.Get("Identity").AsText(), "Main Identity");
    EXPECT_EQ(rs.Get("EntryID").AsText(), "Cafe plans_20261215095900");
    EXPECT_EQ(rs.Get("Direction").AsText(), "In");
    EXPECT_EQ(rs.Get("UserName").AsText(), "tester");
    // The header's zone is +0000 and its clock reading comes back unchanged, the same digits that
    // end the entry ID.
    EXPECT_EQ(FormatIsoDate(*rs.Get("CreationTime").AsDate()), "2026-12-15 09:59:00");
    // Every other field as the parser gave it.
    EXPECT_EQ(rs.Get("HTMLBody").AsText(), r.HTMLBody);
    EXPECT_EQ(rs.Get("NameFrom").AsText(), r.NameFrom);
    EXPECT_EQ(rs.Get("AddressFrom").AsText(), "anna@example.org");
    EXPECT_EQ(rs.Get("FromToName").AsText(), r.FromToName);
    EXPECT_EQ(rs.Get("FromToAddress").AsText(), r.FromToAddress);
    EXPECT_EQ(rs.Get("gwTimeShift").AsText(), r.gwTimeShift);
    EXPECT_EQ(rs.Get("ReceivedTime").AsDate(), r.ReceivedTime);
    EXPECT_EQ(rs.Get("Charset").AsText(), r.Charset);
    EXPECT_EQ(rs.Get("Encoding").AsText(), r.Encoding);
    // Two mailboxes in the To header, one of them with an apostrophe in its quoted name.
    EXPECT_EQ(rs.Get("CountMailTo").AsLong(), 2);
    EXPECT_EQ(rs.Get("CountCC").AsLong(), 1);
    EXPECT_EQ(rs.Get("FilesNum").AsLong(), 1);
    // The row holds the ID of the correspondent, not the name, so the expected value is looked up
    // by name.
    EXPECT_EQ(rs.Get("FromTo").AsLong(), Count("SELECT ID FROM MeContact WHERE Name = '" + r.NameFrom + "'"));
    // The project takes its name from the folder passed to the parser.
    EXPECT_EQ(rs.Get("ProjectID").AsLong(), Count("SELECT ID FROM tblProject WHERE ProjectName = 'Inbox'"));

    const std::string ids = std::to_string(id);
    EXPECT_EQ(Text("SELECT FileName FROM Attachment WHERE EmailID = " + ids), "plan.pdf");
    EXPECT_EQ(Count("SELECT Count(*) FROM ToRecipient WHERE EmailID = " + ids), 2);
    EXPECT_EQ(Text("SELECT Name FROM ToRecipient WHERE Address = 'carl@example.com'"), "Carl O'Hara");
    EXPECT_EQ(Text("SELECT Address FROM ccRecipient WHERE EmailID = " + ids), "dora@example.com");
    // Text reads the first row only, which here is the sender: recipients of an incoming message
    // are not added as correspondents.
    EXPECT_EQ(Text("SELECT Address FROM ContactEmail"), "anna@example.org");

    // The raw file, byte for byte.
    jet::Recordset pieces;
    // The file is stored in rows that have to be joined in the order they were added, hence the
    // sort by ID.
    pieces.Open("SELECT FileBody FROM FileRepository WHERE FileID=" + ids + "\r\nORDER BY ID",
                RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    std::string joined;
    for (; !pieces.Eof(); pieces.MoveNext()) joined += pieces.Get("FileBody").Raw();
    // Compared as a bool, so that a mismatch does not print both whole files.
    EXPECT_TRUE(joined == raw);

    // Parsed again, the message is known and not offered a second time.
    EXPECT_FALSE(dbxParseMessage(run, file, FolderContext{"Inbox", "Local Folders", "Main Identity"},
                                 "Outlook Express", "Cafe plans_20261215095900"));
    // The second parse returned false, and it also left the table with its single row.
    EXPECT_EQ(Rows("Email"), 1);
}

}  // namespace
}  // namespace pv
