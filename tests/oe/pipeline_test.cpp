// The pipelined load against the sequential one: the same profile loaded both ways must
// give the same repository, row for row, and the same boxes, questions, sender dialogs and
// status texts in the same order, whatever the store holds (duplicates, damaged mailboxes,
// messages the parser refuses, the sender dialog's answers, a cancel, a failed save).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/dbx_reader.h"
#include "oe/oe_load.h"
#include "oe/oe_source.h"
#include "parse/message_info.h"
#include "platform/windows/registry.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/sender.h"
#include "support/dbx_writer.h"
#include "support/oe_sample_profile.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::DbxFolder;
using test::DbxMessage;

std::string Mail(const std::string& from, const std::string& to, const std::string& subject, int day,
                 const std::string& extraHeaders = "", const std::string& body = "") {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: Mon, " +
           std::to_string(day) + " Mar 2004 10:00:00 +0000\r\n" + extraHeaders + "\r\n" +
           (body.empty() ? "Text of " + subject : body) + "\r\n";
}

DbxMessage Dbx(const std::string& text, const std::string& subject, int day) {
    DbxMessage m;
    m.text = text;
    m.subject = subject;
    m.time = test::MakeFileTime(2004, 3, day, 10, 0, 0);
    return m;
}

// A message with more attachments than a record holds: the parser's limit box.
std::string ManyAttachments(const std::string& subject, int day) {
    std::string body = "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n";
    for (int i = 0; i < 23; ++i)
        body += "--b\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
                ".bin\"\r\nContent-Disposition: attachment; filename=\"f" + std::to_string(i) +
                ".bin\"\r\n\r\nAAAA\r\n";
    body += "--b--";
    return Mail("Files <files@example.com>", "<sam@sample.example>", subject, day,
                "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n", body);
}

// The profile every run loads: one identity with an inbox, sent items, a folder where the
// sender decides the direction, a copy of inbox messages elsewhere, a mailbox cut short
// and a folder whose mailbox file is missing; in the inbox a copy of an earlier message, one
// without any header the parser knows and one with more attachments than a record holds.
void WriteProfile(const fs::path& root) {
    const std::string store = (root / "drive_c/storeA/").string();
    fs::create_directories(store);
    std::vector<DbxMessage> inbox, sent, work, copies, cut;
    for (int i = 0; i < 40; ++i) {
        const std::string subject = "Inbox " + std::to_string(i);
        const std::string from =
            "Sender " + std::to_string(i % 7) + " <s" + std::to_string(i % 7) + "@example.com>";
        inbox.push_back(
            Dbx(Mail(from, "Sam <sam@sample.example>", subject, 1 + i % 28), subject, 1 + i % 28));
    }
    // A duplicate inside the folder (same subject and time: the same entry ID).
    inbox.push_back(inbox[3]);
    // No header the parser knows: stored with the subject of the mailbox.
    inbox.push_back(Dbx("X-Nothing: here\r\n\r\nbody\r\n", "", 5));
    inbox.push_back(Dbx(ManyAttachments("Files", 6), "Files", 6));
    for (int i = 0; i < 12; ++i) {
        const std::string subject = "Sent " + std::to_string(i);
        sent.push_back(Dbx(Mail("Sam Sample <sam@sample.example>",
                                "Friend <f" + std::to_string(i % 3) + "@example.org>", subject, 1 + i),
                           subject, 1 + i));
    }
    for (int i = 0; i < 15; ++i) {
        const std::string subject = "Work " + std::to_string(i);
        const std::string from = i % 4 == 0 ? "Sam Sample <sam@sample.example>" : "Boss <boss@example.com>";
        work.push_back(Dbx(Mail(from, "<team@example.com>", subject, 1 + i), subject, 1 + i));
    }
    for (int i = 0; i < 10; ++i) copies.push_back(inbox[static_cast<std::size_t>(i * 2)]);
    for (int i = 0; i < 10; ++i) {
        const std::string subject = "Cut " + std::to_string(i);
        cut.push_back(
            Dbx(Mail("<c@example.com>", "<sam@sample.example>", subject, 1 + i, "", std::string(3000, 'x')),
                subject, 1 + i));
    }
    test::WriteMailbox(store + "Inbox.dbx", inbox, test::MailboxOptions{4, 0, ""});
    test::WriteMailbox(store + "Sent Items.dbx", sent);
    test::WriteMailbox(store + "Work.dbx", work, test::MailboxOptions{3, 0, ""});
    test::WriteMailbox(store + "Copies.dbx", copies);
    test::WriteMailbox(store + "Cut.dbx", cut);
    fs::resize_file(store + "Cut.dbx", fs::file_size(store + "Cut.dbx") * 2 / 3);
    test::WriteFolders(store + "Folders.dbx", {{0, 0xffffffff, "Outlook Express", ""},
                                               {1, 0, "Local Folders", ""},
                                               {2, 1, "Inbox", "Inbox.dbx"},
                                               {4, 1, "Sent Items", "Sent Items.dbx"},
                                               {7, 1, "Work", "Work.dbx"},
                                               {8, 7, "Copies", "Copies.dbx"},
                                               {9, 1, "Cut", "Cut.dbx"},
                                               {10, 1, "Gone", "Gone.dbx"}});
    test::WriteOeRegistry((root / "user.reg").string(), {{"{A}", "Main Identity", "C:\\storeA"}});
}

