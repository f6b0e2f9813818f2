// The attachments of raw messages: MIME walks, transfer encodings (base64, quoted-printable,
// uuencode), file names in every form a mailer writes them, and hostile structures.
#include "parse/attachments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/encoding.h"
#include "platform/windows/codepage.h"

namespace pv {
namespace {

// Every byte value once, uuencoded as Python's binascii writes it.
const std::string kAllBytesUu =
    "M  $\" P0%!@<(\"0H+# T.#Q 1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL\n"
    "M+2XO,#$R,S0U-C<X.3H[/#T^/T!!0D-$149'2$E*2TQ-3D]045)35%565UA9\n"
    "M6EM<75Y\?8&%B8V1E9F=H:6IK;&UN;W!Q<G-T=79W>'EZ>WQ]\?G^ @8*#A(6&\n"
    "MAXB)BHN,C8Z/D)&2DY25EI>8F9J;G)V>GZ\"AHJ.DI::GJ*FJJZRMKJ^PL;*S\n"
    "MM+6VM[BYNKN\\O;Z_P,'\"P\\3%QL\?(R<K+S,W.S]#1TM/4U=;7V-G:V]S=WM_@\n"
    "\?X>+CY.7FY^CIZNOL[>[O\\/'R\\_3U]O\?X^\?K[_/W^_P  \n"
    "";

// The counter is an int because a char could not reach 256, and the loop would not end.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

// Puts a CR before each LF. The input must hold bare LFs, as an existing CR LF would become CR CR
// LF.
std::string Lf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// One expected attachment; bytes holds the content after its transfer encoding is undone.
struct Want {
    std::string name, type, bytes;
};

// Compares in order, so a row also fixes the sequence in which the walk reports attachments.
void ExpectAttachments(const std::string& raw, const std::vector<Want>& want) {
    const std::vector<MessageAttachment> got = FindAttachments(raw, win::ProgramCodePage());
    // The fatal check guards the indexing below: with fewer results than wanted, got[i] would read
    // past the end. It leaves only this helper, so the caller's loop goes on to its next row.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].contentType, want[i].type);
        EXPECT_EQ(got[i].bytes, want[i].bytes);
    }
}

// Wraps parts in a message whose preamble, first text part and epilogue must not show up as
// attachments. Each part has to start with its own "--b1" line and end with a newline, otherwise
// the closing delimiter would not start a line.
std::string Mixed(const std::string& parts) {
    return "From: a@x\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
           "preamble\n--b1\nContent-Type: text/plain\n\nThe body.\n" +
           parts + "--b1--\nepilogue\n";
}

TEST(Attachments, EncodingsAndNames) {
    // All 256 byte values show that decoding loses or alters none, NUL, CR and LF included.
    const std::string all = AllBytes();
    // 256 bytes give 344 base64 characters. The first row splits them 76, 76 and 192, the CR LF
    // row 100 and 244, so the decoder may not depend on a fixed line length.
    const std::string b64 = EncodeBase64(all);
    // The newline before a delimiter belongs to the delimiter, so "PNG\n" yields "PNG". Content
    // keeps its own charset (=FC=DF stays two raw bytes), while names come out as UTF-8. The
    // disposition's file name wins over the Content-Type's. Continuations are joined by number,
    // not position: *0, *1 and *2 give "Über den", " report" and ".pdf". White space between two
    // encoded words is dropped, and the space in "Отчёт 2024.xls" comes from the underscore.
    const struct {
        const char* name;
        std::string raw;
        std::vector<Want> want;
    } rows[] = {
        {"base64 in lines of 76, with the disposition's file name",
         Mixed("--b1\nContent-Type: application/octet-stream; name=\"other.bin\"\nContent-Transfer-Encoding: "
               "base64\nContent-Disposition: attachment; filename=\"all.bin\"\n\n" +
               b64.substr(0, 76) + "\n" + b64.substr(76, 76) + "\n" + b64.substr(152) + "\n"),
         {{"all.bin", "application/octet-stream", all}}},
        {"the same with CR LF line ends",
         Lf(Mixed("--b1\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment;\n filename=all.bin\n\n" +
                  b64.substr(0, 100) + "\n" + b64.substr(100) + "\n")),
         {{"all.bin", "application/octet-stream", all}}},
        {"quoted-printable with a soft line break",
         Mixed("--b1\nContent-Type: text/plain; name=notes.txt\nContent-Transfer-Encoding: quoted-printable\n"
               "Content-Disposition: attachment\n\nGr=FC=DFe, a =3D sign=\n joined\n"),
         {{"notes.txt", "text/plain",
           "Gr\xfc\xdf"
           "e, a = sign joined"}}},
        {"the name only in the Content-Type",
         Mixed("--b1\nContent-Type: image/png; name=pic.png\n\nPNG\n"),
         {{"pic.png", "image/png", "PNG"}}},
        {"an inline image with a file name counts, an unnamed HTML part not",
         Mixed("--b1\nContent-Type: text/html\n\n<p>x</p>\n--b1\nContent-Type: image/gif\n"
               "Content-Disposition: inline; filename=\"logo.gif\"\n\nGIF\n"),
         {{"logo.gif", "image/gif", "GIF"}}},
        {"an unnamed binary part",
         Mixed("--b1\nContent-Type: application/pdf\n\n%PDF\n"),
         {{"", "application/pdf", "%PDF"}}},
        {"RFC 2231 with a charset",
         Mixed("--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
               "filename*=UTF-8''%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82.txt\n\nx\n"),
         {{"Привет.txt", "application/octet-stream", "x"}}},
        {"RFC 2231 continuations, encoded and plain, out of order",
         Mixed("--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment;\n"
               " filename*1=\" report\"; filename*0*=iso-8859-1'de'%DCber%20den;\n filename*2=.pdf\n\nx\n"),
         {{"Über den report.pdf", "application/octet-stream", "x"}}},
        {"RFC 2231 in Windows-1251",
         Mixed("--b1\nContent-Type: application/octet-stream; name*=windows-1251''%CF%F0%E8.doc\n\nx\n"),
         {{"При.doc", "application/octet-stream", "x"}}},
        {"RFC 2047 words in a quoted name",
         Mixed("--b1\nContent-Type: application/octet-stream; name=\"=?UTF-8?B?" + EncodeBase64("Отчёт") +
               "?= =?UTF-8?Q?_2024.xls?=\"\n\nx\n"),
         {{"Отчёт 2024.xls", "application/octet-stream", "x"}}},
        {"raw UTF-8 in a name",
         Mixed("--b1\nContent-Type: application/zip; name=\"caf\xc3\xa9.zip\"\n\nx\n"),
         {{"café.zip", "application/zip", "x"}}},
        {"raw bytes of the ANSI code page in a name",
         Mixed("--b1\nContent-Type: application/zip; name=\"caf\xe9.zip\"\n\nx\n"),
         {{"café.zip", "application/zip", "x"}}},
        {"nested multiparts and an attached message",
         Mixed(
             "--b1\nContent-Type: multipart/alternative; boundary=b2\n\n--b2\nContent-Type: text/plain\n\nt\n"
             "--b2\nContent-Type: text/html\n\n<b>t</b>\n--b2--\n--b1\nContent-Type: message/rfc822\n\n"
             "Subject: inner\n\ninner body\n--b1\nContent-Type: multipart/mixed; boundary=\"b3\"\n\n--b3\n"
             "Content-Type: text/csv; name=a.csv\n\n1,2\n--b3--\n"),
         {{"message.eml", "message/rfc822", "Subject: inner\n\ninner body"}, {"a.csv", "text/csv", "1,2"}}},
        {"an x-uuencode part",
         Mixed("--b1\nContent-Type: application/octet-stream; name=all.bin\nContent-Transfer-Encoding: "
               "x-uuencode\n\nbegin 644 all.bin\n" +
               kAllBytesUu + "`\nend\n"),
         {{"all.bin", "application/octet-stream", all}}},
        {"uuencoded files in a message without MIME",
         "From: a@x\nSubject: old style\n\nSee the files.\n\nbegin 644 all.bin\n" + kAllBytesUu +
             "`\nend\nbetween\nbegin 0600 cat.txt\n#0V%T\n`\nend\n",
         {{"all.bin", "application/octet-stream", all}, {"cat.txt", "application/octet-stream", "Cat"}}},
        {"uuencoded in a quoted-printable text part",
         Mixed("--b1\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nbegin 644 "
               "c.txt\n"
               "#0V%T\nend\n"),
         {{"c.txt", "application/octet-stream", "Cat"}}},
        {"a plain message has none", "From: a@x\nSubject: s\n\nbegin the day\nend\n", {}},
        {"a multipart cut short keeps its last part",
         "Content-Type: multipart/mixed; boundary=z\n\n--z\nContent-Type: application/x; name=cut.bin\n\nabc",
         {{"cut.bin", "application/x", "abc"}}},
        {"a multipart without a boundary", "Content-Type: multipart/mixed\n\n--z\n\nx\n", {}},
        {"the whole message is a file",
         "Content-Type: application/pdf; name=doc.pdf\nContent-Transfer-Encoding: base64\n\n" +
             EncodeBase64("%PDF-1.4") + "\n",
         {{"doc.pdf", "application/pdf", "%PDF-1.4"}}},
        {"hostile names are kept for the saver to make safe",
         Mixed("--b1\nContent-Type: application/x; name=\"../../x\"\n\n1\n--b1\nContent-Type: application/x; "
               "name=\"/etc/passwd\"\n\n2\n"),
         {{"../../x", "application/x", "1"}, {"/etc/passwd", "application/x", "2"}}},
    };
    // The uuencode line "#0V%T" reads as follows: '#' is 35 - 32 = 3 bytes, and the four
    // characters carry 16, 54, 5 and 52, whose 24 bits spell "Cat". Files found in text are typed
    // application/octet-stream, and the zero-length line before "end" may be absent. "begin the
    // day" has no numeric mode, so it starts no file.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectAttachments(row.raw, row.want);
    }
}

