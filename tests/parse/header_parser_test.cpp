// The header parser's routines and decisions: header kinds, addresses, subject folding,
// Received weighing, address lists, direction and correspondent, refusal, entry IDs and
// the failure path.

#include "parse/header_parser.h"
#include "import/run/hand_over.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "header_parser_capture.h"
#include "parse/message_info.h"
#include "platform/oledate.h"
#include "platform/text.h"

namespace pv::test {
namespace {

// One header line and what GetHeaderKind makes of it, both the kind it returns and the text it
// leaves in the line.
struct KindCase {
    const char* name;
    const char* line;
    HeaderKind kind;
    // The value alone, without name, colon and outer blanks, when the kind is known; for Other it
    // must equal the line as it was.
    const char* lineAfter;
};

// A name counts only when it starts the line and the colon follows it directly, in any letter
// case. The cut is made at the first colon, so "Comment: note: more" leaves "note: more". A known
// name with nothing after it keeps its kind and leaves an empty value.
const KindCase kKindCases[] = {
    {"subject", "Subject: Hello there ", HeaderKind::Subject, "Hello there"},
    {"name case ignored", "SUBJECT:\tHi", HeaderKind::Subject, "Hi"},
    {"blank before the colon", "Subject : Hello", HeaderKind::Other, "Subject : Hello"},
    {"date", "Date: Mon, 5 Jan 2026", HeaderKind::DateOrSent, "Mon, 5 Jan 2026"},
    {"sent is a date", "Sent: Mon, 5 Jan 2026", HeaderKind::DateOrSent, "Mon, 5 Jan 2026"},
    {"message-id", "Message-ID: <a@b>", HeaderKind::MessageId, "<a@b>"},
    {"reference", "Reference: <a@b>", HeaderKind::MessageId, "<a@b>"},
    {"references", "References: <a@b>", HeaderKind::MessageId, "<a@b>"},
    {"to", "To: a@b", HeaderKind::To, "a@b"},
    {"from", "From: a@b", HeaderKind::From, "a@b"},
    {"importance", "Importance: High", HeaderKind::Importance, "High"},
    {"ix-msmail-priority", "IX-MSMail-Priority: Normal", HeaderKind::Importance, "Normal"},
    {"x-msmail-priority is unknown", "X-MSMail-Priority: Normal", HeaderKind::Other,
     "X-MSMail-Priority: Normal"},
    {"status", "Status: RO", HeaderKind::Importance, "RO"},
    {"content-type", "Content-Type: text/plain; charset=x", HeaderKind::ContentType, "text/plain; charset=x"},
    {"content-transfer-encoding is unknown", "Content-Transfer-Encoding: 7bit", HeaderKind::Other,
     "Content-Transfer-Encoding: 7bit"},
    {"cc", "CC: a@b", HeaderKind::Cc, "a@b"},
    {"bcc", "Bcc: a@b;", HeaderKind::Bcc, "a@b;"},
    {"comment", "Comment: note: more", HeaderKind::Comment, "note: more"},
    {"received", "Received: from x; Mon", HeaderKind::Received, "from x; Mon"},
    {"empty value", "To:", HeaderKind::To, ""},
    {"folded line", " Subject: no", HeaderKind::Other, " Subject: no"},
    {"no colon", "Subject", HeaderKind::Other, "Subject"},
    {"empty line", "", HeaderKind::Other, ""},
};

TEST(HeaderKind, Table) {
    for (const auto& row : kKindCases) {
        SCOPED_TRACE(row.name);
        // A copy for each row, because the call rewrites the string it is given.
        std::string line = row.line;
        EXPECT_EQ(GetHeaderKind(line), row.kind);
        EXPECT_EQ(line, row.lineAfter);
    }
}

struct AddressCase {
    const char* name;
    const char* text;
    const char* displayName;
    const char* address;
};

// The rows fix what fills a gap. A bare address or a text without "@" serves as both name and
// address, and a "-" as name gives way to the address. Empty or blank text gets "no name" and "no
// address", while "<>" keeps an empty address, since the null address was really written. Brackets
// and parentheses inside quotes belong to the name.
const AddressCase kAddressCases[] = {
    {"quoted name and bracketed address", "\"John Doe\" <john@example.com>", "John Doe", "john@example.com"},
    {"name without quotes", "John Doe <john@example.com>", "John Doe", "john@example.com"},
    {"address then name in parentheses", "john@example.com (John Doe)", "John Doe", "john@example.com"},
    {"bare address", "john@example.com", "john@example.com", "john@example.com"},
    {"bracketed address alone", "<john@example.com>", "john@example.com", "john@example.com"},
    {"no @", "Undisclosed recipients", "Undisclosed recipients", "Undisclosed recipients"},
    {"a local address alone", "foo", "foo", "foo"},
    {"a name and a local address", "Moderator <moderator>", "Moderator", "moderator"},
    {"the null address", "MAILER DAEMON <>", "MAILER DAEMON", ""},
    {"the null address alone", "<>", "no name", ""},
    {"a comment inside the address", "john@example.com (home) ", "home", "john@example.com"},
    {"a comment after the angle address", "John <john@example.com> (work)", "John", "john@example.com"},
    {"parentheses inside a quoted name", "\"Team (ops)\" <ops@example.org>", "Team (ops)", "ops@example.org"},
    {"an angle bracket inside a quoted name", "\"a<b\" <ab@example.org>", "a<b", "ab@example.org"},
    {"empty", "", "no name", "no address"},
    {"blanks only", "   ", "no name", "no address"},
    {"dash as name", "- <x@y.org>", "x@y.org", "x@y.org"},
    {"single-quoted name", "'Ann' <ann@y.org>", "Ann", "ann@y.org"},
    {"tab between name and address", "Ann\t<ann@y.org>", "Ann", "ann@y.org"},
};

TEST(ParseAddress, Table) {
    for (const auto& row : kAddressCases) {
        SCOPED_TRACE(row.name);
        // Collects what the parse wants to tell the user; none of these forms, odd as some are,
        // may raise a notice.
        NoticeList notices;
        const AddressEntry e = ParseAddress(row.text, notices);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(e.Name, row.displayName);
        EXPECT_EQ(e.Address, row.address);
    }
}

class HeaderParser : public ParserTest {};

// In this encoding "_" stands for a blank, so "Fw:_Caf" gives "Fw: Caf" and "=A9_menu" ends in "
// menu". The blanks in the expected subject come from inside the words, none from the folds.
TEST_F(HeaderParser, FoldedEncodedSubjectIsJoinedWithoutBlanks) {
    // Three encoded words over three lines; the "é" is split across the second fold
    // (C3 in one word, A9 in the next) and survives because adjacent words join as bytes.
    ASSERT_TRUE(
        Parse(Crlf("From: a@b.org\n"
                   "Subject: =?utf-8?Q?Fw:_Caf?=\n"
                   " =?utf-8?Q?=C3?=\n"
                   "\t=?utf-8?Q?=A9_menu?=\n"
                   "\n"
                   "x\n")));
    EXPECT_EQ(Saved().Subject, "Fw: Café menu");
    EXPECT_TRUE(Saved().SubjectDecoded);
}

// Joining a fold removes only the line end, so the two blanks that begin the second line both
// stay. The opening quote has no partner and is kept as text. With no encoded word in it, the
// subject is not marked as decoded.
TEST_F(HeaderParser, SubjectKeepsItsQuotesAndAFoldKeepsItsBlanks) {
    ASSERT_TRUE(Parse(Crlf("From: a@b.org\nSubject: \"Quoted\n  part two\n\nx\n")));
    EXPECT_EQ(Saved().Subject, "\"Quoted  part two");
    EXPECT_FALSE(Saved().SubjectDecoded);
}

// A file whose last line is its Subject: line (a message saved with nothing but a subject)
// is stored with that subject and an empty body, whatever ends the line.
TEST_F(HeaderParser, SubjectAsTheFilesLastLineEndsTheHeader) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"CR LF", "Subject: Only subject\r\n"},
        {"LF", "Subject: Only subject\n"},
        {"no line end", "Subject: Only subject"},
        {"after a sender", "From: a@b.org\r\nSubject: Only subject\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.saved.clear();
        // The rows have the same subject and no Date, so they can share an entry ID; the store has
        // to forget it, or the next row would count as a duplicate.
        store.knownIds.clear();
        ASSERT_TRUE(Parse(row.bytes));
        EXPECT_EQ(Saved().Subject, "Only subject");
        EXPECT_EQ(Saved().Body, "");
        EXPECT_TRUE(ErrorBoxes().empty());
    }
}

