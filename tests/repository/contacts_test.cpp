// The contacts' queries on a real repository: the list narrowed by a typed part of a name,
// a contact's row and addresses, the delete of a contact with everything of its messages,
// and the check of a typed address.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/jet/jet.h"
#include "repository/contacts.h"
#include "repository/message_store_db.h"
#include "store_fixture.h"

namespace pv::test {
namespace {

// Contacts come about in two ways here: Contact() inserts a bare MeContact row, while Message()
// saves a whole message and leaves it to the store to make the sender's contact, whose ID IdOf()
// then looks up by name.
class ContactsTest : public RepositoryTest {
protected:
    std::int32_t Contact(const std::string& name) {
        // LastInsertId() belongs to the connection, so it has to be read before anything else is
        // inserted on it.
        RepositoryConnection().Execute("INSERT INTO MeContact (Name, UserName) VALUES (?, 'tester')", {name});
        return static_cast<std::int32_t>(RepositoryConnection().LastInsertId());
    }
    // The names come back in the order of the query, so comparing the result with a vector checks
    // the sorting as well as the matches.
    std::vector<std::string> Listed(const std::string& search) {
        jet::Recordset rs;
        OpenContactsList(rs, search);
        std::vector<std::string> names;
        for (; !rs.Eof(); rs.MoveNext()) names.push_back(rs.Get("Name").AsText());
        return names;
    }
    // An incoming message of the named sender with an attachment, a To and a Cc recipient
    // and its raw file: rows in every table a message has.
    void Message(const std::string& name, const std::string& address, const std::string& entryId) {
        // The entry ID also goes into the attachment's name and the raw bytes, so two messages
        // differ in those too. FilesNum has to agree with the number of AttachFiles entries
        // filled.
        MessageRecord r = Incoming(name, address, entryId);
        r.FilesNum = 1;
        r.AttachFiles[0] = entryId + ".txt";
        AddCc(r, "Carol", "carol@example.org");
        dbSaveMesage(MessageFile("raw " + entryId + "\r\n"), r, "Outlook Express", true);
    }
    // The name is put into the statement as it stands, so it must hold no single quote. "O'Neil"
    // would end the literal early.
    std::int32_t IdOf(const std::string& name) {
        return static_cast<std::int32_t>(Count("SELECT ID FROM MeContact WHERE Name = '" + name + "'"));
    }
    // Rows of the messages of one contact in every table that holds rows of a message.
    long long MessageRows(std::int32_t contact) {
        // The subquery looks the message IDs up in Email at the time of each count. Once the Email
        // rows of a contact are gone it is empty, and the five counts built on it give 0 whatever
        // their tables still hold.
        const std::string ids = "(SELECT ID FROM Email WHERE FromTo = " + std::to_string(contact) + ")";
        return Count("SELECT Count(*) FROM Email WHERE FromTo = " + std::to_string(contact)) +
               Count("SELECT Count(*) FROM Attachment WHERE EmailID IN " + ids) +
               Count("SELECT Count(*) FROM ToRecipient WHERE EmailID IN " + ids) +
               Count("SELECT Count(*) FROM ccRecipient WHERE EmailID IN " + ids) +
               Count("SELECT Count(*) FROM FileRepository WHERE FileID IN " + ids) +
               Count("SELECT Count(*) FROM ObjectList WHERE ID IN " + ids);
    }
};

TEST_F(ContactsTest, EmptyTableListsNothing) {
    EXPECT_TRUE(Listed("").empty());
    EXPECT_TRUE(Listed("a").empty());
}

TEST_F(ContactsTest, SearchNarrowsAsTheNameIsTyped) {
    // Several names are there to expose a character taken as a wildcard. If the percent sign in
    // "50%" were one, "500 points" would be listed too; "axb" does the same for the underscore in
    // "a_b", and "x tag" for the brackets in "[x]".
    for (const char* n : {"Boris", "Anton", "Anna", "O'Neil", "50% off", "500 points", "[x] tag", "x tag",
                          "a_b", "axb", "back\\slash", "Борис"})
        Contact(n);
    struct Row {
        const char* name;
        std::string typed;
        std::vector<std::string> listed;
    };
    // The order ignores letter case: "a_b" comes before "Anna" and "axb" before "Boris", where a
    // plain byte order would put the capitals first.
    const std::vector<std::string> all = {"50% off", "500 points",  "[x] tag", "a_b",    "Anna",  "Anton",
                                          "axb",     "back\\slash", "Boris",   "O'Neil", "x tag", "Борис"};
    // A match may lie anywhere in the name, which is why "A" also finds "[x] tag" and
    // "back\\slash". The "nul" row needs its explicit length of 5: built from the literal alone,
    // the string would end at the NUL and be "An", which lists Anton as well. Only Anna is
    // expected, so the NUL has to be dropped and the letters after it still count.
    const Row rows[] = {
        {"nothing-typed-lists-all", "", all},
        {"only-blanks-list-all", "   ", all},
        {"first-letter", "A", {"[x] tag", "a_b", "Anna", "Anton", "axb", "back\\slash", "x tag"}},
        {"second-letter", "An", {"Anna", "Anton"}},
        {"third-letter", "Ann", {"Anna"}},
        {"letter-case-and-blanks-ignored", "  aNN  ", {"Anna"}},
        {"no-match", "Annx", {}},
        {"quote-matches-any-one-character", "O'N", {"500 points", "O'Neil"}},  // "oin"
        {"double-quote-too", "O\"Ne", {"O'Neil"}},
        {"percent-is-a-percent", "50%", {"50% off"}},
        {"underscore-is-an-underscore", "a_b", {"a_b"}},
        {"brackets-are-brackets", "[x]", {"[x] tag"}},
        {"lone-bracket", "[", {"[x] tag"}},
        {"backslash", "\\", {"back\\slash"}},
        {"cyrillic-any-case", "бор", {"Борис"}},
        {"statement-words", "'; DELETE FROM MeContact; --", {}},
        {"nul", std::string("An\0na", 5), {"Anna"}},
        {"very-long", std::string(10000, 'A'), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Listed(r.typed), r.listed);
    }
    // The row with statement words was only searched for and not run, so the 12 contacts are still
    // there.
    EXPECT_EQ(Rows("MeContact"), 12);
}

TEST_F(ContactsTest, ListHasTheColumnsOfTheGrid) {
    const std::int32_t id = Contact("Anna");
    RepositoryConnection().Execute(
        "UPDATE MeContact SET PostAddress = 'Street 1', PhoneHome = '1', PhoneBuisness = '2', PhoneMobiler = "
        "'3', "
        "Remark = 'note' WHERE ID = ?",
        {static_cast<long long>(id)});
    jet::Recordset rs;
    OpenContactsList(rs, "");
    // An assertion that ends the test, since the loop below reads fields by index up to 6.
    ASSERT_EQ(rs.FieldCount(), 7);
    const char* names[] = {"Name", "Address", "Home", "Buisness", "Mobilers", "Notes", "ID"};
    // The last value is only a filler. The ID is known at run time alone, so the loop skips index
    // 6 and the ID is compared as a number after it.
    const char* values[] = {"Anna", "Street 1", "1", "2", "3", "note", ""};
    for (int f = 0; f < 7; ++f) {
        SCOPED_TRACE(names[f]);
        EXPECT_EQ(rs.FieldName(f), names[f]);
        if (f < 6) {
            EXPECT_EQ(rs.Get(f).AsText(), values[f]);
        }
    }
    EXPECT_EQ(rs.Get(6).AsLong(), id);
    // Opening again over an open recordset replaces it.
    OpenContactsList(rs, "x");
    // "Anna" holds no "x", so a row here could only be left over from the first opening.
    EXPECT_TRUE(rs.Eof());
}

TEST_F(ContactsTest, FieldsReadAndWritten) {
    const std::int32_t id = Contact("Anna");
    jet::Recordset rs;
    OpenContactRow(rs, id);
    ContactFields f = ReadContactFields(rs);
    EXPECT_EQ(f, (ContactFields{"Anna", "", "", "", "", ""}));  // nulls read as empty text
    f = {"Anna B", "Street 1\r\nTown", "11", "22", "33", "met in 2004"};
    WriteContactFields(rs, f);
    rs.Close();
    // A second recordset reads the row from the table again, so the comparison does not rest on
    // values still held by the one that wrote them.
    jet::Recordset again;
    OpenContactRow(again, id);
    EXPECT_EQ(ReadContactFields(again), f);
    // UserName is not among the ContactFields, so writing them must leave it as it was inserted.
    EXPECT_EQ(Text("SELECT UserName FROM MeContact WHERE ID = " + std::to_string(id)), "tester");

    // A contact deleted meanwhile: its row is added anew.
    jet::Recordset gone;
    OpenContactRow(gone, 999);
    EXPECT_EQ(ReadContactFields(gone), ContactFields{});
    WriteContactFields(gone, {"New", "", "", "", "", "x"});
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE Name = 'New' AND Remark = 'x'"), 1);
}

TEST_F(ContactsTest, AddressesOfOneContact) {
    const std::int32_t anna = Contact("Anna"), boris = Contact("Boris");
    AddEmailID("anna@x.org", anna);
    AddEmailID("anna@y.org", anna);
    AddEmailID("boris@x.org", boris);
    jet::Recordset rs;
    OpenContactAddresses(rs, anna);
    ASSERT_EQ(rs.FieldCount(), 2);
    EXPECT_EQ(rs.FieldName(0), "Address");
    EXPECT_EQ(rs.FieldName(1), "ID");
    std::vector<std::string> listed;
    std::int32_t first = 0;
    for (; !rs.Eof(); rs.MoveNext()) {
        // DeleteContactAddress() takes the ID of the address row and not that of the contact, so
        // the ID of the first row listed is kept for it. Zero stands for "none kept yet".
        if (!first) first = static_cast<std::int32_t>(rs.Get("ID").AsLong());
        listed.push_back(rs.Get("Address").AsText());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"anna@x.org", "anna@y.org"}));
    DeleteContactAddress(first);
    OpenContactAddresses(rs, anna);
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Get("Address").AsText(), "anna@y.org");
    // Three addresses less the one deleted: the other one of Anna and the one of Boris.
    EXPECT_EQ(Rows("ContactEmail"), 2);
}

