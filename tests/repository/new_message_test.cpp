// A new message to a contact: the address forms and the To list, the message file's lines,
// its date, the mailto: URL, and the hand-over to the composer or the opener as one
// argument, never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/app_state.h"
#include "parse/dates.h"
#include "parse/encoding.h"
#include "repository/message_store_db.h"
#include "repository/new_message.h"
#include "store_fixture.h"
#include "support/scoped_env.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;

// Checks how a message to a contact is put together and handed on. The plain tests compare the
// builders' returned strings with literal ones. The ComposeTest cases run ComposeToContact on a
// real store, read back the file it wrote, and look at what the started program received. That
// program is a small shell script, named through environment variables, which records its
// arguments in the file OUT names. WaitForFile polls for that file, because the program may still
// be running when ComposeToContact returns.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(NewMessage, AddressForms) {
    struct Row {
        const char* name;
        std::string display, address, form;
    };
    // An ASCII name goes between quotes with each quote and backslash escaped. CR and LF are
    // dropped from both parts, since a line break kept in a name would let "Bcc:" start a header
    // line of its own. At 75 characters the name becomes encoded words instead: "YWFh" is Base64
    // for "aaa", so 15 of them hold 45 letters and 10 hold the other 30. A sixteenth group would
    // make the first word 10 + 64 + 2 = 76 characters, one over the limit of 75.
    const Row rows[] = {
        {"plain", "Anna Smith", "anna@x.org", "\"Anna Smith\" <anna@x.org>"},
        {"empty", "", "", "\"\" <>"},
        {"quote", "Jim \"the Boss\" O'Neil", "jim@x.org", "\"Jim \\\"the Boss\\\" O'Neil\" <jim@x.org>"},
        {"backslash", "a\\b", "ab@x.org", "\"a\\\\b\" <ab@x.org>"},
        {"line-break-in-name", "Anna\r\nBcc: all@x.org", "a@x.org", "\"AnnaBcc: all@x.org\" <a@x.org>"},
        {"line-break-in-address", "Anna", "a@x.org\r\nBcc: b@x.org", "\"Anna\" <a@x.orgBcc: b@x.org>"},
        {"cyrillic", "Борис Петров", "b@x.org", "=?UTF-8?B?0JHQvtGA0LjRgSDQn9C10YLRgNC+0LI=?= <b@x.org>"},
        {"ascii-74", std::string(74, 'a'), "a@x.org", "\"" + std::string(74, 'a') + "\" <a@x.org>"},
        {"ascii-75-folds", std::string(75, 'a'), "a@x.org",
         "=?UTF-8?B?" + Repeat("YWFh", 15) + "?=\r\n =?UTF-8?B?" + Repeat("YWFh", 10) + "?= <a@x.org>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(AddressForm(r.display, r.address), r.form);
    }
}

