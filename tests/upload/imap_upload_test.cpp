// The upload to an IMAP mailbox against a real Dovecot started for each test on loopback
// ports, read back through a second session of Python's imaplib: the messages byte for byte
// (lines ending CR LF), their INTERNALDATE and flags, the folders kept or flattened; a run
// killed between the server's answer and the record, run again, with nothing twice; and the
// bad cases (wrong password, a cut connection, a message too large, a full quota, folder
// names with "/" and ".", a certificate for another host, a peer that speaks no IMAP, a
// server without STARTTLS), each with one clear box or log line and nothing lost.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "import/load_from_mailer.h"
#include "import/run/message_store.h"
#include "oe/oe_load.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_copy.h"
#include "platform/outlook/msg_writer.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "repository/message_export.h"
#include "repository/message_store_db.h"
#include "repository/outlook_message.h"
#include "repository/repository.h"
#include "repository/search_index.h"
#include "support/dovecot_server.h"
#include "support/oe_sample_profile.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"
#include "upload/imap_client.h"
#include "upload/imap_upload.h"
#include "upload/upload_record.h"
#include "upload/upload_settings.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::DovecotConfig;
using test::DovecotServer;
using test::ServerMessage;

std::string Mail(const std::string& subject, const std::string& date, const std::string& body,
                 const std::string& lineEnd = "\r\n") {
    std::string head = "From: Anna Berg <anna@example.org>\nTo: me@example.com\nSubject: " + subject +
                       "\nDate: " + date + "\n\n";
    std::string out;
    for (char c : head) out += c == '\n' ? lineEnd : std::string(1, c);
    return out + body;
}

// A message of about n bytes.
std::string BigMail(const std::string& subject, std::size_t n) {
    std::string body;
    while (body.size() < n)
        body += "The quick brown fox jumps over the lazy dog, line " + std::to_string(body.size()) + ".\r\n";
    return Mail(subject, "Mon, 1 Mar 2004 12:00:00 +0000", body);
}

Strings Corpus(int n, const std::string& name = "Message ") {
    Strings out;
    for (int i = 0; i < n; ++i) {
        const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
        out.push_back(Mail(name + std::to_string(i), "Mon, 1 Mar 2004 10:" + minute + ":00 +0000",
                           "Body " + std::to_string(i) + ".\r\n", i % 3 == 1 ? "\n" : "\r\n"));
    }
    return out;
}

// One connection at a time: what the peer gets is written at once, and the connection is
// closed after reading a little (a peer that speaks no IMAP).
class FakePeer {
public:
    explicit FakePeer(std::string greeting, std::string answer = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this, greeting, answer] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                ::send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                // Answers each command line with the scripted answer, tagged like the command.
                std::string got;
                char buf[4096];
                timeval tv{2, 0};
                ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                for (int rounds = 0; rounds < 20 && !answer.empty(); ++rounds) {
                    const ssize_t k = ::recv(c, buf, sizeof buf, 0);
                    if (k <= 0) break;
                    got.append(buf, static_cast<std::size_t>(k));
                    for (std::size_t e; (e = got.find("\r\n")) != std::string::npos; got.erase(0, e + 2)) {
                        const std::string tag = got.substr(0, got.find(' '));
                        std::string reply = answer;
                        for (std::size_t t; (t = reply.find("TAG")) != std::string::npos;)
                            reply.replace(t, 3, tag);
                        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                    }
                }
                if (answer.empty()) ::recv(c, buf, sizeof buf, 0);
                ::close(c);
            }
        });
    }
    ~FakePeer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Forwards connections to the server, one at a time; the first one is cut (both ways) once
