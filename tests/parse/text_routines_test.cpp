/*
 * Checks the parser's text helpers, mostly through tables of input and expected output: tokens cut
 * off at a delimiter, blanks and quotes trimmed, the timer file name, the notices made for a
 * failed message, the stored direction, an empty record and the entry id. The loops name their row
 * with SCOPED_TRACE, so a failure points to its case. The text is UTF-8 and several rows use
 * non-ASCII letters, because the helpers must ignore case and count by character rather than by
 * byte. The notice test works in a temporary program folder, as it reads the program's state for
 * the log paths.
 */
#include "parse/text_routines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "parse/message_record.h"
#include "platform/err.h"
#include "platform/text.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// One row serves both directions. With a cut, TakeToken leaves what follows the first delimiter,
// while TakeLastToken leaves what precedes the last one; the delimiter itself is dropped either
// way.
struct TokenCase {
    const char* name;
    bool last;  // TakeLastToken instead of TakeToken
    const char* source;
    const char* delimiter;
    const char* result;
    // Empty when the delimiter is missing: the whole source is then the token and nothing remains
    // for a next call.
    const char* sourceAfterCut;
};

// For a?=b?=c with the delimiter ?= the first token is a and b?=c remains, so a longer delimiter
// goes as a unit. For a;b;c taken from the end, the token is c and a;b remains.
const TokenCase kTokenCases[] = {
    {"name before angle bracket", false, "Name <x.y>", "<", "Name ", "x.y>"},
    {"delimiter case ignored", false, "a; Boundary=xyz", "boundary", "a; ", "=xyz"},
    {"first of several", false, "a,b,c", ",", "a", "b,c"},
    {"missing delimiter gives all", false, "no comma here", ",", "no comma here", ""},
    {"delimiter at the start", false, ",x", ",", "", "x"},
    {"delimiter at the end", false, "x,", ",", "x", ""},
    {"longer delimiter", false, "a?=b?=c", "?=", "a", "b?=c"},
    {"empty source", false, "", ",", "", ""},
    {"non-ASCII text kept whole", false, "Привет <ü@x>", "<", "Привет ", "ü@x>"},
    {"non-ASCII delimiter case ignored", false, "aПРИВЕТb", "привет", "a", "b"},
    {"last of several", true, "a;b;c", ";", "c", "a;b"},
    {"last missing gives all", true, "abc", ";", "abc", ""},
    {"last at the end", true, "a;b;", ";", "", "a;b"},
    {"last case ignored", true, "x FILENAME=a filename=b", "FileName", "=b", "x FILENAME=a "},
};

TEST(TextRoutines, TakeTokenAndTakeLastToken) {
    for (const auto& row : kTokenCases) {
        SCOPED_TRACE(row.name);
        // Without cut the source is left alone.
        std::string keep = row.source;
        EXPECT_EQ(
            row.last ? TakeLastToken(keep, row.delimiter, false) : TakeToken(keep, row.delimiter, false),
            row.result);
        // A call without cut must be repeatable, so the source has to be unchanged and not just
        // the result right.
        EXPECT_EQ(keep, row.source);
        // With cut, on a string and on a view.
        std::string s = row.source;
        EXPECT_EQ(row.last ? TakeLastToken(s, row.delimiter, true) : TakeToken(s, row.delimiter, true),
                  row.result);
        EXPECT_EQ(s, row.sourceAfterCut);
        // The view points into the row's literal, which outlives it; a cut can only move the
        // view's ends, never change the text.
        std::string_view v = row.source;
        EXPECT_EQ(row.last ? TakeLastToken(v, row.delimiter, true) : TakeToken(v, row.delimiter, true),
                  row.result);
        EXPECT_EQ(v, row.sourceAfterCut);
    }
}

// The usual parsing loop: cut tokens from a view until it is empty. It ends only because a cut
// shortens the view even at the last token.
TEST(TextRoutines, TakeTokenWalksEveryTokenOfALongView) {
    std::string text;
    // The text ends in a comma, so after item1999 the rest is empty and the loop stops at 2000
    // without yielding an extra empty token.
    for (int i = 0; i < 2000; ++i) text += "item" + std::to_string(i) + ",";
    std::string_view v = text;
    int count = 0;
    std::string lastToken;
    while (!v.empty()) {
        lastToken = TakeToken(v, ",", true);
        ++count;
    }
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(lastToken, "item1999");
}

