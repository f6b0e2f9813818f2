// Real-world-shaped mail through the message-file load and an Outlook Express store, into a
// real repository: each message archived once, none merged with another, none refused that
// holds mail, every mbox split; a second load stores nothing; what is not stored is counted
// and logged.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "parse/mbox.h"
#include "platform/jet/jet.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "repository/list_statements.h"
#include "repository/message_export.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "support/dbx_writer.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Opens the repository first if it is closed, so a test may count right after dbCloseAll or after
// a command that has run on its own. The result is the first column of the first row, or 0 when
// there is no row.
long long Count(const std::string& sql) {
    if (!RepositoryConnection().IsOpen()) dbOpenRepository();
    jet::Recordset rs;
    rs.Open(sql, RepositoryConnection());
    return rs.Eof() ? 0 : rs.Get(0).AsLong();
}

// Puts a CR before each LF without looking at what precedes it, so the input must have bare LF
// line ends: "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A message as a mail program writes it: the header lines given, an empty line, the body.
std::string Mail(const std::string& headers, const std::string& body = "Hello,\nsee you.\n") {
    // The headers must already end with a line feed. The one added here then makes the empty line;
    // without the first, the body would follow the last header directly.
    return Crlf(headers + "\n" + body);
}

const std::string kFrom = "From: Anna Berg <anna@example.org>\nTo: sam@example.com\n";
const std::string kDate = "Date: Sun, 13 Mar 2005 10:20:30 +0000\n";

// Gives each test a program folder, a mail folder, a stand-alone registry file and a directory
// that acts as drive C, all below one temporary directory. The environment variables lead the
// program there, and the scripted user interface answers its questions.
class RealMail : public ::testing::Test {
protected:
    // The order matters: the state left by an earlier test is cleared first, then the locale and
    // code page are fixed so that the results do not depend on the machine, then the data files
    // are copied. The user interface is set before Main, so that whatever Main shows goes to the
    // script.
    void SetUp() override {
        ResetAppState();
        ASSERT_TRUE(win::SetLocale("en-US"));
        win::SetAnsiCodePage(1252);
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
        fs::create_directories(dir / "mail");
        fs::create_directories(dir / "drive_c");
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
        // The loads of the tests then run as ordinary loads, although the repository starts empty.
        ProgramSession().Loads().FirstLoad = false;
    }
    // Runs while the members still exist. The connections are closed before dir is destroyed, and
    // the program lets go of the pointer to ui before ui itself is destroyed.
    void TearDown() override {
        dbCloseAll();
        SetMessageStore(nullptr);
        SetUserInterface(nullptr);
        win::ReloadRegistry();
        ResetAppState();
    }
    // Writes the bytes unchanged into the mail folder and returns the full path, ready for
    // LoadTextFiles. Tests that need several files at once must give them different names.
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = dir / ("mail/" + name);
        WriteFileBytes(path, bytes);
        return path;
    }
    // An Outlook Express profile whose Inbox holds the messages, each received a minute
    // after the one before.
    void OeStore(const std::vector<std::string>& messages) {
        // The store is built anew on each call, so no mailbox of the previous row is left to be
        // loaded with this one.
        fs::remove_all(dir / "drive_c/store");
        fs::create_directories(dir / "drive_c/store");
        std::vector<test::DbxMessage> dbx;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            test::DbxMessage m;
            m.text = messages[i];
            // The entries all carry the same subject, whatever the message text says, so they
            // differ by their text and time.
            m.subject = "s";
            // The index serves as the minute: the first message is received at 10:00, the third at
            // 10:02. The list must therefore stay below 60 messages.
            m.time = test::MakeFileTime(2005, 3, 13, 10, int(i), 0);
            dbx.push_back(m);
        }
        test::WriteMailbox(dir / "drive_c/store/Inbox.dbx", dbx);
        // The store's other mailbox of a loaded folder is there, empty (a missing one is a
        // folder that could not be read).
        test::WriteMailbox(dir / "drive_c/store/Sent Items.dbx", {});
        test::WriteFolders(dir / "drive_c/store/Folders.dbx", test::StandardFolders());
        // The registry names the store by its Windows path. C:\store leads to drive_c/store
        // because POSTVAULT_DRIVES maps C to that directory.
        test::WriteOeRegistry(dir / "user.reg", {{"{A}", "Main Identity", "C:\\store"}});
        // Main has already run by now, so the registry has to be read again for the profile just
        // written to be seen.
        win::ReloadRegistry();
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
    }
    int Stored() { return int(Count("SELECT Count(*) FROM Email")); }
    std::string Log() { return ReadFileBytes(AppState().LogFile); }

    // Must stay the first member. The variables below are built from its path, and members are
    // constructed in the order they are declared and destroyed in reverse, so the environment is
    // restored before the directory object goes. The path ends with a slash, which is why "prog"
    // can be appended directly.
    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScopedEnv registry{"POSTVAULT_REGISTRY", dir.path() + "user.reg"};
    test::ScopedEnv drives{"POSTVAULT_DRIVES", "C=" + dir.path() + "drive_c"};
    test::ScriptedUserInterface ui;
};