TEST_F(ContactsTest, DeleteTakesTheMessagesTheirRowsAndTheAddresses) {
    // Two addresses under one name: both messages have to end up with the same contact, or the
    // count of 2 * 6 rows below would not be reached.
    Message("Anna", "anna@x.org", "a1");
    Message("Anna", "anna@y.org", "a2");
    Message("Boris", "boris@x.org", "b1");
    const std::int32_t anna = IdOf("Anna"), boris = IdOf("Boris");
    ASSERT_NE(anna, 0);
    // Gives each message its ObjectList row, so that the delete has something to remove there and
    // each message counts six rows.
    RepositoryConnection().Execute("INSERT INTO ObjectList (ID) SELECT ID FROM Email");
    ASSERT_EQ(MessageRows(anna), 2 * 6);  // Email, Attachment, To, Cc, FileRepository, ObjectList
    const long long borisRows = MessageRows(boris);
    // Carol is the Cc recipient of all three messages, those deleted and the one kept. Her count
    // is compared with itself, so the test does not depend on how many rows the store makes for
    // her.
    const long long carolCount = Count("SELECT Count(*) FROM MeContact WHERE Name = 'Carol'");

    DeleteContact(anna);
    EXPECT_EQ(MessageRows(anna), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE ID = " + std::to_string(anna)), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE ContactID = " + std::to_string(anna)), 0);
    // These counts go over whole tables because MessageRows(anna) can no longer see rows whose
    // message is gone. One row in each, that of b1, shows that no orphans were left.
    EXPECT_EQ(Rows("Email"), 1);
    EXPECT_EQ(Rows("Attachment"), 1);
    EXPECT_EQ(Rows("ToRecipient"), 1);
    EXPECT_EQ(Rows("ccRecipient"), 1);
    EXPECT_EQ(Rows("FileRepository"), 1);
    EXPECT_EQ(Rows("ObjectList"), 1);
    // Everything of another contact stays.
    EXPECT_EQ(MessageRows(boris), borisRows);
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE Name = 'Carol'"), carolCount);
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE ContactID = " + std::to_string(boris)), 1);
}