// the client has sent `cutAfter` bytes: a server that goes away in the middle of a message.
// Later connections pass whole, so a second run reaches the same server at the same port.
class CuttingProxy {
public:
    CuttingProxy(int target, std::size_t cutAfter) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 1);
        thread_ = std::thread([this, target, cutAfter] {
            for (std::size_t limit = cutAfter;; limit = SIZE_MAX) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                Forward(c, target, limit);
            }
        });
    }
    ~CuttingProxy() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    static void Forward(int c, int target, std::size_t limit) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in t{};
        t.sin_family = AF_INET;
        t.sin_port = htons(static_cast<uint16_t>(target));
        t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) {
            std::size_t sent = 0;
            char buf[4096];
            for (;;) {
                fd_set r;
                FD_ZERO(&r);
                FD_SET(c, &r);
                FD_SET(s, &r);
                timeval tv{10, 0};
                if (::select(std::max(c, s) + 1, &r, nullptr, nullptr, &tv) <= 0) break;
                if (FD_ISSET(c, &r)) {
                    const ssize_t k = ::recv(c, buf, std::min(sizeof buf, limit - sent), 0);
                    if (k <= 0) break;
                    ::send(s, buf, static_cast<std::size_t>(k), MSG_NOSIGNAL);
                    sent += static_cast<std::size_t>(k);
                    if (sent >= limit) break;
                }
                if (FD_ISSET(s, &r)) {
                    const ssize_t k = ::recv(s, buf, sizeof buf, 0);
                    if (k <= 0) break;
                    ::send(c, buf, static_cast<std::size_t>(k), MSG_NOSIGNAL);
                }
            }
        }
        ::close(c);
        ::close(s);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class ImapUpload : public ::testing::Test {
protected:
    void SetUp() override {
        if (DovecotServer::Program().empty())
            GTEST_SKIP() << "dovecot is not installed (dovecot-imapd; scripts/install-deps.sh installs it)";
        ResetAppState();
        ASSERT_TRUE(win::SetLocale("en-US"));
        win::SetAnsiCodePage(1252);
        fs::create_directories(dir / "prog");
        test::CopyDataFiles(dir / "prog");
        fs::create_directories(dir / "in");
        ASSERT_TRUE(Main());
    }
    void TearDown() override {
        dbCloseAll();
        SetMessageStore(nullptr);
        ResetAppState();
    }

    std::vector<long long> Load(const Strings& messages) {
        Strings files;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            files.push_back(dir / ("in/" + std::to_string(100 + i) + ".eml"));
            test::WriteFileBytes(files.back(), messages[i]);
        }
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        EXPECT_EQ(LoadTextFiles(files, ProgramSession()).stored, int(messages.size()));
        ui.boxes.clear();
        return Ids();
    }
    static std::vector<long long> Ids() {
        std::vector<long long> ids;
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email ORDER BY ID", RepositoryConnection());
        for (; !rs.Eof(); rs.MoveNext()) ids.push_back(rs.Get(0).AsLong());
        return ids;
    }
    static UploadOptions Options(const DovecotServer& server, const std::string& folder = "") {
        UploadOptions o;
        o.target = *ParseImapUrl(server.ImapsUrl(folder));
        o.password = server.Password();
        o.security.trustedFingerprint = server.Fingerprint();
        o.security.timeoutSeconds = 10;
        return o;
    }
    static UploadResult Upload(const std::vector<long long>& ids, const UploadOptions& o,
                               const UploadHooks& h = {}) {
        return UploadMessages(RepositoryConnection(), ids, o, h);
    }
    static std::vector<ServerMessage> OnServer(const DovecotServer& server, Strings* folders = nullptr) {
        Strings f;
        std::vector<ServerMessage> m;
        std::string error;
        EXPECT_TRUE(server.ReadMailboxes(f, m, error)) << error;
        if (folders) *folders = f;
        return m;
    }
    static Strings Bodies(const std::vector<ServerMessage>& messages) {
        Strings out;
        for (const auto& m : messages) out.push_back(m.bytes);
        std::sort(out.begin(), out.end());
        return out;
    }
    static Strings Crlf(Strings s) {
        for (auto& m : s) m = CrlfLines(m);
        std::sort(s.begin(), s.end());
        return s;
    }
    static long long RecordRows() {
        jet::Recordset rs;
        rs.Open("SELECT Count(*) FROM UploadedEmail", RepositoryConnection());
        return rs.Get(0).AsLong();
    }
    std::string Log() const { return test::ReadFileBytes(AppState().LogFile); }

    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
};

#define START_SERVER(server, ...)      \
    DovecotServer server{__VA_ARGS__}; \
    ASSERT_TRUE(server.Started()) << server.Why()

