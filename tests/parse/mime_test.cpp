// The MIME body reader: the message file's lines, parameters, boundaries, part headers,
// and bodies read through the header parser.

#include "parse/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "header_parser_capture.h"
#include "platform/err.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"

namespace pv::test {
namespace {

using Strings = std::vector<std::string>;
using win::AnsiChar;

// Collects lines until the end is reported. Eof is asked before each read because ReadLine fails
// at the end instead of returning an empty line.
Strings AllLines(const std::string& bytes) {
    MessageFile f{win::ProgramCodePage()};
    f.OpenBytes(bytes);
    Strings lines;
    while (!f.Eof()) lines.push_back(f.ReadLine());
    return lines;
}

// CR LF counts as one line end, a lone CR or LF as one each. In CR CR LF the first CR ends "a" and
// the remaining pair ends an empty line, while LF CR does not pair up and gives two ends. A final
// line end does not open a further empty line. The NUL row passes explicit lengths, since a string
// built from a plain literal would stop at the NUL.
TEST(MessageFile, LineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        Strings lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"LF alone", "a\nb\n", {"a", "b"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"no end on the last line", "a\r\nb", {"a", "b"}},
        {"empty lines kept", "\r\n\r\nx", {"", "", "x"}},
        {"empty file has no line", "", {}},
        {"NUL bytes stay characters", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AllLines(c.bytes), c.lines);
    }
}

TEST(MessageFile, BytesAreCharactersOfTheAnsiCodePageAndReadingPastTheEndFails) {
    // Set before the file is built, as the constructor is handed the code page at that point.
    win::SetAnsiCodePage(1252);
    MessageFile f{win::ProgramCodePage()};
    f.OpenBytes("caf\xE9\r\n");
    // The single byte E9 comes out as the two UTF-8 bytes of é: lines are converted while they are
    // read, so callers work with UTF-8 text.
    EXPECT_EQ(f.ReadLine(), "café");
    // True as soon as the last line has been taken, without a further read that would have to fail
    // first.
    EXPECT_TRUE(f.Eof());
    try {
        f.ReadLine();
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.Number(), 62);
        EXPECT_EQ(e.Description(), "Input past end of file");
    }
}

struct ParamCase {
    const char* name;
    const char* header;
    const char* param;
    const char* value;
};

// The parameter is found as plain text at its last occurrence, not as a separate word. Asking for
// name in "name=a; filename=b" therefore hits the end of filename and gives b, and asking for
// boundary hits the word inside "x_boundary" and gives just the closing quote. Adding the equals
// sign to the name avoids that second trap. Quotes stay in the result, so a caller that wants the
// bare value has to strip them.
const ParamCase kParamCases[] = {
    {"quoted value keeps quotes", "text/plain; charset=\"koi8-r\"", "charset", "\"koi8-r\""},
    {"cut at the next parameter", "text/plain; charset=utf-8; format=flowed", "charset", "utf-8"},
    {"blanks around the equals sign", "text/plain; charset = utf-8 ", "charset", "utf-8"},
    {"name case ignored", "text/plain; CHARSET=x", "charset", "x"},
    {"missing", "text/plain", "charset", ""},
    {"last occurrence wins", "name=a; filename=b", "name", "b"},
    {"word inside the value", "multipart/mixed; boundary=\"x_boundary\"", "boundary", "\""},
    {"with the equals sign", "multipart/mixed; boundary=\"x_boundary\"", "boundary=", "\"x_boundary\""},
};

TEST(GetParam, Table) {
    for (const auto& row : kParamCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetParam(row.header, row.param), row.value);
    }
}