// Unlike a subject that stands alone on the last line, a folded one needs a line after it to show
// where it ends. When the file stops first, the read past the end becomes an error box and nothing
// is stored.
TEST_F(HeaderParser, FileEndingInsideAFoldedSubjectIsAFailure) {
    EXPECT_FALSE(Parse(Crlf("From: a@b.org\nSubject: one\n two\n")));
    EXPECT_TRUE(store.saved.empty());
    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_EQ(ErrorBoxes()[0], "Error: 62 Input past end of file dbxParseMessage");
    // The message file is kept in the log folder for inspection.
    const auto copies = LogCopies();
    // Stops the test here when the copy is missing, as the next line reads the first entry.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFileBytes(copies[0]), ReadFileBytes(messageFile));
}

// The limit moves with the calendar, so the headers are built from today's date and not from fixed
// ones.
TEST_F(HeaderParser, ReceivedKeepsTheLatestDateNotBeyondToday) {
    const Date today = TodayLocal();
    // Writes a date as a Received line on the full hour, in the form "5 Jan 2026 8:00:00 +0000".
    // Minutes and seconds are dropped, so the cases use whole hours only.
    auto received = [](Date d) {
        const DateParts p = SplitDate(d);
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return "Received: from x; " + std::to_string(p.day) + " " + months[p.month - 1] + " " +
               std::to_string(p.year) + " " + std::to_string(p.hour) + ":00:00 +0000\n";
    };
    struct Case {
        const char* name;
        std::string headers;
        Date expected;
    };
    // Must stay equal to the Date header of the message parsed below, because it is the expected
    // result wherever no Received line can be used.
    const Date created = DateSerial(2020, 5, 6) + TimeSerial(7, 0, 0);
    // The first case uses 23:00 today, which is usually still ahead of the clock: the limit is the
    // day and not the moment. A date too far ahead is left out altogether and not cut down to
    // today, so the older line wins. The third case puts the later date first, which shows that
    // the dates are compared and the last line does not simply win.
    const Case cases[] = {
        {"later one still today is taken",
         received(today - 3 + TimeSerial(8, 0, 0)) + received(today + TimeSerial(23, 0, 0)),
         today + TimeSerial(23, 0, 0)},
        {"day after tomorrow is not taken",
         received(today - 3 + TimeSerial(8, 0, 0)) + received(today + 2 + TimeSerial(1, 0, 0)),
         today - 3 + TimeSerial(8, 0, 0)},
        {"earlier one after a later one",
         received(today - 1 + TimeSerial(9, 0, 0)) + received(today - 2 + TimeSerial(9, 0, 0)),
         today - 1 + TimeSerial(9, 0, 0)},
        {"no usable date gives the creation time", received(today + 5 + TimeSerial(1, 0, 0)), created},
        {"no Received at all", "", created},
        // A date the scanner cannot read, or a text that names neither year nor month,
        // gives no received date at all: never today's.
        {"unreadable line beside a good one",
         "Received: from y; 7/26/2007 03:39:14\n" + received(today - 4 + TimeSerial(6, 0, 0)),
         today - 4 + TimeSerial(6, 0, 0)},
        {"nothing after the semicolon", "Received: from y for <a@b.org>; \n", created},
        {"numbers only", "Received: by z; 2007-07-26 03:39:14\n", created},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.saved.clear();
        store.knownIds.clear();
        ASSERT_TRUE(
            Parse(Crlf(c.headers + "From: a@b.org\nSubject: s\nDate: 6 May 2020 07:00:00 +0000\n\nx\n")));
        // Stops before the next line, which reads the value and may do so only when there is one.
        ASSERT_TRUE(Saved().ReceivedTime.has_value());
        EXPECT_EQ(FormatIsoDate(*Saved().ReceivedTime), FormatIsoDate(c.expected));
    }
}

