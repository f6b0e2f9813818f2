/*
 * Checks what saving a single message writes to the repository, and what it leaves alone when it
 * fails or is cancelled. Most tests build a record, save it with a raw file through the fixture,
 * and then read the tables, the session's load figures and the scripted front end's message boxes.
 * The remaining tests call the store's smaller functions directly: duplicate lookup, projects, the
 * user's own addresses and the default date range. Each test starts from a fresh repository, so
 * exact row counts can be expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"
#include "store_fixture.h"

namespace pv {
namespace {

using test::RepositoryTest;

class StoreTest : public RepositoryTest {
protected:
    // By default the save runs without asking about the sender and outside any import run, so no
    // dialog answer has to be queued. The raw file has the same name each time, so a later call
    // works on the same path.
    void Save(MessageRecord& r, const std::string& bytes = "raw message\r\n", bool noAsk = true,
              ImportRun* run = nullptr) {
        dbSaveMesage(MessageFile(bytes), r, "Outlook Express", noAsk, run);
    }
    // The ID is matched as it stands in the table and is put into the SQL unescaped, so callers
    // pass plain IDs without quotes.
    long long EmailId(const std::string& entryId) {
        return Count("SELECT ID FROM Email WHERE EntryID = '" + entryId + "'");
    }
    // Finds the message copies a failed save leaves in the log folder. With start position 0,
    // rfind can match only at the front, so this is a test for names that begin with "pv".
    std::vector<std::string> LogCopies() {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(AppState().LogFolder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("pv", 0) == 0) found.push_back(e.path().string());
        }
        return found;
    }
};

TEST_F(StoreTest, EmailRowGetsEveryField) {
    MessageRecord r = Incoming("Ann O'Neil", "ann@example.org", "key_20240305102030");
    r.Importance = "high";
    r.Notes = "a comment";
    r.HTMLBody = "<p>html</p>";
    r.FilesNum = 1;
    r.AttachFiles[0] = "report.pdf";
    // Set later than the message's received time in March 2024, so that the save has to lower it.
    // The check below would prove nothing from an earlier date.
    ProgramSession().Loads().LoadDate = DateSerial(2030, 1, 1);
    Save(r);

    ASSERT_EQ(Rows("Email"), 1);
    jet::Recordset rs;
    rs.Open("SELECT * FROM Email", RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly,
            jet::adCmdText);
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Get("Application").AsText(), "Outlook Express");
    EXPECT_EQ(rs.Get("Identity").AsText(), "Main Identity");
    EXPECT_EQ(rs.Get("Folder").AsText(), "Inbox");
    EXPECT_EQ(rs.Get("Parent").AsText(), "Local Folders");
    EXPECT_EQ(rs.Get("gwTimeShift").AsText(), "+0300");
    EXPECT_EQ(rs.Get("Body").AsText(), "Body of key_20240305102030\r\n");
    EXPECT_EQ(rs.Get("HTMLBody").AsText(), "<p>html</p>");
    EXPECT_EQ(rs.Get("Direction").AsText(), "In");
    EXPECT_EQ(rs.Get("CreationTime").AsDate(), r.CreationTime);
    EXPECT_EQ(rs.Get("ReceivedTime").AsDate(), r.ReceivedTime);
    EXPECT_EQ(rs.Get("EntryID").AsText(), "key_20240305102030");
    // Given as "high", stored in capitals.
    EXPECT_EQ(rs.Get("EmailImportance").AsText(), "HIGH");
    EXPECT_EQ(rs.Get("NameFrom").AsText(), "Ann O'Neil");
    EXPECT_EQ(rs.Get("AddressFrom").AsText(), "ann@example.org");
    EXPECT_EQ(rs.Get("FromToName").AsText(), "Ann O'Neil");
    EXPECT_EQ(rs.Get("FromToAddress").AsText(), "ann@example.org");
    EXPECT_EQ(rs.Get("CountMailTo").AsLong(), 1);
    EXPECT_EQ(rs.Get("CountCC").AsLong(), 0);
    EXPECT_EQ(rs.Get("FilesNum").AsLong(), 1);
    EXPECT_EQ(rs.Get("Subject").AsText(), "Subject of key_20240305102030");
    EXPECT_EQ(rs.Get("UserName").AsText(), "tester");
    EXPECT_EQ(rs.Get("Notes").AsText(), "a comment");
    EXPECT_EQ(rs.Get("Charset").AsText(), "windows-1252");
    EXPECT_EQ(rs.Get("Encoding").AsText(), "7bit");
    // The quote is doubled for SQL here, while the record holds the plain name.
    EXPECT_EQ(rs.Get("FromTo").AsLong(), Count("SELECT ID FROM MeContact WHERE Name = 'Ann O''Neil'"));
    EXPECT_EQ(rs.Get("ProjectID").AsLong(), Count("SELECT ID FROM tblProject WHERE ProjectName = 'Inbox'"));
    // The equalities above compare two lookups, which could also agree on zero. These checks
    // demand real IDs.
    EXPECT_NE(rs.Get("FromTo").AsLong(), 0);
    EXPECT_NE(rs.Get("ProjectID").AsLong(), 0);

    EXPECT_EQ(ProgramSession().Loads().SavedCount, 1);
    EXPECT_EQ(ProgramSession().Loads().LastSubject, "Subject of key_20240305102030");
    EXPECT_EQ(ProgramSession().Loads().LoadDate, r.ReceivedTime);  // sank to the received time
    EXPECT_EQ(ui.LastStatus(1), "Subject of key_20240305102030");
    EXPECT_TRUE(ui.BoxTexts().empty());
}

TEST_F(StoreTest, TextsAreCutWhereTheStoreCutsAndStoredSafely) {
    // Quotes, a control character and a piece of SQL have to come back as plain text, which shows
    // that values are stored and never run as part of a statement.
    MessageRecord r = Incoming("Bob \"the\" 'Builder'\x01", "bob'; DROP TABLE Email; --@example.org", "k1");
    const std::string e5 = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";          // five two-byte characters
    // 250 + 5 + 6 + 39 = 300 characters, but 305 bytes. The cut at 255 characters falls just after
    // the five accented ones, at byte 260. A cut at 255 bytes would split the third of them in
    // half.
    r.Subject = std::string(250, 's') + e5 + "'\"tail" + std::string(39, 'x');  // 300 characters
    r.Identity = std::string(300, 'i');
    r.Parent = std::string(300, 'p');
    r.Charset = std::string(300, 'c');
    r.Encoding = std::string(300, 'e');
    r.Importance = "Normal";
    ProgramSession().Loads().LoadDate = DateSerial(2000, 1, 1);  // earlier than the message: stays
    Save(r);

    EXPECT_EQ(Text("SELECT Subject FROM Email"), std::string(250, 's') + e5);  // 255 characters
    EXPECT_EQ(Text("SELECT Identity FROM Email"), std::string(255, 'i'));
    EXPECT_EQ(Text("SELECT Parent FROM Email"), std::string(255, 'p'));
    EXPECT_EQ(Text("SELECT Charset FROM Email"), std::string(255, 'c'));
    EXPECT_EQ(Text("SELECT Encoding FROM Email"), std::string(255, 'e'));
    EXPECT_EQ(Text("SELECT NameFrom FROM Email"), "Bob \"the\" 'Builder'\x01");
    EXPECT_EQ(Text("SELECT AddressFrom FROM Email"), "bob'; DROP TABLE Email; --@example.org");
    // "Normal" is stored as an empty text, unlike "high", which is kept as "HIGH".
    EXPECT_EQ(Text("SELECT EmailImportance FROM Email"), "");
    EXPECT_EQ(ProgramSession().Loads().LastSubject, r.Subject);  // the whole subject, not the cut one
    EXPECT_EQ(ProgramSession().Loads().LoadDate, DateSerial(2000, 1, 1));
    // The correspondent was stored under the same unchanged name. Only the single quotes are
    // doubled, for SQL.
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE Name = 'Bob \"the\" ''Builder''\x01'"), 1);
}

// Without a comment the column is null rather than an empty text, so a query for IS NULL finds the
// row.
TEST_F(StoreTest, NotesStayNullWithoutAComment) {
    MessageRecord r = Incoming("A", "a@x", "k1");
    Save(r);
    EXPECT_TRUE(Value("SELECT Notes FROM Email").IsNull());
    EXPECT_EQ(Count("SELECT Count(*) FROM Email WHERE Notes IS NULL"), 1);
}

// Shows when the stored body comes from HTML. An empty body, or one that opens with lower-case
// "<html" or with the doctype, gives way to the converted HTML part. If there is no HTML part,
// such a body is itself converted. Plain text stays, and so does a body that opens with capital
// "<HTML>".
TEST_F(StoreTest, BodyFromHtml) {
    struct Row {
        const char* name;
        std::string body, html, htmlCharset, expected;
    };
    const std::vector<Row> rows = {
        {"html-only-converted", "", "<html><body><p>Hello</p><p>World</p></body></html>", "",
         "Hello\r\n\r\nWorld"},
        {"lower-html-body-replaced", "<html><body>source</body></html>", "<b>from html part</b>", "",
         "from html part"},
        {"doctype-body-replaced", "<!DOCTYPE html><html>x</html>", "<i>converted</i>", "", "converted"},
        {"capital-html-kept", "<HTML><BODY>kept</BODY></HTML>", "<b>other</b>", "",
         "<HTML><BODY>kept</BODY></HTML>"},
        {"plain-body-kept", "plain text", "<b>other</b>", "", "plain text"},
        {"html-body-without-html-part-converted-itself", "<html><body><p>only here</p></body></html>", "", "",
         "only here"},
        // The parser has decoded the HTML from its charset: every character, those of
        // entities included, reaches the body unchanged.
        {"unicode-html-kept-whole", "", "<p>café &rsquo;&nbsp;&euro; Впрочем спасибо</p>", "utf-8",
         "café \u2019\u00A0€ Впрочем спасибо"},
        {"neither-body", "", "", "", ""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The counter gives each row its own entry ID, html1, html2 and so on, by which the stored
        // message is found again. All rows share one repository.
        MessageRecord r = Incoming("A", "a@x", "html" + std::to_string(++n));
        r.Body = row.body;
        r.HTMLBody = row.html;
        r.HTMLCharset = row.htmlCharset;
        Save(r);
        // The save changes the caller's record as well as the table, so both are checked.
        EXPECT_EQ(r.Body, row.expected);
        EXPECT_EQ(Text("SELECT Body FROM Email WHERE EntryID = 'html" + std::to_string(n) + "'"),
                  row.expected);
        // The HTML part is stored as it came, even where the body was converted from it.
        EXPECT_EQ(Text("SELECT HTMLBody FROM Email WHERE EntryID = 'html" + std::to_string(n) + "'"),
                  row.html);
    }
}

// For an outgoing message the correspondents are the people written to: three To and two Cc
// recipients make five contacts, each with one address. FromTo points to the first To recipient.
TEST_F(StoreTest, OutgoingMessageRecipientsAndCorrespondents) {
    MessageRecord r = Outgoing("out1");
    AddTo(r, "To One", "one@x");
    AddTo(r, "To Two", "two@x");
    AddTo(r, "To Three", "three@x");
    AddCc(r, "Cc One", "c1@x");
    AddCc(r, "Cc Two", "c2@x");
    Save(r);

    EXPECT_EQ(Rows("ToRecipient"), 3);
    EXPECT_EQ(Rows("ccRecipient"), 2);
    const long long id = EmailId("out1");
    // The message ID is part of the condition, so the row must also be linked to this message.
    EXPECT_EQ(Count("SELECT Count(*) FROM ToRecipient WHERE EmailID = " + std::to_string(id) +
                    " AND Address = 'two@x' AND Name = 'To Two'"),
              1);
    EXPECT_EQ(Count("SELECT Count(*) FROM ccRecipient WHERE EmailID = " + std::to_string(id) +
                    " AND Address = 'c2@x' AND Name = 'Cc Two'"),
              1);
    EXPECT_EQ(Rows("MeContact"), 5);
    EXPECT_EQ(Rows("ContactEmail"), 5);
    EXPECT_EQ(Count("SELECT FromTo FROM Email"), Count("SELECT ID FROM MeContact WHERE Name = 'To One'"));
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE Name = 'Me'"), 0);  // the sender is not one
}

// The record from Incoming already holds "Me" as its To recipient, so the one added here makes
// two.
TEST_F(StoreTest, IncomingMessageSavesTheSenderAndBothRecipientKinds) {
    MessageRecord r = Incoming("Ann", "ann@x", "in1");
    AddTo(r, "Other", "other@x");
    AddCc(r, "Copy", "copy@x");
    Save(r);
    EXPECT_EQ(Rows("ToRecipient"), 2);
    EXPECT_EQ(Rows("ccRecipient"), 1);
    EXPECT_EQ(Rows("MeContact"), 1);  // only the sender becomes a correspondent
    EXPECT_EQ(Count("SELECT FromTo FROM Email"), Count("SELECT ID FROM MeContact WHERE Name = 'Ann'"));
}

// A message that is neither incoming nor outgoing is still stored, but without links to people.
TEST_F(StoreTest, OtherDirectionSavesNoCorrespondentNorRecipients) {
    MessageRecord r = Incoming("Ann", "ann@x", "odd1");
    r.Direction = MessageDirection::None;
    Save(r);
    EXPECT_EQ(Rows("Email"), 1);
    EXPECT_EQ(Rows("ToRecipient"), 0);
    EXPECT_EQ(Rows("MeContact"), 0);
    // Null and zero both count as "no correspondent" here.
    EXPECT_TRUE(Value("SELECT FromTo FROM Email").IsNull() || Count("SELECT FromTo FROM Email") == 0);
}

// Contacts are found by name. The first save adds Ann with one address, the second only a new
// address, and the third nothing, which leaves one contact, two addresses and three messages
// linked to it.
TEST_F(StoreTest, KnownCorrespondentGainsOnlyANewAddress) {
    MessageRecord first = Incoming("Ann", "ann@home", "a1");
    Save(first);
    MessageRecord second = Incoming("Ann", "ann@work", "a2");
    Save(second);
    MessageRecord third = Incoming("Ann", "ann@work", "a3");
    Save(third);
    EXPECT_EQ(Rows("MeContact"), 1);
    EXPECT_EQ(Rows("ContactEmail"), 2);
    const long long contact = Count("SELECT ID FROM MeContact WHERE Name = 'Ann'");
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE ContactID = " + std::to_string(contact)), 2);
    EXPECT_EQ(Count("SELECT Count(*) FROM Email WHERE FromTo = " + std::to_string(contact)), 3);
}

// An empty name gives the ID 0 and writes nothing, not even the address.
TEST_F(StoreTest, SaveCorrespondentOfAnEmptyNameIsZero) {
    EXPECT_EQ(SaveCorrespondent("x@y", ""), 0);
    EXPECT_EQ(Rows("MeContact"), 0);
    EXPECT_EQ(Rows("ContactEmail"), 0);
}

// The first call for a name adds a project and later calls return the same ID. Five calls with two
// names therefore leave two rows, and the name with quotes is found again like the plain one.
TEST_F(StoreTest, ProjectsAreFoundByFolderName) {
    const std::int32_t inbox = dbSaveProject("Inbox");
    EXPECT_NE(inbox, 0);
    EXPECT_EQ(dbSaveProject("Sent 'Items'"), dbSaveProject("Sent 'Items'"));
    EXPECT_EQ(dbSaveProject("Inbox"), inbox);
    EXPECT_EQ(Rows("tblProject"), 2);
}

// Two files are announced but only slot 0 has a name. The empty slot 1 gives no row.
TEST_F(StoreTest, EmptyAttachmentNameIsSkipped) {
    MessageRecord r = Incoming("A", "a@x", "att");
    r.FilesNum = 2;
    r.AttachFiles[0] = "it's a file.doc";
    Save(r);
    EXPECT_EQ(Rows("Attachment"), 1);
    EXPECT_EQ(Text("SELECT FileName FROM Attachment"), "it's a file.doc");
    EXPECT_EQ(Count("SELECT EmailID FROM Attachment"), EmailId("att"));
}

TEST_F(StoreTest, RawFileIsStoredInPiecesThatJoinBackByteForByte) {
    std::string bytes;
    // 32767 * 2 + 4466 = 70000 bytes, enough for two full pieces and a shorter last one. The
    // factor 7 runs through all 256 byte values, zero included, in each block of 256, and i / 256
    // shifts the pattern from block to block, so lost or swapped pieces would show.
    for (std::size_t i = 0; i < 32767u * 2 + 4466; ++i)
        bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    MessageRecord r = Incoming("A", "a@x", "raw");
    Save(r, bytes);

    const long long id = EmailId("raw");
    jet::Recordset rs;
    // The pieces carry no number of their own in this query. Their ID gives the order in which
    // they join back.
    rs.Open("SELECT FileBody, Application FROM FileRepository WHERE FileID=" + std::to_string(id) +
                "\r\nORDER BY ID",
            RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    std::vector<std::size_t> sizes;
    std::string joined;
    for (; !rs.Eof(); rs.MoveNext()) {
        // Raw gives the bytes of the piece, which are arbitrary here and not valid text.
        const std::string piece = rs.Get("FileBody").Raw();
        sizes.push_back(piece.size());
        joined += piece;
        EXPECT_EQ(rs.Get("Application").AsText(), "Outlook Express");
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32767, 32767, 4466}));
    EXPECT_TRUE(joined == bytes);
}

// The file ID 7 belongs to no message: the function is called on its own here. An empty file is no
// error and gives no row, while a missing file gives one error box and no row.
TEST_F(StoreTest, FileToDBOfAnEmptyFileAddsNoRowAndOfAMissingFileReports) {
    FileToDB(MessageFile(""), 7, "Text");
    EXPECT_EQ(Rows("FileRepository"), 0);
    FileToDB(dir / "missing.eml", 7, "Text");
    EXPECT_EQ(Rows("FileRepository"), 0);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Error)[0], "Error: FileToDB\r\n53 File not found");
}

// An entry ID is folded before it is stored and before it is looked up, with both kinds of quote
// turned into "_". So it's "quoted"_20240101 is stored as it_s _quoted__20240101, and either
// spelling finds it.
TEST_F(StoreTest, DuplicatesAreFoundByTheFoldedEntryId) {
    MessageRecord r = Incoming("A", "a@x", "it's \"quoted\"_20240101");
    Save(r);
    EXPECT_EQ(Text("SELECT EntryID FROM Email"), "it_s _quoted__20240101");
    EXPECT_TRUE(IsEmailExist("it's \"quoted\"_20240101"));
    EXPECT_TRUE(IsEmailExist("it_s _quoted__20240101"));
    EXPECT_FALSE(IsEmailExist("another"));
    // An empty ID counts as not stored.
    EXPECT_FALSE(IsEmailExist(""));
    // An entry ID longer than 255 characters is folded (cut) the same way when stored.
    MessageRecord longId = Incoming("A", "a@x", std::string(300, 'z'));
    Save(longId);
    EXPECT_TRUE(IsEmailExist(std::string(300, 'z')));
    // Only the first 255 characters take part, so an ID with another tail after them is taken for
    // the same message.
    EXPECT_TRUE(IsEmailExist(std::string(255, 'z') + "different tail"));
}

// The entry IDs of two messages whose long subjects share their start differ by their
// times and are stored whole, so neither is taken for the other.
TEST_F(StoreTest, LongSubjectsWithDifferentTimesAreTwoMessages) {
    // Longer than the 255 characters an entry ID may have. The times below differ by one second,
    // so the two IDs stay apart only if dbxMakeEntryId keeps the time within that limit.
    const std::string subject(400, 'q');
    MessageRecord first =
        Incoming("A", "a@x", dbxMakeEntryId(subject, DateSerial(2004, 1, 2) + TimeSerial(3, 4, 5)));
    MessageRecord second =
        Incoming("A", "a@x", dbxMakeEntryId(subject, DateSerial(2004, 1, 2) + TimeSerial(3, 4, 6)));
    ASSERT_FALSE(IsEmailExist(first.EntryID));
    Save(first);
    EXPECT_TRUE(IsEmailExist(first.EntryID));
    EXPECT_FALSE(IsEmailExist(second.EntryID));
    Save(second);
    EXPECT_EQ(Text("SELECT COUNT(*) FROM Email"), "2");
    // The row with the highest ID is the second message, and its entry ID must have been stored
    // uncut.
    EXPECT_EQ(Text("SELECT EntryID FROM Email WHERE ID = (SELECT MAX(ID) FROM Email)"), second.EntryID);
}

// An ignored ID makes IsEmailExist answer true although no message row exists. The lookup folds
// the quote to "_" first, so "skip'me" meets the ignored "skip_me".
TEST_F(StoreTest, IgnoredEntryIdCountsAsStored) {
    EXPECT_FALSE(IsIgnored("skip_me"));
    AddIgnored("skip_me");
    EXPECT_TRUE(IsIgnored("skip_me"));
    EXPECT_TRUE(IsEmailExist("skip'me"));  // folded to skip_me
    EXPECT_EQ(Rows("Email"), 0);
}

// The run is cancelled before the save starts. The save then returns without a row, without
// counting the message and without touching the status line.
TEST_F(StoreTest, CancelledImportStoresNothing) {
    ImportRun run(ProgramSession());
    run.Cancel();
    MessageRecord r = Incoming("A", "a@x", "c1");
    Save(r, "raw message\r\n", true, &run);
    EXPECT_EQ(Rows("Email"), 0);
    EXPECT_EQ(ProgramSession().Loads().SavedCount, 0);
    EXPECT_TRUE(ui.statusTexts.empty());
}

// A failure at any step after the first write leaves no row of the message, no count,
// one report naming the step, and a copy of the message file in the log folder.
TEST_F(StoreTest, FailureAtAnyStepRollsTheWholeMessageBack) {
    // The tables that must be empty after each failure. The message below has a recipient of each
    // kind and an attachment, so that a complete save would have written to them.
    const char* tables[] = {"Email",        "Attachment",  "FileRepository", "MeContact",
                            "ContactEmail", "ToRecipient", "ccRecipient",    "tblProject"};
    // The step numbers the save passes to the probe. The same number ends the name in the error
    // box, so step 9 is reported as "dbSaveMesage9".
    for (int failing : {6, 7, 8, 9, 10, 11, 12, 13}) {
        SCOPED_TRACE("step " + std::to_string(failing));
        // Copies and boxes left from the previous step are removed, so that exactly one of each
        // can be expected for this one.
        for (const auto& p : LogCopies()) std::filesystem::remove(p);
        ui.boxes.clear();
        // The save calls the probe as it reaches a step, and the error raised there takes the same
        // path as a real one. The step is captured by value.
        ProgramSession().SaveStepProbe() = [failing](int step) {
            if (step == failing) Raise(3021, "injected failure");
        };
        MessageRecord r = Outgoing("fail");
        AddTo(r, "To One", "one@x");
        AddCc(r, "Cc One", "c1@x");
        r.FilesNum = 1;
        r.AttachFiles[0] = "a.txt";
        // Later than the message, so a save that went through would lower it. That it stays in
        // 2030 shows that the session's figures change only on success.
        ProgramSession().Loads().LoadDate = DateSerial(2030, 1, 1);
        ProgramSession().Loads().LastSubject = "before";
        Save(r, "the raw message");
        ProgramSession().SaveStepProbe() = nullptr;

        // The table name is added to the message, because one check serves all eight tables.
        for (const char* t : tables) EXPECT_EQ(Rows(t), 0) << t;
        EXPECT_EQ(ProgramSession().Loads().SavedCount, 0);
        EXPECT_EQ(ProgramSession().Loads().LoadDate, DateSerial(2030, 1, 1));
        EXPECT_EQ(ProgramSession().Loads().LastSubject, "before");
        ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
        EXPECT_EQ(ui.BoxTexts(BoxKind::Error)[0],
                  "Error: dbSaveMesage" + std::to_string(failing) + "\r\n3021 injected failure");
        const auto copies = LogCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test::ReadFileBytes(copies[0]), "the raw message");
        // The mask keeps the nine permission bits. 0600 lets only the file's owner read and write
        // it.
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(copies[0]).permissions()) & 0777, 0600u)
            << "a copy of private mail";
    }
    // Nothing blocks the message once the failure is gone.
    ui.boxes.clear();
    // The same entry ID as in the failed rounds. It must count as unknown and be stored at the
    // first try.
    MessageRecord r = Outgoing("fail");
    AddTo(r, "To One", "one@x");
    EXPECT_FALSE(IsEmailExist("fail"));
    Save(r, "the raw message");
    EXPECT_TRUE(IsEmailExist("fail"));
    // The raw text is far shorter than one piece, so one row is expected, with none left from the
    // failed rounds.
    EXPECT_EQ(Rows("FileRepository"), 1);
    EXPECT_EQ(ProgramSession().Loads().SavedCount, 1);
    EXPECT_TRUE(ui.BoxTexts().empty());
}

// The message row needs its raw file, so a file that cannot be read undoes the whole save, the
// sender's contact included. The single box names FileToDB, where the error arose, and the save
// adds no second report.
TEST_F(StoreTest, MissingMessageFileFailsInFileToDBAndLeavesNoRow) {
    MessageRecord r = Incoming("A", "a@x", "nofile");
    dbSaveMesage(dir / "no such file.eml", r, "Text", true);
    EXPECT_EQ(Rows("Email"), 0);
    EXPECT_EQ(Rows("MeContact"), 0);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Error)[0], "Error: FileToDB\r\n53 File not found");
}

TEST_F(StoreTest, OwnAddresses) {
    EXPECT_FALSE(IsFromMe("me@x"));  // empty table
    dbSaveMeAddress({"Me", "me@x"}, "Outlook Express");
    // The address is already known, so this call changes nothing: the name and application of the
    // first call stay, as checked below.
    dbSaveMeAddress({"Me again", "me@x"}, "Outlook");
    dbSaveMeAddress({"O'Me", "o'me@x"}, "Outlook");
    EXPECT_EQ(Rows("MeAddress"), 2);
    EXPECT_TRUE(IsFromMe("me@x"));
    EXPECT_TRUE(IsFromMe("o'me@x"));
    EXPECT_FALSE(IsFromMe("you@x"));
    EXPECT_EQ(Text("SELECT FromName FROM MeAddress WHERE Address = 'me@x'"), "Me");
    EXPECT_EQ(Text("SELECT Application FROM MeAddress WHERE Address = 'me@x'"), "Outlook Express");
    // The store interface used by the parser gives the same answer as the free function.
    EXPECT_TRUE(RepositoryStore().IsFromMe("me@x"));
}

// Only a mailbox is learned as one of the user's: a sender written without "@" ("foo",
// "<>", the "no address" of older repositories) never turns incoming mail into "Out".
TEST_F(StoreTest, AnAddressWithoutAtIsNeverTheUsersOwn) {
    // None of these has an "@", so none is learned, not even the empty one.
    for (const char* address : {"foo", "", "no address", "moderator"}) {
        SCOPED_TRACE(address);
        dbSaveMeAddress({"Someone", address}, "Outlook Express");
        EXPECT_FALSE(IsFromMe(address));
    }
    EXPECT_EQ(Rows("MeAddress"), 0);
    // One learned before: still not the user's.
    RepositoryConnection().Execute(
        "INSERT INTO MeAddress (Address, FromName, Application) VALUES ('no address', 'x', 'Outlook')");
    // The row is there, put in by a direct statement, yet the answer is no. The lookup checks for
    // the "@" as well, not just the function that learns addresses.
    EXPECT_FALSE(IsFromMe("no address"));
}

TEST_F(StoreTest, LastOwnMessage) {
    // The three arguments are filled by the call. Starting values show that they stay as they were
    // when there is no outgoing message.
    std::string address = "keep@x", name = "keep", zone = "keep";
    GetMeLastEmail(address, name, zone);
    EXPECT_EQ(address + name + zone, "keep@xkeepkeep");  // no outgoing message

    MessageRecord older = Outgoing("o1");
    older.NameFrom = "Old";
    older.gwTimeShift = "+0200";
    Save(older);
    MessageRecord newer = Outgoing("o2");
    // One day later. The received time stays equal to the older message's, because Outgoing has
    // already set it, so the two differ in their creation time.
    newer.CreationTime = *older.CreationTime + 1;
    newer.NameFrom = "";
    newer.AddressFrom = "new@x";
    newer.gwTimeShift = "";
    Save(newer);
    GetMeLastEmail(address, name, zone);
    EXPECT_EQ(address, "new@x");
    // With an empty sender name the address stands in for it, and an empty time zone comes back as
    // "+0".
    EXPECT_EQ(name, "new@x");
    EXPECT_EQ(zone, "+0");
}

TEST_F(StoreTest, DefaultDateRange) {
    // With no messages both ends of the range are today.
    SetDefaultDateRange();
    EXPECT_EQ(AppState().DefaultDateFrom, TodayLocal());
    EXPECT_EQ(AppState().DefaultDateTo, TodayLocal());

    // The range runs over the column the list filters on (ReceivedTime), from its earliest
    // value, before 1990 too, to today or its latest value when that lies in the future.
    MessageRecord later = Incoming("A", "a@x", "d1");
    later.ReceivedTime = DateSerial(2001, 2, 3) + TimeSerial(4, 5, 6);
    Save(later);
    MessageRecord latest = Incoming("A", "a@x", "d2");
    latest.ReceivedTime = DateSerial(2010, 1, 1);
    Save(latest);
    SetDefaultDateRange();
    // The lower end keeps its time of day, 04:05:06.
    EXPECT_EQ(AppState().DefaultDateFrom, later.ReceivedTime);
    // The latest message is from 2010, which is in the past, so the upper end stays today.
    EXPECT_EQ(AppState().DefaultDateTo, TodayLocal());

    MessageRecord ancient = Incoming("A", "a@x", "d0");
    ancient.ReceivedTime = DateSerial(1980, 1, 1);
    // The creation time of 2005 lies after the 1980 received time. A range built on the wrong
    // column would miss 1980.
    ancient.CreationTime = DateSerial(2005, 1, 1);  // received "before" its date
    Save(ancient);
    MessageRecord future = Incoming("A", "a@x", "d3");
    future.ReceivedTime = TodayLocal() + 400 + TimeSerial(13, 0, 0);
    Save(future);
    SetDefaultDateRange();
    EXPECT_EQ(AppState().DefaultDateFrom, ancient.ReceivedTime);
    // The message came at 13:00 on that day, but the upper end is the bare date without the time.
    EXPECT_EQ(AppState().DefaultDateTo, TodayLocal() + 400);
}

// Null becomes an empty text, and other types are written out, so the number 42 gives "42".
TEST(NullToText, NullIsEmptyOtherValuesTheirText) {
    EXPECT_EQ(NullToText(jet::Variant()), "");
    EXPECT_EQ(NullToText(jet::Variant("abc")), "abc");
    EXPECT_EQ(NullToText(jet::Variant(42)), "42");
}

}  // namespace
}  // namespace pv