TEST(Boundaries, LinesAndPartStarts) {
    MessageRecord r;
    // With no boundary pushed, a line of dashes and text is ordinary content, however much it
    // looks like a delimiter.
    EXPECT_FALSE(IsBoundaryLine("--abc", r));
    EXPECT_FALSE(IsPartStart("--abc", r, ""));
    EXPECT_TRUE(IsPartStart("  Content-Type: text/plain", r, ""));
    EXPECT_TRUE(IsPartStart("\tCONTENT-TYPE: text/plain", r, ""));
    // The third argument names one more header that may open a part, here given in lower case and
    // matched regardless of case. An empty string adds none.
    EXPECT_TRUE(IsPartStart("Content-Disposition: inline", r, "content-disposition"));
    // The header name must come first on the line after any blanks; finding it further along is
    // not enough.
    EXPECT_FALSE(IsPartStart("X-Content-Type: text/plain", r, ""));

    NoticeList notices;
    PushBoundary("  outer_Boundary ", r, notices);
    PushBoundary("", r, notices);  // a multipart header without its parameter
    PushBoundary("inner", r, notices);
    EXPECT_TRUE(notices.empty());
    // The empty boundary still takes a slot, so the count is 3 and not 2.
    ASSERT_EQ(r.BoundaryCount, 3);
    EXPECT_EQ(r.Boundaries[0], "outer_Boundary");
    // The boundary is compared as the start of the line, so the closing form with its trailing
    // dashes matches too. The outer boundary is still recognised after the inner one was pushed,
    // which a reader needs to find its way back out of a nested multipart.
    EXPECT_TRUE(IsBoundaryLine("--outer_Boundary--", r));
    EXPECT_FALSE(IsBoundaryLine("text --inner here", r));  // only at the start of a line
    EXPECT_TRUE(IsBoundaryLine("--inner", r));
    EXPECT_FALSE(IsBoundaryLine("inner", r));
    EXPECT_FALSE(IsBoundaryLine("--OUTER_BOUNDARY", r));  // case respected
    EXPECT_FALSE(IsBoundaryLine("plain text", r));        // the empty one marks nothing
    EXPECT_FALSE(IsBoundaryLine("", r));
    EXPECT_TRUE(IsPartStart("--inner", r, ""));
}

TEST(Boundaries, LimitsShowTheirBoxes) {
    ScriptedUserInterface ui;
    MessageRecord r;
    NoticeList notices;
    // One more than fits in each list: b10 and f20.txt are dropped, and what was stored before
    // them stays. The blanks around the file names check that names are trimmed on the way in.
    for (int i = 0; i < 11; ++i) PushBoundary("b" + std::to_string(i), r, notices);
    for (int i = 0; i < 21; ++i) AddAttachFile(" f" + std::to_string(i) + ".txt ", r, notices);
    EXPECT_EQ(r.BoundaryCount, 10);
    EXPECT_EQ(r.Boundaries[9], "b9");
    EXPECT_EQ(r.FilesNum, 20);
    EXPECT_EQ(r.AttachFiles[19], "f19.txt");
    // Notices for the caller to show: the reader itself shows nothing.
    EXPECT_TRUE(ui.boxes.empty());
    // The order follows the calls: the boundaries were pushed first, so their notice comes first.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, Notice::Kind::Info);
    EXPECT_EQ(notices[0].text, "A lot of boundary.");
    EXPECT_EQ(notices[1].kind, Notice::Kind::Info);
    EXPECT_EQ(notices[1].text, "Attachment is great than 20");
}

// One call of ReadPartHeader: the line the caller already holds, the lines still in the file, and
// the state expected afterwards.
struct PartCase {
    const char* name;
    const char* first;  // the current line
    const char* rest;   // the lines after it (LF line ends)
    PartKind kind;
    const char* charset;
    // The name from the Content-Type header, which stays empty when only the Content-Disposition
    // names the file.
    const char* contentName;
    const char* encoding;
    // The name the part is listed under as a file: the disposition's filename, or else the content
    // name.
    const char* attachName;
    // What the caller's line holds on return. A body line that ended the header is handed back
    // here, as it has already been taken from the file and would otherwise be lost.
    const char* lineAfter;
    const char* boundary;  // pushed, or empty
};