// There is no From, Date or Received here. Both times fall back to the one SetUp put into the run,
// and the sender stays empty instead of getting the "no name" and "no address" that ParseAddress
// gives for empty text.
TEST_F(HeaderParser, MissingHeadersTakeTheCallersTimeAndLeaveTheSenderEmpty) {
    ASSERT_TRUE(Parse(Crlf("Subject: only a subject\n\n")));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.CreationTime, run.info.Time);
    EXPECT_EQ(r.ReceivedTime, run.info.Time);
    EXPECT_EQ(r.AddressFrom, "");
    EXPECT_EQ(r.FromToAddress, "");
    EXPECT_EQ(r.Encoding, "NOT");
    EXPECT_EQ(r.Body, "");
}

// A From: folded after a long display name keeps its address; the line after the fold is
// read as the next header.
TEST_F(HeaderParser, FoldedSenderKeepsItsAddress) {
    // The two encoded words join without a blank between them; the one before "aus" comes from the
    // "_" that begins the second word. The address stands alone on a third line, which starts with
    // a tab.
    ASSERT_TRUE(
        Parse(Crlf("From: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\n =?utf-8?Q?_aus_K=C3=B6ln?=\n\t<ann@example.org>\n"
                   "Subject: s\n\nx\n")));
    EXPECT_EQ(Saved().AddressFrom, "ann@example.org");
    EXPECT_EQ(Saved().NameFrom, "Grüße aus Köln");
    EXPECT_EQ(Saved().Subject, "s");
}