TEST_F(ImapUpload, MessagesArriveByteForByteWithDatesAndFlagsAndASecondRunSendsNothing) {
    START_SERVER(server);
    const Strings corpus = Corpus(7);
    const std::vector<long long> ids = Load(corpus);
    RepositoryConnection().Execute("UPDATE Email SET Active = '+' WHERE Subject = 'Message 2'");
    const UploadOptions o = Options(server, "Archive");
    UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, 7);
    ReportUpload(r, o);
    EXPECT_EQ(
        ui.BoxTexts(BoxKind::Info).back(),
        "The upload to " + o.target.Url() +
            " is done: 7 messages uploaded, 0 already there, 0 refused by the server (see the event log).");

    const std::vector<ServerMessage> got = OnServer(server);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(Bodies(got), Crlf(corpus));
    for (const ServerMessage& m : got) {
        SCOPED_TRACE(m.bytes.substr(0, 120));
        EXPECT_EQ(m.mailbox, "Archive");
        const std::size_t at = m.bytes.find("Subject: Message ") + 17;
        const int i = std::stoi(m.bytes.substr(at));
        EXPECT_EQ(m.internalDate, "01-Mar-2004 10:0" + std::to_string(i) + ":00 +0000");
        EXPECT_EQ(m.flags, i == 2 ? "\\Flagged \\Seen" : "\\Seen");
    }
    // The server's UIDs are in the record (UIDPLUS).
    jet::Recordset rs;
    rs.Open("SELECT Min(Uid), Max(Uid), Count(*) FROM UploadedEmail", RepositoryConnection());
    EXPECT_EQ(rs.Get(0).AsLong(), 1);
    EXPECT_EQ(rs.Get(1).AsLong(), 7);
    EXPECT_EQ(rs.Get(2).AsLong(), 7);
    rs.Close();

    ui.boxes.clear();
    r = Upload(ids, o);
    EXPECT_EQ(r.uploaded, 0);
    EXPECT_EQ(r.already, 7);
    EXPECT_EQ(OnServer(server).size(), 7u);
    // Another folder is another target: everything goes there too.
    r = Upload({ids[0]}, Options(server, "Other"));
    EXPECT_EQ(r.uploaded, 1);
    EXPECT_EQ(OnServer(server).size(), 8u);
}

TEST_F(ImapUpload, SampleArchiveFoldersKeptBelowTheChosenFolderOrFlattened) {
    START_SERVER(server);
    const std::string program = dir.path() + "prog/";
    test::ScopedEnv registry{"POSTVAULT_REGISTRY", dir / "profile/user.reg"};
    test::ScopedEnv drives{"POSTVAULT_DRIVES", "C=" + dir / "profile/drive_c"};
    const std::vector<test::SampleMessage> sample = test::WriteSampleProfile(dir / "profile");
    win::ReloadRegistry();
    SetMessageStore(&RepositoryStore());
    ui.yesNoAnswers = {true, false};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    ui.boxes.clear();
    const std::vector<long long> ids = Ids();
    ASSERT_GE(ids.size(), 25u);

    // Each stored message's folder levels, and its raw copy.
    std::multimap<std::string, std::string> want;
    for (long long id : ids) {
        const InternetMessage m = ReadInternetMessage(RepositoryConnection(), id);
        std::string mailbox = "Old mail";
        for (const std::string& level : ArchiveFolderLevels(m.application, m.folder, m.parent))
            mailbox += "." + level;
        want.emplace(mailbox, CrlfLines(m.bytes));
    }
    const UploadResult r = Upload(ids, Options(server, "Old mail"));
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, int(ids.size()));
    Strings folders;
    const std::vector<ServerMessage> got = OnServer(server, &folders);
    std::multimap<std::string, std::string> have;
    for (const ServerMessage& m : got) have.emplace(m.mailbox, m.bytes);
    EXPECT_EQ(have, want);
    // The sample's nested folders are nested on the server, the second identity's below its
    // own top folder.
    std::set<std::string> mailboxes;
    for (const auto& [name, bytes] : want) mailboxes.insert(name);
    bool nested = false, identity = false;
    for (const std::string& name : mailboxes) {
        nested = nested || std::count(name.begin(), name.end(), '.') >= 2;
        identity = identity || name.rfind("Old mail.Alex_", 0) == 0;
        EXPECT_TRUE(std::find(folders.begin(), folders.end(), name) != folders.end()) << name;
    }
    EXPECT_TRUE(nested);
    EXPECT_TRUE(identity);

    // Flattened, into another folder of two levels: every message in that one folder.
    UploadOptions flat = Options(server, "Flat/All");
    flat.keepFolders = false;
    const UploadResult f = Upload(ids, flat);
    EXPECT_EQ(f.uploaded, int(ids.size()));
    int inFlat = 0;
    for (const ServerMessage& m : OnServer(server)) inFlat += m.mailbox == "Flat.All";
    EXPECT_EQ(inFlat, int(ids.size()));
}

