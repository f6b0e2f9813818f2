#include "repository/html_text.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/err.h"
#include "store_fixture.h"
#include "support/temp_program.h"

namespace pv {
namespace {

class HtmlTextTest : public ::testing::Test {
protected:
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
    const HtmlToText* first = AppState().HtmlConverter.get();
    EXPECT_TRUE(first->EngineRunning());
    EXPECT_TRUE(first->DocumentLoaded);
    EXPECT_EQ(HtmlToPlainText("<b>again</b>"), "again");
    EXPECT_EQ(AppState().HtmlConverter.get(), first);
}

TEST_F(HtmlTextTest, CloseHtmlStopsTheEngineAndTheNextConversionStartsItAgain) {
    EXPECT_EQ(HtmlToPlainText("<i>one</i>"), "one");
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
    MoveHtmlToBody();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text(std::string("SELECT Body FROM Email WHERE Subject = '") + row.name + "'"),
                  row.expected);
        EXPECT_EQ(Text(std::string("SELECT HTMLBody FROM Email WHERE Subject = '") + row.name + "'"),
                  row.html);
    }
    EXPECT_TRUE(ui.BoxTexts().empty());
}

}  // namespace
}  // namespace pv