// One case of the table, with the counts expected of it. Messages that are neither stored nor
// unreadable must be reported as known: for "the same bytes twice", two files with stored 1 and
// unreadable 0 leave one known.
struct Row {
    const char* name;
    std::vector<std::string> files;  // one message (or one mbox) a file
    int stored;                      // messages stored by the first load
    int unreadable;                  // of the message-file load: files or messages not read
    bool viaOe;                      // the messages also as the Inbox of an Outlook Express store
};

// The rows show together what makes two messages the same. With equal Message-ID, subject and date
// they are one, even if a byte of the body differs ("body A" and "body B" give 1). Another
// Message-ID keeps them apart, and without a Message-ID it is the content that counts: "yes" and
// "no" give 2, while identical bytes give 1.
std::vector<Row> Rows() {
    // The three parts share sender, subject and date, so their Message-IDs have to keep them
    // apart. They are expected as three messages and are not joined into one.
    const std::string split = kFrom + "Subject: Report (split)\n" + kDate;
    // The mbox rows have viaOe false, because their single file holds a whole mailbox, while the
    // Outlook Express test makes one message of each file. The text without any header is left out
    // there too, as it is expected to be unreadable.
    return {
        {"same subject and date, another Message-ID",
         {Mail(kFrom + "Subject: Weekly\n" + kDate + "Message-ID: <a1@example.org>\n"),
          Mail(kFrom + "Subject: Weekly\n" + kDate + "Message-ID: <a2@example.org>\n")},
         2,
         0,
         true},
        {"parts of a split message",
         {Mail(split + "Message-ID: <p1@x>\nContent-Type: message/partial; number=1; total=3; id=\"q\"\n",
               "1\n"),
          Mail(split + "Message-ID: <p2@x>\nContent-Type: message/partial; number=2; total=3; id=\"q\"\n",
               "2\n"),
          Mail(split + "Message-ID: <p3@x>\nContent-Type: message/partial; number=3; total=3; id=\"q\"\n",
               "3\n")},
         3,
         0,
         true},
        {"no Message-ID, same subject and date, other bodies",
         {Mail(kFrom + "Subject: Lunch\n" + kDate, "yes\n"),
          Mail(kFrom + "Subject: Lunch\n" + kDate, "no\n")},
         2,
         0,
         true},
        {"no Date, same subject, other bodies",
         {Mail(kFrom + "Subject: Undated\n", "one\n"), Mail(kFrom + "Subject: Undated\n", "two\n")},
         2,
         0,
         true},
        {"same Message-ID, subject and date, one byte of the body differs",
         {Mail(kFrom + "Subject: Twice\n" + kDate + "Message-ID: <t@x>\n", "body A\n"),
          Mail(kFrom + "Subject: Twice\n" + kDate + "Message-ID: <t@x>\n", "body B\n")},
         1,
         0,
         true},
        {"the same bytes twice",
         {Mail(kFrom + "Subject: Copy\n" + kDate), Mail(kFrom + "Subject: Copy\n" + kDate)},
         1,
         0,
         true},
        {"no sender and no subject",
         {Mail("To: sam@example.com\n" + kDate + "X-Mailer: list robot\n", "digest\n")},
         1,
         0,
         true},
        {"only a Subject", {Mail("Subject: lonely\n", "")}, 1, 0, true},
        {"a From without an address",
         {Mail("From: Mail Delivery System\nSubject: bounce\n" + kDate)},
         1,
         0,
         true},
        {"a bounce from MAILER-DAEMON without a subject",
         {Mail("From: MAILER-DAEMON@example.org\n" + kDate +
                   "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\n",
               "--b\nContent-Type: text/plain\n\nUndeliverable.\n--b--\n")},
         1,
         0,
         true},
        {"no header at all", {Crlf("Dear Anna,\nthanks for the figures.\n")}, 0, 1, false},
        {"an mbox with From_ lines of no date",
         {"From - \n" + std::string("From: a@x\nSubject: m1\n\none\n\n") +
          "From - \nFrom: a@x\nSubject: m2\n\ntwo\n\n" +
          "From 1844347792267117879@xxx\nFrom: a@x\nSubject: m3\n\nthree\n"},
         3,
         0,
         false},
        {"an mbox with CR LF separators",
         {Crlf("From a@x Mon Jan  1 00:00:00 2024\nFrom: a@x\nSubject: c1\n\none\n\n"
               "From a@x Mon Jan  1 00:01:00 2024\nFrom: a@x\nSubject: c2\n\ntwo\n")},
         2,
         0,
         false},
        {"an mbox whose From_ lines follow no empty line",
         {"From a@x Mon Jan  1 00:00:00 2024\nFrom: a@x\nSubject: n1\n\none\n"
          "From a@x Mon Jan  1 00:01:00 2024\nFrom: a@x\nSubject: n2\n\ntwo\n"},
         2,
         0,
         false},
        {"an mbox of one From_ line", {"From - Mon Jan  1 00:00:00 2024\n"}, 0, 1, false},
    };
}