// The kind comes from the type itself, not from words elsewhere in the header: multipart/signed
// stays a multipart though its protocol parameter says application. A filename turns a text part
// into a file with attachment but not with inline, and attachment without any name leaves it text.
// Folded lines are joined, and the two encoded words over two lines give "ä.pdf" with no blank
// between them. A trailing semicolon does not make the following empty line a continuation, so the
// body is not drawn into the header.
const PartCase kPartCases[] = {
    {"plain with folded charset", "Content-Type: text/plain;",
     "\tcharset=\"koi8-r\"\nContent-Transfer-Encoding: base64\n\nbody\n", PartKind::Plain, "koi8-r", "",
     "base64", "", "", ""},
    {"html", "Content-Type: text/html; charset=utf-8", "\nx\n", PartKind::Html, "utf-8", "", "", "", "", ""},
    {"application with folded name", "Content-Type: application/octet-stream;",
     "\tname=\"a b.pdf\"\n\nJVBE\n", PartKind::Attachment, "", "a b.pdf", "", "a b.pdf", "", ""},
    {"image", "Content-Type: image/png; name=\"p.png\"", "Content-ID: <1>\n\nx\n", PartKind::Attachment, "",
     "p.png", "", "p.png", "", ""},
    {"application name in encoded words over two lines",
     "Content-Type: application/pdf; name=\"=?utf-8?B?w6Q=?=", " =?utf-8?B?LnBkZg==?=\"\n\nx\n",
     PartKind::Attachment, "", "ä.pdf", "", "ä.pdf", "", ""},
    {"disposition without filename takes the content name", "Content-Type: application/pdf; name=x.pdf",
     "Content-Disposition: attachment\n\nx\n", PartKind::Attachment, "", "x.pdf", "", "x.pdf", "", ""},
    {"inline filename keeps a text part text, named as a file too", "Content-Type: text/plain",
     "Content-Disposition: inline; filename=\"n.txt\"\n\nx\n", PartKind::Plain, "", "", "", "n.txt", "", ""},
    {"attachment filename makes a text part a file", "Content-Type: text/plain",
     "Content-Disposition: attachment; filename=\"n.txt\"\n\nx\n", PartKind::Attachment, "", "", "", "n.txt",
     "", ""},
    {"the transfer encoding before the type", "Content-Transfer-Encoding: base64",
     "Content-Type: text/plain; charset=utf-8\n\nx\n", PartKind::Plain, "utf-8", "", "base64", "", "", ""},
    {"a type ending in a semicolon keeps the empty line", "Content-Type: text/plain;", "\nbody\n",
     PartKind::Plain, "", "", "", "", "", ""},
    {"a type without subtype is text", "Content-Type: text", "\nbody\n", PartKind::Plain, "", "", "", "", "",
     ""},
    {"multipart/signed is no application", "Content-Type: multipart/signed; micalg=pgp-sha1;",
     "\tprotocol=\"application/pgp-signature\"; boundary=\"s1\"\n\nx\n", PartKind::Multipart, "", "", "", "",
     "", "s1"},
    {"a part without header lines is text/plain", "--=_b1", "\nplain text\n", PartKind::Plain, "", "", "", "",
     "", "=_b1"},
    {"disposition without any name changes nothing", "Content-Type: text/plain",
     "Content-Disposition: attachment\n\nx\n", PartKind::Plain, "", "", "", "", "", ""},
    {"boundary", "Content-Type: multipart/mixed; boundary=\"=_b1\"", "\nx\n", PartKind::Multipart, "", "", "",
     "", "", "=_b1"},
    {"boundary value with the word boundary", "Content-Type: multipart/mixed; boundary=\"x_boundary\"",
     "\nx\n", PartKind::Multipart, "", "", "", "", "", "x_boundary"},
    {"boundary with blank before the equals sign", "Content-Type: multipart/mixed; boundary = \"y_boundary\"",
     "\nx\n", PartKind::Multipart, "", "", "", "", "", "y_boundary"},
    {"delivery report reads no further", "Content-Type: message/delivery-status",
     "Content-Description: x\n\n", PartKind::OtherText, "", "", "", "", "", ""},
    {"a part's header holds other fields too", "--=_b1", "X-Other: 1\nContent-Type: text/html\n\nx\n",
     PartKind::Html, "", "", "", "", "", "=_b1"},
    {"header ends at the first line without content", "Content-Type: text/plain",
     "Content-Description: note\nbody\n", PartKind::Plain, "", "", "", "", "body", ""},
};

TEST(ReadPartHeader, Table) {
    ScriptedUserInterface ui;
    for (const auto& row : kPartCases) {
        SCOPED_TRACE(row.name);
        MessageRecord r;
        MessageFile f{win::ProgramCodePage()};
        f.OpenBytes(Crlf(row.rest));
        PartHeader p;
        // A value left from an earlier part. Rows that expect an empty charset fail if the reader
        // does not clear it.
        p.Charset = "stale";
        std::string line = row.first;
        // A boundary line begins a part's header once its multipart is open.
        if (line.starts_with("--")) PushBoundary(line.substr(2), r, f.Notes());
        ReadPartHeader(line, p, f, r);
        EXPECT_EQ(p.Kind, row.kind);
        EXPECT_EQ(p.Charset, row.charset);
        EXPECT_EQ(p.ContentName, row.contentName);
        EXPECT_EQ(p.TransferEncoding, row.encoding);
        EXPECT_EQ(p.AttachName, row.attachName);
        EXPECT_EQ(line, row.lineAfter);
        // For rows that start with a delimiter line the boundary was pushed above, so a count of 1
        // also shows that reading the header did not push it again.
        EXPECT_EQ(r.BoundaryCount, row.boundary[0] ? 1 : 0);
        // Read even when nothing was pushed, so the first slot has to exist and be empty in a
        // fresh record.
        EXPECT_EQ(r.Boundaries[0], row.boundary);
    }
    EXPECT_TRUE(ui.BoxTexts().empty());
}