TEST(NewMessage, LongNamesBecomeSeveralWholeWords) {
    std::string name;
    // The name comes to 40 * 5 = 200 bytes. A word of 75 characters has 12 of frame, which leaves
    // room for 60 of Base64, or 45 bytes, so at least five words are needed.
    for (int i = 0; i < 40; ++i) name += "Ж€";  // 2 + 3 bytes each
    const std::string form = AddressForm(name, "z@x.org");
    // Cuts the ten characters of the address part off the end, which leaves just the encoded words
    // and the folds between them.
    const std::string words = form.substr(0, form.size() - std::string(" <z@x.org>").size());
    std::size_t start = 0, count = 0;
    while (start < words.size()) {
        // The header folds between the words.
        std::size_t end = words.find("\r\n ", start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        EXPECT_LE(word.size(), 75u) << word;
        // Each word decodes to whole characters of its own.
        bool decoded = false;
        const std::string text = DecodeHeaderText(word, decoded, win::ProgramCodePage());
        EXPECT_TRUE(decoded) << word;
        // These three bytes are U+FFFD, the replacement character. Finding them would mean that a
        // word starts or stops in the middle of a character.
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << word;
        // Steps over CR, LF and the blank. After the last word end is the full size, so start
        // passes it and the loop ends.
        start = end + 3;
        ++count;
    }
    EXPECT_GT(count, 1u);
    bool decoded = false;
    // White space between neighbouring encoded words is not part of the text, so the folds must
    // vanish when the words are decoded together.
    EXPECT_EQ(DecodeHeaderText(words, decoded, win::ProgramCodePage()), name);
}

TEST(NewMessage, ToListContinuesOnLinesOfItsOwn) {
    EXPECT_EQ(JoinAddressForms({}), "");
    EXPECT_EQ(JoinAddressForms({"\"N\" <a@x>"}), "\"N\" <a@x>");
    // Every address after the first goes on a line that starts with blanks. Those blanks make the
    // line a continuation of the To header; without them it would be read as a new header.
    EXPECT_EQ(JoinAddressForms({"\"N\" <a@x>", "\"N\" <b@x>", "\"N\" <c@x>"}),
              "\"N\" <a@x>,\r\n        \"N\" <b@x>,\r\n        \"N\" <c@x>");
}

TEST(NewMessage, MessageFileLines) {
    // From, To and the date are put in as given, so they must already be in header form. The blank
    // line at the end closes the header, and the body after it is empty.
    EXPECT_EQ(NewMessageText("\"Me\" <me@x>", "\"N\" <a@x>", "Sat, 7 Mar 2026 09:05:03 +0300"),
              "From: \"Me\" <me@x>\r\n"
              "To: \"N\" <a@x>\r\n"
              "Subject: \r\n"
              "Date: Sat, 7 Mar 2026 09:05:03 +0300\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=\"us-ascii\"; format=flowed\r\n"
              "X-Priority: 3\r\n"
              "X-MSMail-Priority: Normal\r\n"
              "X-Unsent: 1\r\n"
              "X-MimeOLE: Produced By Microsoft MimeOLE V6.00.2600.0000\r\n"
              "\r\n");
}

TEST(NewMessage, Rfc5322Dates) {
    struct Row {
        const char* name;
        Date local;
        long offset;
        const char* text;
    };
    // The offset is in minutes and only labels the local time, which is why the same morning
    // prints as 09:05:03 in each zone. The sign is taken apart from the amount: -210 is 210
    // minutes west, 3 hours and 30 minutes, so -0330.
    const Date morning = DateSerial(2026, 3, 7) + TimeSerial(9, 5, 3);
    const Row rows[] = {
        {"east", morning, 180, "Sat, 7 Mar 2026 09:05:03 +0300"},
        {"utc", morning, 0, "Sat, 7 Mar 2026 09:05:03 +0000"},
        {"west", morning, -300, "Sat, 7 Mar 2026 09:05:03 -0500"},
        {"half-hours", morning, 330, "Sat, 7 Mar 2026 09:05:03 +0530"},
        {"west-half-hours", morning, -210, "Sat, 7 Mar 2026 09:05:03 -0330"},
        {"quarter-hours", morning, 345, "Sat, 7 Mar 2026 09:05:03 +0545"},
        {"two-digit-day-and-midnight", DateSerial(2026, 12, 18), 60, "Fri, 18 Dec 2026 00:00:00 +0100"},
        {"last-second", DateSerial(2026, 12, 31) + TimeSerial(23, 59, 59), 840,
         "Thu, 31 Dec 2026 23:59:59 +1400"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(MakeRfc5322Date(r.local, r.offset), r.text);
    }
    // The present time carries the zone in force: Kolkata has no daylight saving.
    ScopedEnv tz("TZ", std::string("Asia/Kolkata"));
    // The clock moves on between calls, so only the shape of the text and the offset are compared,
    // not the time itself.
    EXPECT_TRUE(std::regex_match(
        NowRfc5322Date(), std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} "
                                     "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0530")))
        << NowRfc5322Date();
}