// Loads each row twice into an emptied repository. The first load must give the counts of the row,
// and the second must store nothing more.
TEST_F(RealMail, EachCauseThroughTheMessageFileLoad) {
    // Counts on over all the rows, so neither a message file nor an export has the name of an
    // earlier one in the same folder.
    int n = 0;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Empties the repository, so that the messages of the previous row can neither be counted
        // here nor make a message of this row a duplicate.
        dbDeleteAll();
        std::vector<std::string> paths;
        // A file that starts with "From " followed by a space is named as an mbox, the others as
        // single messages. A "From:" header does not match, because its fifth character is a
        // colon.
        for (const std::string& bytes : row.files)
            paths.push_back(
                File("m" + std::to_string(++n) + (bytes.rfind("From ", 0) == 0 ? ".mbox" : ".eml"), bytes));
        // The answer is queued anew before each load, since an earlier load may have used it up.
        // AcceptAll covers the further senders of the load as well.
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        const TextFileLoadResult first = LoadTextFiles(paths, ProgramSession());
        EXPECT_EQ(first.stored, row.stored);
        EXPECT_EQ(Stored(), row.stored);
        EXPECT_EQ(first.unreadable, row.unreadable);
        // Every message given is stored, a duplicate of one stored, or counted as not read.
        const int messages = first.mboxMessages ? first.mboxMessages : int(row.files.size());
        // mboxMessages is 0 when no mbox was split, and then the number of files stands for the
        // number of messages. One mbox with m1, m2 and m3 gives 3 and not 1; the mbox with nothing
        // but a From_ line gives 1, which the unreadable count has to match.
        EXPECT_EQ(first.stored + first.known + first.unreadable, messages);
        if (row.unreadable) {
            // Looking for the first path is enough, because the rows with something unreadable
            // have one file each.
            EXPECT_NE(Log().find(paths[0]), std::string::npos);
        }
        if (row.files[0].rfind("From ", 0) == 0 && row.stored > 0) {
            // An mbox read back by the export equals the one loaded, message for message.
            std::vector<long long> ids;
            jet::Recordset rs;
            // The export takes the messages in the order of ids, and the comparison below is by
            // position, so they must be read in the order in which they were stored.
            rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
            for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
            rs.Close();
            const std::string exported = dir / ("mail/export" + std::to_string(n) + ".out");
            ASSERT_FALSE(ExportMessagesAsMbox(exported, ids).failed);
            // Both files go through SplitMbox, so the messages are compared and not the separator
            // lines between them.
            EXPECT_EQ(SplitMbox(ReadFileBytes(exported)), SplitMbox(row.files[0]));
        }

        ui.senderAnswers = {SenderAnswer::AcceptAll};
        const TextFileLoadResult again = LoadTextFiles(paths, ProgramSession());
        EXPECT_EQ(again.stored, 0);
        EXPECT_EQ(Stored(), row.stored);
    }
}

