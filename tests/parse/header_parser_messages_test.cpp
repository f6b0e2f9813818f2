// Whole messages from small fixture files, each showing one behaviour of the header
// parser and the MIME body reader together.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "header_parser_capture.h"
#include "parse/header_parser.h"
#include "platform/oledate.h"
#include "platform/windows/codepage.h"

namespace pv::test {
namespace {

using Strings = std::vector<std::string>;

class MessageFixtures : public ParserTest {};

TEST_F(MessageFixtures, AlternativeFillsBothBodiesWithTheirCharsets) {
    ASSERT_TRUE(ParseFixture("alternative.eml"));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.Subject, "Lunch menu");
    EXPECT_EQ(r.MessageKind, PartKind::Multipart);
    // Quoted-printable undone, the soft line break joins the two lines, iso-8859-1 decoded.
    EXPECT_EQ(r.Body, "Café au lait and a long line that is continued here.\r\n\r\n");
    // The HTML part is base64-decoded line by line (its empty lines give nothing) and
    // decoded from its UTF-8, not left as bytes of the ANSI code page.
    EXPECT_EQ(r.HTMLBody, "<html><body>Café</body></html>");
    EXPECT_EQ(r.HTMLCharset, "utf-8");
    // The last part header read gives the record's charset and encoding.
    EXPECT_EQ(r.Charset, "utf-8");
    EXPECT_EQ(r.Encoding, "base64");
    EXPECT_EQ(r.BoundaryCount, 1);
    EXPECT_EQ(r.Boundaries[0], "----=_NextPart_000_0012_01DB4F3A.5C2E1B30");
    EXPECT_EQ(r.AddressFrom, "anna@example.org");
    EXPECT_EQ(r.NameFrom, "Anna Berg");
    ASSERT_EQ(r.CountMailTo, 1);
    EXPECT_EQ(r.MailTo[0].Name, "Bob");
    EXPECT_EQ(r.MailTo[0].Address, "bob@example.com");
    EXPECT_EQ(FormatIsoDate(*r.CreationTime), "2026-12-15 09:59:00");
    EXPECT_EQ(FormatIsoDate(*r.ReceivedTime), "2026-12-15 10:00:05");
    EXPECT_EQ(r.gwTimeShift, "+0000");
    EXPECT_EQ(r.Direction, MessageDirection::In);
    EXPECT_EQ(r.FromToAddress, "anna@example.org");
    EXPECT_EQ(r.EntryID, "Lunch menu_20261215095900");
    EXPECT_EQ(store.saved[0].application, "Text");
    EXPECT_FALSE(store.saved[0].noAsk);
    EXPECT_TRUE(ui.BoxTexts().empty());
}

TEST_F(MessageFixtures, Koi8Base64PlainPartConvertsBodyAndHeaders) {
    // The tests' code page is the Western 1252: declared KOI8-R reads right all the same.
    ASSERT_EQ(win::AnsiCodePage(), 1252);
    ASSERT_TRUE(ParseFixture("koi8_base64_plain.eml"));
    const MessageRecord& r = Saved();
    // Base64 undone, KOI8-R decoded.
    EXPECT_EQ(r.Body, "Привет, мир!\r\nДо встречи.");
    // Header texts that were not encoded words are converted with the part's charset ...
    EXPECT_EQ(r.Subject, "Привет");
    EXPECT_EQ(r.NameFrom, "Иван");
    // ... the name that came from a UTF-8 encoded word is not converted a second time.
    ASSERT_EQ(r.CountMailTo, 1);
    EXPECT_EQ(r.MailTo[0].Name, "Пётр");
    EXPECT_EQ(r.Charset, "koi8-r");
    EXPECT_EQ(r.Encoding, "base64");
    EXPECT_EQ(r.MessageKind, PartKind::Plain);
    // +0300 with the local offset 0: three hours back.
    EXPECT_EQ(FormatIsoDate(*r.CreationTime), "2026-12-16 09:00:00");
}

TEST_F(MessageFixtures, AttachmentByContentTypeNameWithFoldedParameter) {
    ASSERT_TRUE(ParseFixture("attach_content_name.eml"));
    const MessageRecord& r = Saved();
    EXPECT_EQ(AttachNames(r), Strings({"report 2026.pdf"}));
    EXPECT_EQ(r.Body, "Please find the report attached.\r\n\r\n");
    EXPECT_EQ(r.Body.find("JVBER"), std::string::npos);
    EXPECT_TRUE(r.HTMLBody.empty());
}

TEST_F(MessageFixtures, AttachmentByDispositionFilenameFoldedAndEncoded) {
    ASSERT_TRUE(ParseFixture("attach_disposition_filename.eml"));
    const MessageRecord& r = Saved();
    // A text/plain part with a disposition is an attachment, not body text; an encoded
    // file name folded over two lines is decoded as one (adjacent words join).
    EXPECT_EQ(AttachNames(r), Strings({"notes.txt", "Menü für heute.txt"}));
    EXPECT_EQ(r.Body, "The notes are attached.\r\n\r\n");
}

TEST_F(MessageFixtures, UuencodedAttachmentsInBodyWithoutContentType) {
    ASSERT_TRUE(ParseFixture("uuencoded.eml"));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.MessageKind, PartKind::None);
    // Leading empty lines dropped; the text is kept as it stands; the encoded blocks, their
    // "begin" and "end" lines with them, are not.
    EXPECT_EQ(r.Body, "Here are two pictures.\r\nRegards, Eve\r\n\r\n");
    EXPECT_EQ(AttachNames(r), Strings({"beach.jpg", "sunset.jpg"}));
    EXPECT_EQ(r.Encoding, "NOT");
    EXPECT_EQ(r.Charset, "");
}