// An unreadable Date: leaves the time the caller gave (for a mailbox message the store's
// own time), never the day of the load.
TEST_F(HeaderParser, UnreadableDateKeepsTheCallersTime) {
    // Differs from the time SetUp gives, so a result that matches it can only have come from the
    // value set in this test.
    const Date storeTime = DateSerial(2004, 6, 1) + TimeSerial(12, 34, 56);
    for (const char* date :
         {"Date: 7/26/2007 03:39:14", "Date: ", "Date: 10:00", "Date: 1 2 3 4 5 6 7 8 9 10 11"}) {
        SCOPED_TRACE(date);
        store.saved.clear();
        store.knownIds.clear();
        // Set again for each date, so that no round depends on what the parse before it left in
        // the run.
        run.info.Time = storeTime;
        ASSERT_TRUE(Parse(Crlf(std::string("From: a@b.org\nSubject: s\n") + date + "\n\nx\n")));
        EXPECT_EQ(FormatIsoDate(*Saved().CreationTime), "2004-06-01 12:34:56");
        EXPECT_EQ(FormatIsoDate(*Saved().ReceivedTime), "2004-06-01 12:34:56");
        // The ID is the subject, "_" and the time as year, month, day, hour, minute and second, so
        // the fallback time reaches it too.
        EXPECT_EQ(Saved().EntryID, "s_20040601123456");
    }
}

// Two messages whose long subjects agree in their first 241 characters still get entry
// IDs that differ by their times, and fit the 255 characters the repository keeps.
TEST_F(HeaderParser, LongSubjectsKeepTheTimeInTheEntryId) {
    // 301 characters but 302 bytes in UTF-8, because "Ä" takes two. A limit counted in bytes would
    // therefore cut at another place than one counted in characters.
    const std::string subject = "Ä" + std::string(300, 'x');
    // The store is not cleared between the two messages: the second must pass as new while the
    // first is known.
    for (const char* date : {"Date: 3 Feb 2025 04:05:06 +0000", "Date: 3 Feb 2025 04:05:07 +0000"}) {
        ASSERT_TRUE(Parse(Crlf("From: a@b.org\nSubject: =?utf-8?Q?=C3=84?=" + std::string(300, 'x') + "\n" +
                               date + "\n\nx\n")));
    }
    ASSERT_EQ(store.saved.size(), 2u);
    EXPECT_EQ(store.saved[0].record.Subject, subject);
    const std::string& a = store.saved[0].record.EntryID;
    const std::string& b = store.saved[1].record.EntryID;
    EXPECT_NE(a, b);
    // 240 characters of the subject, the "_" and 14 digits of time make 255. The subject is
    // shortened and the time is not, as only the time tells the two messages apart.
    EXPECT_EQ(CharCount(a), 255u);
    EXPECT_EQ(a, LeftChars(subject, 240) + "_20250203040506");
    EXPECT_TRUE(b.ends_with("_20250203040507"));
}