// Puts the rows that are single messages through the other way in, as the Inbox of a store, and
// expects the same number stored as from message files.
TEST_F(RealMail, EachCauseThroughAnOutlookExpressStore) {
    for (const Row& row : Rows()) {
        if (!row.viaOe) continue;
        SCOPED_TRACE(row.name);
        dbDeleteAll();
        OeStore(row.files);
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        ImportTally tally;
        ASSERT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
        EXPECT_EQ(Stored(), row.stored);
        EXPECT_EQ(tally.stored, row.stored);
        // No row used here expects anything unreadable, so stored and known together must account
        // for each message given: the three parts of the split message are 3 + 0, the same bytes
        // twice 1 + 1.
        EXPECT_EQ(tally.stored + tally.known, int(row.files.size()));
        EXPECT_TRUE(tally.AllRead());

        ui.senderAnswers = {SenderAnswer::AcceptAll};
        // The same tally object is passed again. Each row stored at least one message the first
        // time, so the 0 below also requires that a load starts its counts afresh and does not add
        // to the old ones.
        ASSERT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
        EXPECT_EQ(tally.stored, 0);
        EXPECT_EQ(Stored(), row.stored);
    }
}

// Goes full circle: store, repository, mbox, and back into the repository. The first return meets
// the messages still stored and must know them; the second goes into an emptied repository and
// must give back their bytes.
TEST_F(RealMail, AnExportedMboxLoadedBackIsKnownMessageForMessage) {
    // Mail of an Outlook Express store (subjects empty, non-ASCII, plain; with and without a
    // Message-ID; one without a line end at its end), exported as mbox and loaded back.
    const std::vector<std::string> messages = {
        Mail(kFrom + "Subject: =?UTF-8?B?w4RyZ2VyIMO8YmVyIGRpZSBSZWNobnVuZw==?=\n" + kDate +
             "Message-ID: <u@x>\n"),
        Mail(kFrom + "Subject: \n" + kDate),
        Mail(kFrom + kDate + "Message-ID: <e@x>\n", "no subject line\n"),
        Mail(kFrom + "Subject: plain\n" + kDate, "From the start of a line\n>From quoted\n"),
        Crlf(kFrom + "Subject: cut\n" + kDate + "\nno line end"),
    };
    OeStore(messages);
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    // The rest of the test compares by position and relies on all five being there, so it stops
    // here if one is missing.
    ASSERT_EQ(Stored(), 5);
    std::vector<long long> ids;
    {
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
    }
    const std::string mbox = dir / "mail/export.mbox";
    ASSERT_FALSE(ExportMessagesAsMbox(mbox, ids).failed);
    const TextFileLoadResult back = LoadTextFiles({mbox}, ProgramSession());
    EXPECT_EQ(back.mboxMessages, 5);
    // Three of the five have no Message-ID, so they must be recognised by their content. That
    // includes the message "cut", which comes back from the mbox with a line end it did not have
    // when it was stored.
    EXPECT_EQ(back.known, 5);
    EXPECT_EQ(back.stored, 0);
    EXPECT_EQ(Stored(), 5);

    // Read back into an empty repository, the mbox gives the same messages, byte for byte
    // (the last one with the line end an mbox adds).
    dbDeleteAll();
    // The repository was emptied, so the sender may be asked about again.
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    EXPECT_EQ(LoadTextFiles({mbox}, ProgramSession()).stored, 5);
    jet::Recordset rs;
    // The IDs follow the order of storing, which is the order of the mbox and so that of the list
    // messages.
    rs.Open("SELECT FileBody FROM FileRepository ORDER BY ID", RepositoryConnection());
    std::vector<std::string> raw;
    for (; !rs.Eof(); rs.MoveNext()) raw.push_back(rs.Get(0).Raw());
    std::vector<std::string> want = messages;
    // A bare line feed is what is added at the end, although the other lines of the message end in
    // CR LF.
    want.back() += "\n";
    // This also proves the quoting of From lines: the body of "plain" has one line that starts
    // with "From " and one that starts with ">From ", and both must come back exactly as they
    // were.
    EXPECT_EQ(raw, want);
}