TEST_F(ImapUpload, FolderNamesWithSlashDotAndNonAsciiLetters) {
    START_SERVER(server);
    const std::vector<long long> ids = Load(Corpus(3));
    auto place = [&](long long id, const std::string& folderName, const std::string& parent) {
        RepositoryConnection().Execute("UPDATE Email SET Folder = ?, Parent = ? WHERE ID = ?",
                                       {folderName, parent, id});
    };
    place(ids[0], "Re/Work", "");
    place(ids[1], "v1.2", "Projects.v1.2");
    place(ids[2], "Entwürfe", "Inbox.Entwürfe");
    const UploadResult r = Upload(ids, Options(server));
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, 3);
    std::set<std::string> boxes;
    for (const ServerMessage& m : OnServer(server)) boxes.insert(m.mailbox);
    // Below the account's top (no folder in the address); the archive's Inbox is the account's.
    EXPECT_EQ(boxes, (std::set<std::string>{"Re_Work", "Projects.v1_2", "INBOX.Entw&APw-rfe"}));
    const std::string log = Log();
    EXPECT_NE(
        log.find(
            "the folder name \"Re/Work\" holds the server's hierarchy separator or \"/\"; it goes to the "
            "server as \"Re_Work\""),
        std::string::npos);
    EXPECT_NE(log.find("\"v1.2\""), std::string::npos);
}

// An Outlook item goes up as the Internet message the exports render from its message file,
// into its folder's path in its store; one whose file is damaged is counted, logged and
// left out, and the rest goes on.
TEST_F(ImapUpload, OutlookItemsGoUpRenderedFromTheirMessageFile) {
    START_SERVER(server);
    auto text = [](std::uint32_t tag, const std::string& ascii) {
        ol::MapiProperty p;
        p.tag = tag;
        for (char c : ascii) p.data += std::string{c, '\0'};  // UTF-16LE of ASCII text
        return p;
    };
    ol::MapiObject item;
    item.properties = {text(0x0037001F, "Quarterly report"), text(0x1000001F, "Plain text.\r\nLine two."),
                       text(0x0065001F, "anna@example.org"), text(0x0042001F, "Anna Berg")};
    const std::string msg = ol::BuildMsgFile(item);
    auto store = [&](const std::string& entry, const std::string& file) {
        jet::Connection& c = RepositoryConnection();
        c.Execute(
            "INSERT INTO Email (Subject, Application, ReceivedTime, EntryID, Folder, Parent) VALUES "
            "('Quarterly report', 'Outlook', '2004-03-01 10:00:00', ?, 'olInbox', 'Personal Folders!Inbox')",
            {entry});
        const long long id = c.LastInsertId();
        c.Execute("INSERT INTO FileRepository (FileID, FileBody, Application) VALUES (?, ?, 'Outlook')",
                  {jet::Variant(id), jet::Variant::FromBytes(file)});
        return id;
    };
    const long long good = store("00000000AA", msg);
    const long long bad = store("00000000BB", "no compound file");
    const UploadResult r = Upload({bad, good}, Options(server, "Old"));
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, 1);
    EXPECT_EQ(r.unreadable, 1);
    EXPECT_NE(UploadReportText(r, Options(server, "Old")).find(", 1 could not be read from the archive"),
              std::string::npos);
    EXPECT_NE(Log().find("its Outlook message file can't be read"), std::string::npos);
    const std::vector<ServerMessage> got = OnServer(server);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mailbox, "Old.Personal Folders.Inbox");
    EXPECT_EQ(got[0].bytes, CrlfLines(*RenderOutlookMessage(msg)));
    EXPECT_EQ(got[0].internalDate, "01-Mar-2004 10:00:00 +0000");
}