TEST_F(HeaderParser, AddressListEdges) {
    std::string to = "To: ";
    std::string cc = "Cc: ";
    // 105 addresses here and one more below make 106 in each list, six over the limit of 100.
    for (int i = 1; i <= 105; ++i) {
        to += "t" + std::to_string(i) + "@x.org, ";
        cc += "c" + std::to_string(i) + "@x.org, ";
    }
    // The last address has no comma after it, because a comma at the end of a To line makes the
    // next line part of the list.
    to += "last@x.org\n";
    cc += "last@x.org\n";
    // The sender ends in a comma as well, which must neither become part of the address nor draw
    // the To line into the From header.
    ASSERT_TRUE(Parse(Crlf("From: \"Ann Lee\" <ann@x.org>,\n" + to + cc + "Subject: s\n\nx\n")));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.AddressFrom, "ann@x.org");
    EXPECT_EQ(r.NameFrom, "Ann Lee");
    EXPECT_EQ(r.CountMailTo, 100);
    // Index 99 is the hundredth entry: the first hundred are kept in order and the later ones
    // dropped.
    EXPECT_EQ(r.MailTo[99].Address, "t100@x.org");
    EXPECT_EQ(r.CountCC, 100);
    EXPECT_EQ(r.CC[99].Address, "c100@x.org");
    // The To list drops silently; the Cc limit is told once for the message.
    EXPECT_EQ(InfoBoxes(), std::vector<std::string>({"CC account is great than 100"}));
}

// The comma right after the name leaves an empty item in front. Handed to ParseAddress it would
// come back as "no name" and "no address", so it has to be left out before it takes the first
// place in the list.
TEST_F(HeaderParser, EmptyItemsOfAnAddressListAreNoEntries) {
    ASSERT_TRUE(Parse(Crlf("From: a@b.org\nTo: , real@x.org\nCc: , copy@x.org\nSubject: s\n\nx\n")));
    const MessageRecord& r = Saved();
    ASSERT_EQ(r.CountMailTo, 1);
    EXPECT_EQ(r.MailTo[0].Address, "real@x.org");
    ASSERT_EQ(r.CountCC, 1);
    EXPECT_EQ(r.CC[0].Address, "copy@x.org");
}

TEST_F(HeaderParser, BccContinuationLinesAreSkipped) {
    ASSERT_TRUE(
        Parse(Crlf("From: a@b.org\nBcc: x@y.org;\nSubject: swallowed;\nz@y.org\nSubject: kept\n\nx\n")));
    EXPECT_EQ(Saved().Subject, "kept");
}