// Everything a load shows and asks, in order, and every row of the repository.
struct Outcome {
    std::vector<std::string> shown;  // boxes, questions, sender dialogs, status texts
    std::vector<std::string> rows;   // table & row, every column
    std::vector<std::string> tally;  // the load's counts
    int logCopies = 0;               // messages kept in the log folder
    bool result = false;
};

const char* const kTables[] = {"Email",       "FileRepository", "Attachment",   "ToRecipient",
                               "ccRecipient", "MeContact",      "ContactEmail", "MeAddress",
                               "tblProject",  "IgnoredEmail",   "RejectSender"};

// The scripted front end, with everything it shows and asks in one list, in order.
class OrderedUi : public test::ScriptedUserInterface {
public:
    std::vector<std::string> shown;
    void ShowBox(BoxKind kind, const std::string& text) override {
        shown.push_back(std::string(BoxKindName(kind)) + ": " + text);
        ScriptedUserInterface::ShowBox(kind, text);
    }
    bool AskYesNo(const std::string& text) override {
        shown.push_back("Question: " + text);
        return ScriptedUserInterface::AskYesNo(text);
    }
    void SetStatusText(int panel, const std::string& text) override {
        if (!text.starts_with("Last loaded on "))
            shown.push_back("Status " + std::to_string(panel) + ": " + text);
        if (++statusCount == cancelAtStatus) cancelPressed = true;
        ScriptedUserInterface::SetStatusText(panel, text);
    }
    // The window's Cancel, pressed while the status bar shows the cancelAtStatus-th text:
    // the load sees it when it next lets the window's events run.
    void DoEvents() override {
        if (ImportRun* run = CurrentImportRun(); cancelPressed && run) run->Cancel();
        ScriptedUserInterface::DoEvents();
    }
    int cancelAtStatus = 0;
    int statusCount = 0;
    bool cancelPressed = false;
    SenderAnswer AskAboutEmail(const SenderDialogRequest& request) override {
        shown.push_back("Sender dialog: " + request.subject + " " + request.from);
        return ScriptedUserInterface::AskAboutEmail(request);
    }
};

struct RunOptions {
    ImportMode mode = ImportMode::Pipelined;
    bool sample = false;  // the bundled sample profile instead of the generated one
    std::vector<SenderAnswer> senderAnswers;
    int failSaveNumber = 0;  // the save (counted from 1) whose attachment step fails
    int cancelAtStatus = 0;  // the status text (counted from 1) during which Cancel is pressed
};

// One first load of the profile into a fresh repository.
Outcome LoadProfile(const RunOptions& o) {
    Outcome out;
    test::TempDir dir;
    test::UseProgramFolder(dir);
    unsetenv("POSTVAULT_DB_PASSWORD");
    test::CopyDataFiles(dir);
    AppState().UserName = "sam";
    EXPECT_TRUE(dbOpenRepository());
    if (o.sample)
        test::WriteSampleProfile(dir.path());
    else
        WriteProfile(dir.path());
    setenv("POSTVAULT_REGISTRY", (dir / "user.reg").c_str(), 1);
    setenv("POSTVAULT_DRIVES", ("C=" + dir / "drive_c").c_str(), 1);
    win::ReloadRegistry();
    OrderedUi ui;
    ui.yesNoAnswers = {true};
    ui.cancelAtStatus = o.cancelAtStatus;
    ui.senderAnswers.assign(o.senderAnswers.begin(), o.senderAnswers.end());
    SetMessageStore(&RepositoryStore());
    OeMailSource oe;
    oe.mode = o.mode;
    MailSources sources;
    sources.Add(oe);
    ProgramSession().SetMailSources(&sources);
    ProgramSession().Loads().FirstLoad = true;
    int saves = 0;
    ProgramSession().SaveStepProbe() = [&](int step) {
        if (step == 6) ++saves;
        if (step == 9 && saves == o.failSaveNumber) throw std::runtime_error("injected");
    };
    ImportTally tally;
    out.result = LoadMailler_Click(ProgramSession(), &tally);
    ProgramSession().SaveStepProbe() = nullptr;
    ProgramSession().SetMailSources(nullptr);
    out.tally = {std::to_string(tally.stored), std::to_string(tally.known), std::to_string(tally.skipped),
                 std::to_string(tally.unreadableMessages), std::to_string(tally.unreadableFolders)};

    // The runs differ only in their folder, which the texts may name.
    const std::string folder = dir.path();
    for (std::string s : ui.shown) {
        for (std::size_t at; (at = s.find(folder)) != std::string::npos;) s.replace(at, folder.size(), "DIR");
        out.shown.push_back(std::move(s));
    }
    for (const char* table : kTables) {
        jet::Recordset rs;
        rs.Open(std::string("SELECT * FROM ") + table, RepositoryConnection(), jet::adOpenForwardOnly,
                jet::adLockReadOnly, jet::adCmdText);
        for (; !rs.Eof(); rs.MoveNext()) {
            std::string row = table;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const jet::Variant v = rs.Get(i);
                row += "|" + (v.IsNull() ? std::string("(null)") : v.AsText());
            }
            out.rows.push_back(std::move(row));
        }
    }
    for (const auto& e : fs::directory_iterator(AppState().LogFolder)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("pv") && n.ends_with(".txt")) ++out.logCopies;
    }
    SetUserInterface(nullptr);
    SetMessageStore(nullptr);
    dbCloseAll();
    unsetenv("POSTVAULT_REGISTRY");
    unsetenv("POSTVAULT_DRIVES");
    win::ReloadRegistry();
    ResetAppState();
    return out;
}