// Killed right after the server took the third message and before the record says so:
// the next run finds that message on the server and sends only the rest.
TEST_F(ImapUpload, ARunKilledBetweenTheServersAnswerAndTheRecordSendsNothingTwice) {
    START_SERVER(server);
    const Strings corpus = Corpus(8);
    const std::vector<long long> ids = Load(corpus);
    const UploadOptions o = Options(server);
    const std::string repository = RepositoryConnection().DataSource();
    const std::string password = GetDatabasePassword();
    const pid_t child = ::fork();
    if (child == 0) {
        jet::Connection c;
        c.Open(repository, password);
        int appended = 0;
        UploadHooks h;
        h.afterAppend = [&](const std::string&) {
            if (++appended == 3) ::raise(SIGKILL);
        };
        UploadMessages(c, ids, o, h);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(OnServer(server).size(), 3u);
    EXPECT_EQ(RecordRows(), 2);

    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, 5);
    EXPECT_EQ(r.already, 3);
    EXPECT_EQ(Bodies(OnServer(server)), Crlf(corpus));
    EXPECT_EQ(RecordRows(), 8);
    EXPECT_NE(Log().find("sent when the last upload was cut, is in INBOX already"), std::string::npos);
}

TEST_F(ImapUpload, AConnectionCutInTheMiddleOfAMessageResumesOnTheNextRun) {
    START_SERVER(server);
    Strings corpus = Corpus(3);
    corpus.push_back(BigMail("Large one", 300000));
    for (const std::string& m : Corpus(9, "Later ")) corpus.push_back(m);
    const std::vector<long long> ids = Load(corpus);
    UploadOptions o = Options(server);
    CuttingProxy proxy(server.ImapsPort(), 100000);
    o.target.port = proxy.port();
    // Past the login and the first messages, inside the large one (TLS adds a little).
    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::Disconnected);
    EXPECT_EQ(r.uploaded, 3);
    ReportUpload(r, o);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_NE(ui.BoxTexts(BoxKind::Error)[0].find("was lost during the upload"), std::string::npos);
    EXPECT_NE(ui.BoxTexts(BoxKind::Error)[0].find("3 messages uploaded, 0 already there, 0 refused"),
              std::string::npos);
    EXPECT_EQ(OnServer(server).size(), 3u);
    const UploadResult again = Upload(ids, o);
    EXPECT_EQ(again.stop, UploadStop::None) << again.detail;
    EXPECT_EQ(again.uploaded, int(corpus.size()) - 3);
    EXPECT_EQ(again.already, 3);
    EXPECT_EQ(Bodies(OnServer(server)), Crlf(corpus));
}

TEST_F(ImapUpload, AWrongPasswordStoresNothingAsUploaded) {
    START_SERVER(server);
    const std::vector<long long> ids = Load(Corpus(2));
    UploadOptions o = Options(server);
    o.password = "not it";
    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::Login);
    ReportUpload(r, o);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_EQ(ui.BoxTexts(BoxKind::Error)[0],
              "Error: The server 127.0.0.1:" + std::to_string(server.ImapsPort()) +
                  " refused the login of anna: " + r.detail + "\r\nNothing was uploaded.");
    EXPECT_NE(r.detail.find("Authentication failed"), std::string::npos) << r.detail;
    EXPECT_EQ(RecordRows(), 0);
    EXPECT_TRUE(OnServer(server).empty());
    // The password is in no box and no log line.
    EXPECT_EQ(Log().find("not it"), std::string::npos);
}

TEST_F(ImapUpload, AMessageLargerThanTheServerTakesIsRefusedAndTheRestGoesOn) {
    DovecotConfig c;
    c.maxMailKilobytes = 64;
    START_SERVER(server, c);
    Strings corpus = Corpus(2);
    corpus.insert(corpus.begin() + 1, BigMail("Too large", 200000));
    const std::vector<long long> ids = Load(corpus);
    const UploadOptions o = Options(server);
    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, 2);
    EXPECT_EQ(r.refused, 1);
    ReportUpload(r, o);
    EXPECT_NE(ui.BoxTexts(BoxKind::Info)
                  .back()
                  .find("2 messages uploaded, 0 already there, 1 refused by the server "
                        "(see the event log)"),
              std::string::npos);
    EXPECT_NE(Log().find("the server refused the message \"Too large\""), std::string::npos);
    EXPECT_EQ(OnServer(server).size(), 2u);
    EXPECT_EQ(RecordRows(), 2);
}