// An empty current line means there is no header to read: the kind and charset set beforehand
// survive and nothing is taken from the file. This differs from a real header, which clears old
// values first.
TEST(ReadPartHeader, EmptyLineChangesNothingAndDeliveryReportReadsItsContentFields) {
    MessageRecord r;
    MessageFile f{win::ProgramCodePage()};
    f.OpenBytes("Content-Description: x\r\n");
    PartHeader p;
    p.Kind = PartKind::Html;
    p.Charset = "utf-8";
    std::string line;
    ReadPartHeader(line, p, f, r);
    EXPECT_EQ(p.Kind, PartKind::Html);
    EXPECT_EQ(p.Charset, "utf-8");
    EXPECT_EQ(f.LinesRead(), 0u);

    line = "Content-Type: message/delivery-status";
    ReadPartHeader(line, p, f, r);
    EXPECT_EQ(p.Kind, PartKind::OtherText);
    EXPECT_EQ(f.LinesRead(), 1u);
    // The file ends right after the field, and the caller then gets an empty line, not the field
    // that was read last.
    EXPECT_EQ(line, "");
}

// Bodies, read through the header parser.
class MimeBodies : public ParserTest {};

// Builds one part: delimiter line, headers, the empty line that ends them, and the body with a
// line end. The result can serve as the body of an outer part, which is how nested messages are
// put together. The closing delimiter is left to the caller.
std::string Part(const std::string& boundary, const std::string& headers, const std::string& body) {
    return "--" + boundary + "\n" + headers + "\n\n" + body + "\n";
}

// The preamble must not show up in the body, and the zip part after the inner closing line must
// still be found through the outer boundary.
TEST_F(MimeBodies, NestedMultipartFindsEveryLevel) {
    const std::string message =
        "From: a@b.org\nSubject: nested\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n"
        "preamble\n" +
        Part("outer", "Content-Type: multipart/alternative; boundary=\"inner\"",
             Part("inner", "Content-Type: text/plain; charset=us-ascii", "plain text") +
                 Part("inner", "Content-Type: text/html; charset=windows-1252", "<html><p>html</p></html>") +
                 "--inner--") +
        Part("outer", "Content-Type: application/zip; name=\"a.zip\"\nContent-Transfer-Encoding: base64",
             "UEsDBA==") +
        "--outer--\n";
    ASSERT_TRUE(Parse(Crlf(message)));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.Body, "plain text\r\n");
    // The HTML part keeps its empty first line; the plain part drops it (the body is empty).
    EXPECT_EQ(r.HTMLBody, "\r\n<html><p>html</p></html>\r\n");
    EXPECT_EQ(r.HTMLCharset, "windows-1252");
    EXPECT_EQ(AttachNames(r), Strings({"a.zip"}));
    // Boundaries stay on the record after their multipart is closed, so the count is the number
    // met in the message, not the current depth.
    EXPECT_EQ(r.BoundaryCount, 2);
}

TEST_F(MimeBodies, TwentyOneAttachmentsGiveTwentyNamesAndOneBox) {
    std::string message = "From: a@b.org\nSubject: many\nContent-Type: multipart/mixed; boundary=\"m\"\n\n";
    for (int i = 1; i <= 21; ++i)
        message += Part(
            "m", "Content-Type: application/octet-stream; name=\"f" + std::to_string(i) + ".bin\"", "AAAA");
    message += "--m--\n";
    ASSERT_TRUE(Parse(Crlf(message)));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.FilesNum, 20);
    EXPECT_EQ(r.AttachFiles[19], "f20.bin");
    // The parser turns the reader's notice into a box, and the message is saved all the same with
    // the first 20 names.
    EXPECT_EQ(InfoBoxes(), Strings({"Attachment is great than 20"}));
}