void ExpectSame(const Outcome& sequential, const Outcome& pipelined) {
    EXPECT_EQ(sequential.result, pipelined.result);
    EXPECT_EQ(sequential.shown, pipelined.shown);
    EXPECT_EQ(sequential.tally, pipelined.tally);
    EXPECT_EQ(sequential.logCopies, pipelined.logCopies);
    ASSERT_EQ(sequential.rows.size(), pipelined.rows.size());
    for (std::size_t i = 0; i < sequential.rows.size(); ++i)
        EXPECT_EQ(sequential.rows[i], pipelined.rows[i]) << i;
}

int RowsOf(const Outcome& o, const std::string& table) {
    int n = 0;
    for (const auto& r : o.rows) n += r.starts_with(table + "|");
    return n;
}

TEST(PipelinedLoad, GivesTheRepositoryAndTheBoxesOfTheSequentialLoad) {
    using A = SenderAnswer;
    struct Case {
        const char* name;
        RunOptions options;
        // What the sequential run must show, so that the comparison compares something.
        int leastEmails;
        int leastSenderDialogs;
    };
    const Case cases[] = {
        {"every sender accepted at once", {ImportMode::Pipelined, false, {A::AcceptAll}, 0}, 60, 1},
        {"senders answered one by one",
         {ImportMode::Pipelined,
          false,
          {A::Accept, A::Ignore, A::RejectSender, A::Accept, A::Ignore, A::AcceptAll},
          0},
         50,
         6},
        {"cancelled in the sender dialog",
         {ImportMode::Pipelined, false, {A::Accept, A::Accept, A::Cancel}, 0},
         2,
         3},
        {"a save fails while later messages are parsed",
         {ImportMode::Pipelined, false, {A::AcceptAll}, 8},
         60,
         1},
        {"the window's Cancel pressed during the load",
         {ImportMode::Pipelined, false, {A::AcceptAll}, 0, 30},
         10,
         1},
        {"the sample profile", {ImportMode::Pipelined, true, {A::Accept, A::Ignore, A::AcceptAll}, 0}, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions sequentialOptions = c.options;
        sequentialOptions.mode = ImportMode::Sequential;
        const Outcome sequential = LoadProfile(sequentialOptions);
        const Outcome pipelined = LoadProfile(c.options);
        EXPECT_GE(RowsOf(sequential, "Email"), c.leastEmails);
        // A Cancel stops the load after the message being saved.
        if (c.options.cancelAtStatus) {
            EXPECT_LT(RowsOf(sequential, "Email"), c.options.cancelAtStatus);
        }
        int dialogs = 0;
        for (const auto& s : sequential.shown) dialogs += s.starts_with("Sender dialog: ");
        EXPECT_GE(dialogs, c.leastSenderDialogs);
        ExpectSame(sequential, pipelined);
    }
}

TEST(PipelinedLoad, TheProfileShowsWhatItHolds) {
    const Outcome o = LoadProfile({ImportMode::Pipelined, false, {SenderAnswer::AcceptAll}, 8});
    auto shown = [&](const std::string& text) {
        for (const auto& s : o.shown)
            if (s.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(shown("Info: Attachment is great than 20"));
    EXPECT_TRUE(shown("dbSaveMesage9"));
    EXPECT_TRUE(shown("could not be read"));
    // The copies folder and the duplicate add no message; the failed save is kept for
    // inspection, and the messages after it are stored.
    EXPECT_EQ(o.logCopies, 1);
    EXPECT_EQ(o.tally[1], "11");
    EXPECT_GT(RowsOf(o, "Email"), 60);
}

}  // namespace
}  // namespace pv
