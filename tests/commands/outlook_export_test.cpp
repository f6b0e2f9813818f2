// Outlook items out as Internet messages: the .msg file the import keeps, rendered from its
// transport headers or its properties, read back by Python's email package and by the
// program's own attachment reader; exported and attachments saved from the repository;
// damaged files refused without a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "app/app_state.h"
#include "app/connections.h"
#include "commands/startup.h"
#include "import/run/message_store.h"
#include "parse/attachments.h"
#include "parse/encoding.h"
#include "parse/message_info.h"
#include "platform/jet/jet.h"
#include "platform/outlook/msg_writer.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "platform/windows/registry.h"
#include "repository/attachment_save.h"
#include "repository/message_export.h"
#include "repository/outlook_message.h"
#include "repository/repository.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Builds sample Outlook items in memory as lists of tagged properties, has BuildMsgFile turn them
// into .msg bytes and checks what RenderOutlookMessage makes of those bytes. The rendered text
// goes to a temporary file, and a Python script hands its parts back as tab-separated lines that
// the tests look up by key. One test feeds in cut and randomly altered files. The repository
// fixture starts the program in a temporary folder, stores the .msg in pieces and runs export and
// attachment saving on it, so the pieces must be joined correctly for the comparisons to hold.
ol::MapiProperty Bytes(std::uint32_t tag, const std::string& bytes) {
    ol::MapiProperty p;
    p.tag = tag;
    p.data = bytes;
    return p;
}
// String values go in as UTF-16LE, matching the 001F type in the low half of the tags used with
// it.
ol::MapiProperty Text(std::uint32_t tag, const std::string& utf8) {
    return Bytes(tag, win::Utf8ToUtf16Le(utf8));
}
// The value is laid out low byte first by shifting, whatever the byte order of the host. Smaller
// numbers fill the same eight bytes: 1 becomes 01 followed by seven zeros.
ol::MapiProperty Fixed(std::uint32_t tag, std::uint64_t v) {
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[std::size_t(i)] = char((v >> (8 * i)) & 0xff);
    return Bytes(tag, b);
}

// Every byte value, 200 times: a file of several pieces of the repository.
std::string AllBytes() {
    std::string s;
    // 51200 bytes in all, more than one 32767-byte piece. Zeros and line-end bytes are among them,
    // so code that treated the content as text would show up in the comparison.
    for (int i = 0; i < 256 * 200; ++i) s += char(i % 256);
    return s;
}

// 1 March 2004 10:00:00 UTC as a FILETIME.
constexpr std::uint64_t kMarch2004 = (1078135200ULL + 11644473600ULL) * 10000000ULL;