TEST_F(ImapUpload, AFullQuotaStopsAtOnceAndTheRestWaitsForTheNextRun) {
    DovecotConfig c;
    c.quotaKilobytes = 250;
    START_SERVER(server, c);
    Strings corpus;
    for (int i = 0; i < 6; ++i) corpus.push_back(BigMail("Part " + std::to_string(i), 90000));
    const std::vector<long long> ids = Load(corpus);
    const UploadOptions o = Options(server);
    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::OverQuota) << r.detail;
    EXPECT_GE(r.uploaded, 1);
    EXPECT_LT(r.uploaded, 6);
    ReportUpload(r, o);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    EXPECT_NE(ui.BoxTexts(BoxKind::Error)[0].find("is full"), std::string::npos);
    EXPECT_EQ(OnServer(server).size(), std::size_t(r.uploaded));
    EXPECT_EQ(RecordRows(), r.uploaded);
    // Still full: the next run sends nothing twice and stops again at the first one missing.
    const UploadResult again = Upload(ids, o);
    EXPECT_EQ(again.stop, UploadStop::OverQuota);
    EXPECT_EQ(again.already, r.uploaded);
    EXPECT_EQ(again.uploaded, 0);
    EXPECT_EQ(OnServer(server).size(), std::size_t(r.uploaded));
    // With room made (a larger quota), the rest goes.
    c.quotaKilobytes = 2000;
    ASSERT_TRUE(server.Restart(c)) << server.Why();
    const UploadResult rest = Upload(ids, o);
    EXPECT_EQ(rest.stop, UploadStop::None) << rest.detail;
    EXPECT_EQ(rest.already, r.uploaded);
    EXPECT_EQ(rest.uploaded, 6 - r.uploaded);
    EXPECT_EQ(Bodies(OnServer(server)), Crlf(corpus));
}

TEST_F(ImapUpload, ACertificateForAnotherHostIsRefusedWithItsFingerprintUntilTrusted) {
    DovecotConfig c;
    c.certificateName = "mail.other.example";
    c.certificateForLoopback = false;
    START_SERVER(server, c);
    const std::vector<long long> ids = Load(Corpus(1));
    UploadOptions o = Options(server);
    o.security.trustedFingerprint.clear();
    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::Certificate);
    EXPECT_EQ(r.fingerprint, server.Fingerprint());
    ReportUpload(r, o);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
    const std::string box = ui.BoxTexts(BoxKind::Error)[0];
    EXPECT_NE(box.find("it is made out for mail.other.example, not for 127.0.0.1"), std::string::npos) << box;
    EXPECT_NE(box.find("Its SHA-256 fingerprint is " + server.Fingerprint()), std::string::npos) << box;
    EXPECT_TRUE(OnServer(server).empty());

    // Trusted (kept in the settings, for that server only) it is taken.
    TrustFingerprint(o.target.Server(), server.Fingerprint());
    EXPECT_EQ(TrustedFingerprint(o.target.Server()), server.Fingerprint());
    EXPECT_EQ(TrustedFingerprint("127.0.0.1:1"), "");
    o.security.trustedFingerprint = TrustedFingerprint(o.target.Server());
    EXPECT_EQ(Upload(ids, o).uploaded, 1);
}