TEST_F(MimeBodies, MoreThanTenNestedBoundariesShowOneBox) {
    std::string message = "From: a@b.org\nSubject: deep\nContent-Type: multipart/mixed; boundary=\"b0\"\n\n";
    // With b0 from the message header this nests 13 boundaries, b0 to b12. Ten fit, b0 to b9, and
    // although three do not, the user sees one box.
    for (int i = 1; i <= 12; ++i)
        message += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" +
                   std::to_string(i) + "\"\n\n";
    message += "--b12\nContent-Type: text/plain\n\ndeep text\n--b12--\n";
    ASSERT_TRUE(Parse(Crlf(message)));
    const MessageRecord& r = Saved();
    EXPECT_EQ(r.BoundaryCount, 10);
    EXPECT_EQ(InfoBoxes(), Strings({"A lot of boundary."}));
}

TEST_F(MimeBodies, QuotedPrintableBadEscapeIsKeptAndTheWholeBodyStored) {
    const std::string message = Crlf(
        "From: a@b.org\nSubject: broken\nDate: 1 Mar 2026 10:00:00 +0000\n"
        "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
        "caf=E9 first\n100% = not an escape, =ZZ neither\nread to the end=\n, joined\n");
    ASSERT_TRUE(Parse(message));
    const MessageRecord& r = Saved();
    // =E9 is a valid escape and becomes é. An equals sign before a blank, or before ZZ, which are
    // no hex digits, is kept as text, and one at the end of a line is a soft break that joins ",
    // joined" to the line before.
    EXPECT_EQ(r.Body, "café first\r\n100% = not an escape, =ZZ neither\r\nread to the end, joined\r\n");
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_TRUE(LogCopies().empty());
}