TEST(NewMessage, MailtoUrls) {
    struct Row {
        const char* name;
        std::vector<std::string> addresses;
        const char* url;
    };
    // A bare comma separates two addresses, so a comma inside an address must become %2C. Likewise
    // ?, &, = and # are escaped, or the rest of the address would be read as a query or a
    // fragment. Escapes are made byte by byte in UTF-8: the five Cyrillic letters of the non-ASCII
    // row give ten of them. Empty addresses leave no stray comma behind.
    const Row rows[] = {
        {"none", {}, "mailto:"},
        {"one", {"anna@x.org"}, "mailto:anna@x.org"},
        {"plus-ampersand-percent",
         {"a+b@x.org", "c&d@x.org", "100%@x.org"},
         "mailto:a%2Bb@x.org,c%26d@x.org,100%25@x.org"},
        {"query-and-fragment", {"a?cc=b@x.org", "c#d@x.org"}, "mailto:a%3Fcc%3Db@x.org,c%23d@x.org"},
        {"comma-and-blank", {"\"a, b\"@x.org"}, "mailto:%22a%2C%20b%22@x.org"},
        {"line-break", {"a@x.org\r\nb"}, "mailto:a@x.org%0D%0Ab"},
        {"non-ascii", {"борис@x.org"}, "mailto:%D0%B1%D0%BE%D1%80%D0%B8%D1%81@x.org"},
        {"empty-left-out", {"", "a@x.org", ""}, "mailto:a@x.org"},
        {"unreserved-kept", {"a-b.c_d~e@x.org"}, "mailto:a-b.c_d~e@x.org"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(MailtoUrl(r.addresses), r.url);
    }
}

// Waits for the file a started program writes.
std::string WaitForFile(const std::string& path) {
    // Waits 500 times 10 ms, about five seconds. An empty file does not count as written yet.
    for (int i = 0; i < 500; ++i) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return ReadFileBytes(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Nothing came in time. The empty text makes the caller's comparison fail, so the test does
    // not hang.
    return {};
}

// Adds the recording script to the store fixture. A test points one of the command variables at
// the script, composes a message, then reads what the script was given through Arguments.
class ComposeTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        // The program started writes its arguments, one a line, then renames the file into place.
        script = dir / "record.sh";
        // Quoting "$@" keeps each argument whole, so an argument split by a shell on the way would
        // show as more lines. The rename comes last, so WaitForFile cannot read half the list.
        WriteFileBytes(script,
                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.tmp\"\nmv "
                       "\"$OUT.tmp\" \"$OUT\"\n");
        ::chmod(script.c_str(), 0755);
    }
    std::string Arguments() {
        const std::string got = WaitForFile(dir / "args");
        // Removed after reading, so that a second call would wait for a new hand-over and not
        // return the old one.
        fs::remove(dir / "args");
        return got;
    }
    std::vector<std::string> MessageFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(AppState().EmailFileFolder)) {
            const std::string n = e.path().filename().string();
            // The size check leaves out a file named just ".eml". The names are sorted below
            // because a directory is listed in no fixed order.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".eml") names.push_back(e.path().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string script;
    // Initialised from dir, which the base class has already built by the time this member is
    // made.
    ScopedEnv out{"OUT", dir / "args"};
    // No value here: the tests start from the default hand-over, and the one for message files
    // sets EML itself.
    ScopedEnv handover{"POSTVAULT_COMPOSE_HANDOVER", std::nullopt};
};