TEST_F(RealMail, TheListOfTheDefaultRangeHoldsEveryMessage) {
    // Dated before 1990, in the future, received "before" its date (its Received line names
    // an hour before the Date's), and an ordinary one.
    const DateParts ahead = SplitDate(TodayLocal() + 100);
    // The names are written out here because a mail date has English month names whatever the
    // locale is. The index is month - 1, since months count from 1.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char future[80];
    // The date is built from today plus 100 days, so it stays in the future whenever the test is
    // run. The weekday is left out, as a mail date may do.
    std::snprintf(future, sizeof future, "Date: %d %s %d 10:00:00 +0000\n", ahead.day,
                  kMonths[ahead.month - 1], ahead.year);
    // In the third message both times are the same instant, 10:00 UTC: 03:00 at -0700 and 12:00 at
    // +0200. Read as plain clock times, though, the message was received nine hours before it was
    // sent.
    const std::vector<std::string> paths = {
        File("1.eml", Mail(kFrom + "Subject: old\nDate: Mon, 7 Jan 1985 10:00:00 +0000\n")),
        File("2.eml", Mail(kFrom + "Subject: ahead\n" + future)),
        File("3.eml", Mail("Received: from a by b; Sun, 13 Mar 2005 03:00:00 -0700\n" + kFrom +
                           "Subject: early\nDate: Sun, 13 Mar 2005 12:00:00 +0200\n")),
        File("4.eml", Mail(kFrom + "Subject: plain\n" + kDate))};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_EQ(LoadTextFiles(paths, ProgramSession()).stored, 4);
    // Called after the load, when the four messages are in the repository, and not before.
    SetDefaultDateRange();
    ListFilterFields f;
    f.DateFrom = AppState().DefaultDateFrom.value_or(0);
    f.DateTo = AppState().DefaultDateTo.value_or(0);
    f.Direction = 1;
    // A total of 4 means that neither the oldest, the future nor the oddly received message falls
    // outside the range.
    EXPECT_EQ(CountList(RepositoryConnection(), ListWhere(f)).total, 4);
}

TEST_F(RealMail, ARepositoryOfThePreviousVersionGetsItsDigestsWhenOpened) {
    // The two messages differ on purpose: the first has a Message-ID and a date, the second has
    // neither. The counts of MessageKey and RawDigest below depend on this.
    const std::vector<std::string> paths = {
        File("a.eml", Mail(kFrom + "Subject: A\n" + kDate + "Message-ID: <a@x>\n")),
        File("b.eml", Mail(kFrom + "Subject: B\n"))};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_EQ(LoadTextFiles(paths, ProgramSession()).stored, 2);
    // The previous version's repository: no digest table, no trigger.
    RepositoryConnection().Execute("DROP TRIGGER EmailDeleteDigest");
    RepositoryConnection().Execute("DROP TABLE EmailDigest");
    // The digests are made while a repository is being opened, so it has to be closed and opened
    // again for the missing table to be noticed.
    dbCloseAll();
    ASSERT_TRUE(dbOpenRepository());
    EXPECT_EQ(Count("SELECT Count(*) FROM EmailDigest WHERE RawDigest IS NOT NULL"), 2);
    // Both messages have a raw copy and so a digest, but only the first has a key, because b.eml
    // has no Message-ID.
    EXPECT_EQ(Count("SELECT Count(*) FROM EmailDigest WHERE MessageKey IS NOT NULL"), 1);
    EXPECT_NE(Log().find("Messages given the digest of their raw copy: 2."), std::string::npos);
    // Nothing stored before is stored again, nor lost.
    const TextFileLoadResult again = LoadTextFiles(paths, ProgramSession());
    EXPECT_EQ(again.stored, 0);
    EXPECT_EQ(again.known, 2);
    EXPECT_EQ(Stored(), 2);
    // The same Message-ID, subject and date in other bytes is the stored message too.
    EXPECT_EQ(
        LoadTextFiles({File("a2.eml", Mail(kFrom + "Subject: A\n" + kDate + "Message-ID: <a@x>\n", "x\n"))},
                      ProgramSession())
            .known,
        1);
    // A message deleted takes its digest with it.
    RepositoryConnection().Execute("DELETE FROM Email");
    // The trigger was dropped above, so this also shows that opening the repository brought back
    // the removal of digests along with the table.
    EXPECT_EQ(Count("SELECT Count(*) FROM EmailDigest"), 0);
}