// The tests spell out the results of this item literally, so a change to a name, an order or a
// property here must be carried into their expected strings.
ol::MapiObject Item(bool transportHeaders) {
    ol::MapiObject m;
    m.properties = {Text(0x0037001F, "Отчёт за март"),
                    Text(0x1000001F, "Plain text, ünïcode.\r\nLine two."),
                    Bytes(0x10130102, "<html><body><p>HTML text</p></body></html>"),
                    Text(0x0065001F, "anna@example.org"),
                    Text(0x0042001F, "Anna \"A\" Berg"),
                    Fixed(0x00390040, kMarch2004),
                    Text(0x1035001F, "<item-1@example.org>")};
    // The block differs from the properties on purpose: its subject is "As sent", and its
    // Content-Type is folded over two lines with the boundary "old". The result therefore shows
    // which source was used and whether a dropped field takes its continuation line along.
    if (transportHeaders)
        m.properties.push_back(
            Text(0x007D001F,
                 "Received: from mx.example.org\r\n\tby me; Mon, 1 Mar 2004 10:00:05 +0000\r\n"
                 "From: Anna Berg <anna@example.org>\r\nTo: me@example.com\r\nSubject: As sent\r\n"
                 "MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"old\"\r\n"
                 "Content-Transfer-Encoding: 7bit\r\nDate: Mon, 1 Mar 2004 10:00:00 +0000\r\n\r\n"));
    ol::MapiObject to, cc, bcc;
    to.properties = {Text(0x3001001F, "Me Myself"), Text(0x39FE001F, "me@example.com"), Fixed(0x0C150003, 1)};
    // Cc has its address under 3003 where the other two use 39FE, so both places have to be read
    // to get every address.
    cc.properties = {Text(0x3001001F, "Bob"), Text(0x3003001F, "bob@example.com"), Fixed(0x0C150003, 2)};
    bcc.properties = {Text(0x3001001F, "Hidden"), Text(0x39FE001F, "hidden@example.com"),
                      Fixed(0x0C150003, 3)};
    m.recipients = {to, cc, bcc};
    ol::MapiObject file;
    file.properties = {Text(0x3707001F, "résumé.pdf"), Bytes(0x37010102, AllBytes()),
                       Text(0x370E001F, "application/pdf")};
    ol::MapiObject attached;
    // The name has no extension and no type is given; the rendered part is expected as
    // Forwarded.eml with message/rfc822.
    attached.properties = {Text(0x3707001F, "Forwarded")};
    ol::MapiObject inner;
    inner.properties = {Text(0x0037001F, "Inner"), Text(0x1000001F, "Inner text."),
                        Text(0x0C1F001F, "carl@example.net")};
    ol::MapiObject innerFile;
    // No type property here, which makes this the case for the application/octet-stream default.
    innerFile.properties = {Text(0x3707001F, "inner.txt"), Bytes(0x37010102, "inner file")};
    inner.attachments = {innerFile};
    attached.embedded = {inner};
    m.attachments = {file, attached};
    return m;
}

// Runs the script on the file and splits its output into key and value at the first tab of each
// line. Later tabs stay in the value: "header, tab, To, tab, address" is stored under "header"
// with the rest as one string. Equal keys keep the order in which they were printed.
std::multimap<std::string, std::string> ReadWithPython(const std::string& path) {
    std::FILE* pipe = popen(
        ("python3 '" + std::string(PV_SOURCE_DIR) + "/tests/support/read_message_parts.py' '" + path + "'")
            .c_str(),
        "r");
    std::multimap<std::string, std::string> out;
    // With no pipe the map is empty, and the callers' comparisons with expected parts then fail.
    if (!pipe) return out;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    // The pipe is read to its end first, so the script can finish writing before its exit status
    // is collected. A nonzero status fails the test and shows what was printed.
    EXPECT_EQ(pclose(pipe), 0) << text;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find('\n', p);
        // On a last line without a line end, e is npos and the oversized length is clamped to the
        // end of the text.
        const std::string line = text.substr(p, e - p);
        const std::size_t tab = line.find('\t');
        out.emplace(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
        p = e == std::string::npos ? text.size() : e + 1;
    }
    return out;
}

Strings All(const std::multimap<std::string, std::string>& m, const std::string& key) {
    Strings out;
    for (auto [it, end] = m.equal_range(key); it != end; ++it) out.push_back(it->second);
    return out;
}