TEST_F(ContactsTest, DeleteIsOneTransaction) {
    Message("Anna", "anna@x.org", "a1");
    const std::int32_t anna = IdOf("Anna");
    const long long before = MessageRows(anna);
    // The last of the deletes fails: the ones before it are undone.
    RepositoryConnection().Execute(
        "CREATE TRIGGER RefuseAddressDelete BEFORE DELETE ON ContactEmail BEGIN SELECT RAISE(ABORT, "
        "'refused'); "
        "END");
    // RAISE(ABORT) undoes just the statement that failed and leaves the transaction open. The
    // message rows deleted before it come back only if DeleteContact() rolls back before it passes
    // the error on.
    EXPECT_THROW(DeleteContact(anna), std::exception);
    EXPECT_EQ(MessageRows(anna), before);
    EXPECT_EQ(Count("SELECT Count(*) FROM MeContact WHERE ID = " + std::to_string(anna)), 1);
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE ContactID = " + std::to_string(anna)), 1);
    // A transaction left open would take in whatever the program did next on this shared
    // connection.
    EXPECT_FALSE(RepositoryConnection().InTransaction());
}

TEST(AddressRefusal, TypedAddresses) {
    struct Row {
        const char* name;
        std::string typed;
        std::optional<std::string> refusal;
    };
    const std::string longText(10000, 'a');
    // No value means the address is accepted; otherwise the value is the whole text for the user.
    // In that text CR and LF each become one blank, so "\r\n" leaves two and a lone "\n" one, and
    // a long address is cut to 64 characters and "...". "@x.org" has 6 characters, so 248 + 6 =
    // 254 still passes and 249 + 6 = 255 is refused.
    const Row rows[] = {
        {"plain", "anna@example.org", std::nullopt},
        {"plus-and-percent", "a+b%c@example.org", std::nullopt},
        {"no-at", "anna.example.org", "Invalid email address\r\nanna.example.org"},
        {"no-dot", "anna@example", "Invalid email address\r\nanna@example"},
        {"line-break", "anna@x.org\r\nBcc: all@x.org",
         "Invalid email address\r\nanna@x.org  Bcc: all@x.org\r\nAn address cannot hold a line break."},
        {"lone-lf", "a@x.org\nb",
         "Invalid email address\r\na@x.org b\r\nAn address cannot hold a line break."},
        {"10000-characters", longText + "@x.org",
         "Invalid email address\r\n" + std::string(64, 'a') +
             "...\r\nAn address has at most 254 characters."},
        {"254-characters", std::string(248, 'a') + "@x.org", std::nullopt},
        {"255-characters", std::string(249, 'a') + "@x.org",
         "Invalid email address\r\n" + std::string(64, 'a') +
             "...\r\nAn address has at most 254 characters."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(AddressRefusal(r.typed), r.refusal);
    }
}

TEST_F(ContactsTest, NewAddressThroughTheInputBox) {
    const std::int32_t anna = Contact("Anna");
    // One answer for each of the seven calls below, taken in this order; nullopt stands for
    // Cancel. A call added or removed shifts all the answers after it.
    ui.inputAnswers = {std::nullopt,
                       std::string(),
                       std::string("no address"),
                       std::string(10000, 'x'),
                       std::string("a@b.c\r\nd"),
                       std::string("anna@x.org"),
                       std::string("anna@x.org")};
    EXPECT_FALSE(AskNewContactAddress(anna));  // cancelled
    EXPECT_FALSE(AskNewContactAddress(anna));  // empty
    // Cancelling and leaving the box empty both end without a message, unlike the three refused
    // texts that follow.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(AskNewContactAddress(anna));
    EXPECT_FALSE(AskNewContactAddress(anna));
    EXPECT_FALSE(AskNewContactAddress(anna));
    ASSERT_EQ(ui.BoxTexts(BoxKind::Info).size(), 3u);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Info)[0], "Invalid email address\r\nno address");
    EXPECT_EQ(Rows("ContactEmail"), 0);
    EXPECT_TRUE(AskNewContactAddress(anna));
    EXPECT_TRUE(AskNewContactAddress(anna));  // already there: not added twice
    EXPECT_EQ(Count("SELECT Count(*) FROM ContactEmail WHERE Address = 'anna@x.org' AND ContactID = " +
                    std::to_string(anna)),
              1);
    // Still the three boxes of the refused texts: neither the new address nor its repetition shows
    // one.
    EXPECT_EQ(ui.boxes.size(), 3u);
}

}  // namespace
}  // namespace pv::test