TEST_F(ImapUpload, APeerThatSpeaksNoImapOrOffersNoStartTls) {
    const std::vector<long long> ids = Load(Corpus(1));
    UploadOptions o;
    o.password = "x";
    o.security.timeoutSeconds = 5;
    struct Row {
        const char* name;
        std::string greeting, answer;
        bool tls;
        UploadStop stop;
        const char* says;
    };
    const Row rows[] = {
        {"ssh-server-plain", "SSH-2.0-OpenSSH_9.2p1\r\n", "", false, UploadStop::NotImap,
         "does not answer as an IMAP server"},
        {"ssh-server-tls", "SSH-2.0-OpenSSH_9.2p1\r\n", "", true, UploadStop::NotImap,
         "no TLS connection could be made"},
        {"no-starttls", "* OK IMAP4rev1 ready\r\n", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nTAG OK done\r\n",
         false, UploadStop::NoStartTls, "offers no STARTTLS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakePeer peer(row.greeting, row.answer);
        o.target = *ParseImapUrl(std::string(row.tls ? "imaps" : "imap") +
                                 "://anna@127.0.0.1:" + std::to_string(peer.port()) + "/");
        const UploadResult r = Upload(ids, o);
        EXPECT_EQ(r.stop, row.stop) << r.detail;
        EXPECT_NE(UploadReportText(r, o).find(row.says), std::string::npos) << UploadReportText(r, o);
        EXPECT_EQ(RecordRows(), 0);
    }
    // Nobody at the port at all.
    o.target = *ParseImapUrl("imaps://anna@127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/");
    EXPECT_EQ(Upload(ids, o).stop, UploadStop::Connect);
}

TEST_F(ImapUpload, StartTlsOnThePlainPort) {
    START_SERVER(server);
    const std::vector<long long> ids = Load(Corpus(2));
    UploadOptions o = Options(server);
    o.target = *ParseImapUrl("imap://anna@127.0.0.1:" + std::to_string(server.ImapPort()) + "/");
    const UploadResult r = Upload(ids, o);
    EXPECT_EQ(r.stop, UploadStop::None) << r.detail;
    EXPECT_EQ(r.uploaded, 2);
}

TEST_F(ImapUpload, HeadlessCommandTakesThePasswordFileAndTheTrustedFingerprint) {
    START_SERVER(server);
    const Strings corpus = Corpus(3);
    Load(corpus);
    dbCloseAll();
    test::WriteFileBytes(dir / "pw", server.Password() + "\n");
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> argv;
        static std::string name = "postvault";
        argv.push_back(name.data());
        for (std::string& a : args) argv.push_back(a.data());
        const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.error, "");
        return RunUploadImapCommand(cl, [] { return Ids(); });
    };
    // Without the fingerprint the self-signed certificate is refused.
    EXPECT_EQ(run({"--upload-imap", server.ImapsUrl("Box"), "--imap-password-file", dir / "pw"}), 1);
    EXPECT_EQ(run({"--upload-imap", server.ImapsUrl("Box"), "--imap-password-file", dir / "pw",
                   "--imap-trust", server.Fingerprint()}),
              0);
    EXPECT_EQ(Bodies(OnServer(server)), Crlf(corpus));
    // A password in the address is refused before anything starts.
    EXPECT_EQ(run({"--upload-imap", "imaps://anna:secret@127.0.0.1/"}), 1);
    ASSERT_TRUE(Main());
}

// A repository made before the upload record existed gets its tables when it is opened, with
// the template's statements: its schema is the template's again (so a backup still copies
// the file's pages as they are).
TEST(UploadRecordTables, AddedToARepositoryOfThePreviousVersionWhenOpened) {
    ResetAppState();
    test::TempDir dir;
    fs::create_directories(dir / "prog");
    test::CopyDataFiles(dir / "prog");
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
    {
        jet::Connection old;
        old.Open(dir / "prog/emlRepository.pvd", GetDatabasePassword());
        for (const char* drop : {"DROP TABLE UploadedEmail", "DROP TABLE UploadTarget"}) old.Execute(drop);
        EXPECT_FALSE(old.HasRow("SELECT 1 FROM sqlite_master WHERE name = ?", {"UploadTarget"}));
    }
    ASSERT_TRUE(Main());
    // (The search index, which every repository gets when it is opened, aside.)
    EXPECT_EQ(WithoutSearchIndex(jet::SchemaOf(RepositoryConnection())),
              jet::SchemaOf(dir / "prog/emlTemplate.pvd", GetDatabasePassword()));
    // And the record works on it.
    UploadRecord record(RepositoryConnection(), "host:993", "anna", "INBOX");
    record.MarkInFlight("E1", "INBOX");
    record.MarkUploaded("E1", "INBOX", 7, 42);
    EXPECT_TRUE(UploadRecord(RepositoryConnection(), "host:993", "anna", "INBOX").Uploaded("E1"));
    EXPECT_FALSE(UploadRecord(RepositoryConnection(), "host:993", "anna", "Other").Uploaded("E1"));
    EXPECT_FALSE(UploadRecord(RepositoryConnection(), "host:993", "anna", "INBOX").Pending());
    dbCloseAll();
    ResetAppState();
}