TEST(OutlookMessage, RenderedFromTheItemsProperties) {
    test::TempDir dir;
    const std::optional<std::string> eml = RenderOutlookMessage(ol::BuildMsgFile(Item(false)));
    ASSERT_TRUE(eml);
    test::WriteFileBytes(dir / "item.eml", *eml);
    const auto parts = ReadWithPython(dir / "item.eml");
    EXPECT_EQ(All(parts, "header"),
              (Strings{"From\t\"Anna \\\"A\\\" Berg\" <anna@example.org>", "To\tMe Myself <me@example.com>",
                       "Cc\tBob <bob@example.com>", "Subject\tОтчёт за март",
                       "Date\tMon, 01 Mar 2004 10:00:00 +0000", "Message-ID\t<item-1@example.org>",
                       "MIME-Version\t1.0", "Content-Type\tmultipart/mixed; boundary=\"=_pv_mixed_0\""}));
    // The script prints line breaks as the visible characters \r\n, which keeps each part on one
    // line. The second text comes from the message inside the attachment.
    EXPECT_EQ(All(parts, "text"), (Strings{"Plain text, ünïcode.\\r\\nLine two.", "Inner text."}));
    EXPECT_EQ(All(parts, "html"), Strings{"<html><body><p>HTML text</p></body></html>"});
    const Strings files = All(parts, "file");
    ASSERT_EQ(files.size(), 3u) << testing::PrintToString(All(parts, "file")).substr(0, 300);
    // Compared as a bool so that a failure prints 100 characters instead of a base64 string of
    // some 68,000.
    EXPECT_TRUE(files[0] == "résumé.pdf\tapplication/pdf\t" + EncodeBase64(AllBytes()))
        << files[0].substr(0, 100);
    // "Forwarded.eml" is 13 characters long, so a search from 15 skips the tab after the name and
    // stops at the one after the type. The content is left out of the comparison.
    EXPECT_EQ(files[1].substr(0, files[1].find('\t', 15)), "Forwarded.eml\tmessage/rfc822");
    EXPECT_EQ(files[2], "inner.txt\tapplication/octet-stream\t" + EncodeBase64("inner file"));
    EXPECT_EQ(All(parts, "defects"), Strings{"0"});
    EXPECT_EQ(eml->find("hidden@example.com"), std::string::npos);  // Bcc is no header

    // The program's own reader finds the same files.
    const std::vector<MessageAttachment> found = FindAttachments(*eml, win::ProgramCodePage());
    // Two here against three from Python: the reader returns the embedded message as one file and
    // does not list inner.txt beside it. Reading that file's bytes again brings inner.txt out.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "résumé.pdf");
    EXPECT_TRUE(found[0].bytes == AllBytes());
    EXPECT_EQ(found[1].name, "Forwarded.eml");
    EXPECT_EQ(FindAttachments(found[1].bytes, win::ProgramCodePage()).at(0).bytes, "inner file");
}

TEST(OutlookMessage, TransportHeadersComeFirstWithoutTheirOldBodyFields) {
    const std::optional<std::string> eml = RenderOutlookMessage(ol::BuildMsgFile(Item(true)));
    ASSERT_TRUE(eml);
    // The +2 keeps the line end of the last header and leaves out the blank line.
    const std::string head = eml->substr(0, eml->find("\r\n\r\n") + 2);
    EXPECT_EQ(head,
              "Received: from mx.example.org\r\n\tby me; Mon, 1 Mar 2004 10:00:05 +0000\r\n"
              "From: Anna Berg <anna@example.org>\r\nTo: me@example.com\r\nSubject: As sent\r\n"
              "Date: Mon, 1 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"=_pv_mixed_0\"\r\n");
}

// Cut, flipped and empty files: no message, or a message, never a crash (the sanitizers
// watch the reads) and never a hang.
TEST(OutlookMessage, DamagedFilesEndBounded) {
    const std::string good = ol::BuildMsgFile(Item(false));
    EXPECT_FALSE(RenderOutlookMessage(""));
    EXPECT_FALSE(RenderOutlookMessage("From: a@x\r\n\r\nnot a compound file"));
    EXPECT_FALSE(RenderOutlookMessage(good.substr(0, 511)));
    int rendered = 0;
    // A step of 509 against 512-byte sectors moves the cut within the sector each time: 512, 1021,
    // 1530 lie 0, 509 and 506 bytes into theirs.
    for (std::size_t cut = 512; cut < good.size(); cut += 509)
        rendered += RenderOutlookMessage(good.substr(0, cut)) ? 1 : 0;
    EXPECT_EQ(rendered, 0);  // a cut file misses sectors its chains need
    // A fixed seed gives the same 300 damaged files on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        std::string bad = good;
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1103515245u + 12345u;
            bad[(seed >> 8) % bad.size()] = char(seed >> 24);
        }
        // The result is ignored because either outcome is allowed: a changed byte may fall in
        // plain content and leave the file readable.
        RenderOutlookMessage(bad);
    }
    const auto streams = ReadCompoundFileStreams(good);
    ASSERT_TRUE(streams);
    EXPECT_TRUE(streams->count("__properties_version1.0"));
}