TEST_F(RealMail, ABackupOfThePreviousVersionRestoredGetsItsDigests) {
    const std::vector<std::string> paths = {
        File("a.eml", Mail(kFrom + "Subject: A\n" + kDate + "Message-ID: <a@x>\n")),
        File("b.eml", Mail(kFrom + "Subject: B\n"))};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_EQ(LoadTextFiles(paths, ProgramSession()).stored, 2);
    const std::string backup = dir / "old.pvb";
    ASSERT_TRUE(MakeBackup(backup));
    {
        // The backup as the previous version wrote it: without the digest table.
        jet::Connection old;
        // The backup is opened with the password the program uses now. The block ends before the
        // restore, so this connection no longer holds the file by then.
        old.Open(backup, GetDatabasePassword());
        old.Execute("DROP TRIGGER EmailDeleteDigest");
        old.Execute("DROP TABLE EmailDigest");
    }
    // Answers for the questions of the restore, queued before it starts.
    ui.yesNoAnswers = {true, true};
    ASSERT_TRUE(RestoreBackup(backup));
    EXPECT_EQ(Stored(), 2);
    // The digests must be there straight after the restore, without a further opening by the test.
    EXPECT_EQ(Count("SELECT Count(*) FROM EmailDigest WHERE RawDigest IS NOT NULL"), 2);
    EXPECT_EQ(LoadTextFiles(paths, ProgramSession()).stored, 0);
}

// Closing the dialog is no answer: the message is neither stored nor put down as ignored, and its
// sender is not rejected. It must therefore be asked about again by the next load.
TEST_F(RealMail, TheSenderDialogClosedStoresAndRecordsNothingAndTheLoadGoesOn) {
    const std::vector<std::string> paths = {File("1.eml", Mail("From: Zed <zed@x>\nSubject: one\n" + kDate)),
                                            File("2.eml", Mail("From: Yan <yan@x>\nSubject: two\n" + kDate))};
    // The answers are taken in the order of the files: Closed goes to Zed's message, Accept to
    // Yan's.
    ui.senderAnswers = {SenderAnswer::Closed, SenderAnswer::Accept};
    const TextFileLoadResult r = LoadTextFiles(paths, ProgramSession());
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(r.unanswered, 1);
    EXPECT_EQ(Count("SELECT Count(*) FROM IgnoredEmail"), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM RejectSender"), 0);
    // Asked again next time, and stored when accepted.
    ui.senderAnswers = {SenderAnswer::Accept};
    EXPECT_EQ(LoadTextFiles(paths, ProgramSession()).stored, 1);
    EXPECT_EQ(Stored(), 2);
    // Two dialogs in the first load and one in the second. Yan was accepted the first time and is
    // not asked about again.
    EXPECT_EQ(ui.senderDialogs.size(), 3u);
}

TEST_F(RealMail, HeadlessWithoutSendersStoresNothingOfAnUnknownSenderAndSaysHowManyWait) {
    File("1.eml", Mail("From: Zed <zed@x>\nSubject: one\n" + kDate));
    File("2.eml", Mail("From: Zed <zed@x>\nSubject: two\n" + kDate));
    // The command is to start by itself, as from a command line, so the connections opened by
    // SetUp are closed first.
    dbCloseAll();
    CommandLine cl;
    cl.mode = CommandLine::Mode::LoadFiles;
    // A directory is given in place of files; both messages written above must be found in it.
    cl.files = {dir / "mail"};
    testing::internal::CaptureStderr();
    // The status is 2 when messages are left waiting for an answer, and 0 below, when none is.
    EXPECT_EQ(RunLoadFilesCommand(cl), 2);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("postvault: 2 messages wait for a --senders answer"), std::string::npos) << out;
    EXPECT_EQ(Stored(), 0);
    EXPECT_EQ(Count("SELECT Count(*) FROM IgnoredEmail"), 0);
    dbCloseAll();
    // The same command line is used again with only the answer added, so the two messages must
    // have been left free to be loaded later.
    cl.senders = SenderAnswer::Accept;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunLoadFilesCommand(cl), 0);
    // The text is not needed, but the capture has to be ended, because Google Test allows one
    // capture of a stream at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Stored(), 2);
}