TEST(ImapNames, Addresses) {
    struct Row {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* user;
        Strings folder;
    };
    const Row rows[] = {
        {"imaps://anna@mail.example.org/INBOX", true, true, "mail.example.org", 993, "anna", {"INBOX"}},
        {"imap://anna%40example.org@Mail.Example.org:1143/Archive/2004",
         true,
         false,
         "mail.example.org",
         1143,
         "anna@example.org",
         {"Archive", "2004"}},
        {"imaps://a@[::1]:9993/", true, true, "::1", 9993, "a", {}},
        {"imaps://a@host/Entw%C3%BCrfe", true, true, "host", 993, "a", {"Entwürfe"}},
        {"imaps://anna:secret@host/", false, true, "", 0, "", {}},
        {"imaps://host/", false, true, "", 0, "", {}},
        {"http://a@host/", false, true, "", 0, "", {}},
        {"imaps://a@host:0/", false, true, "", 0, "", {}},
        {"imaps://a@host:70000/", false, true, "", 0, "", {}},
        {"imaps://a@host/x?y", false, true, "", 0, "", {}},
        {"imaps://a@host/%0d", false, true, "", 0, "", {}},
        {"imaps://a@host/%4", false, true, "", 0, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        std::string why;
        const std::optional<ImapTarget> t = ParseImapUrl(row.url, &why);
        ASSERT_EQ(t.has_value(), row.ok) << why;
        if (!t) {
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(why.find("secret"), std::string::npos);
            continue;
        }
        EXPECT_EQ(t->implicitTls, row.tls);
        EXPECT_EQ(t->host, row.host);
        EXPECT_EQ(t->port, row.port);
        EXPECT_EQ(t->user, row.user);
        EXPECT_EQ(t->folder, row.folder);
    }
}

TEST(ImapNames, ModifiedUtf7BothWays) {
    const std::pair<const char*, const char*> rows[] = {
        {"INBOX", "INBOX"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"A&B", "A&-B"},
        {"日本語", "&ZeVnLIqe-"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"😀", "&2D3eAA-"},
    };
    for (const auto& [utf8, encoded] : rows) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(EncodeModifiedUtf7(utf8), encoded);
        EXPECT_EQ(DecodeModifiedUtf7(encoded), std::optional<std::string>(utf8));
    }
    EXPECT_EQ(DecodeModifiedUtf7("&ZeVnLIqe"), std::nullopt);
}

TEST(ImapNames, ArchiveFolderLevels) {
    struct Row {
        const char* name;
        const char* application;
        const char* folder;
        const char* parent;
        Strings levels;
    };
    const Row rows[] = {
        {"oe-top", "Outlook Express", "Inbox", "", {"Inbox"}},
        {"oe-nested", "Outlook Express", "Work", "Inbox.Projects.Work", {"Inbox", "Projects", "Work"}},
        {"oe-name-with-dot", "Outlook Express", "v1.2", "Projects.v1.2", {"Projects", "v1.2"}},
        {"oe-identity-top", "Outlook Express", "Alex_Inbox", "", {"Alex_Inbox"}},
        {"oe-identity-nested", "Outlook Express", "Alex_Work", "Inbox.Work", {"Alex_Inbox", "Work"}},
        {"oe-hotmail", "Outlook Express", "Hotmail_Inbox", "Hotmail.Inbox", {"Hotmail", "Inbox"}},
        {"outlook", "Outlook", "olInbox", "Personal Folders!Inbox!Old", {"Personal Folders", "Inbox", "Old"}},
        {"message-file", "", "none", "none", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ArchiveFolderLevels(row.application, row.folder, row.parent), row.levels);
    }
    EXPECT_EQ(MailboxName({"Archive", "Re/Work", "v1.2", "Entwürfe"}, '.'),
              "Archive.Re_Work.v1_2.Entw&APw-rfe");
    EXPECT_EQ(MailboxName({"Archive", "Re/Work", "v1.2"}, '/'), "Archive/Re_Work/v1.2");
    EXPECT_EQ(MailboxName({}, '.'), "INBOX");
}

TEST(ImapNames, FingerprintsAndLineEnds) {
    const std::string fp =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    EXPECT_EQ(NormalizeFingerprint(fp), fp);
    EXPECT_EQ(NormalizeFingerprint("sha256:abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"),
              fp);
    EXPECT_EQ(NormalizeFingerprint("abcd"), "");
    EXPECT_EQ(NormalizeFingerprint(fp + ":00"), "");
    EXPECT_EQ(CrlfLines("a\nb\r\nc\rd\r"), "a\r\nb\r\nc\r\nd\r\n");
}

}  // namespace
}  // namespace pv