// Each test gets its own program folder. Members are built in order, so dir must stay above
// folder, whose value is made from its path; they are destroyed in reverse after TearDown, which
// closes the databases while the directory still exists.
class OutlookInRepository : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        // Locale and code page are fixed so the expected texts and names don't depend on the
        // machine.
        ASSERT_TRUE(win::SetLocale("en-US"));
        win::SetAnsiCodePage(1252);
        fs::create_directories(dir / "prog");
        fs::create_directories(dir / "out");
        test::CopyDataFiles(dir / "prog");
        // Set before Main, so that boxes shown during startup would reach the scripted interface
        // too.
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
    }
    void TearDown() override {
        dbCloseAll();
        SetMessageStore(nullptr);
        ResetAppState();
    }
    // An Outlook message as the import stores it: the .msg in pieces of 32767 bytes.
    long long Store(const std::string& msg) {
        jet::Connection& c = RepositoryConnection();
        c.Execute(
            "INSERT INTO Email (Subject, Application, ReceivedTime) VALUES ('Report', 'Outlook', "
            "'2004-03-01 10:00:00')");
        jet::Recordset rs;
        // The highest ID is taken as that of the row just inserted, which relies on IDs growing
        // and on nothing else inserting in between.
        rs.Open("SELECT Max(ID) FROM Email", c);
        const long long id = rs.Get(0).AsLong();
        // 70000 bytes would give pieces of 32767, 32767 and 4466. No piece number is stored, so
        // the insertion order is the only order given; an empty message stores no piece.
        for (std::size_t at = 0; at < msg.size(); at += 32767)
            c.Execute("INSERT INTO FileRepository (FileID, FileBody, Application) VALUES (?, ?, 'Outlook')",
                      {jet::Variant(id), jet::Variant::FromBytes(msg.substr(at, 32767))});
        return id;
    }
    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    test::ScriptedUserInterface ui;
};

TEST_F(OutlookInRepository, ExportedAndItsAttachmentsSaved) {
    const std::string msg = ol::BuildMsgFile(Item(false));
    // Guards the purpose of the test: a message that fitted in one piece would not exercise the
    // joining.
    ASSERT_GT(msg.size(), 32767u);
    const long long id = Store(msg);
    // This row has the same subject and time as the good one and differs only in its content, so
    // the content alone decides that it is left out.
    const long long bad = Store("no compound file");
    const MessageExportResult r = ExportMessagesAsEml(dir / "out", {id, bad});
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(r.outlook, 1);
    ASSERT_EQ(r.names.size(), 1u);
    EXPECT_EQ(r.names[0], "2004-03-01 1000 Report.eml");
    EXPECT_EQ(test::ReadFileBytes(dir / ("out/" + r.names[0])), *RenderOutlookMessage(msg));
    EXPECT_EQ(ui.BoxTexts(), Strings{"Export is done. 1 Email(s) is exported to " + dir / "out" +
                                     ".\r\nLeft out, Outlook message files that can't be read: 1."});

    // The export's box is dropped so that the last box checked below comes from saving
    // attachments.
    ui.boxes.clear();
    fs::create_directories(dir / "files");
    const AttachmentSaveResult a = SaveAttachments(id, dir / "files");
    EXPECT_EQ(a.names, (Strings{"résumé.pdf", "Forwarded.eml"}));
    EXPECT_TRUE(test::ReadFileBytes(dir / "files/résumé.pdf") == AllBytes());
    EXPECT_TRUE(SaveAttachments(bad, dir / "files").failed);
    EXPECT_EQ(ui.BoxTexts().back(),
              "Error: The Outlook message file of this email can't be read: no attachment is saved.");
}

}  // namespace
}  // namespace pv
