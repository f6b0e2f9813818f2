// The parser on bytes in memory: no file on disk, nothing shown, asked or saved while it
// parses; what it would have reported comes back in order and is shown when the message is
// handed over.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/session.h"
#include "header_parser_capture.h"
#include "import/run/hand_over.h"
#include "import/run/program_parse_context.h"
#include "parse/attachments.h"
#include "parse/header_parser.h"
#include "parse/parse_context.h"

namespace pv::test {
namespace {

class ParseBytes : public ParserTest {};

std::string WithAttachments(int n) {
    std::string text =
        "From: Ann <ann@example.org>\nTo: <me@example.org>\nSubject: files\n"
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain\n\nbody\n";
    for (int i = 0; i < n; ++i)
        text += "--b\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
                ".bin\"\nContent-Disposition: attachment; filename=\"f" + std::to_string(i) +
                ".bin\"\n\nAAAA\n";
    return Crlf(text + "--b--\n");
}

std::vector<Notice::Kind> Kinds(const NoticeList& notices) {
    std::vector<Notice::Kind> kinds;
    for (const Notice& n : notices) kinds.push_back(n.kind);
    return kinds;
}

TEST_F(ParseBytes, NothingHappensUntilTheMessageIsHandedOver) {
    using K = Notice::Kind;
    struct Row {
        const char* name;
        std::string bytes;
        FolderContext context;
        bool failed;
        std::vector<K> notices;
        std::string direction;           // by the folder; empty: the sender decides at the hand-over
        std::vector<std::string> boxes;  // shown at the hand-over, in order
        int logCopies;
    };
    const Row rows[] = {
        {"a plain message in the inbox",
         Crlf("From: a@b.org\nSubject: one\n\nx\n"),
         {"Inbox", "", "u"},
         false,
         {},
         "In",
         {},
         0},
        {"more attachments than a record holds",
         WithAttachments(22),
         {"Work", "", "u"},
         false,
         {K::Info},
         "",
         {"Attachment is great than 20"},
         0},
        {"the bytes end inside a folded subject",
         Crlf("From: a@b.org\nSubject: one\n two\n"),
         {"Sent Items", "", "u"},
         true,
         {K::Error, K::KeepCopy},
         "Out",
         {"Error: 62 Input past end of file dbxParseMessage"},
         1},
    };
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.boxes.clear();
        store.saved.clear();
        for (const auto& copy : LogCopies()) std::filesystem::remove(copy);
        MessageInfoRecord info;
        info.Time = DateSerial(2026, 1, 2);
        info.Subject = "from the mailbox";
        ParsedMessage parsed = ParseMessageBytes(row.bytes, row.context, info, "", ProgramParseContext());
        EXPECT_EQ(parsed.failed, row.failed);
        EXPECT_EQ(Kinds(parsed.notices), row.notices);
        if (!row.failed) {
            EXPECT_EQ(DirectionText(parsed.record->Direction), row.direction);
        }
        // The parse alone showed, asked, saved and wrote nothing.
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_TRUE(store.existQueries.empty());
        EXPECT_TRUE(store.saved.empty());
        EXPECT_TRUE(LogCopies().empty());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), filesBefore);

        const bool handed = HandOverParsed(run, parsed, row.bytes, "Text", true);
        EXPECT_EQ(handed, !row.failed);
        EXPECT_EQ(ui.BoxTexts(), row.boxes);
        const auto copies = LogCopies();
        ASSERT_EQ(static_cast<int>(copies.size()), row.logCopies);
        if (!copies.empty()) {
            EXPECT_EQ(ReadFileBytes(copies[0]), row.bytes);
            // The copy is private mail: only the user may read it.
            EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(copies[0]).permissions()) & 0777, 0600u);
        }
        if (handed) {
            ASSERT_EQ(store.saved.size(), 1u);
            EXPECT_NE(store.saved[0].record.Direction, MessageDirection::None);
        }
        store.existQueries.clear();
    }
}

// The hand-over asks, shows and saves through the session of its run, not the program's.
TEST_F(ParseBytes, TheHandOverWorksInTheSessionOfItsRun) {
    Session session;
    CaptureStore sessionStore;  // installs itself in the program's session,
    ScriptedUserInterface sessionUi;
    SetMessageStore(&store);  // which keeps the fixture's store and front end
    SetUserInterface(&ui);
    session.SetMessageStore(&sessionStore);
    session.SetUserInterface(&sessionUi);
    sessionStore.myAddresses.insert("me@example.org");
    ImportRun sessionRun(session);
    const std::string bytes =
        Crlf("From: Me <me@example.org>\nTo: Ann <ann@example.org>\nSubject: mine\n\nbody\n");
    ParsedMessage parsed =
        ParseMessageBytes(bytes, {"Work", "", "main"}, sessionRun.info, "", ProgramParseContext());
    ASSERT_TRUE(HandOverParsed(sessionRun, parsed, bytes, "Text", true));
    ASSERT_EQ(sessionStore.saved.size(), 1u);
    EXPECT_EQ(sessionStore.saved[0].record.Direction,
              MessageDirection::Out);  // the session's store knows the address
    EXPECT_GE(sessionStore.sameQueries, 1);
    ASSERT_FALSE(sessionUi.statusTexts.empty());
    EXPECT_EQ(sessionUi.statusTexts[0], (std::pair<int, std::string>{1, "mine"}));
    EXPECT_GE(sessionUi.doEventsCount, 1);
    EXPECT_TRUE(store.saved.empty());
    EXPECT_TRUE(store.existQueries.empty());
    EXPECT_EQ(store.sameQueries, 0);
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_EQ(ui.doEventsCount, 0);
}

}  // namespace
}  // namespace pv::test

