// Hostile message files: each ends in the parser's own handling (a box, the copy in the
// log folder, or a stored message with what was read), never in a crash, a hang or a read
// out of bounds. The sanitizer build runs these too.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "header_parser_capture.h"
#include "import/run/hand_over.h"
#include "parse/header_parser.h"

namespace pv::test {
namespace {

using Strings = std::vector<std::string>;

// The count must not be negative: the cast in the reserve would turn it into a huge size.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Bytes that look random but are the same on every run, so a failing case can be repeated. Each
// byte is the top eight bits of a 32-bit state that wraps on overflow. Seed 7 gives 7 * 1664525 +
// 1013904223 = 1025555898, whose top byte is 61, so the first character is "=".
std::string Garbage(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

enum class Outcome { Stored, Refused, Failed };

struct GarbageCase {
    const char* name;
    // A function and not a string, so an input of up to 10 MB exists only while its own case runs.
    std::function<std::string()> bytes;
    Outcome outcome;
    Strings boxes;  // every box shown, in order
    // May be null where only the outcome and the boxes matter; it is called for stored messages
    // only.
    std::function<void(const MessageRecord&)> check;
};

// Ends after a header line, not after the empty line: a case can add more headers, or "\r\n" to
// close the header.
const std::string kHead = "From: a@b.org\r\nSubject: s\r\n";

std::vector<GarbageCase> Cases() {
    return {
        {"empty file",
         [] { return std::string(); },
         Outcome::Refused,
         {"Message format is invalid."},
         nullptr},
        {"only blank lines",
         [] { return std::string("\r\n\r\n\n\r"); },
         Outcome::Refused,
         {"Message format is invalid."},
         nullptr},
        {"binary garbage",
         [] { return Garbage(64 * 1024, 7); },
         Outcome::Refused,
         {"Message format is invalid."},
         nullptr},
        {"subject of 100,000 characters",
         [] { return "From: a@b.org\r\nSubject: " + std::string(100000, 'x') + "\r\n\r\n"; },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Subject.size(), 100000u); }},
        {"folded Received of 100,000 characters",
         [] {
             // The only semicolon, and the date after it, come after 5,000 folds, so the time can
             // be found only if the whole header is followed to its end.
             return "Received: from x" + Repeat("\r\n\tby relay.example.org", 5000) +
                    "; 1 Jan 2026 10:00:00 +0000\r\n" + kHead + "\r\nx\r\n";
         },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(FormatIsoDate(*r.ReceivedTime), "2026-01-01 10:00:00"); }},
        {"To line of 100,000 characters",
         [] { return "To: " + Repeat("x@y.org,", 12500) + "\r\n" + kHead + "\r\nx\r\n"; },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.CountMailTo, 100); }},
        {"To list continued over 10,000 lines",
         [] { return "To: " + Repeat("x@y.org,\r\n ", 10000) + "z@y.org\r\n" + kHead + "\r\nx\r\n"; },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.CountMailTo, 100); }},
        {"10,000 Cc addresses",
         [] { return "Cc: " + Repeat("c@y.org, ", 10000) + "\r\n" + kHead + "\r\nx\r\n"; },
         Outcome::Stored,
         {"CC account is great than 100"},
         [](const MessageRecord& r) { EXPECT_EQ(r.CountCC, 100); }},
        {"part header continued over 100,000 lines",
         [] {
             // Each continuation line holds a lone ";", so the parameter list stays open without
             // ever naming anything. The second empty line, before "more", belongs to the body and
             // must not end it.
             return kHead + "Content-Type: text/plain;" + Repeat("\r\n ;", 100000) +
                    "\r\n\r\nbody\r\n\r\nmore\r\n";
         },
         // The folded parameters end at the empty line: the text after it is the body.
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body, "body\r\n\r\nmore\r\n"); }},
        {"10 MB line without line end as the whole file",
         [] { return std::string(10 << 20, 'a'); },
         Outcome::Refused,
         {"Message format is invalid."},
         nullptr},
        {"10 MB body line without line end",
         [] { return kHead + "Content-Type: text/plain\r\n\r\n" + std::string(10 << 20, 'q'); },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body.size(), (10u << 20) + 2); }},
        {"long boundary against long lines of its own character",
         [] {
             // Each text line is 200,000 letters, a "c" and CR LF, which makes 200,003 characters.
             // All 20 must arrive whole, their line ends included.
             return kHead + "Content-Type: multipart/mixed; boundary=\"" + std::string(100000, 'b') +
                    "\"\r\n\r\n--" + std::string(100000, 'b') + "\r\nContent-Type: text/plain\r\n\r\n" +
                    Repeat(std::string(200000, 'b') + "c\r\n", 20);
         },
         // The lines hold the boundary but do not begin with "--" and it: they are text.
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body.size(), 20u * 200003u); }},
        {"1,000 nested boundaries",
         [] {
             // Each part is a multipart that declares the boundary of the next one: "--n0" opens a
             // part with boundary n1, and so on until "--n999" declares n1000. That makes 1,001
             // boundaries, of which the record is expected to count 10, with one box for all the
             // others.
             std::string m = kHead + "Content-Type: multipart/mixed; boundary=\"n0\"\r\n\r\n";
             for (int i = 1; i <= 1000; ++i)
                 m += "--n" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"n" +
                      std::to_string(i) + "\"\r\n\r\n";
             return m + "--n1000\r\nContent-Type: text/plain\r\n\r\ninside\r\n";
         },
         Outcome::Stored,
         {"A lot of boundary."},
         [](const MessageRecord& r) { EXPECT_EQ(r.BoundaryCount, 10); }},
        {"10,000 attachments",
         [] {
             // Every part has the same file name, so the 20 expected entries also show that equal
             // names are counted separately. The single expected box means that the limit is told
             // once and not for each of the 9,980 parts beyond it.
             return kHead + "Content-Type: multipart/mixed; boundary=\"a\"\r\n\r\n" +
                    Repeat("--a\r\nContent-Type: application/octet-stream; name=\"f.bin\"\r\n\r\nAAAA\r\n",
                           10000) +
                    "--a--\r\n";
         },
         Outcome::Stored,
         {"Attachment is great than 20"},
         [](const MessageRecord& r) { EXPECT_EQ(r.FilesNum, 20); }},
        {"10,000 uuencoded blocks",
         [] { return kHead + "\r\n" + Repeat("begin 644 x.bin\r\nM86)C\r\n`\r\nend\r\n\r\n", 10000); },
         Outcome::Stored,
         {"Attachment is great than 20"},
         [](const MessageRecord& r) { EXPECT_EQ(r.FilesNum, 20); }},
        {"10,000 plain parts",
         [] {
             // "line" and its line end are 6 characters, and 10,000 * 8 - 2 = 79,998 leaves room
             // for two more at each of the 9,999 joins: 60,000 + 19,998.
             return kHead + "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n" +
                    Repeat("--p\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nline\r\n", 10000);
         },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body.size(), 10000u * 8 - 2); }},
        {"truncated base64 part",
         [] {
             // The first line decodes to "ABCDEFGHI" and the second to "KLM". The second has no
             // line end and must be decoded all the same, and the break between the two adds
             // nothing to the text.
             return kHead +
                    "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJDREVGR0hJ\r\nS0xN";
         },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body, "ABCDEFGHIKLM"); }},
        {"quoted-printable \"=\" at the end of the file",
         [] {
             // The "=" announces a soft line break, but no line follows. It is dropped, and no
             // line end is put in its place.
             return kHead +
                    "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nabc=";
         },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body, "abc"); }},
        {"Content-Type as the file's last line",
         [] { return kHead + "Content-Type: text/plain"; },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body, ""); }},
        {"Content-Disposition continuation at the end of the file",
         [] {
             // The file stops inside the folded parameter, before any empty line, so there is no
             // text that could become the body.
             return kHead + "Content-Type: text/plain\r\nContent-Disposition: attachment;\r\n filename=\"a\"";
         },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_TRUE(r.Body.empty()); }},
        {"uuencode begin as the file's last line",
         [] { return kHead + "\r\nbegin 644 last.bin"; },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.FilesNum, 1); }},
        {"uuencode block without end",
         [] { return kHead + "\r\nbegin 644 a.bin\r\nM86)C\r\nbegin 644 b.bin"; },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.FilesNum, 2); }},
        {"multipart without boundary parameter",
         [] {
             // With no boundary there is no delimiter line to wait for. The lines after the first
             // empty line are read as a part header, and only what follows the second empty line
             // is text.
             return kHead + "Content-Type: multipart/mixed\r\n\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
         },
         Outcome::Stored,
         {},
         [](const MessageRecord& r) { EXPECT_EQ(r.Body, "text\r\n"); }},
        {"header lines of NUL bytes",
         [] { return kHead + std::string(5000, '\0') + "\r\n\r\nbody"; },
         Outcome::Stored,
         {},
         nullptr},
        {"garbage after valid headers",
         [] { return kHead + "\r\n" + Garbage(64 * 1024, 11); },
         Outcome::Stored,
         {},
         nullptr},
        {"garbage after a multipart header",
         [] {
             // The random bytes stand where the header of the first part is expected. What is read
             // from them is left open; only the hand-over and the absence of boxes are checked.
             return kHead + "Content-Type: multipart/mixed; boundary=\"g\"\r\n\r\n--g\r\n" +
                    Garbage(64 * 1024, 13);
         },
         Outcome::Stored,
         {},
         nullptr},
    };
}

class GarbageMessages : public ParserTest {};

// One fixture object serves all cases, so whatever a case leaves in the store or in the user
// interface has to be removed before the next.
TEST_F(GarbageMessages, EveryCaseEndsInTheParsersOwnHandling) {
    for (const GarbageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        store.saved.clear();
        // The cases built on kHead share their subject and have no Date, so they can derive the
        // same entry ID. Without this line a later one could be turned away as already known.
        store.knownIds.clear();
        ui.boxes.clear();
        const bool handedOver = Parse(c.bytes());
        EXPECT_EQ(handedOver, c.outcome == Outcome::Stored);
        // The whole list is compared, so a box too many, a repeated one or a wrong order fails as
        // well.
        EXPECT_EQ(ui.BoxTexts(), c.boxes);
        // The checks above do not stop the test, so the store may be empty here even for a case
        // that should be stored, and back() needs an element.
        if (c.outcome == Outcome::Stored && !store.saved.empty() && c.check)
            c.check(store.saved.back().record);
        if (c.outcome != Outcome::Stored) {
            EXPECT_TRUE(store.saved.empty());
        }
    }
}

}  // namespace
}  // namespace pv::test