struct TextCase {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(TextRoutines, TrimBlanks) {
    // Tabs count as blanks, also inside the text, where a tab is replaced and not removed. CR and
    // LF are left alone even at the ends.
    const TextCase cases[] = {
        {"leading and trailing blanks", "  a b  ", "a b"},      {"tabs at the ends", "\t a\t", "a"},
        {"inner tab becomes a blank", "a\tb", "a b"},           {"only blanks", " \t ", ""},
        {"line ends are not blanks", "\r\na\r\n", "\r\na\r\n"}, {"non-ASCII kept", " Привет ", "Привет"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrimBlanks(row.input), row.expected);
    }
}

TEST(TextRoutines, StripQuote) {
    // Blanks go first, then at most one quote or bracket from each end, without asking for a
    // matching pair: <<a>> becomes <a>, and abc with only a trailing quote becomes abc. A lone
    // quote is used up by one end and must leave an empty text.
    const TextCase cases[] = {
        {"angle brackets", "<a@b.c>", "a@b.c"},
        {"double quotes", "\"John Smith\"", "John Smith"},
        {"single quotes", "'x'", "x"},
        {"only a trailing quote", "abc\"", "abc"},
        {"only a leading bracket", "<abc", "abc"},
        {"at most one each end", "<<a>>", "<a>"},
        {"trimmed first", "\t \"a\" ", "a"},
        {"a lone quote", "\"", ""},
        {"nothing to strip", "plain", "plain"},
        {"non-ASCII inside quotes", "\"Жанна\"", "Жанна"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StripQuote(row.input), row.expected);
    }
}

TEST(TextRoutines, TimerFileNameCountsSecondsSinceMidnight) {
    EXPECT_EQ(TimerFileName(DateSerial(2026, 3, 7)), "pv0.txt");
    // 1 * 3600 + 2 * 60 + 3 = 3723; the date itself plays no part in the name.
    EXPECT_EQ(TimerFileName(DateSerial(2026, 3, 7) + TimeSerial(1, 2, 3)), "pv3723.txt");
    EXPECT_EQ(TimerFileName(DateSerial(2026, 3, 7) + TimeSerial(23, 59, 59)), "pv86399.txt");
    const std::string name = TimerFileName(NowLocal());
    // The match holds iterators into name, so name has to be a variable that lives as long as m is
    // read.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex("pv([0-9]+)\\.txt"))) << name;
    const long seconds = std::stol(m[1].str());
    EXPECT_GE(seconds, 0);
    // The clock is real here, so just the range is checked; 86400 is one above the last whole
    // second, 86399.
    EXPECT_LE(seconds, 86400);
}

// The report of a message that cannot be read is a notice pair for the caller: the error
// and the request to keep the message's copy. Nothing is shown, logged or copied here.
TEST(TextRoutines, AMessageErrorIsTheReportAndTheCopyAsNotices) {
    test::TempDir dir;
    test::UseProgramFolder(dir);
    test::ScriptedUserInterface ui;
    test::WriteFileBytes(AppState().TempMessageFile, "Subject: broken\r\n\r\nbody=\r\n");

    // Both reports go to the same list: the second must append its pair behind the first, giving
    // indices 0 and 1, then 2 and 3.
    NoticeList notices;
    AddMessageErrorNotices(notices, "pvParseDate; rest", DescribeFailure(Failure(300, "10000.001")));
    const std::exception other;  // not one of the program's failures
    AddMessageErrorNotices(notices, "text", DescribeFailure(other));

    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].kind, Notice::Kind::Error);
    EXPECT_FALSE(notices[0].silent);
    EXPECT_EQ(notices[0].text, "Error: 300 10000.001\r\npvParseDate; rest");
    EXPECT_EQ(notices[1].kind, Notice::Kind::KeepCopy);
    // A foreign exception is reported under number 5. Its description comes from the standard
    // library and differs between implementations, so only the start of the text and the caller's
    // line are compared.
    EXPECT_EQ(notices[2].text.rfind("Error: 5 ", 0), 0u) << notices[2].text;
    EXPECT_NE(notices[2].text.find("\r\ntext"), std::string::npos);
    EXPECT_EQ(notices[3].kind, Notice::Kind::KeepCopy);
    EXPECT_TRUE(ui.boxes.empty());
    // The iterator throws if the log folder does not exist, so this loop also needs the folder to
    // be there.
    for (const auto& e : fs::directory_iterator(AppState().LogFolder))
        EXPECT_NE(e.path().filename().string().rfind("pv", 0), 0u) << e.path();
    // A log file that exists but is empty is accepted; one with content is not.
    EXPECT_FALSE(fs::exists(AppState().LogFile) && !test::ReadFileBytes(AppState().LogFile).empty());
}