namespace pv::test {
namespace {

// The context alone gives the zone rules, the month words and the present time: a fixed
// zone one hour east, French month words and a "now" in 2020 decide the dates read,
// whatever the machine's zone, locale and clock.
TEST_F(ParseBytes, TheContextGivesTheZoneTheMonthsAndThePresent) {
    ParseContext context;
    context.localClockAt = [](double utcLinear) { return utcLinear + 1.0 / 24.0; };
    context.monthWords[6] = {"juillet", "juil.", ""};
    context.now = DateSerial(2020, 1, 1) + TimeSerial(12, 0, 0);
    MessageInfoRecord info;
    info.Time = DateSerial(2019, 5, 5);
    struct Row {
        const char* name;
        const char* message;
        const char* creation;
        const char* received;
    } rows[] = {
        {"the Date in the context's zone and month words",
         "From: a@b.org\nDate: 3 juil. 2007 10:00:00 +0000\n\nx\n", "2007-07-03 11:00:00",
         "2007-07-03 11:00:00"},
        {"a Received date after the context's today is passed over",
         "Received: by x; 2 Jan 2020 00:30:00 +0000\nFrom: a@b.org\nDate: 2 Jan 2019 10:00:00 +0000\n\nx\n",
         "2019-01-02 11:00:00", "2019-01-02 11:00:00"},
        {"a Received date within the context's today is taken",
         "Received: by x; 1 Jan 2020 20:00:00 +0000\nFrom: a@b.org\nDate: 2 Jan 2019 10:00:00 +0000\n\nx\n",
         "2019-01-02 11:00:00", "2020-01-01 21:00:00"},
        {"a Date without a year keeps the caller's time",
         "From: a@b.org\nDate: 3 juil. 10:00:00 +0000\n\nx\n", "2019-05-05 00:00:00", "2019-05-05 00:00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParsedMessage parsed = ParseMessageBytes(Crlf(row.message), {"Inbox", "", "u"}, info, "", context);
        ASSERT_FALSE(parsed.failed);
        ASSERT_TRUE(parsed.record->CreationTime.has_value());
        EXPECT_EQ(FormatIsoDate(*parsed.record->CreationTime), row.creation);
        ASSERT_TRUE(parsed.record->ReceivedTime.has_value());
        EXPECT_EQ(FormatIsoDate(*parsed.record->ReceivedTime), row.received);
    }
}

}  // namespace
}  // namespace pv::test

namespace pv::test {
namespace {

// The context alone gives the ANSI code page: the same 8-bit bytes (a raw subject, a body
// without a charset as it stands, in quoted-printable and in base64, an encoded word of an
// unknown charset, a raw attachment name) read as Windows-1251 with a context naming 1251
// and as Windows-1252 with one naming 1252, whatever the program's code page is.
TEST_F(ParseBytes, TheContextGivesTheCodePage) {
    const std::string message = Crlf(
        "From: a@b.org\nSubject: \xC0\xE1 =?x-unknown?Q?=E0?=\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain\n\n\xC0\xE1\n"
        "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n=C0=E1\n"
        "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nwOE=\n"
        "--b\nContent-Type: application/octet-stream; name=\"\xC0\xE1.bin\"\n\nAAAA\n--b--\n");
    struct Row {
        int codePage;
        const char* subject;
        const char* body;
        const char* name;
    } rows[] = {
        {1251, "Аб а", "Аб\r\n\r\nАб\r\nАб", "Аб.bin"},
        {1252, "Àá à", "Àá\r\n\r\nÀá\r\nÀá", "Àá.bin"},
    };
    MessageInfoRecord info;
    info.Time = DateSerial(2019, 5, 5);
    for (const int program : {1251, 1252, 1250}) {
        ASSERT_TRUE(win::SetAnsiCodePage(program));
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.codePage) + " read while the program's code page is " +
                         std::to_string(program));
            ParseContext context;
            context.codePage = *win::CodePage::Of(row.codePage);
            ParsedMessage parsed = ParseMessageBytes(message, {"Inbox", "", "u"}, info, "", context);
            ASSERT_FALSE(parsed.failed);
            const MessageRecord& r = *parsed.record;
            EXPECT_EQ(r.Subject, row.subject);
            EXPECT_EQ(r.Body.substr(0, r.Body.find_last_not_of("\r\n") + 1), row.body);
            ASSERT_EQ(r.FilesNum, 1);
            EXPECT_EQ(r.AttachFiles[0], row.name);
            const std::vector<MessageAttachment> found = FindAttachments(message, context.codePage);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, row.name);
        }
    }
}

}  // namespace
}  // namespace pv::test