// Parameter names match without regard to case, blanks around the equals sign are allowed, and a
// semicolon inside quotes does not end the value. An absent parameter gives an empty string, the
// same as an empty one.
TEST(Attachments, HeaderParameter) {
    // In the percent-encoded row %41 becomes "A", but the cut-off "%4" has too few digits and
    // stays as written. In the continuation row the jump from segment 0 to 5000 ends the value at
    // "x".
    const struct {
        const char* value;
        const char* name;
        std::string want;
    } rows[] = {
        {"attachment; filename=\"a;b.txt\"; size=3", "filename", "a;b.txt"},
        {"attachment; FileName = plain.txt", "filename", "plain.txt"},
        {"attachment; filename=\"quo\\\\te\\\"d\"", "filename", "quo\\te\"d"},
        {"attachment; name=other", "filename", ""},
        {"attachment; filename*=''%41%4", "filename", "A%4"},
        {"attachment; filename*0=\"x\"; filename*5000=y", "filename", "x"},
        {"attachment", "filename", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(HeaderParameter(row.value, row.name, win::ProgramCodePage()), row.want);
    }
}

// Structures built to exhaust: nesting far beyond the limit, thousands of parts, a
// boundary on every line. The walk ends, bounded, with what lies within its limits.
TEST(Attachments, HostileStructuresEndBounded) {
    // Each level opens a multipart with its own boundary inside the one before, 2000 deep. The
    // only named part lies at the bottom, so an empty result shows that the walk stopped above it.
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=d" + std::to_string(i) + "\n\n--d" +
                std::to_string(i) + "\n";
    deep += "Content-Type: application/x; name=deep.bin\n\nx\n";
    EXPECT_TRUE(FindAttachments(deep, win::ProgramCodePage()).empty());

    // One flat multipart whose parts would all count as attachments, so the part limit alone
    // decides how many come back.
    std::string many = "Content-Type: multipart/mixed; boundary=m\n\n";
    for (int i = 0; i < 20000; ++i) many += "--m\nContent-Type: application/x; name=f\n\nx\n";
    const std::vector<MessageAttachment> got = FindAttachments(many, win::ProgramCodePage());
    // One fewer than the limit, which fits the enclosing multipart taking up one of the counted
    // parts.
    EXPECT_EQ(got.size(), std::size_t(kMaxMimeParts - 1));

    EXPECT_TRUE(FindAttachments("", win::ProgramCodePage()).empty());
    // An empty boundary must not turn plain "--" lines into delimiters.
    EXPECT_TRUE(
        FindAttachments("Content-Type: multipart/mixed; boundary=\"\"\n\n--\n--\n", win::ProgramCodePage())
            .empty());
    std::string garbage;
    // A fixed formula gives the same bytes on every run. As 7919 is odd, any 256 steps in a row go
    // through all byte values.
    for (int i = 0; i < 5000; ++i) garbage += char((i * 7919 + 13) % 256);
    // The result is ignored on purpose: what matters is that the call returns.
    FindAttachments(garbage, win::ProgramCodePage());
    // The leading 'M' announces 77 - 32 = 45 bytes, yet the line runs to 10000 characters and no
    // "end" follows. The file still counts as one; its content is not checked.
    EXPECT_EQ(
        DecodeUuencodedFiles("begin 644 x\n" + std::string(10000, 'M') + "\n", win::ProgramCodePage()).size(),
        1u);
}

}  // namespace
}  // namespace pv
