// Every field as the message says it: one small message per way mailers write a header, a
// MIME structure, an address or a date, parsed on machines in two zones (Berlin, with its
// summer time; Kolkata, half an hour off the hour) and in two locales whose long dates put
// the day where the month name stands.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "header_parser_capture.h"
#include "parse/header_parser.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "support/scoped_env.h"

namespace pv::test {
namespace {

// Adds the machine's zone to the parser fixture. The zone, the locale and the month names belong
// to the whole process, so tests built on this class must not run side by side in one process.
class Fields : public ParserTest {
protected:
    // Putting the state back here rather than in the tests covers a test that a failed ASSERT
    // leaves early, since gtest calls TearDown then too. The base class comes last, after this
    // class has undone its own changes.
    void TearDown() override {
        ::tzset();
        win::SetLocale("en-US");
        // The locale test fills these names by hand, so setting the locale back is not enough;
        // French or Italian months would stay for the next test.
        AppState().MonthNames = {};
        ParserTest::TearDown();
    }

    // The record of the message parsed on a machine in zone (every parse a new message).
    const MessageRecord& ParseIn(const char* zone, const std::string& bytes) {
        // TZ has to be set before tzset runs, because tzset is what makes the C library take up
        // the variable. tz lives until the function returns, so the whole parse sees the zone.
        ScopedEnv tz("TZ", std::string(zone));
        ::tzset();
        // The rows are parsed once per zone with the same bytes. Emptying both lists keeps the
        // second parse independent of the first and leaves its record alone in the store.
        store.saved.clear();
        store.knownIds.clear();
        // EXPECT and not ASSERT, since ASSERT can stand only in a function that returns void.
        EXPECT_TRUE(Parse(bytes));
        ::tzset();
        // Use the record before the next ParseIn, which empties store.saved.
        return Saved();
    }
};

// The position matters: index 0 is Berlin and index 1 is Kolkata, and the created and received
// times of a row follow the same order.
constexpr const char* kZones[] = {"Europe/Berlin", "Asia/Kolkata"};

// The date every row has unless it says otherwise: 10:00 UT on 15 July 2026, 12:00 in
// Berlin's summer time and 15:30 in Kolkata.
constexpr const char* kDate = "Date: Wed, 15 Jul 2026 12:00:00 +0200\n";
constexpr const char* kBerlin = "2026-07-15 12:00:00";
constexpr const char* kKolkata = "2026-07-15 15:30:00";

// A message and the record it must give. The members with defaults come last, so a row can stop
// after body; a row that sets created has to write its files first, if only as {}.
struct Row {
    const char* name;
    std::string message;  // LF line ends; kDate is added where a row names no Date
    const char* subject;
    // The address again where the header gives no name.
    const char* nameFrom;
    const char* addressFrom;
    const char* body;
    // The attachment names in order. An empty list means no attachment, while {""} means one
    // attachment without a name.
    std::vector<std::string> files = {};
    const char* created[2] = {kBerlin, kKolkata};
    const char* received[2] = {nullptr, nullptr};  // null: the same as created
};

// Adds kDate in front, as the first header line, and before the line ends are changed, so that it
// gets CR LF too. The search runs over the whole text and heeds case: a body line beginning with
// "Date:" would also keep kDate out, and the row would then have no date.
std::string Message(const Row& row) {
    std::string text = row.message;
    if (text.find("\nDate:") == std::string::npos && !text.starts_with("Date:")) text = kDate + text;
    return Crlf(text);
}

// Times are worked out through UT: 12:00 +0000 in January is 13:00 in Berlin and 17:30 in Kolkata,
// and a Received of 09:00 -0400 in July is 13:00 UT, so 15:00 and 18:30. The two unreadable dates
// expect one time in both zones, because it does not come from the header and is not converted.
// The base64 body has no line end since none was encoded. In the uuencoded file "%" stands for
// five bytes, "Hello", and none of them may show up in the text.
const Row kRows[] = {
    // Headers unfolded as RFC 5322 says.
    {"a fold keeps the tab that begins the next line",
     "From: a@x.org\nSubject: parsing message\n\theaders\n\nx\n", "parsing message headers", "a@x.org",
     "a@x.org", "x\r\n"},
    {"a subject ending in a quote", "From: a@x.org\nSubject: He said \"hi\"\n\nx\n", "He said \"hi\"",
     "a@x.org", "a@x.org", "x\r\n"},
    {"a subject ending in >", "From: a@x.org\nSubject: <b> and a -> b >\n\nx\n", "<b> and a -> b >",
     "a@x.org", "a@x.org", "x\r\n"},
    {"a To ending in a comma leaves the next header alone",
     "From: a@x.org\nTo: b@x.org,\nSubject: kept\n\nx\n", "kept", "a@x.org", "a@x.org", "x\r\n"},
    // Raw 8-bit header text.
    {"raw UTF-8 is UTF-8 whatever the text's charset",
     "From: J\xC3\xB6rg <j@x.org>\nSubject: S\xC3\xA4ying Hello\nContent-Type: text/plain; charset=iso-8859-1\n\nx\n",
     "S\xC3\xA4ying Hello", "J\xC3\xB6rg", "j@x.org", "x\r\n"},
    {"other 8-bit bytes in the text's charset",
     "From: a@x.org\nSubject: \xCF\xF0\xE8\xE2\xE5\xF2\nContent-Type: text/plain; charset=windows-1251\n\nx\n",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "a@x.org", "a@x.org", "x\r\n"},
    {"8-bit bytes that the text's UTF-8 cannot read in the ANSI code page",
     "From: \"M\xFCge\" <m@x.org>\nSubject: Gr\xFC\xDF"
     "e\nContent-Type: text/plain; charset=utf-8\n\nx\n",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "M\xC3\xBC"
     "ge",
     "m@x.org", "x\r\n"},
    {"other 8-bit bytes without a charset in the ANSI code page", "From: a@x.org\nSubject: caf\xE9\n\nx\n",
     "caf\xC3\xA9", "a@x.org", "a@x.org", "x\r\n"},
    {"encoded words in UTF-16 and UTF-32",
     "From: a@x.org\nSubject: =?utf-16le?B?UwDkAHkAaQBuAGcA?= =?UTF-32BE?B?AAAAIAAAAEgAAABp?=\n\nx\n",
     "S\xC3\xA4ying Hi", "a@x.org", "a@x.org", "x\r\n"},
    // MIME as mailers write it.
    {"a part without header lines is text/plain",
     "From: a@x.org\nSubject: s\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n\ntext here\n"
     "--b1\nContent-Type: application/octet-stream; name=\"a.bin\"\n\nAAAA\n--b1--\n",
     "s",
     "a@x.org",
     "a@x.org",
     "text here\r\n",
     {"a.bin"}},
    {"the signed text of multipart/signed",
     "From: a@x.org\nSubject: s\nContent-Type: multipart/signed; micalg=pgp-sha1;\n"
     " protocol=\"application/pgp-signature\"; boundary=\"sig\"\n\n--sig\nContent-Type: text/plain\n\n"
     "signed text\n--sig\nContent-Type: application/pgp-signature; name=\"signature.asc\"\n\nSIG\n--sig--\n",
     "s",
     "a@x.org",
     "a@x.org",
     "signed text\r\n",
     {"signature.asc"}},
    {"nested signed in mixed list mail, blank lines before the first boundary",
     "From: a@x.org\nSubject: s\nContent-Type: multipart/mixed; boundary=\"out\"\n\n--out\n"
     "Content-Type: multipart/signed; protocol=\"application/pgp-signature\";\n\tboundary=\"in\"\n\n\n"
     "--in\nContent-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\nthe text\n"
     "--in\nContent-Type: application/pgp-signature\n\nSIG\n--in--\n\n--out\n"
     "Content-Type: text/plain; charset=\"us-ascii\"\nContent-Disposition: inline\n\nlist footer\n--out--\n",
     // The parts' texts joined as ever: a later part's first empty line stays. A signature
     // without a name is a file without one.
     "s",
     "a@x.org",
     "a@x.org",
     "the text\r\n\r\nlist footer\r\n",
     {""}},
    {"an inline text/plain with a file name is text and a file",
     "From: a@x.org\nSubject: s\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
     "Content-Type: text/plain; name=\"notes.txt\"\nContent-Disposition: inline; filename=\"notes.txt\"\n\n"
     "the notes\n--b--\n",
     "s",
     "a@x.org",
     "a@x.org",
     "the notes\r\n",
     {"notes.txt"}},
    {"the transfer encoding before the type still decodes the text",
     "From: a@x.org\nSubject: s\nContent-Transfer-Encoding: base64\nContent-Type: text/plain; charset=utf-8\n\n"
     "R3LDvMOfZQ==\n",
     "s", "a@x.org", "a@x.org",
     "Gr\xC3\xBC\xC3\x9F"
     "e"},
    {"a line beginning Content-Type: inside a body does not end it",
     "From: a@x.org\nSubject: s\nContent-Type: text/plain\n\nReturned mail:\nContent-Type: text/plain\n"
     "the original\n",
     "s", "a@x.org", "a@x.org", "Returned mail:\r\nContent-Type: text/plain\r\nthe original\r\n"},
    {"a Content-Type ending in a semicolon keeps its text",
     "From: a@x.org\nSubject: s\nContent-Type: text/plain;\n\nthe text\n", "s", "a@x.org", "a@x.org",
     "the text\r\n"},
    {"a Content-Type without subtype keeps its text",
     "From: a@x.org\nSubject: s\nContent-Type: text\n\nthe text\n", "s", "a@x.org", "a@x.org",
     "the text\r\n"},
    {"text labelled base64 that is no base64 stays as written",
     "From: a@x.org\nSubject: s\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
     "Hello, this is plain text!\n",
     "s", "a@x.org", "a@x.org", "Hello, this is plain text!\r\n"},
    {"a leading <!-- of a text/plain is kept",
     "From: a@x.org\nSubject: s\nContent-Type: text/plain\n\n<!-- a comment -->\nthe text\n", "s", "a@x.org",
     "a@x.org", "<!-- a comment -->\r\nthe text\r\n"},
    // uuencode only where there is uuencode.
    {"a patch speaking of begin keeps its text",
     "From: a@x.org\nSubject: s\n\nlines begining with >\n+\t.write_begin = f,\nmore\n", "s", "a@x.org",
     "a@x.org", "lines begining with >\r\n+\t.write_begin = f,\r\nmore\r\n"},
    {"a uuencoded file leaves the text, the text after it stays",
     "From: a@x.org\nSubject: s\n\nbefore\nbegin 644 hello.txt\n%2&5L;&\\@\n`\nend\n\nafter\n",
     "s",
     "a@x.org",
     "a@x.org",
     "before\r\nafter\r\n",
     {"hello.txt"}},
    // Addresses as written.
    {"a sender without a domain", "From: foo\nSubject: s\n\nx\n", "s", "foo", "foo", "x\r\n"},
    {"a name and a local address", "From: Moderator <moderator>\nSubject: s\n\nx\n", "s", "Moderator",
     "moderator", "x\r\n"},
    {"the null address", "From: MAILER DAEMON <>\nSubject: s\n\nx\n", "s", "MAILER DAEMON", "", "x\r\n"},
    {"a comment is no part of the address", "From: joe@example.org (Joe Q. Public)\nSubject: s\n\nx\n", "s",
     "Joe Q. Public", "joe@example.org", "x\r\n"},
    {"a From of two mailboxes keeps the first",
     "From: \"Lee, Ann\" <ann@x.org>, bob@x.org\nSubject: s\n\nx\n", "s", "Lee, Ann", "ann@x.org", "x\r\n"},
    // Local times with the zone's real rules.
    {"winter time",
     "Date: Thu, 15 Jan 2026 12:00:00 +0000\nFrom: a@x.org\nSubject: s\n\nx\n",
     "s",
     "a@x.org",
     "a@x.org",
     "x\r\n",
     {},
     {"2026-01-15 13:00:00", "2026-01-15 17:30:00"}},
    {"the zone written against the time",
     "Date: 01 Jan 2001 00:01+0000\nFrom: a@x.org\nSubject: s\n\nx\n",
     "s",
     "a@x.org",
     "a@x.org",
     "x\r\n",
     {},
     {"2001-01-01 01:01:00", "2001-01-01 05:31:00"}},
    {"a Date folded over lines with comments",
     "Date: Mon, 5 Jan 2009\n 10:11:12 +0100 (Central European\n Standard Time)\nFrom: a@x.org\nSubject: s\n\nx\n",
     "s",
     "a@x.org",
     "a@x.org",
     "x\r\n",
     {},
     {"2009-01-05 10:11:12", "2009-01-05 14:41:12"}},
    {"a date without a year borrows nothing from today",
     "Date: Thu Jan 01 00:00:10 +0000\nFrom: a@x.org\nSubject: s\n\nx\n",
     "s",
     "a@x.org",
     "a@x.org",
     "x\r\n",
     {},
     {"2026-01-02 03:04:05", "2026-01-02 03:04:05"}},
    {"a date with an unreadable month borrows nothing from today",
     "Date: Pn, 29 paX 2007 10:00:00 +0100\nFrom: a@x.org\nSubject: s\n\nx\n",
     "s",
     "a@x.org",
     "a@x.org",
     "x\r\n",
     {},
     {"2026-01-02 03:04:05", "2026-01-02 03:04:05"}},
    {"a Received date on the same clock as the Date",
     "Received: from a by b; Wed, 15 Jul 2026 09:00:00 -0400\nFrom: a@x.org\nSubject: s\n\nx\n",
     "s",
     "a@x.org",
     "a@x.org",
     "x\r\n",
     {},
     {kBerlin, kKolkata},
     {"2026-07-15 15:00:00", "2026-07-15 18:30:00"}},
};

// Runs the whole table in both zones. Only the two times may differ between them; subject, sender,
// body and files are compared with the same values twice.
TEST_F(Fields, EveryFieldAsTheMessageSaysIt) {
    for (const Row& row : kRows) {
        for (int z = 0; z < 2; ++z) {
            SCOPED_TRACE(std::string(row.name) + " in " + kZones[z]);
            const MessageRecord& r = ParseIn(kZones[z], Message(row));
            EXPECT_EQ(r.Subject, row.subject);
            EXPECT_EQ(r.NameFrom, row.nameFrom);
            EXPECT_EQ(r.AddressFrom, row.addressFrom);
            // Compared to the last line end, so a lost or added CR LF fails the row.
            EXPECT_EQ(r.Body, row.body);
            EXPECT_EQ(AttachNames(r), row.files);
            // ASSERT, because the next line reads the value and an empty optional must not be
            // dereferenced. The price is that a failure here also ends the rows that follow.
            ASSERT_TRUE(r.CreationTime.has_value());
            EXPECT_EQ(FormatIsoDate(*r.CreationTime), row.created[z]);
            ASSERT_TRUE(r.ReceivedTime.has_value());
            // A row without received times expects the creation time: with no Received header the
            // Date serves for both.
            EXPECT_EQ(FormatIsoDate(*r.ReceivedTime), row.received[z] ? row.received[z] : row.created[z]);
        }
    }
}

// With a French or Italian locale the month names are the locale's: a date on the 1st is
// not read as January, and a month name of the locale reads as that month.
TEST_F(Fields, DatesInTheLocalesOfLongDatesWithTheDayFirst) {
    // One zone is enough here, so created holds a single time, in Berlin's clock.
    struct LocaleRow {
        const char* locale;
        const char* date;
        const char* created;
    };
    // English and local month names must both be read: "Sep" and "set" are September under it-IT.
    // "juin" and "juillet" share their first three letters, so three are not enough to tell them
    // apart. The days are mostly the 1st, where a day taken for the month would give January. As
    // for the clock, 09:30 -0500 on 1 March is 14:30 UT and 15:30 in Berlin, still in winter time,
    // while 10:00 +0100 on 1 September is 11:00 in summer time.
    const LocaleRow rows[] = {
        {"fr-FR", "Mon, 1 Mar 2010 09:30:00 -0500", "2010-03-01 15:30:00"},
        {"fr-FR", "1 juillet 2010 10:00:00 +0200", "2010-07-01 10:00:00"},
        {"fr-FR", "1 juin 2010 10:00:00 +0200", "2010-06-01 10:00:00"},
        {"it-IT", "Sat, 1 Sep 2007 10:00:00 +0100", "2007-09-01 11:00:00"},
        {"it-IT", "29 set 2007 10:00:00 +0200", "2007-09-29 10:00:00"},
        {"it-IT", "1 gennaio 2011 10:00:00 +0100", "2011-01-01 10:00:00"},
    };
    for (const LocaleRow& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.date);
        ASSERT_TRUE(win::SetLocale(row.locale));
        // Has to follow SetLocale, since it copies the names of the locale now in force; done
        // before, the row would run with the months of the row above.
        AppState().MonthNames = win::Locale().monthNames;
        // The message is put together here without Message(), as it brings its own Date and needs
        // no default one.
        const MessageRecord& r = ParseIn(
            "Europe/Berlin", Crlf(std::string("From: a@x.org\nSubject: s\nDate: ") + row.date + "\n\nx\n"));
        ASSERT_TRUE(r.CreationTime.has_value());
        EXPECT_EQ(FormatIsoDate(*r.CreationTime), row.created);
    }
}

}  // namespace
}  // namespace pv::test
