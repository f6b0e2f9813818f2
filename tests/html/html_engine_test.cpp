/*
 * Pins what Engine::BodyInnerText returns for a document and what LastOutcome says of the same
 * call. Ordinary markup is compared row by row with an exact UTF-8 text whose line breaks are CR
 * LF. Then EngineLimits is tightened test by test to show that a refused document gives an empty
 * string, so that the outcome alone tells it from a document without text. Hostile and very large
 * inputs run under the default limits. LimitNesting, which removes tags past a depth, is tested
 * directly on strings.
 */
#include "platform/html/html_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/html/nesting_limit.h"

namespace pv::html {
namespace {

// The name appears in the failure message through SCOPED_TRACE, so it should tell the rows apart.
struct TextCase {
    const char* name;
    std::string html;
    std::string text;
};

TEST(HtmlEngine, GivesTheInnerTextOfTheBody) {
    // Breaks between blocks do not add up; the larger one counts. A paragraph asks for an empty
    // line and a div for one line break, so a paragraph followed by a div gives CR LF twice, not
    // three times. Breaks at the start and end of the body are dropped. A cell adds a tab and a
    // row a line break only when another follows.
    const std::vector<TextCase> cases = {
        {"plain-text", "Hello world", "Hello world"},
        {"markup-removed", "<html><body><b>Bold</b> and <i>italic</i></body></html>", "Bold and italic"},
        {"references-decoded", "<p>Tom &amp; Jerry &lt;3 &#65;&#x42; &eacute;</p>",
         "Tom & Jerry <3 AB \xC3\xA9"},
        {"nbsp-kept-as-no-break-space", "a&nbsp;&nbsp;b",
         "a\xC2\xA0\xC2\xA0"
         "b"},
        {"broken-references-kept", "a &bogus; &#xZZ; &amp b &#99999999;",
         "a &bogus; &#xZZ; & b \xEF\xBF\xBD"},
        {"white-space-collapsed", "  one \r\n\t two   three  ", "one two three"},
        {"space-across-inline-elements", "a <b> b</b> <i>c </i>d", "a b c d"},
        {"head-script-style-dropped",
         "<html><head><title>T</title><style>p{}</style></head><body>"
         "<script>var x = '<p>no</p>';</script>x<style>.a{}</style>y<noscript>n</noscript></body></html>",
         "xy"},
        {"br-is-a-line-break", "one<br>two<br/>three", "one\r\ntwo\r\nthree"},
        {"blank-around-br-dropped", "one <br> two", "one\r\ntwo"},
        {"double-br", "one<br><br>two", "one\r\n\r\ntwo"},
        {"div-blocks-on-own-lines", "a<div>b</div>c", "a\r\nb\r\nc"},
        {"nested-blocks-one-break", "<div><div><div>a</div></div></div><div>b</div>", "a\r\nb"},
        {"paragraphs-separated-by-blank-line", "<p>one</p><p>two</p>", "one\r\n\r\ntwo"},
        {"paragraph-and-div-take-the-larger", "<p>one</p><div>two</div>", "one\r\n\r\ntwo"},
        {"no-breaks-at-start-or-end", "<p><div>x</div></p>", "x"},
        {"empty-block-is-one-break", "a<div></div>b", "a\r\nb"},
        {"list-items", "<ul><li>one<li>two</ul>after", "one\r\ntwo\r\nafter"},
        {"headings", "<h1>Title</h1>text", "Title\r\ntext"},
        {"table-cells-and-rows", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>",
         "a\tb\r\nc\td"},
        {"table-sections",
         "<table><thead><tr><td>h</td></tr></thead><tbody><tr><td>1</td></tr></tbody></table>", "h\r\n1"},
        {"table-between-text", "x<table><tr><td>a</td><td>b</td></tr></table>y", "x\r\na\tb\r\ny"},
        {"blanks-in-cells-trimmed", "<table><tr><td> a </td><td> b </td></tr></table>", "a\tb"},
        {"nested-table-rows-counted-apart",
         "<table><tr><td><table><tr><td>i</td></tr></table></td><td>o</td></tr></table>", "i\r\n\to"},
        {"pre-keeps-white-space", "<pre>  a\n    b  </pre>", "  a\r\n    b  "},
        {"pre-first-newline-dropped", "<pre>\nx</pre>", "x"},
        {"textarea-kept", "<textarea>a  b</textarea>", "a  b"},
        {"hidden-attribute", "a<span hidden>secret</span>b", "ab"},
        {"display-none-style", "a<div style=\"DISPLAY: none\">pre-header</div>b", "ab"},
        {"display-not-none", "a<span style=\"display:nonesuch\">c</span>", "ac"},
        {"comments-and-conditionals", "a<!-- x --><!--[if mso]>m<![endif]-->b", "ab"},
        {"unknown-office-tags-inline", "<p>a<o:p></o:p></p><p>b<o:p>&nbsp;</o:p></p>", "a\r\n\r\nb\xC2\xA0"},
        {"second-html-document-merged",
         "<html><body>one<html><head><title>t</title></head><body>two</body></html></body></html>", "onetwo"},
        {"utf8-text", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 <b>\xE4\xB8\xAD</b>",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD"},
        {"meta-charset-ignored", "<meta charset=\"koi8-r\">\xC3\xA9", "\xC3\xA9"},
        {"frameset-has-no-body", "<html><frameset><frame src=a></frameset></html>", ""},
        {"only-markup", "<html><head></head><body></body></html>", ""},
    };
    // One engine converts all rows, so the table also shows that nothing of one document leaks
    // into the next.
    Engine engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.BodyInnerText(c.html), c.text);
    }
}