TEST_F(MessageFixtures, ToListGoesOnAfterATrailingCommaCcDoesNotWithoutOne) {
    ASSERT_TRUE(ParseFixture("to_continuation.eml"));
    const MessageRecord& r = Saved();
    ASSERT_EQ(r.CountMailTo, 2);
    EXPECT_EQ(r.MailTo[0].Name, "Hal");
    EXPECT_EQ(r.MailTo[0].Address, "hal@example.com");
    EXPECT_EQ(r.MailTo[1].Name, "Ida Ross");
    EXPECT_EQ(r.MailTo[1].Address, "ida@example.com");
    // The folded Cc line without a comma before it is an unrecognised line.
    ASSERT_EQ(r.CountCC, 1);
    EXPECT_EQ(r.CC[0].Address, "jo@example.com");
    EXPECT_EQ(r.Body, "Body.\r\n");
}

TEST_F(MessageFixtures, SecondHeadersOfAKindAreIgnoredCommentsAndReceivedAreNot) {
    ASSERT_TRUE(ParseFixture("duplicate_headers.eml"));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.Subject, "First subject");
    EXPECT_EQ(FormatIsoDate(*r.CreationTime), "2026-12-10 07:00:00");
    EXPECT_EQ(r.AddressFrom, "first@example.org");
    ASSERT_EQ(r.CountMailTo, 1);
    EXPECT_EQ(r.MailTo[0].Address, "one@example.com");
    ASSERT_EQ(r.CountCC, 1);
    EXPECT_EQ(r.CC[0].Address, "copy1@example.com");
    EXPECT_EQ(r.Importance, "High");
    EXPECT_EQ(r.Notes, "first notesecond note");
    // Every Received: is weighed; the folded one is the latest.
    EXPECT_EQ(FormatIsoDate(*r.ReceivedTime), "2026-12-10 09:30:00");
}

// The same messages with LF alone and CR alone as line ends give the same records.
TEST_F(MessageFixtures, LineEndsLfAndCrReadLikeCrLf) {
    const char* fixtures[] = {"alternative.eml", "attach_content_name.eml", "uuencoded.eml",
                              "to_continuation.eml", "duplicate_headers.eml"};
    struct Style {
        const char* name;
        const char* lineEnd;
    };
    const Style styles[] = {{"LF", "\n"}, {"CR", "\r"}};
    for (const char* fixture : fixtures) {
        store.saved.clear();
        store.knownIds.clear();
        ASSERT_TRUE(ParseFixture(fixture)) << fixture;
        const MessageRecord expected = store.saved.back().record;
        for (const Style& style : styles) {
            SCOPED_TRACE(std::string(fixture) + " with " + style.name);
            store.saved.clear();
            store.knownIds.clear();
            ASSERT_TRUE(Parse(WithLineEnd(FixtureBytes(fixture), style.lineEnd)));
            const MessageRecord& r = Saved();
            EXPECT_EQ(r.Subject, expected.Subject);
            EXPECT_EQ(r.Body, expected.Body);
            EXPECT_EQ(r.HTMLBody, expected.HTMLBody);
            EXPECT_EQ(r.CountMailTo, expected.CountMailTo);
            EXPECT_EQ(r.CountCC, expected.CountCC);
            EXPECT_EQ(r.AddressFrom, expected.AddressFrom);
            EXPECT_EQ(AttachNames(r), AttachNames(expected));
            EXPECT_EQ(r.ReceivedTime, expected.ReceivedTime);
            EXPECT_EQ(r.EntryID, expected.EntryID);
        }
    }
    EXPECT_TRUE(ui.BoxTexts().empty());
}

}  // namespace
}  // namespace pv::test
