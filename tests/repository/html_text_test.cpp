/*
 * Checks how HTML becomes plain text, first by single conversions and then over the stored
 * messages. HtmlToPlainText() works through one converter kept in the program's state, which is
 * created by the first text that is not blank and used again after that. The tests therefore look
 * at that shared object as well as at the text returned: whether it exists, whether its engine
 * runs, and whether it stays the same. Whole messages are also parsed first, so that charset and
 * transfer encoding are covered on the way to the text. The last test runs MoveHtmlToBody() on a
 * real repository.
 */
#include "repository/html_text.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/connections.h"
#include "import/run/program_parse_context.h"
#include "parse/header_parser.h"
#include "platform/err.h"
#include "store_fixture.h"
#include "support/temp_program.h"

namespace pv {
namespace {

class HtmlTextTest : public ::testing::Test {
protected:
    // Without the reset a converter left by an earlier test would still be there, and the check
    // that blank text creates none would fail.
    void SetUp() override { ResetAppState(); }
    void TearDown() override { ResetAppState(); }
};

TEST_F(HtmlTextTest, BlankHtmlGivesEmptyTextWithoutStartingTheEngine) {
    EXPECT_EQ(HtmlToPlainText(""), "");
    EXPECT_EQ(HtmlToPlainText(" \r\n\t "), "");
    EXPECT_EQ(AppState().HtmlConverter, nullptr);
}

TEST_F(HtmlTextTest, FirstConversionCreatesTheConverterAndKeepsIt) {
    EXPECT_EQ(HtmlToPlainText("<html><body><p>Hello</p><p>there</p></body></html>"), "Hello\r\n\r\nthere");
    ASSERT_NE(AppState().HtmlConverter, nullptr);
    // The bare pointer is kept only to compare identity: the second conversion must use this very
    // object.
    const HtmlToText* first = AppState().HtmlConverter.get();
    EXPECT_TRUE(first->EngineRunning());
    EXPECT_TRUE(first->DocumentLoaded);
    EXPECT_EQ(HtmlToPlainText("<b>again</b>"), "again");
    EXPECT_EQ(AppState().HtmlConverter.get(), first);
}

// HTML-only mail: the message parsed, its HTML part's text as the store takes it.
TEST_F(HtmlTextTest, HtmlOnlyMailGivesItsText) {
    const std::string head = "From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
    // The title of 1 << 20 = 1048576 characters must not show up in the text, since it belongs to
    // the head. The two Big5 rows expect UTF-8; the last one has no charset in its header, so only
    // the meta element can supply it.
    const struct {
        const char* name;
        std::string message;
        std::string text;
    } rows[] = {
        {"an attribute holding \">\"",
         head + "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><form><input value=\"a>b\"></form>"
                "<p>the text after it</p></body></html>\r\n",
         "the text after it"},
        {"a 1 MB document with a huge title",
         head + "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><title>" +
             std::string(1 << 20, 't') + "</title></head><body><p>the body</p></body></html>\r\n",
         "the body"},
        {"a Big5 part, quoted-printable, in an alternative",
         head +
             "Content-Type: multipart/alternative; boundary=\"=_b\"\r\n\r\n--=_b\r\n"
             "Content-Type: text/html; charset=\"big5\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
             "<html><body>=A4=A4=A4=E5=B6l=A5=F3</body></html>\r\n\r\n--=_b--\r\n",
         "\xE4\xB8\xAD\xE6\x96\x87\xE9\x83\xB5\xE4\xBB\xB6"},
        {"a Big5 document naming its charset in a meta element",
         head + "Content-Type: text/html\r\n\r\n<html><head><meta http-equiv=\"Content-Type\" "
                "content=\"text/html; charset=big5\"></head><body>\xA4\xA4\xA4\xE5</body></html>\r\n",
         "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MessageInfoRecord info;
        info.Time = 46000.0;
        ParsedMessage parsed =
            ParseMessageBytes(r.message, {"Inbox", "", "main"}, info, "", ProgramParseContext());
        // Has to end the test on a failure, because the record is dereferenced next.
        ASSERT_FALSE(parsed.failed);
        EXPECT_EQ(HtmlToPlainText(parsed.record->HTMLBody), r.text);
    }
}

TEST_F(HtmlTextTest, CloseHtmlStopsTheEngineAndTheNextConversionStartsItAgain) {
    EXPECT_EQ(HtmlToPlainText("<i>one</i>"), "one");
    // The reference is used across the close and the restart: CloseHTML() stops the engine but
    // leaves the converter in place, and the next conversion starts the engine of that same
    // object.
    HtmlToText& converter = *AppState().HtmlConverter;
    converter.CloseHTML();
    EXPECT_FALSE(converter.EngineRunning());
    converter.CloseHTML();  // closing a closed engine is harmless
    EXPECT_EQ(HtmlToPlainText("<i>two</i>"), "two");
    EXPECT_TRUE(converter.EngineRunning());
}

class MoveHtmlToBodyTest : public test::RepositoryTest {};

TEST_F(MoveHtmlToBodyTest, ReplacesBodiesWhoseHtmlGivesText) {
    struct Row {
        // Also stored as the Subject, by which the row is found again after the run. It goes into
        // the SQL text unescaped, so it must hold no single quote.
        const char* name;
        const char* body;
        const char* html;
        const char* charset;
        const char* expected;
    };
    const Row rows[] = {
        {"empty-body-filled", "", "<p>from html</p>", "", "from html"},
        {"existing-body-replaced", "old text", "<b>new</b> text", "windows-1252", "new text"},
        {"unicode-html-kept-whole", "", "<p>café &euro; Впрочем спасибо</p>", "utf-8",
         "café € Впрочем спасибо"},
        {"no-html-keeps-body", "kept", "", "", "kept"},
        {"markup-only-keeps-body", "kept too", "<html><body><p></p></body></html>", "", "kept too"},
    };
    for (const auto& row : rows)
        RepositoryConnection().Execute(
            "INSERT INTO Email (Subject, Body, HTMLBody, Charset) VALUES (?, ?, ?, ?)",
            {jet::Variant(row.name), jet::Variant(row.body), jet::Variant(row.html),
             jet::Variant(row.charset)});
    // One call handles all the rows together, so those that must keep their body stand next to
    // those that change.
    MoveHtmlToBody();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text(std::string("SELECT Body FROM Email WHERE Subject = '") + row.name + "'"),
                  row.expected);
        // Despite the function's name the HTML is copied from and not moved: HTMLBody stays as it
        // was in all rows.
        EXPECT_EQ(Text(std::string("SELECT HTMLBody FROM Email WHERE Subject = '") + row.name + "'"),
                  row.html);
    }
    EXPECT_TRUE(ui.BoxTexts().empty());
}

}  // namespace
}  // namespace pv