// Blank is an outcome of its own, so a caller can tell input of nothing but white space from
// markup that has no text, which would be Converted.
TEST(HtmlEngine, BlankInputIsEmptyWithoutParsing) {
    Engine engine;
    for (const char* blank : {"", " ", "\r\n\t  \f"}) {
        EXPECT_EQ(engine.BodyInnerText(blank), "");
        EXPECT_EQ(engine.LastOutcome(), EngineOutcome::Blank);
    }
}

TEST(HtmlEngine, OverLargeInputGivesEmptyText) {
    EngineLimits limits;
    // The bound is inclusive: 101 bytes are refused and exactly 100 convert. The second call also
    // shows that a refusal does not spoil the engine.
    limits.maxInputBytes = 100;
    Engine engine(limits);
    EXPECT_EQ(engine.BodyInnerText(std::string(101, 'x')), "");
    EXPECT_EQ(engine.LastOutcome(), EngineOutcome::TooLarge);
    EXPECT_EQ(engine.BodyInnerText(std::string(100, 'x')), std::string(100, 'x'));
}

TEST(HtmlEngine, ParserMemoryBoundGivesEmptyTextAndTheEngineStaysUsable) {
    EngineLimits limits;
    // 5000 paragraphs of 16 bytes make 80,000 bytes, so the source alone is larger than the 65,536
    // bytes allowed and the parser has to run out.
    limits.maxMemoryBytes = 64 * 1024;
    Engine engine(limits);
    std::string big;
    for (int i = 0; i < 5000; ++i) big += "<p>paragraph</p>";
    EXPECT_EQ(engine.BodyInnerText(big), "");
    EXPECT_EQ(engine.LastOutcome(), EngineOutcome::OutOfMemory);
    // The same engine has to recover: memory used by the failed document must not count against
    // the next one, and the outcome must be set anew.
    EXPECT_EQ(engine.BodyInnerText("<p>small</p>"), "small");
    EXPECT_EQ(engine.LastOutcome(), EngineOutcome::Converted);
}

TEST(HtmlEngine, ParseTimeBoundGivesEmptyText) {
    EngineLimits limits;
    // The allowance has a fixed part and a part that grows with the input; both have to be zero to
    // leave no time at all.
    limits.baseSeconds = 0;
    limits.secondsPerMegabyte = 0;
    Engine engine(limits);
    std::string doc;
    for (int i = 0; i < 2000; ++i) doc += "<div>x</div>";
    EXPECT_EQ(engine.BodyInnerText(doc), "");
    EXPECT_EQ(engine.LastOutcome(), EngineOutcome::OutOfTime);
}