// The direction as the repository's Direction column holds it, and back.
TEST(MessageRecordTest, DirectionAndItsStoredText) {
    struct Row {
        const char* name;
        std::string text;
        MessageDirection direction;
        std::string storedAgain;
    } const rows[] = {
        {"incoming", "In", MessageDirection::In, "In"},
        {"outgoing", "Out", MessageDirection::Out, "Out"},
        {"neither", "", MessageDirection::None, ""},
        {"letter case aside, as the engine compares", "in", MessageDirection::In, "In"},
        {"letter case aside, outgoing", "OUT", MessageDirection::Out, "Out"},
        {"any other text is no direction", "Outgoing", MessageDirection::None, ""},
    };
    // Going to the direction and back normalises the text: OUT is read as Out and stored as Out,
    // while Outgoing matches nothing and comes back empty.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DirectionOfText(row.text), row.direction);
        EXPECT_EQ(DirectionText(row.direction), row.storedAgain);
    }
}

TEST(MessageRecordTest, StartsEmpty) {
    const MessageRecord r;
    EXPECT_TRUE(r.Subject.empty() && r.EntryID.empty() && r.Body.empty() && r.HTMLBody.empty());
    EXPECT_FALSE(r.SubjectDecoded || r.MailToNamesDecoded || r.FromNameDecoded || r.CCNamesDecoded);
    EXPECT_FALSE(r.CreationTime.has_value() || r.ReceivedTime.has_value());
    EXPECT_EQ(r.CountMailTo + r.CountCC + r.BoundaryCount + r.FilesNum, 0);
    EXPECT_EQ(r.MessageKind, PartKind::None);
    EXPECT_EQ(r.Direction, MessageDirection::None);
    // The lists have their full length from the start, so size() does not tell how many entries
    // are filled; the counts above do.
    EXPECT_EQ(r.MailTo.size(), 100u);
    EXPECT_EQ(r.CC.size(), 100u);
    EXPECT_EQ(r.Boundaries.size(), 10u);
    EXPECT_EQ(r.AttachFiles.size(), 20u);
    EXPECT_TRUE(r.MailTo[99].Name.empty() && r.CC[0].Address.empty() && r.AttachFiles[19].empty());
}

TEST(EntryIdTest, PatternAndLength) {
    // The id is the subject, an underscore and the time as 14 digits. With the subject held to 240
    // characters the longest id is 240 + 1 + 14 = 255. Time 0 is midnight of 30 December 1899,
    // hence 18991230000000.
    const struct {
        const char* name;
        std::string subject;
        Date time;
        std::string expected;
    } cases[] = {
        {"pattern", "Re: x", DateSerial(2009, 1, 2) + TimeSerial(3, 4, 5), "Re: x_20090102030405"},
        {"last second of a year", "a", DateSerial(2020, 12, 31) + TimeSerial(23, 59, 59), "a_20201231235959"},
        {"zero time", "z", 0, "z_18991230000000"},
        {"240 characters fit whole", std::string(240, 's'), 0, std::string(240, 's') + "_18991230000000"},
        {"a longer subject is cut to leave room for the time", std::string(300, 's'), 0,
         std::string(240, 's') + "_18991230000000"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dbxMakeEntryId(row.subject, row.time), row.expected);
    }
    // Characters, not bytes, are counted, and none is cut in two.
    std::string cyrillic;
    // The letter takes two bytes in UTF-8, so 300 of them are 600 bytes. Cutting by bytes would
    // keep 120 letters where 240 are due.
    for (int i = 0; i < 300; ++i) cyrillic += "Ж";
    const std::string id = dbxMakeEntryId(cyrillic, 0);
    EXPECT_EQ(CharCount(id), kEntryIdChars);
    EXPECT_TRUE(id.starts_with("ЖЖ"));
    EXPECT_TRUE(id.ends_with("Ж_18991230000000"));
}

}  // namespace
}  // namespace pv