// Each mailbox holds one message whose subject tells its folder, so the list of stored subjects
// shows which folders were loaded.
TEST_F(RealMail, FoldersAreLeftOutByWhatTheyAreNotByTheirNames) {
    fs::create_directories(dir / "drive_c/store");
    const std::string one = Mail(kFrom + "Subject: kept\n" + kDate);
    // Writes a mailbox with a single message. Sender and date are the same in all of them, so the
    // subject alone keeps the messages apart.
    auto box = [&](const std::string& file, const std::string& subject) {
        test::DbxMessage m;
        m.text = Mail(kFrom + "Subject: " + subject + "\n" + kDate);
        m.subject = subject;
        m.time = test::MakeFileTime(2005, 3, 13, 10, 0, 0);
        test::WriteMailbox(dir / ("drive_c/store/" + file), {m});
    };
    std::vector<test::DbxFolder> folders = test::StandardFolders();
    for (const char* f : {"Inbox", "Outbox", "Sent Items", "Deleted Items", "Drafts"})
        box(std::string(f) + ".dbx", f);
    // The first number is the folder's own and the second that of its parent. This folder and the
    // next two have names that contain those of excluded folders, but they lie below folder 2 and
    // must be loaded.
    folders.push_back({7, 2, "Old Drafts", "Old Drafts.dbx", 0, 0, 0});
    // The display name and the file name differ here, so the mailbox has to be found by the file
    // name in the entry.
    folders.push_back({8, 2, "Recovered Deleted Items", "Recovered.dbx", 0, 0, 0});
    folders.push_back({9, 2, "Outbox copies", "Outbox copies.dbx", 0, 0, 0});
    folders.push_back({10, 5, "Deleted folder", "Deleted folder.dbx", 0, 0, 0});  // below Deleted Items
    box("Old Drafts.dbx", "old drafts");
    box("Recovered.dbx", "recovered");
    box("Outbox copies.dbx", "outbox copies");
    box("Deleted folder.dbx", "deleted folder");
    test::WriteFolders(dir / "drive_c/store/Folders.dbx", folders);
    test::WriteOeRegistry(dir / "user.reg", {{"{A}", "Main Identity", "C:\\store"}});
    win::ReloadRegistry();
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    std::vector<std::string> subjects;
    jet::Recordset rs;
    rs.Open("SELECT Subject FROM Email ORDER BY Subject", RepositoryConnection());
    for (; !rs.Eof(); rs.MoveNext()) subjects.push_back(rs.Get(0).AsText());
    // Five of the nine mailboxes are loaded. Outbox, Deleted Items, Drafts and the folder below
    // Deleted Items are left out. The order ignores letter case, which is why "recovered" comes
    // before "Sent Items".
    EXPECT_EQ(subjects,
              (std::vector<std::string>{"Inbox", "old drafts", "outbox copies", "recovered", "Sent Items"}));
}

TEST_F(RealMail, ALoadThatFindsNoStoreFolderSaysSo) {
    test::WriteOeRegistry(dir / "user.reg",
                          {{"{A}", "Main Identity", "C:\\gone"}, {"{B}", "Second", "C:\\also gone"}});
    win::ReloadRegistry();
    SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
    ImportTally tally;
    // The load itself succeeds although neither store directory exists. What was missed is told by
    // the tally and the box.
    ASSERT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_FALSE(tally.AllRead());
    EXPECT_EQ(tally.unreadableFolders, 2);
    const std::vector<std::string> boxes = ui.BoxTexts(BoxKind::Info);
    // One box sums up both missing stores; there is not one for each.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("0 messages archived; 2 folders could not be read.", 0), 0u) << boxes[0];
}

}  // namespace
}  // namespace pv