// Hostile documents: each converts (or gives "") without a crash, an ASan report or a hang.
TEST(HtmlEngine, HostileDocumentsConvert) {
    struct Hostile {
        const char* name;
        std::string html;
        // An empty string is found in any text, so a row that leaves this empty checks the outcome
        // alone.
        std::string mustContain;
    };
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        r.reserve(s.size() * n);
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    // The row of nested tables repeats three tags 30,000 times, which opens 90,000 elements. The
    // row that is not HTML gives its length as 12 because the string starts with a zero byte, at
    // which a plain literal would end.
    const std::vector<Hostile> cases = {
        {"100000-nested-divs", repeat("<div>", 100000) + "deep" + repeat("</div>", 100000) + "after", "deep"},
        {"100000-unclosed-spans", repeat("<span>", 100000) + "deep", "deep"},
        {"100000-nested-fonts", repeat("<font size=2>", 100000) + "deep", "deep"},
        {"100000-nested-tables", repeat("<table><tr><td>", 30000) + "deep", "deep"},
        {"100000-nested-self-closed-divs", repeat("<div/>", 100000) + "deep", "deep"},
        {"nested-svg-groups", "<svg>" + repeat("<g>", 100000) + "</svg>after", "after"},
        {"broken-entities", repeat("&#x; &#; &am &amp &#1234567890; &", 20000), "&"},
        {"not-html", repeat(std::string("\x00\x01\xFF\xFE<<>>\"'=", 12), 50000), ""},
        {"unterminated-comment", "a<!-- " + repeat("x", 100000), "a"},
        {"unterminated-tag", "a<div class=\"" + repeat("x", 100000), "a"},
        {"unterminated-script", "a<script>" + repeat("<div>", 10000), "a"},
        {"many-attributes", "<p " + repeat("a=1 ", 100000) + ">t</p>", "t"},
    };
    Engine engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = engine.BodyInnerText(c.html);
        // Only the first 100 bytes are printed on failure, as some of these texts are very long.
        EXPECT_NE(text.find(c.mustContain), std::string::npos) << text.substr(0, 100);
        EXPECT_TRUE(engine.LastOutcome() == EngineOutcome::Converted)
            << static_cast<int>(engine.LastOutcome());
    }
}

TEST(HtmlEngine, TenMegabyteDocumentConverts) {
    std::string doc = "<html><body>";
    const std::string block = "<p>Hello <b>world</b> &amp; more, <a href=\"x\">link</a></p>\n";
    while (doc.size() < (10u << 20)) doc += block;
    Engine engine;
    const std::string text = engine.BodyInnerText(doc);
    EXPECT_EQ(engine.LastOutcome(), EngineOutcome::Converted);
    // The first paragraph gives 24 characters, the empty line after it 4 and the next Hello 5,
    // which makes 33.
    EXPECT_EQ(text.substr(0, 33), "Hello world & more, link\r\n\r\nHello");
}

TEST(NestingLimit, OrdinaryDocumentsPassUnchanged) {
    // Most of these leave out end tags. A new p, li, td, dt or option closes the one before it,
    // and br, img, hr and input hold nothing, so counting start tags without these rules would go
    // past 8 or change the text. The 2000 signs inside the script are text, not tags.
    const std::vector<std::string> docs = {
        "<html><head><title>x</title></head><body><p>a<p>b<ul><li>1<li>2</ul></body></html>",
        "<table><tr><td>a<td>b<tr><td>c</table>",
        "<dl><dt>a<dd>b<dt>c<dd>d</dl><select><option>a<option>b</select>",
        "<script>" + std::string(2000, '<') + "div>" + "</script>",
        "<br><img src=x><hr><input>",
    };
    for (const auto& d : docs) {
        // A bound far below these documents' element counts: only real nesting counts.
        const NestingResult r = LimitNesting(d, 8);
        EXPECT_FALSE(r.changed) << d;
        EXPECT_EQ(r.droppedTags, 0u);
    }
}

TEST(NestingLimit, TagsPastTheBoundGoWithTheirEndTags) {
    // With a bound of 2 the third div goes together with the end tag that belongs to it. That
    // makes two dropped tags, and the remaining tags still pair up, so y stays outside both divs.
    const NestingResult r = LimitNesting("<div><div><div>x</div></div></div>y", 2);
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(r.text, "<div><div>x</div></div>y");
    EXPECT_EQ(r.droppedTags, 2u);
}

}  // namespace
}  // namespace pv::html