TEST_F(ComposeTest, SendToAllOverThreeAddresses) {
    MessageRecord mine = Outgoing("o1");
    mine.NameFrom = "Me Myself";
    // The From line is taken from a stored outgoing message, so one has to be saved before
    // composing.
    dbSaveMesage(MessageFile("raw\r\n"), mine, "Outlook Express", true);
    // The setting is a command line, not just a path: the quotes hold the script's path together
    // and --compose is an argument of its own, which must come before the URL.
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", "'" + script + "' --compose");
    const std::string path = ComposeToContact("N", {"a+1@x.org", "b&2@x.org", "c%3@x.org"});
    ASSERT_FALSE(path.empty());
    // EmailFileFolder ends in a slash and parent_path gives none, hence the one added here.
    EXPECT_EQ(fs::path(path).parent_path().string() + "/", AppState().EmailFileFolder);
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("Temp[0-9]{1,5}\\.eml")))
        << path;
    const std::string text = ReadFileBytes(path);
    // Compared up to the Subject line, because the date further down changes with each run.
    EXPECT_EQ(text.substr(0, text.find("Subject:")),
              "From: \"Me Myself\" <me@example.org>\r\n"
              "To: \"N\" <a+1@x.org>,\r\n"
              "        \"N\" <b&2@x.org>,\r\n"
              "        \"N\" <c%3@x.org>\r\n");
    EXPECT_TRUE(
        std::regex_search(text, std::regex("\r\nDate: [A-Z][a-z]{2}, [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} "
                                           "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000\r\nMIME-Version")))
        << text;
    // The composer gets the URL as one argument after its own.
    EXPECT_EQ(Arguments(), "--compose\nmailto:a%2B1@x.org,b%262@x.org,c%253@x.org\n");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ComposeTest, WithoutOutgoingMessageTheFromIsEmpty) {
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", script);
    const std::string path = ComposeToContact("Борис", {"b@x.org"});
    ASSERT_FALSE(path.empty());
    const std::string text = ReadFileBytes(path);
    // The five letters of the name are ten bytes, which Base64 turns into 16 characters with two
    // of padding.
    EXPECT_EQ(text.substr(0, text.find("Subject:")),
              "From: \"\" <>\r\nTo: =?UTF-8?B?0JHQvtGA0LjRgQ==?= <b@x.org>\r\n");
    EXPECT_EQ(Arguments(), "mailto:b@x.org\n");
}