// An HTML part is decoded from the charset of its Content-Type, else from the one its
// own <meta> declares, else read in the ANSI code page; so entities and letters reach the
// HTML engine as the characters they are.
TEST_F(MimeBodies, HtmlPartIsDecodedFromItsCharset) {
    // Entities such as &nbsp; must come through untouched, and so must the meta element, even when
    // its charset was the one used. The last row builds its expected letter with AnsiChar because
    // the result depends on the code page in force.
    const struct {
        const char* name;
        std::string contentType;
        std::string html;  // the part's bytes
        std::string expected;
        const char* htmlCharset;
    } cases[] = {
        {"utf-8 in the Content-Type", "text/html; charset=utf-8",
         "<p>\xD0\x92\xD0\xBF\xD1\x80\xD0\xBE\xD1\x87\xD0\xB5\xD0\xBC "
         "\xD1\x81\xD0\xBF\xD0\xB0\xD1\x81\xD0\xB8\xD0\xB1\xD0\xBE&nbsp;&rsquo;</p>",
         "<p>Впрочем спасибо&nbsp;&rsquo;</p>", "utf-8"},
        {"koi8-r with its yo", "text/html; charset=\"koi8-r\"", "<p>\xB3\xCC\xCB\xC1 \xA3\xD6</p>",
         "<p>Ёлка ёж</p>", "koi8-r"},
        {"charset only in a meta element", "text/html",
         "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=windows-1251\"></head>"
         "<body>\xCF\xF0\xE8\xE2\xE5\xF2</body></html>",
         "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=windows-1251\"></head>"
         "<body>Привет</body></html>",
         "windows-1251"},
        {"html5 meta charset", "text/html", "<meta charset=\"utf-8\"><b>caf\xC3\xA9</b>",
         "<meta charset=\"utf-8\"><b>café</b>", "utf-8"},
        {"the part's charset wins over the meta", "text/html; charset=iso-8859-1",
         "<meta charset=utf-8><b>caf\xE9</b>", "<meta charset=utf-8><b>café</b>", "iso-8859-1"},
        {"no charset at all: the ANSI code page", "text/html", "<b>caf\xE9</b>",
         "<b>caf" + AnsiChar(0xE9) + "</b>", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Emptied so that Saved() speaks for this row's message and not for an earlier one.
        store.saved.clear();
        const std::string message = "From: a@b.org\nSubject: " + std::string(row.name) +
                                    "\nContent-Type: multipart/alternative; boundary=\"=_b1\"\n\n" +
                                    Part("=_b1", "Content-Type: text/plain; charset=us-ascii", "plain") +
                                    Part("=_b1", "Content-Type: " + row.contentType, row.html) + "--=_b1--\n";
        ASSERT_TRUE(Parse(Crlf(message)));
        // The part's lines from the empty line after its header on.
        EXPECT_EQ(Saved().HTMLBody, "\r\n" + row.expected + "\r\n");
        // The charset that was actually used, whether from the header or the meta element, without
        // its quotes. It is empty when neither names one, so the fallback to the ANSI code page is
        // not recorded as a charset.
        EXPECT_EQ(Saved().HTMLCharset, row.htmlCharset);
    }
}

// A file may stop in the middle of its last line. That line must be stored like the others, and
// the body gets a closing CR LF in both cases.
TEST_F(MimeBodies, SinglePartKeepsItsLastLine) {
    const char* endings[] = {"", "\n"};
    for (const char* end : endings) {
        SCOPED_TRACE(end[0] ? "with line end" : "without line end");
        store.saved.clear();
        // Both passes parse nearly the same message, so the known ids go too, lest the second one
        // be taken for a message already stored.
        store.knownIds.clear();
        ASSERT_TRUE(Parse(
            Crlf(std::string("From: a@b.org\nSubject: s\nContent-Type: text/plain\n\none\ntwo") + end)));
        EXPECT_EQ(Saved().Body, "one\r\ntwo\r\n");
    }
}

TEST_F(MimeBodies, EachPlainPartIsConvertedWithItsOwnCharset) {
    // Code page 1251 holds the Cyrillic letters used below.
    ASSERT_TRUE(win::SetAnsiCodePage(1251));
    // "Да" in KOI8-R bytes, then "Нет" in UTF-8 bytes.
    const std::string message = Crlf(
        "From: a@b.org\nSubject: two parts\nContent-Type: multipart/mixed; boundary=\"p\"\n\n"
        "--p\nContent-Type: text/plain; charset=koi8-r\n\n\xE4\xC1\n"
        "--p\nContent-Type: text/plain; charset=utf-8\n\n\xD0\x9D\xD0\xB5\xD1\x82\n--p--\n");
    ASSERT_TRUE(Parse(message));
    // The second part's empty first line is kept: the body is not empty any more.
    EXPECT_EQ(Saved().Body, "Да\r\n\r\nНет\r\n");
}

// Only a line "begin", blank, three or four octal digits, blank, name starts a uuencoded
// file; the word anywhere else is text, and the text after a block is text again.
TEST_F(MimeBodies, UuencodeOnlyWhereThereIsUuencode) {
    struct Row {
        const char* name;
        const char* body;
        const char* text;
        std::vector<std::string> files;
    };
    // The near misses fail on different points: words that merely contain begin, a mode of "64x",
    // and a mode with no name after it. Such lines stay in the text unchanged, including the
    // trailing blank of "begin 644 ". A real block vanishes from begin to end together with the
    // empty line after it, so "Before." and "After." become neighbours. The name runs to the end
    // of the line and may hold blanks, and a block without the backtick line still closes at end.
    const Row rows[] = {
        {"the word in a sentence",
         "First line.\nLet us begin the meeting\nLost text.\n",
         "First line.\r\nLet us begin the meeting\r\nLost text.\r\n",
         {}},
        {"a patch",
         "lines begining with >\n+ .write_begin = f,\nbegin 64x y\nend\n",
         "lines begining with >\r\n+ .write_begin = f,\r\nbegin 64x y\r\nend\r\n",
         {}},
        {"a block between texts",
         "Before.\nbegin 644 a b.txt\nM86)C\n`\nend\n\nAfter.\n",
         "Before.\r\nAfter.\r\n",
         {"a b.txt"}},
        {"a four-digit mode", "x\nbegin 0644 f.bin\nM86)C\nend\n", "x\r\n", {"f.bin"}},
        {"no name", "begin 644 \nx\n", "begin 644 \r\nx\r\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.saved.clear();
        ASSERT_TRUE(Parse(Crlf(std::string("From: a@b.org\nSubject: ") + row.name + "\n\n" + row.body)));
        const MessageRecord& r = Saved();
        EXPECT_EQ(r.Body, row.text);
        // Checked in the text rows as well: an empty list shows that a near miss left no
        // attachment behind.
        EXPECT_EQ(AttachNames(r), row.files);
    }
}

}  // namespace
}  // namespace pv::test
