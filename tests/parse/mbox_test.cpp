// The mbox splitter on its own: boundaries, quoting, line ends, hostile files, streaming.
#include "parse/mbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_program.h"

namespace pv {
namespace {

using Strings = std::vector<std::string>;

// Compares the whole list of messages for each mailbox, so a lost, merged or extra message fails
// the row just as a wrong byte does. The From line itself is not part of a message's bytes.
TEST(MboxSplit, Boundaries) {
    struct Case {
        const char* name;
        std::string mbox;
        // Expected bytes after unquoting. One > goes from a line made of > signs directly followed
        // by "From " with its blank: ">>From there" becomes ">From there", while ">Fromage" and ">
        // From not quoted" stay as they are.
        Strings messages;
    };
    // A From line opens a message at the head of the file or after an empty line; after a line of
    // text it is body, as "From the desk of Ann" shows. One empty line before the next From line,
    // or at the end of the file, belongs to the mailbox and is dropped, so a body followed by
    // three empty lines comes back with two. Kept lines retain the line ends they had.
    const Case cases[] = {
        {"two messages, LF",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: 1\n\nbody 1\n\nFrom b@x Tue Jan  2 00:00:00 "
         "2024\nSubject: 2\n\nbody 2\n\n",
         {"Subject: 1\n\nbody 1\n", "Subject: 2\n\nbody 2\n"}},
        {"CR LF line ends and separators",
         "From a@x Mon Jan  1 00:00:00 2024\r\nSubject: 1\r\n\r\nb\r\n\r\nFrom b@x Mon Jan  1 00:00:00 "
         "2024\r\nSubject: 2\r\n\r\nc\r\n",
         {"Subject: 1\r\n\r\nb\r\n", "Subject: 2\r\n\r\nc\r\n"}},
        {"Thunderbird's From - line",
         "From - Mon Jan  1 00:00:00 2024\nX-Mozilla-Status: 0001\nSubject: t\n\nx\n",
         {"X-Mozilla-Status: 0001\nSubject: t\n\nx\n"}},
        {"quoted From lines lose one >",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: q\n\n>From here\n>>From there\n> From not "
         "quoted\n>Fromage\n\n",
         {"Subject: q\n\nFrom here\n>From there\n> From not quoted\n>Fromage\n"}},
        {"an unquoted From inside a paragraph stays in the body",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: p\n\nline one\nFrom the desk of Ann\n\n",
         {"Subject: p\n\nline one\nFrom the desk of Ann\n"}},
        {"Content-Length is ignored",
         "From a@x Mon Jan  1 00:00:00 2024\nContent-Length: 3\nSubject: c\n\n0123456789\n\nFrom b@x Mon Jan "
         " 1 00:00:00 2024\nContent-Length: 999\n\nz\n",
         {"Content-Length: 3\nSubject: c\n\n0123456789\n", "Content-Length: 999\n\nz\n"}},
        {"a message of no headers, and an empty one",
         "From a@x Mon Jan  1 00:00:00 2024\njust a body line\n\nFrom b@x Mon Jan  1 00:00:00 2024\n\nFrom "
         "c@x Mon Jan  1 00:00:00 2024\nSubject: c\n",
         {"just a body line\n", "", "Subject: c\n"}},
        {"only the last empty line is the separator",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: e\n\nbody\n\n\n\nFrom b@x Mon Jan  1 00:00:00 "
         "2024\nSubject: f\n",
         {"Subject: e\n\nbody\n\n\n", "Subject: f\n"}},
        {"no line end at the end of the file",
         "From a@x Mon Jan  1 00:00:00 2024\nSubject: n\n\nlast",
         {"Subject: n\n\nlast"}},
        {"text before the first From line is passed over",
         "garbage\n\nFrom a@x Mon Jan  1 00:00:00 2024\nSubject: g\n",
         {"Subject: g\n"}},
        {"no From line at all", "Subject: plain\n\nbody\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitMbox(c.mbox), c.messages);
    }
}

TEST(MboxSplit, FromLinesAndOffsets) {
    const std::string mbox = "From a@x Mon Jan  1 00:00:00 2024\r\nS: 1\n\nFrom - Tue\nS: 2\n";
    MboxReader r;
    r.OpenBytes(mbox);
    MboxMessage m;
    ASSERT_TRUE(r.Next(m));
    // The CR of a CR LF end is cut off along with the LF.
    EXPECT_EQ(m.fromLine, "From a@x Mon Jan  1 00:00:00 2024");
    EXPECT_EQ(m.offset, 0u);
    ASSERT_TRUE(r.Next(m));
    EXPECT_EQ(m.fromLine, "From - Tue");
    EXPECT_EQ(m.offset, mbox.find("From - Tue"));
    EXPECT_FALSE(r.Next(m));
    // False from Next with an empty error is the normal end of the data.
    EXPECT_EQ(r.Error(), "");
}

TEST(MboxSplit, QuotingRoundTrips) {
    // Picked for what could break the round trip: From lines right after an empty line, lines
    // already carrying one or three > signs, bodies that end in empty lines of their own, and a
    // header named From at the very start.
    const Strings messages = {
        "Subject: a\n\nFrom the start\n>From once\n>>>From thrice\nFrom",
        "Subject: b\r\n\r\nFrom x\r\n\r\n\r\n",
        "Subject: c\n\n\n",
        "From: starts with a header named From\nSubject: d\n\nbody\n",
    };
    std::string mbox;
    for (const std::string& m : messages) {
        std::string quoted = QuoteMboxBody(m);
        // The emptiness test must come first, as back() on an empty string is undefined. The added
        // line end keeps the last text line apart from the empty separator line that follows.
        if (quoted.empty() || quoted.back() != '\n') quoted += '\n';
        mbox += "From x@y Mon Jan  1 00:00:00 2024\n" + quoted + "\n";
    }
    Strings want = messages;
    want[0] += "\n";  // mbox has no way to keep a message that ends without a line end
    EXPECT_EQ(SplitMbox(mbox), want);
    // Quoting adds one > to a line that already has some, which is what lets the splitter take
    // exactly one off again. "From: x" is left alone because a colon, not a blank, follows the
    // word.
    EXPECT_EQ(QuoteMboxBody("From: x\nFrom y\n>From z\n"), "From: x\n>From y\n>>From z\n");
}

// The blank after From decides: it tells a separator from the From: header that an ordinary
// message file may start with.
TEST(MboxSplit, LooksLikeMbox) {
    const struct {
        const char* head;
        bool mbox;
    } rows[] = {{"From a@x Mon Jan  1 00:00:00 2024\n", true},
                {"From - Mon Jan  1 00:00:00 2024\r\n", true},
                {"From: Ann <a@x>\n", false},
                // From_ lines without a date are mbox separators all the same.
                {"From \n", true},
                {"From a\n", true},
                {"From 1844347792267117879@xxx\n", true},
                {"Subject: x\n", false},
                {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.head);
        EXPECT_EQ(LooksLikeMbox(row.head), row.mbox);
    }
}

// With a limit of 4096 bytes, the 5000 byte body and the 10000 byte one are both too long. Next
// still returns true for them, with the flag set and no bytes, so a caller can count or report the
// gap and go on. The line "more" after the second long run must not surface as a message of its
// own.
TEST(MboxSplit, OversizedMessageSkippedOthersKept) {
    const std::string big(5000, 'x');
    const std::string mbox = "From a@x Mon\nSubject: 1\n\n\nFrom b@x Mon\nSubject: 2\n\n" + big +
                             "\n\nFrom c@x Mon\nSubject: 3\n\n" + big + big +
                             "\nmore\n\nFrom d@x Mon\nSubject: 4\n";
    MboxReader r(4096);
    r.OpenBytes(mbox);
    MboxMessage m;
    Strings got;
    int oversized = 0;
    while (r.Next(m)) {
        if (m.oversized) {
            ++oversized;
            EXPECT_TRUE(m.bytes.empty());
        } else {
            got.push_back(m.bytes);
        }
    }
    EXPECT_EQ(oversized, 2);
    EXPECT_EQ(got, (Strings{"Subject: 1\n\n", "Subject: 4\n"}));
}

// A file read through the reader's buffer splits as the same bytes in memory do, lines and
// separators falling across buffer ends.
TEST(MboxFile, SameAsInMemory) {
    test::TempDir dir;
    std::string mbox;
    // The body line's length moves from 0 to 1499 with i, so line ends and From lines land at many
    // different places relative to the buffer. Every third message adds the 70000 character line,
    // 100 of them in total.
    for (int i = 0; i < 300; ++i) {
        mbox += "From s" + std::to_string(i) + "@x Mon Jan  1 00:00:00 2024\nSubject: " + std::to_string(i) +
                "\n\n";
        mbox += std::string(static_cast<std::size_t>(i * 37 % 1500), 'a' + i % 26) + "\n>From q\n";
        if (i % 3 == 0) mbox += std::string(70000, 'L') + "\n";  // a line longer than the buffer
        mbox += "\n";
    }
    const std::string path = dir / "Inbox";
    test::WriteFileBytes(path, mbox);
    EXPECT_TRUE(IsMboxFile(path));
    MboxReader r;
    ASSERT_TRUE(r.Open(path));
    Strings got;
    MboxMessage m;
    while (r.Next(m)) got.push_back(m.bytes);
    EXPECT_EQ(r.Error(), "");
    const Strings want = SplitMbox(mbox);
    // Checked before the comparison, since two equally wrong lists, such as two empty ones, would
    // otherwise match.
    ASSERT_EQ(want.size(), 300u);
    EXPECT_EQ(got, want);
}

TEST(MboxFile, RefusedFiles) {
    test::TempDir dir;
    MboxReader missing;
    EXPECT_FALSE(missing.Open(dir / "none"));
    EXPECT_NE(missing.Error(), "");
    EXPECT_FALSE(IsMboxFile(dir / "none"));
    MboxReader folder;
    EXPECT_FALSE(folder.Open(dir.path()));
    EXPECT_EQ(folder.Error(), "no regular file");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. Both
    // calls must therefore refuse it without waiting, or the test hangs.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(IsMboxFile(dir / "fifo"));
    MboxReader fifo;
    EXPECT_FALSE(fifo.Open(dir / "fifo"));
}

// The peak resident size of the process so far, which Linux reports in kilobytes. It does not fall
// when memory is freed, so a difference of two calls shows how far the peak rose in between.
long MaxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A 2 GB mailbox (sparse: the disk holds a few blocks) whose middle message is one run of
// 2 GB without a line end: the messages around it are read, the huge one is skipped, and
// the reader's memory stays far below the file's size.
TEST(MboxFile, TwoGigabytesStreamed) {
    test::TempDir dir;
    const std::string path = dir / "huge.mbox";
    const std::string head =
        "From a@x Mon Jan  1 00:00:00 2024\nSubject: first\n\nhello\n\nFrom b@x Mon Jan  1 00:00:00 "
        "2024\nSubject: huge\n\n";
    const std::string tail = "\n\nFrom c@x Mon Jan  1 00:00:00 2024\nSubject: last\n\nbye\n";
    // The cast comes before the shift because 2 << 30 does not fit a 32-bit int.
    const off_t size = off_t(2) << 30;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    // Writing at the far end extends the file over a hole that reads as zero bytes. Those zeros
    // continue the second message's body right up to the tail.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - off_t(tail.size())), ssize_t(tail.size()));
    ::close(fd);

    const long before = MaxRssKb();
    MboxReader r(std::size_t(64) << 20);
    ASSERT_TRUE(r.Open(path));
    MboxMessage m;
    ASSERT_TRUE(r.Next(m));
    EXPECT_EQ(m.bytes, "Subject: first\n\nhello\n");
    ASSERT_TRUE(r.Next(m));
    EXPECT_TRUE(m.oversized);
    ASSERT_TRUE(r.Next(m));
    EXPECT_EQ(m.bytes, "Subject: last\n\nbye\n");
    // The tail's first line end closes the huge line and its second is the empty separator, so the
    // From line starts 2 bytes in. The tail is 55 bytes long, which gives 2147483648 - 55 + 2 =
    // 2147483595.
    EXPECT_EQ(m.offset, std::uint64_t(size) - tail.size() + 2);
    EXPECT_FALSE(r.Next(m));
    EXPECT_EQ(r.Error(), "");
    // The limit (64 MB) and the buffer bound what the reader holds: far below the file's
    // 2 GB, also with the sanitizers, whose quarantine keeps freed buffers a while.
    EXPECT_LT(MaxRssKb() - before, 512L * 1024);
}

}  // namespace
}  // namespace pv