// The folder decides first, by its name or its parent path, and the sender's address only where
// the folder says nothing. An outgoing message has the first To address as its correspondent, an
// incoming one the sender.
TEST_F(HeaderParser, DirectionAndCorrespondent) {
    struct Case {
        const char* name;
        FolderContext context;
        bool senderIsMe;
        const char* direction;
        const char* correspondent;
    };
    // The Inbox rows have a sender who is me and still expect "In", which shows that the folder
    // outweighs the address. The last row expects that "sent items" in small letters is not taken
    // for the Sent Items folder.
    const Case cases[] = {
        {"Sent Items folder", {"Sent Items", "", "main"}, false, "Out", "to@x.org"},
        {"parent path with Sent Items", {"Archive", "Sent Items.Archive", "main"}, false, "Out", "to@x.org"},
        {"Inbox folder even from me", {"Inbox", "", "main"}, true, "In", "me@x.org"},
        {"parent path with Inbox even from me", {"Friends", "Inbox.Friends", "main"}, true, "In", "me@x.org"},
        {"other folder, from me", {"none", "none", "none"}, true, "Out", "to@x.org"},
        {"other folder, not from me", {"none", "none", "none"}, false, "In", "me@x.org"},
        {"folder names respect case", {"sent items", "inbox", "main"}, false, "In", "me@x.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.saved.clear();
        store.knownIds.clear();
        // Without this, the address added for one row would still count as mine in the last two,
        // which expect what their own flag says.
        store.myAddresses.clear();
        if (c.senderIsMe) store.myAddresses.insert("me@x.org");
        ASSERT_TRUE(Parse(Crlf("From: Me <me@x.org>\nTo: To <to@x.org>\nSubject: s\n\nx\n"), c.context));
        const MessageRecord& r = Saved();
        EXPECT_EQ(DirectionText(r.Direction), c.direction);
        EXPECT_EQ(r.FromToAddress, c.correspondent);
        EXPECT_EQ(r.Folder, c.context.FolderName);
        EXPECT_EQ(r.Parent, c.context.FolderPath);
        EXPECT_EQ(r.Identity, c.context.UserName);
    }
}

// Storing needs only one header line, whichever it is; a missing recipient or subject leaves its
// field empty.
TEST_F(HeaderParser, OutgoingWithoutToOrSubjectIsStoredAndOnlyTextWithoutHeaderIsRefused) {
    const FolderContext sent{"Sent Items", "", "main"};
    ASSERT_TRUE(Parse(Crlf("From: me@x.org\nSubject: note to self\n\nx\n"), sent));
    EXPECT_EQ(Saved().FromToAddress, "");
    EXPECT_EQ(Saved().FromToName, "");

    // Neither a correspondent nor a subject: still mail, stored with them empty.
    store.saved.clear();
    ASSERT_TRUE(Parse(Crlf("From: me@x.org\n\nx\n"), sent));
    EXPECT_EQ(Saved().Subject, "");
    EXPECT_EQ(Saved().FromToAddress, "");
    EXPECT_TRUE(InfoBoxes().empty());

    // No "Name: value" line before the first empty line: no message.
    store.saved.clear();
    // The second line has a colon, but the text before it contains a blank and so is no header
    // name.
    EXPECT_FALSE(Parse(Crlf("just some text\nand more: of it\n"), sent));
    // The header ends at the empty first line, so the valid line after it comes too late to count.
    EXPECT_FALSE(Parse(Crlf("\nX-Late: header after the empty line\n"), sent));
    EXPECT_TRUE(store.saved.empty());
    // The boxes add up over the whole test, so two entries mean one for each refused text and none
    // for the stored messages.
    EXPECT_EQ(InfoBoxes(),
              std::vector<std::string>({"Message format is invalid.", "Message format is invalid."}));
}

TEST_F(HeaderParser, DerivedEntryIdMakesTheSecondCopyADuplicate) {
    const std::string message = Crlf("From: a@b.org\nSubject: Same\nDate: 3 Feb 2025 04:05:06 +0000\n\nx\n");
    ASSERT_TRUE(Parse(message));
    EXPECT_EQ(Saved().EntryID, "Same_20250203040506");
    // The store keeps what it learned from the first save and is left uncleared on purpose; the
    // same bytes must now be recognised and not handed over again.
    EXPECT_FALSE(Parse(message));
    EXPECT_EQ(store.saved.size(), 1u);
    // The status panel showed the subject and the message loop ran once for the first.
    EXPECT_EQ(ui.LastStatus(1), "Same");
    EXPECT_EQ(ui.doEventsCount, 2);
}

TEST_F(HeaderParser, CallersEntryIdIsCheckedFirstAndKept) {
    // Stands in for the subject when the message has no Subject line of its own, as in both
    // messages below.
    run.info.Subject = "subject from the mailbox";
    store.knownIds.insert("known_1");
    EXPECT_FALSE(Parse(Crlf("From: a@b.org\n\nx\n"), {"Inbox", "", "main"}, "known_1"));
    EXPECT_TRUE(store.saved.empty());
    // No status text means that the known ID ended the parse before anything about the message was
    // shown.
    EXPECT_TRUE(ui.statusTexts.empty());

    ASSERT_TRUE(Parse(Crlf("From: a@b.org\n\nx\n"), {"Inbox", "", "main"}, "new_2"));
    // The caller's ID is stored as given and not replaced by one made from subject and time.
    EXPECT_EQ(Saved().EntryID, "new_2");
    EXPECT_EQ(Saved().Subject, "subject from the mailbox");
}

TEST_F(HeaderParser, CancelledImportReadsNothing) {
    run.Cancel();
    EXPECT_FALSE(Parse(Crlf("From: a@b.org\nSubject: s\n\nx\n")));
    EXPECT_TRUE(store.saved.empty());
    // The store was not even asked about an entry ID, so the cancel flag takes effect before that
    // lookup.
    EXPECT_TRUE(store.existQueries.empty());
}

TEST_F(HeaderParser, MissingFileIsReportedAndNothingStored) {
    // Called directly, because Parse would first write the message file and so the file could not
    // be missing.
    EXPECT_FALSE(dbxParseMessage(run, dir / "absent.txt", {"Inbox", "", "main"}, "Text", ""));
    EXPECT_EQ(ErrorBoxes(), std::vector<std::string>({"Error: 53 File not found dbxParseMessage"}));
    EXPECT_TRUE(store.saved.empty());
}

}  // namespace
}  // namespace pv::test