// Python's email package reads the composed header as meant: every name and address, no
// header more than written, the date with its zone, no defect.
TEST_F(ComposeTest, AnIndependentParserReadsTheHeaderAsMeant) {
    // The command true exits at once with success, so the message file is written and no mail
    // program is needed.
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", "true");
    ScopedEnv tz("TZ", std::string("Asia/Kolkata"));
    MessageRecord mine = Outgoing("o1");
    mine.NameFrom = "Жанна \"Me\" Doe";
    dbSaveMesage(MessageFile("raw\r\n"), mine, "Outlook Express", true);
    std::string longName;
    for (int i = 0; i < 30; ++i) longName += "Жёлудь ";
    // The loop leaves a blank at the end, and this letter keeps the name from ending in it. The
    // name is 30 * 13 + 2 = 392 bytes, enough for many encoded words.
    longName += "Ω";
    struct Row {
        const char* name;
        std::string contact;
        std::vector<std::string> addresses;
        std::string readName;  // as the parser gives the display name
    };
    // The name read back equals the contact's name except where it held a line break, which
    // composing drops.
    const Row rows[] = {
        {"quotes", "Jim \"the Boss\" O'Neil", {"jim@x.org", "j+2@x.org"}, "Jim \"the Boss\" O'Neil"},
        {"backslash-and-comma", "Smith\\, John", {"s@x.org"}, "Smith\\, John"},
        {"header-in-name", "Ann\r\nBcc: all@x.org", {"ann@x.org"}, "AnnBcc: all@x.org"},
        {"cyrillic", "Борис Петров", {"b1@x.org", "b2@x.org", "b3@x.org"}, "Борис Петров"},
        {"long-non-ascii", longName, {"l@x.org"}, longName},
        {"latin-with-comma", "Müller, Hans", {"m@x.org"}, "Müller, Hans"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = ComposeToContact(r.contact, r.addresses);
        ASSERT_FALSE(path.empty());
        std::FILE* pipe = popen(
            ("python3 '" + std::string(PV_SOURCE_DIR) + "/tests/support/read_new_message.py' '" + path + "'")
                .c_str(),
            "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buf[4096];
        // Reads to the end of the output before pclose, so the parser is not cut off while it is
        // still writing.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
        ASSERT_EQ(pclose(pipe), 0) << output;
        // The full list of header names is compared, so an extra one, such as a Bcc slipped in
        // through a name, fails the test.
        std::string expected =
            "headers\tFrom,To,Subject,Date,MIME-Version,Content-Type,X-Priority,X-MSMail-Priority,X-Unsent,X-"
            "MimeOLE\n"
            "from\tЖанна \"Me\" Doe\tme@example.org\n";
        for (const std::string& a : r.addresses) expected += "to\t" + r.readName + "\t" + a + "\n";
        EXPECT_EQ(output.substr(0, output.find("date\t")), expected);
        // 330 is Kolkata's offset in minutes, 5 * 60 + 30.
        EXPECT_NE(output.find("\t330\ndefects\t0\n"), std::string::npos) << output;
    }
}

TEST_F(ComposeTest, TwoMessagesWithinOneSecondKeepTheirFiles) {
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", "true");
    // The first file of a second exists already: every message still gets a file of its own.
    std::vector<std::string> paths;
    // File names are made from the second of the day, so calls this close together normally want
    // the same name.
    for (const char* a : {"a@x.org", "b@x.org", "c@x.org"}) paths.push_back(ComposeToContact("N", {a}));
    ASSERT_EQ(MessageFiles().size(), 3u);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // The i-th file must still hold the i-th address, which shows that no later message was
        // written over it.
        EXPECT_NE(ReadFileBytes(paths[i]).find(std::string("<") + char('a' + i) + "@x.org>"),
                  std::string::npos);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    // A file already there under the name of this second is left as it was.
    const DateParts now = SplitDate(NowLocal());
    // The number is the seconds since midnight: 09:05:03 gives 9 * 3600 + 5 * 60 + 3 = 32703, so
    // Temp32703.eml.
    const std::string taken = AppState().EmailFileFolder + "Temp" +
                              std::to_string(now.hour * 3600 + now.minute * 60 + now.second) + ".eml";
    // If one of the messages above already has this name, its file serves as the taken one. Should
    // the clock pass to the next second before the call below, the new name differs anyway and
    // both checks still hold.
    if (!fs::exists(taken)) WriteFileBytes(taken, "the mail program reads this");
    const std::string before = ReadFileBytes(taken);
    const std::string path = ComposeToContact("N", {"d@x.org"});
    EXPECT_NE(path, taken);
    EXPECT_EQ(ReadFileBytes(taken), before);
}

TEST_F(ComposeTest, MessageFileHandOverGoesToTheOpener) {
    ScopedEnv eml("POSTVAULT_COMPOSE_HANDOVER", std::string("EML"));
    ScopedEnv opener("POSTVAULT_OPEN_COMMAND", script);
    // Points at a program that does not exist, so a hand-over that went to the composer by mistake
    // would show an error box.
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", dir / "no-such-composer");
    const std::string path = ComposeToContact("N", {"a@x.org"});
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(Arguments(), path + "\n");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ComposeTest, ComposerThatCannotStartIsReported) {
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", dir / "no-such-composer");
    const std::string path = ComposeToContact("N", {"a@x.org"});
    ASSERT_FALSE(path.empty());
    // The message file stays although the start failed, since the error box sends the user to it.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(ui.BoxTexts(BoxKind::Error),
              std::vector<std::string>{
                  "Error: The new message could not be handed to the mail program.\r\nIts file is " + path});
}

TEST_F(ComposeTest, UnwritableFolderIsReported) {
    ScopedEnv composer("POSTVAULT_COMPOSE_COMMAND", script);
    // The folder does not exist, so the file cannot be created. The result is an empty path, and
    // the script is not expected to run.
    AppState().EmailFileFolder = dir / "missing/";
    EXPECT_EQ(ComposeToContact("N", {"a@x.org"}), "");
    EXPECT_EQ(ui.BoxTexts(BoxKind::Error),
              std::vector<std::string>{"Error: ComposeMessageFile\r\n75 Path/File access error"});
}

}  // namespace
}  // namespace pv::test
