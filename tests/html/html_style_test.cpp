/*
 * Checks which text and line breaks the engine gives once style sheets, style attributes and the
 * built-in styles of elements have had their say. Most tests are tables that ExpectBrowserText
 * runs through a single engine, turning CR LF into LF before it compares. The later tests build
 * engines with tightened EngineLimits, or feed oversized sheets to the default ones, and read
 * LastStyle straight after a conversion to see what was cut. Throughout, a rule that is cut or not
 * understood has to leave text visible, not hide it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/html/html_engine.h"

// The engine against a browser: each row is a document and the innerText that Chromium
// gives for its body (line breaks as LF; the engine's CR LF are unified before comparing).

namespace pv::html {
namespace {

// The text is written with LF alone, as a browser gives it. The document goes to the engine as it
// stands, so a row without a doctype is treated in quirks mode, which matters for the case of
// class names and for white space in tables.
struct BrowserCase {
    const char* name;
    std::string html;
    std::string text;
};

// Drops a CR only when an LF follows directly, so "a", CR LF, CR LF, "b" becomes "a", LF, LF, "b".
// A CR on its own stays in the result and makes the comparison fail, as the engine should not give
// one.
std::string Lf(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // The test of i + 1 comes before the look at the next character, so a CR at the very end of
    // the text is kept and nothing past the end is read.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
    return out;
}

// Reserves the full length first, since the hostile sheets are built from as many as a million
// pieces. A count of zero gives an empty string.
std::string Repeat(const std::string& s, std::size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// One engine for all rows: what a document's style sheets set must not reach the next.
void ExpectBrowserText(const std::vector<BrowserCase>& rows, EngineLimits limits = {}) {
    Engine engine(limits);
    for (const BrowserCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Lf(engine.BodyInnerText(row.html)), row.text);
        // A refused document gives an empty text too, so without this check a row that expects
        // little or no text could pass for the wrong reason.
        EXPECT_EQ(engine.LastOutcome(), EngineOutcome::Converted);
    }
}

// Most rows put the letter under test between letters that stay visible, so the text tells whether
// the rule applied: "xz" when y is hidden, "xyz" when it is not. Several rows form pairs that
// differ in one point. For example, .A matches class=a without a doctype and does not match it
// with one, and a selector list with an invalid member is dropped whole, while one with :hover
// keeps its other member.
TEST(HtmlStyle, StyleRulesHideText) {
    // In child-chain-backtracks the parent of the span is the inner .m, whose own parent is
    // another .m and not .o, so y shows. In weight-wins-over-order the id rule beats the later
    // class rule, and important-wins turns that round. The media rows fix the window the engine
    // pretends to have: max-width:600px fails while min-width:600px and landscape hold, so a
    // change to that window changes their results.
    ExpectBrowserText({
        {"class-rule",
         "<style>.preheader{display:none}</style><div class=preheader>Preview text</div><p>Hello</p>",
         "Hello"},
        {"id-rule", "<style>#p{display:none}</style>a<span id=p>x</span>b", "ab"},
        {"type-rule", "<style>span{display:none}</style>a<span>x</span>b<b>c</b>", "abc"},
        {"universal-with-class", "<style>*.a{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"compound-class-needs-both",
         "<style>.a.b{display:none}</style>x<span class='a b'>1</span><span class=a>2</span>z", "x2z"},
        {"type-and-class", "<style>div.a{display:none}</style>x<span class=a>y</span><div class=a>w</div>z",
         "xyz"},
        {"class-among-many", "<style>.b{display:none}</style>x<span class='  a\tb  c '>y</span>z", "xz"},
        {"class-case-quirks", "<style>.A{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"class-case-standards", "<!DOCTYPE html><style>.A{display:none}</style>x<span class=a>y</span>z",
         "xyz"},
        {"id-case-quirks", "<style>#P{display:none}</style>a<span id=p>x</span>b", "ab"},
        {"type-case", "<style>SPAN{display:none}</style>a<span>x</span>b", "ab"},
        {"attr-exists", "<style>[data-x]{display:none}</style>a<span data-x>x</span><span>y</span>b", "ayb"},
        {"attr-equals",
         "<style>[data-x=v]{display:none}</style>a<span data-x=v>x</span><span data-x=vv>y</span>b", "ayb"},
        {"attr-equals-string", "<style>[data-x=\"a b\"]{display:none}</style>a<span data-x='a b'>x</span>b",
         "ab"},
        {"attr-includes",
         "<style>[class~=a]{display:none}</style>x<span class='q a'>y</span><span class=ab>w</span>z", "xwz"},
        {"attr-dash",
         "<style>[lang|=en]{display:none}</style>a<span lang=en-GB>x</span><span lang=english>y</span>b",
         "ayb"},
        {"attr-prefix-suffix-substring",
         "<style>[title^=ab]{display:none}[title$=yz]{display:none}[title*=mm]{display:none}</style>a<span "
         "title=abc>1</span><span title=xyz>2</span><span title=lmmn>3</span><span title=q>4</span>b",
         "a4b"},
        {"attr-value-case-flag", "<style>[data-x=ABC i]{display:none}</style>a<span data-x=abc>x</span>b",
         "ab"},
        {"attr-value-case-sensitive", "<style>[data-x=ABC]{display:none}</style>a<span data-x=abc>x</span>b",
         "axb"},
        {"attr-type-value-ignores-case", "<style>[type=text]{display:none}</style>a<span type=TEXT>x</span>b",
         "ab"},
        {"attr-hidden-selector",
         "<style>[hidden]{display:none}span[hidden]{display:inline}</style>a<span hidden>x</span>b", "axb"},
        {"descendant",
         "<style>div .a{display:none}</style>x<div><p><span class=a>y</span></p></div><span "
         "class=a>w</span>z",
         "x\n\nwz"},
        {"child",
         "<style>div > .a{display:none}</style>x<div><span class=a>y</span><p><span "
         "class=a>w</span></p></div>z",
         "x\n\nw\n\nz"},
        {"child-then-descendant",
         "<style>table td > .a{display:none}</style><table><tr><td><span class=a>y</span>z</td></tr></table>",
         "z"},
        {"descendant-needs-all",
         "<style>ul li .a{display:none}</style><ol><li><span class=a>y</span>z</li></ol>", "yz"},
        {"child-chain-backtracks",
         "<style>.o > .m > .a{display:none}</style><div class=o><div class=m><div class=m><span "
         "class=a>y</span></div></div></div>z",
         "y\nz"},
        {"child-chain-deeper",
         "<style>.o > .m .a{display:none}</style><div class=o><div class=m><div class=x><span "
         "class=a>y</span></div></div></div>z",
         "z"},
        {"body-html-ancestors", "<style>html body .a{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"list", "<style>.b, .a{display:none}</style>x<span class=a>y</span><span class=b>w</span>z", "xz"},
        {"list-one-invalid-drops-all", "<style>.a, .b!x{display:none}</style>x<span class=a>y</span>z",
         "xyz"},
        {"list-hover-kept-separate",
         "<style>.a, .b:hover{display:none}</style>x<span class=a>y</span><span class=b>w</span>z", "xwz"},
        {"list-unknown-pseudo-drops-all",
         "<style>.a, .b:frobnicate{display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"pseudo-element-never-matches", "<style>.a::before{display:none}</style>x<span class=a>y</span>z",
         "xyz"},
        {"universal-rule-first",
         "<style>*{visibility:hidden}</style>x<span style='visibility:visible'>y</span>", "y"},
        {"universal-hides-root", "<style>*{display:none}</style>a <div>b</div>", "a b"},
        {"later-rule-wins", "<style>.a{display:none}.a{display:inline}</style>x<span class=a>y</span>z",
         "xyz"},
        {"weight-wins-over-order",
         "<style>#i{display:inline}.a{display:none}</style>x<span class=a id=i>y</span>z", "xyz"},
        {"important-wins",
         "<style>.a{display:none!important}#i{display:inline}</style>x<span class=a id=i>y</span>z", "xz"},
        {"important-stays-within-its-block",
         "<style>.a{display:none !important;display:inline}</style>x<span class=a>y</span>z", "xz"},
        {"important-stays-within-style-attribute",
         "x<span style='display:none!important;display:inline'>y</span>z", "xz"},
        {"later-important-wins-within-block",
         "<style>.a{display:inline !important;display:none !important}</style>x<span class=a>y</span>z",
         "xz"},
        {"important-with-blank",
         "<style>.a{display:none ! important}.a{display:inline}</style>x<span class=a>y</span>z", "xz"},
        {"inline-beats-rule", "<style>#i{display:none}</style>x<span id=i style='display:inline'>y</span>z",
         "xyz"},
        {"important-rule-beats-inline",
         "<style>.a{display:none !important}</style>x<span class=a style='display:inline'>y</span>z", "xz"},
        {"important-inline-beats-important-rule",
         "<style>.a{display:none !important}</style>x<span class=a style='display:inline "
         "!important'>y</span>z",
         "xyz"},
        {"rule-shows-hidden-attribute", "<style>.a{display:inline}</style>x<span class=a hidden>y</span>z",
         "xyz"},
        {"revert-on-hidden-attribute", "a<span hidden style='display:revert'>x</span>b", "axb"},
        {"revert-rule-on-hidden-attribute", "<style>span{display:revert}</style>a<span hidden>x</span>b",
         "axb"},
        {"initial-on-hidden-attribute", "a<span hidden style='display:initial'>x</span>b", "axb"},
        {"revert-after-none", "<style>.a{display:none}.a{display:revert}</style>x<span class=a>y</span>z",
         "xyz"},
        {"unset-on-hidden-attribute", "a<span hidden style='display:unset'>x</span>b", "axb"},
        {"invalid-value-ignored", "<style>.a{display:none;display:nonesuch}</style>x<span class=a>y</span>z",
         "xz"},
        {"uppercase-property", "<style>.a{DISPLAY:NONE}</style>x<span class=a>y</span>z", "xz"},
        {"comments",
         "<style>/* .a{display:none} */ .b /* c */ { /* x */ display /**/ : none /* y */ }</style>x<span "
         "class=a>y</span><span class=b>w</span>z",
         "xyz"},
        {"unterminated-comment",
         "<style>.b{display:none} /* .a{display:none}</style>x<span class=a>y</span><span class=b>w</span>z",
         "xyz"},
        {"block-closed-by-end", "<style>.a{display:none</style>x<span class=a>y</span>z", "xz"},
        {"stray-close-brace", "<style>} .a{display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"nested-rule-skipped-then-declaration",
         "<style>.b{ .c{color:red} display:none }</style>x<span class=b>y</span>z", "xz"},
        {"escaped-class", "<style>.a\\:b{display:none}</style>x<span class='a:b'>y</span>z", "xz"},
        {"hex-escape", "<style>.\\61{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"second-style-element",
         "<style>.q{color:red}</style><style>.a{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"style-in-body", "x<span class=a>y</span>z<style>.a{display:none}</style>", "xz"},
        {"style-type-other", "<style type='text/less'>.a{display:none}</style>x<span class=a>y</span>z",
         "xyz"},
        {"style-media-print", "<style media=print>.a{display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"style-media-screen",
         "<style media='screen, print'>.a{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"style-in-template", "<template><style>.a{display:none}</style></template>x<span class=a>y</span>z",
         "xyz"},
        {"media-screen", "<style>@media screen{.a{display:none}}</style>x<span class=a>y</span>z", "xz"},
        {"media-all", "<style>@media all{.a{display:none}}</style>x<span class=a>y</span>z", "xz"},
        {"media-print", "<style>@media print{.a{display:none}}</style>x<span class=a>y</span>z", "xyz"},
        {"media-not-print", "<style>@media not print{.a{display:none}}</style>x<span class=a>y</span>z",
         "xz"},
        {"media-only-screen-max-width",
         "<style>@media only screen and (max-width:600px){.a{display:none}}</style>x<span class=a>y</span>z",
         "xyz"},
        {"media-screen-min-width",
         "<style>@media screen and (min-width:600px){.a{display:none}}</style>x<span class=a>y</span>z",
         "xz"},
        {"media-feature-only",
         "<style>@media (min-width: 30em){.a{display:none}}</style>x<span class=a>y</span>z", "xz"},
        {"media-range", "<style>@media (width >= 600px){.a{display:none}}</style>x<span class=a>y</span>z",
         "xz"},
        {"media-unknown-feature",
         "<style>@media screen and (frobnicate: 1){.a{display:none}}</style>x<span class=a>y</span>z", "xyz"},
        {"media-list",
         "<style>@media print, screen and (orientation:landscape){.a{display:none}}</style>x<span "
         "class=a>y</span>z",
         "xz"},
        {"media-nested",
         "<style>@media screen{@media print{.a{display:none}}}</style>x<span class=a>y</span>z", "xyz"},
        {"media-rule-after-block",
         "<style>@media print{.b{color:red}}.a{display:none}</style>x<span class=a>y</span>z", "xz"},
        {"import-and-url-skipped",
         "<style>@import url(http://example.invalid/x.css);@import "
         "'y.css';.a{background:url(http://example.invalid/i.png);display:none}</style>x<span "
         "class=a>y</span>z",
         "xz"},
        {"font-face-skipped",
         "<style>@font-face{font-family:x;src:url(x.woff)}.a{display:none}</style>x<span class=a>y</span>z",
         "xz"},
        {"var-not-resolved", "<style>.a{display:var(--x)}</style>x<span class=a>y</span>z", "xyz"},
        {"star-hack-ignored", "<style>.a{*display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"html-comment-markers", "<style><!-- .a{display:none} --></style>x<span class=a>y</span>z", "xz"},
    });
}

// These rows record a deliberate difference from the browser, so their texts are those of the
// engine. When support for one of these features is added, its row should move to a browser table
// with y hidden.
TEST(HtmlStyle, WhatTheMatcherDoesNotUnderstandHidesNothing) {
    // The last row nests 17 @media blocks, which has to be deeper than the default of
    // maxCssNesting. If that default is raised to 17 or more, the rule applies and the row needs a
    // larger count.
    ExpectBrowserText({
        // A browser hides y in all of these; what the engine does not understand hides nothing.
        {"pseudo-class", "<style>.a:first-child{display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"negation", "<style>span:not(.b){display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"sibling-combinator", "<style>b + .a{display:none}</style>x<b>b</b><span class=a>y</span>z", "xbyz"},
        {"namespace", "<style>*|span{display:none}</style>x<span class=a>y</span>z", "xyz"},
        {"supports-block",
         "<style>@supports (display:none){.a{display:none}}</style>x<span class=a>y</span>z", "xyz"},
        {"layer-block", "<style>@layer x{.a{display:none}}</style>x<span class=a>y</span>z", "xyz"},
        {"nested-rule", "<style>.q{ .a{display:none} }</style>x<span class=q><span class=a>y</span></span>z",
         "xyz"},
        {"custom-property", "<style>.a{--d:none;display:var(--d)}</style>x<span class=a>y</span>z", "xyz"},
        {"media-blocks-past-the-nesting-bound",
         "<style>" + Repeat("@media all{", 17) + ".a{display:none}" + Repeat("}", 17) +
             "</style>x<span class=a>y</span>z",
         "xyz"},
    });
}

// Hidden text is left out of the result but still takes part in collapsing blanks. In
// hidden-inline the hidden x stands between two visible blanks, so both stay and the text is "a
// b". In hidden-blank-then-visible the blank inside the hidden element comes first and the visible
// one after it collapses into it, so only "c" is left. Removing hidden text before collapsing
// would get both rows wrong.
TEST(HtmlStyle, VisibilityHiddenLeavesTextOutButKeepsItsBlanks) {
    // A hidden block gives no line breaks but still ends the line, so the blanks on both sides of
    // it fall away and the text is "ab". A hidden span does not end the line: in
    // hidden-before-block the blank after a is followed by hidden text, is therefore not at the
    // line's end, and stays. A visible child of a hidden element is shown again, and a visible
    // paragraph brings its empty lines with it.
    ExpectBrowserText({
        {"hidden-inline", "a <span style='visibility:hidden'>x</span> b", "a  b"},
        {"hidden-at-line-start", "<div><span style='visibility:hidden'>x</span> b</div>", " b"},
        {"hidden-block-gives-no-breaks", "a<div style='visibility:hidden'>x</div>b", "ab"},
        {"visible-child-of-hidden",
         "<div style='visibility:hidden'>x<span style='visibility:visible'>y</span>z</div>w", "yw"},
        {"visible-paragraph-in-hidden-block",
         "a<div style='visibility:hidden'><p style='visibility:visible'>y</p></div>b", "a\n\ny\n\nb"},
        {"hidden-br", "a<span style='visibility:hidden'>x<br>y</span>b", "ab"},
        {"collapse-is-hidden", "a<span style='visibility:collapse'>x</span>b", "ab"},
        {"hidden-cell", "<table><tr><td>a</td><td style='visibility:hidden'>b</td><td>c</td></tr></table>",
         "a\tc"},
        {"inherit-from-rule",
         "<style>.h{visibility:hidden}.v{visibility:visible}</style>a<div class=h>x<b>y</b><i "
         "class=v>z</i></div>b",
         "azb"},
        {"initial-shows", "<div style='visibility:hidden'>x<span style='visibility:initial'>y</span></div>",
         "y"},
        {"hidden-pre-text", "<pre>a<span style='visibility:hidden'>  x  </span>b</pre>", "ab"},
        {"hidden-before-block", "a <span style='visibility:hidden'>x</span><div>b</div>", "a \nb"},
        {"hidden-between-blocks", "<div>a</div><span style='visibility:hidden'>x</span><div>b</div>", "a\nb"},
        {"important-rule-over-inline",
         "<style>span{visibility:visible!important}</style>a<span style='visibility:hidden'>x</span>b",
         "axb"},
        {"display-none-inside-hidden",
         "<div style='visibility:hidden'><span style='display:none;visibility:visible'>x</span><span "
         "style='visibility:visible'>y</span></div>",
         "y"},
        {"body-hidden", "<body style='visibility:hidden'>a<span style='visibility:visible'>b</span></body>",
         "b"},
        {"hidden-in-pre-line",
         "<div style='white-space:pre-line'>a\n<span style='visibility:hidden'>x</span>\nb</div>", "a\n\nb"},
        {"hidden-span-between-words-no-space", "a<span style='visibility:hidden'>x</span>b", "ab"},
        {"hidden-word-end-of-block", "<div>a <span style='visibility:hidden'>x</span></div>b", "a \nb"},
        {"hidden-then-br", "a <span style='visibility:hidden'>x</span><br>b", "a \nb"},
        {"hidden-trailing-blank", "<div>a <b style='visibility:hidden'>x   </b>c</div>", "a c"},
        {"hidden-leading-blank", "<div>a<b style='visibility:hidden'>   x</b> c</div>", "a c"},
        {"hidden-blank-only", "<div>a<b style='visibility:hidden'> </b>c</div>", "ac"},
        {"visible-blank-then-hidden-blank", "<div>a <b style='visibility:hidden'> x</b>c</div>", "a c"},
        {"hidden-blank-then-visible", "<div><b style='visibility:hidden'>x </b> c</div>", "c"},
        {"hidden-words-between", "w1 <b style='visibility:hidden'>w2   <span>w3</span></b>w4", "w1 w4"},
        {"invisible-block-ends-the-line", "a <div style='visibility:hidden'>x</div> b", "ab"},
        {"invisible-paragraph-between-words", "a   <p style='visibility:hidden'>x</p>b", "ab"},
        {"invisible-br-ends-the-line", "a <span style='visibility:hidden'>x<br></span> b", "a b"},
        {"blank-before-invisible-block-at-end", "<div>a <div style='visibility:hidden'>x</div></div>", "a"},
    });
}

// A closed details element shows its first summary child and nothing else. The place of the
// summary among the children does not matter, a summary deeper down does not count, and a second
// one is treated as content. The open attribute counts by being there, so open=false is open as
// well.
TEST(HtmlStyle, ClosedDetailsShowOnlyTheirSummary) {
    // In nested-closed-in-open the outer element is open and gives S and x; the inner one is
    // closed and gives its summary T but not y. A style rule can hide a summary, but display:block
    // on the content of a closed element does not bring it back.
    ExpectBrowserText({
        {"closed-shows-summary", "a<details><summary>S</summary>body</details>b", "a\nS\nb"},
        {"open-shows-all", "a<details open><summary>S</summary>body</details>b", "a\nS\nbody\nb"},
        {"no-summary", "a<details>body<p>more</p></details>b", "a\nb"},
        {"second-summary-is-content", "a<details><summary>S</summary><summary>T</summary>body</details>b",
         "a\nS\nb"},
        {"summary-not-a-child", "a<details><div><summary>S</summary></div>body</details>b", "a\nb"},
        {"summary-after-content", "a<details>body<summary>S</summary></details>b", "a\nS\nb"},
        {"nested-closed-in-open",
         "<details open><summary>S</summary>x<details><summary>T</summary>y</details></details>", "S\nx\nT"},
        {"rule-cannot-show-content",
         "<style>details div{display:block}</style><details><summary>S</summary><div>x</div></details>", "S"},
        {"summary-hidden-by-rule",
         "<style>summary{display:none}</style>a<details><summary>S</summary>body</details>b", "a\nb"},
        {"open-attribute-any-value", "<details open=false><summary>S</summary>body</details>", "S\nbody"},
        {"details-summary-block-content",
         "<details><summary><div>S1</div>S2</summary><p>body</p></details>after", "S1\nS2\nafter"},
        {"details-rule-open",
         "<style>details[open] p{display:none}</style><details open><summary>S</summary><p>x</p>y</details>",
         "S\ny"},
        {"summary-in-open-details-hidden",
         "<details open><summary style='visibility:hidden'>S</summary>x</details>", "x"},
    });
}

// The value of white-space is inherited and can change in the middle of a line, so each piece of
// text has to be collapsed by the value of its own element, and the blanks where two pieces meet
// need a rule of their own. These rows cover the single values, then inheritance, then the places
// where two values meet.
TEST(HtmlStyle, WhiteSpaceKeptAsStyled) {
    // With pre-line a run of blanks becomes one, blanks beside a line break vanish and the breaks
    // stay. In inline-pre-in-text the blanks outside the span collapse to one and the two inside
    // are kept, which gives three on each side of a. A kept line break at the end of a block does
    // not stand in for the break of the block itself, so "a", LF and the end of the div give two
    // breaks before b. A table takes on the pre of its parent only when there is a doctype.
    ExpectBrowserText({
        {"pre-style", "<div style='white-space:pre'>  a   b  \n   c</div>", "  a   b  \n   c"},
        {"pre-wrap-style", "<div style='white-space:pre-wrap'>  a   b  \n   c</div>", "  a   b  \n   c"},
        {"break-spaces-style", "<div style='white-space:break-spaces'>a   b\nc</div>", "a   b\nc"},
        {"pre-line-style", "<div style='white-space:pre-line'>a   b  \n   c\n\nd</div>", "a b\nc\n\nd"},
        {"pre-line-leading-blank", "<div style='white-space:pre-line'>\n  a\n</div>b", "\na\n\nb"},
        {"pre-from-rule", "<style>.code{white-space:pre}</style><div class=code>if (a)\n    b;</div>",
         "if (a)\n    b;"},
        {"pre-inherited", "<div style='white-space:pre'>a  <b>b  \n c</b></div>", "a  b  \n c"},
        {"normal-inside-pre", "<pre>a  <span style='white-space:normal'>b    c\nd</span>  e</pre>",
         "a  b c d  e"},
        {"nowrap-inside-pre", "<pre>a  <span style='white-space:nowrap'>b    c</span></pre>", "a  b c"},
        {"rule-collapses-pre", "<style>pre{white-space:normal}</style><pre>a   b\nc</pre>", "a b c"},
        {"inherit-keyword",
         "<div style='white-space:pre'><span style='white-space:normal'><b style='white-space:inherit'>a  "
         "b</b></span></div>",
         "a b"},
        {"initial-keyword", "<pre><span style='white-space:initial'>a  b</span></pre>", "a b"},
        {"inline-pre-in-text", "x  <span style='white-space:pre'>  a  </span>  y", "x   a   y"},
        {"pre-line-spaces-around-inline", "<p style='white-space:pre-line'>a <b> b </b>\n c</p>", "a b\nc"},
        {"shorthand-two-keywords", "<div style='white-space:preserve nowrap'>a   b</div>", "a   b"},
        {"pre-in-cell", "<table><tr><td style='white-space:pre'>a  b</td><td>c</td></tr></table>", "a  b\tc"},
        {"invalid-value-ignored", "<pre><span style='white-space:bogus'>a  b</span></pre>", "a  b"},
        {"pre-line-br", "<div style='white-space:pre-line'>a<br>\nb</div>", "a\n\nb"},
        {"pre-after-paragraph", "<p>x</p><span style='white-space:pre'>  a</span>", "x\n\n  a"},
        {"pre-span-at-div-start", "<div>\n<span style='white-space:pre'>  a</span></div>", "  a"},
        {"pre-trailing-newline-before-block", "<div style='white-space:pre'>a\n</div>b", "a\n\nb"},
        {"pre-line-trailing-newline-before-block", "<div style='white-space:pre-line'>a\n</div>b", "a\n\nb"},
        {"pre-line-only-newlines", "<div style='white-space:pre-line'>\n\n</div>b", "\n\n\nb"},
        {"pre-tabs", "<span style='white-space:pre'>a\tb</span>", "a\tb"},
        {"pre-line-tabs", "<span style='white-space:pre-line'>a\t\tb</span>", "a b"},
        {"nested-pre-normal-pre",
         "<pre>a  <span style='white-space:normal'>b  <i style='white-space:pre'>c  d</i>  e</span>  f</pre>",
         "a  b c  d e  f"},
        {"pre-blank-then-normal-blank", "<span style='white-space:pre'>a </span> b", "a  b"},
        {"normal-blank-then-pre-blank", "a <span style='white-space:pre'> b</span>", "a  b"},
        {"pre-line-in-table", "<table><tr><td style='white-space:pre-line'>a\nb</td><td>c</td></tr></table>",
         "a\nb\tc"},
        {"pre-crlf", "<div style='white-space:pre'>a\x0d\nb</div>", "a\nb"},
        {"quirks-table-collapses-pre", "<pre>x  y<table><tr><td>a  b</td></tr></table></pre>", "x  y\na b"},
        {"standards-table-keeps-pre", "<!DOCTYPE html><pre>x  y<table><tr><td>a  b</td></tr></table></pre>",
         "x  y\na  b"},
        {"quirks-table-in-pre-rule",
         "<style>div{white-space:pre}</style><div><table><tr><td>a  b</td></tr></table></div>", "a b"},
    });
}

// A body (or root) that is not rendered gives its text as written.
TEST(HtmlStyle, BodyAndRootStyle) {
    // In the first row the script text s comes out and the div adds no line break, because neither
    // styles nor layout are applied to a body that is not rendered. The second row keeps the LF of
    // the source for the same reason. The visibility row is different: a hidden root is still laid
    // out, so the usual rules hold and only the visible paragraph gives text.
    ExpectBrowserText({
        {"body-display-none", "<body style='display:none'>a <script>s</script> <div>b</div></body>", "a s b"},
        {"body-hidden-attribute", "<body hidden>a<div>b\nc</div></body>", "ab\nc"},
        {"root-hidden-by-rule", "<style>html{display:none}</style><body>a<div>b</div></body>", "ab"},
        {"root-white-space", "<html style='white-space:pre'><body>a  b</body></html>", "a  b"},
        {"root-visibility",
         "<style>html{visibility:hidden}p{visibility:visible}</style><body>a<p>b</p></body>", "b"},
    });
}

// A tab after a cell and a line break after a row only when another rendered cell or row
// follows; one without a box (display:none) owes nothing, an invisible one owes nothing
// but is owed.
TEST(HtmlStyle, TableSeparatorsOnlyBetweenRenderedCellsAndRows) {
    // In hidden-last-cell-keeps-tab the cell c is rendered but invisible, so b still owes it a
    // tab, and the text ends in one. With display:none the last cell has no box, and a is followed
    // by the line break of its row alone. In nested-table-cells the inner table ends its line
    // first and the tab of the outer cell comes after it, which gives LF and then a tab before o.
    ExpectBrowserText({
        {"display-none-last-cell",
         "<table><tr><td>a</td><td style='display:none'>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "a\nc\td"},
        {"display-none-first-cell",
         "<table><tr><td style='display:none'>a</td><td>b</td><td>c</td></tr></table>", "b\tc"},
        {"display-none-last-row",
         "<table><tr><td>a</td></tr><tr style='display:none'><td>b</td></tr></table>x", "a\nx"},
        {"display-none-section",
         "<table><tbody><tr><td>a</td></tr></tbody><tbody "
         "class=h><tr><td>b</td></tr></tbody></table><style>.h{display:none}</style>x",
         "a\nx"},
        {"hidden-last-cell-keeps-tab",
         "<table><tr><td>a</td><td>b</td><td style='visibility:hidden'>c</td></tr></table>", "a\tb\t"},
        {"hidden-row-gives-no-break",
         "<table><tr><td>a</td></tr><tr style='visibility:hidden'><td>b</td></tr><tr><td>c</td></tr></table>",
         "a\nc"},
        {"rows-across-sections",
         "<table><thead><tr><td>h</td></tr></thead><tbody><tr><td>1</td></tr><tr><td>2</td></tr></tbody></"
         "table>",
         "h\n1\n2"},
        {"nested-table-cells",
         "<table><tr><td><table><tr><td>i</td><td>j</td></tr></table></td><td>o</td></tr></table>",
         "i\tj\n\to"},
    });
}

// Patterns of newsletters and other mail: preheaders, mobile-only blocks, Outlook's
// conditional comments, style attributes of every kind.
TEST(HtmlStyle, MailPatterns) {
    // In mobile-only the max-width:480px block does not apply, so neither of its rules counts: the
    // style attribute keeps Mobile hidden and Desktop stays. In style-attr-brace2 there is no
    // semicolon after red, so the brace and the display part belong to one invalid declaration and
    // x shows, while in style-attr-garbage the semicolons let the parser start again. In
    // id-with-escape the escape 31 stands for the digit 1 and the blank only ends it, so the
    // selector means the id 123.
    ExpectBrowserText({
        {"preheader-inline",
         "<body><div "
         "style=\"display:none;font-size:1px;color:#ffffff;line-height:1px;max-height:0px;max-width:0px;"
         "opacity:0;overflow:hidden;mso-hide:all;\">Preview text "
         "here&zwnj;&nbsp;&zwnj;&nbsp;</div><table><tr><td>Hello</td></tr></table></body>",
         "Hello"},
        {"mobile-only",
         "<style>@media only screen and "
         "(max-width:480px){.mobile{display:block!important;max-height:none!important}.desktop{display:none!"
         "important}}</style><div class=mobile "
         "style='display:none;max-height:0;overflow:hidden'>Mobile</div><div class=desktop>Desktop</div>",
         "Desktop"},
        {"hidden-cell-last",
         "<table><tr><td>a</td><td style='display:none'>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "a\nc\td"},
        {"hidden-row", "<table><tr><td>a</td></tr><tr style='display:none'><td>b</td></tr></table>x", "a\nx"},
        {"mso-conditional",
         "<!--[if mso]><table><tr><td>Outlook</td></tr></table><![endif]--><!--[if "
         "!mso]><!--><div>Others</div><!--<![endif]-->",
         "Others"},
        {"class-with-important-inline",
         "<style>.show{display:block!important}</style><div class=show "
         "style='display:none!important'>x</div>y",
         "y"},
        {"nbsp-spacer-hidden", "a<span style='visibility:hidden'>&nbsp;</span>b", "ab"},
        {"pre-code-rule", "<style>code{white-space:pre}</style><p>Run <code>ls  -l</code> now</p>",
         "Run ls  -l now"},
        {"webkit-hack-media",
         "<style>@media screen and (-webkit-min-device-pixel-ratio:0){.w{display:none}}</style>a<span "
         "class=w>x</span>b",
         "ab"},
        {"resolution-2x",
         "<style>@media (min-resolution: 2dppx){.r{display:none}}</style>a<span class=r>x</span>b", "axb"},
        {"prefers-dark",
         "<style>@media (prefers-color-scheme: dark){.d{display:none}}</style>a<span class=d>x</span>b",
         "axb"},
        {"media-and-or",
         "<style>@media screen and (max-width:600px), print and "
         "(orientation:landscape){.m{display:none}}</style>a<span class=m>x</span>b",
         "axb"},
        {"hidden-until-found", "a<div hidden=until-found>x</div>b", "ab"},
        {"uppercase-tags-attr", "<style>DIV[DATA-X]{display:none}</style>a<DIV DATA-X=1>x</DIV>b", "ab"},
        {"id-with-escape", "<style>#\\31 23{display:none}</style>a<span id=123>x</span>b", "ab"},
        {"selector-with-newlines",
         "<style>\n.a,\n.b\n{\ndisplay\n:\nnone\n}\n</style>a<span class=b>x</span>b", "ab"},
        {"charset-first", "<style>@charset \"utf-8\"; .a{display:none}</style>a<span class=a>x</span>b",
         "ab"},
        {"cdo-cdc", "<style><!--\n.a{display:none}\n--></style>a<span class=a>x</span>b", "ab"},
        {"namespace-rule",
         "<style>@namespace url(http://www.w3.org/1999/xhtml); .a{display:none}</style>a<span "
         "class=a>x</span>b",
         "ab"},
        {"keyframes-skip",
         "<style>@keyframes k{from{display:none}to{display:none}}.a{display:none}</style>a<span "
         "class=a>x</span>b<span class=k>y</span>",
         "aby"},
        {"important-uppercase",
         "<style>.a{display:none !IMPORTANT}.a{display:inline}</style>a<span class=a>x</span>b", "ab"},
        {"display-none-then-block-inline", "a<span style='display:none;display:inline'>x</span>b", "axb"},
        {"style-attr-garbage", "a<span style='color:red;;; ; display : none ; {}'>x</span>b", "ab"},
        {"style-attr-brace", "a<span style='} display:none'>x</span>b", "axb"},
        {"style-attr-brace2", "a<span style='color:red} display:none'>x</span>b", "axb"},
        {"visibility-inherit-through-none", "<div style='visibility:hidden'><div><span>x</span></div></div>y",
         "y"},
        {"hidden-li", "<ul><li>a</li><li style='visibility:hidden'>b</li><li>c</li></ul>", "a\nc"},
        {"white-space-pre-textarea-ish", "<div style='white-space:pre'>a\tb</div>", "a\tb"},
    });
}

// An option stands on a line of its own, but the select around it is inline. The blanks beside a
// select therefore stay, as in "x ", a, b, " y", where a block would drop them. An empty select
// gives no break and leaves both blanks. After a br the option adds its own break to the existing
// one, which gives an empty line.
TEST(HtmlStyle, OptionsAndObjectFallbackSeparatedAsInABrowser) {
    // Styles on options and on what is inside them are ignored, and so is a br within one, yet
    // display:none or hidden visibility on the select itself removes its options. Text placed
    // directly in a select is not shown, and a datalist shows nothing. An object gives its
    // fallback content as if its own tags were not there, whatever data it names.
    ExpectBrowserText({
        {"select-options-on-lines", "x<select><option>a<option>b</select>y", "x\na\nb\ny"},
        {"select-one-option", "Colour:<select><option>red</select>and more", "Colour:\nred\nand more"},
        {"select-blanks-stay-beside", "x <select><option>a</option><option>b</option></select> y",
         "x \na\nb\n y"},
        {"select-two", "x<select><option>a</select><select><option>b</select>y", "x\na\nb\ny"},
        {"select-two-with-blank", "x<select><option>a</select> <select><option>b</select>y", "x\na\n \nb\ny"},
        {"select-empty", "x <select></select> y", "x  y"},
        {"select-empty-option", "x<select><option></option><option>b</select>y", "x\nb\ny"},
        {"select-option-text-collapsed",
         "x<select><option>  a   b  </option><option>\n c \n</option></select>y", "x\na b\nc\ny"},
        {"select-optgroup", "x<select><optgroup label=G><option>a<option>b</optgroup><option>c</select>y",
         "x\na\nb\nc\ny"},
        {"select-option-label-not-shown", "x<select><option label=L>a</option></select>y", "x\na\ny"},
        {"select-text-not-shown", "x<select>t<option>a</select>y", "x\na\ny"},
        {"select-option-styles-ignored",
         "x<select><option style='display:none'>a<option>b<span style='display:none'>c</span></select>y",
         "x\na\nbc\ny"},
        {"select-option-br", "x<select><option>a<br>b</option></select>y", "x\nab\ny"},
        {"select-multiple", "x<select multiple size=3><option>a<option>b</select>y", "x\na\nb\ny"},
        {"select-in-paragraph", "<p>x<select><option>a</select>y</p>", "x\na\ny"},
        {"select-in-cell", "<table><tr><td><select><option>a<option>b</select></td><td>c</td></tr></table>",
         "a\nb\n\tc"},
        {"select-after-br", "x<br><select><option>a</select><br>y", "x\n\na\n\ny"},
        {"select-at-block-start", "<div> <select><option>a</select> y</div>", "a\n y"},
        {"select-in-pre", "<pre>x <select><option>a</select> y</pre>", "x \na\n y"},
        {"select-display-none", "x<select style='display:none'><option>a</select>y", "xy"},
        {"select-hidden", "x<select style='visibility:hidden'><option>a</select>y", "xy"},
        {"select-blank-then-block", "x<select><option>a</select> <div>y</div>", "x\na\ny"},
        {"option-outside-select", "x <option>a</option> y", "x\na\ny"},
        {"datalist-options", "x<datalist><option>a<option>b</datalist>y", "xy"},
        {"object-fallback-inline", "x<object>fallback</object>y", "xfallbacky"},
        {"object-fallback-with-blanks", "x <object>fallback</object> y", "x fallback y"},
        {"object-fallback-block", "x<object><div>fallback</div></object>y", "x\nfallback\ny"},
        {"object-with-params",
         "x<object data='movie.swf' type='application/x-shockwave-flash'><param name=movie "
         "value=movie.swf>fallback</object>y",
         "xfallbacky"},
        {"object-nested", "x<object data='a.swf'><object data='b.swf'>inner</object>outer</object>y",
         "xinneroutery"},
        {"object-in-cell", "<table><tr><td>x<object>fb</object></td><td>y</td></tr></table>", "xfb\ty"},
        {"object-empty", "x<object></object>y", "xy"},
        {"option-nbsp", "x<select><option>&nbsp;a&nbsp;</option></select>y",
         "x\n\xC2\xA0"
         "a\xC2\xA0"
         "\ny"},
        {"option-script", "x<select><option>a<script>var s;</script>b</option></select>y", "x\nab\ny"},
        {"select-in-hidden-parent-visible",
         "<div style='visibility:hidden'>x<select style='visibility:visible'><option>a</select>y</div>", "a"},
    });
}

// Starts from the default limits and changes what the given function sets, so a row names just the
// bound it is about. The parameter is a plain function pointer, so a lambda passed here cannot
// capture anything.
EngineLimits With(void (*set)(EngineLimits&)) {
    EngineLimits l;
    set(l);
    return l;
}

// Right at each bound on style sheets: what fits applies, what does not is ignored, and
// nothing past a bound hides text.
TEST(HtmlStyle, BoundsOnStyleSheets) {
    // Follows each sheet that is about the class a: the text is "xz" when that rule applied and
    // "xyz" when a bound cut it.
    const std::string tail = "x<span class=a>y</span>z";
    // The numbers sit exactly on the bounds. The rule for a is 16 bytes long, so 16 lets it
    // through and 15 cuts its closing brace. In the row with two style elements the first uses up
    // the 16 bytes and leaves none for the second. The selector "bb .a .a" has 8 bytes and "bbb .a
    // .a" has 9, and the longer one takes the short .a in the same list down with it.
    struct Row {
        const char* name;
        // Each row carries its own limits, since the bound and the sheet only mean something
        // together. A list such as .a, .b, .c counts as three towards maxCssRules, so a bound of 2
        // leaves the third letter visible.
        EngineLimits limits;
        std::string html;
        std::string text;
    } rows[] = {
        {"a rule that ends at the byte bound applies", With([](EngineLimits& l) { l.maxCssBytes = 16; }),
         "<style>.a{display:none}</style>" + tail, "xz"},
        {"a rule cut by the byte bound is ignored", With([](EngineLimits& l) { l.maxCssBytes = 15; }),
         "<style>.a{display:none}</style>" + tail, "xyz"},
        {"the byte bound counts every style element", With([](EngineLimits& l) { l.maxCssBytes = 16; }),
         "<style>.q{display:none}</style><style>.a{display:none}</style>" + tail, "xyz"},
        {"selectors past the rule bound are ignored", With([](EngineLimits& l) { l.maxCssRules = 2; }),
         "<style>.a, .b, .c{display:none}</style>x<i class=a>1</i><i class=b>2</i><i class=c>3</i>z", "x3z"},
        {"rules that set nothing of ours take no room", With([](EngineLimits& l) { l.maxCssRules = 1; }),
         "<style>.q{color:red}.r{margin:0}.a{display:none}</style>" + tail, "xz"},
        {"a selector as long as the bound applies", With([](EngineLimits& l) { l.maxSelectorBytes = 8; }),
         "<style>.a, bb .a .a{display:none}</style>" + tail, "xz"},
        {"a longer one drops its whole rule", With([](EngineLimits& l) { l.maxSelectorBytes = 8; }),
         "<style>.a, bbb .a .a{display:none}</style>" + tail, "xyz"},
        {"a selector of as many compounds as the bound applies",
         With([](EngineLimits& l) { l.maxSelectorCompounds = 3; }),
         "<style>html body .a{display:none}</style>" + tail, "xz"},
        {"one of more compounds does not", With([](EngineLimits& l) { l.maxSelectorCompounds = 3; }),
         "<style>* html body .a{display:none}</style>" + tail, "xyz"},
        {"@media blocks as deep as the bound apply", With([](EngineLimits& l) { l.maxCssNesting = 2; }),
         "<style>@media all{@media screen{.a{display:none}}}</style>" + tail, "xz"},
        {"deeper ones do not", With([](EngineLimits& l) { l.maxCssNesting = 2; }),
         "<style>@media all{@media all{@media screen{.a{display:none}}}}</style>" + tail, "xyz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Limits are given when an engine is built, so each row needs an engine of its own. The
        // texts have no line breaks, and the result can be compared without Lf.
        Engine engine(row.limits);
        EXPECT_EQ(engine.BodyInnerText(row.html), row.text);
    }
}

// Matching that runs out of work stops applying rules for the rest of the document: text
// after that point is shown, never hidden by a half-done cascade.
TEST(HtmlStyle, MatchingWorkBound) {
    // The div rule hides nothing; it is there so that each of the 1000 divs costs matching work
    // before the span at the end is reached.
    const std::string doc = "<style>.a{display:none} div{white-space:normal}</style>" +
                            Repeat("<div>d</div>", 1000) + "<span class=a>y</span>";
    // Unbounded means the default limits here. They have to be wide enough for this document,
    // which the check of matchingStopped confirms.
    Engine unbounded;
    // The letter y occurs nowhere else in the resulting text, so its absence shows that the rule
    // for the class a was applied to the span.
    EXPECT_EQ(unbounded.BodyInnerText(doc).find('y'), std::string::npos);
    EXPECT_FALSE(unbounded.LastStyle().matchingStopped);

    // 100 steps are fewer than the 1000 divs, so matching stops long before the span and the rule
    // that would hide it is not applied.
    Engine bounded(With([](EngineLimits& l) { l.maxMatchSteps = 100; }));
    const std::string text = bounded.BodyInnerText(doc);
    EXPECT_TRUE(bounded.LastStyle().matchingStopped);
    // The last character is the text of the span, shown because matching had stopped by then.
    EXPECT_EQ(text.substr(text.size() - 1), "y");
    // Stopping the matcher must not stop the conversion: the divs still stand on lines of their
    // own. This text comes straight from the engine, so the breaks are CR LF.
    EXPECT_EQ(text.substr(0, 3), "d\r\n");
}

// Hostile style sheets under the default bounds: the text comes out, the bounds tell what
// they cut.
TEST(HtmlStyle, HostileStyleSheetsConvert) {
    // Shared by the blocks below except the one that raises the byte bound, so each hostile sheet
    // also has to leave the engine fit for the next.
    Engine engine;
    // Checks the outcome on every call and returns the raw text with CR LF. LastStyle describes
    // the latest conversion, so a block has to read it before it calls convert again.
    auto convert = [&](const std::string& html) {
        std::string text = engine.BodyInnerText(html);
        EXPECT_EQ(engine.LastOutcome(), EngineOutcome::Converted);
        return text;
    };
    // Two letters under test tell which rules survived: "xwz" means only the rule for a applied,
    // "xyz" only the one for b, "xywz" neither.
    const std::string ab = "x<span class=a>y</span><span class=b>w</span>z";
    {
        SCOPED_TRACE(
            "10 MB style sheet: the rule at its start applies, the one at its end is past the bound");
        // The filler sets nothing the engine looks at and so takes no room under the rule bound,
        // as BoundsOnStyleSheets shows. That leaves the byte bound as the one that cuts.
        std::string sheet = ".a{display:none}";
        while (sheet.size() < (10u << 20)) sheet += ".x{color:red}";
        EXPECT_EQ(convert("<style>" + sheet + ".b{display:none}</style>" + ab), "xwz");
        // The sheet is just over 10 MiB and more than 9 MiB of it must be ignored, so the default
        // byte bound can be about 1 MiB at most.
        EXPECT_GT(engine.LastStyle().bytesIgnored, 9u << 20);
    }
    {
        SCOPED_TRACE("100,000 rules (2 MB: with the byte bound raised, the rule bound cuts)");
        // Needs an engine of its own with the byte bound at 4 MiB. The sheet has about 2.1 million
        // bytes, which the default would cut before the rule bound was reached.
        Engine raised(With([](EngineLimits& l) { l.maxCssBytes = 4u << 20; }));
        std::string sheet;
        for (int i = 0; i < 100000; ++i) sheet += ".r" + std::to_string(i) + "{display:none}";
        // r5 is among the first rules and is hidden; r99999 is the last one, lies past the bound
        // and stays visible.
        EXPECT_EQ(
            raised.BodyInnerText("<style>" + sheet + "</style>x<i class=r5>y</i><i class=r99999>w</i>z"),
            "xwz");
        // Every rule has a single selector, so the rules kept and the rules ignored have to add up
        // to exactly 100,000.
        EXPECT_EQ(raised.LastStyle().rules, raised.Limits().maxCssRules);
        EXPECT_EQ(raised.LastStyle().rulesIgnored, 100000 - raised.Limits().maxCssRules);
    }
    {
        SCOPED_TRACE("a selector 10,000 compounds deep against 10,000 nested elements");
        // Trying such a selector against so deep a tree could cost work in proportion to the
        // product of both, 10,000 times 10,000 steps.
        const std::string html = "<style>" + Repeat("div ", 10000) + ".a{display:none}</style>" +
                                 Repeat("<div>", 10000) + "<span class=a>deep</span>" +
                                 Repeat("</div>", 10000);
        EXPECT_EQ(convert(html), "deep");
        // No rule was stored, so the selector was refused when the sheet was read and the matcher
        // had nothing to climb the tree for.
        EXPECT_EQ(engine.LastStyle().rules, 0u);
    }
    {
        SCOPED_TRACE("100,000 descendant rules against a tree as deep as the nesting bound");
        std::string sheet = ".a{display:none}";
        // Each selector ends in div, so every div is a candidate, and its ancestors have to be
        // searched for a class that no element has. That is the costliest way for a rule not to
        // match.
        for (int i = 0; i < 100000; ++i) sheet += ".n" + std::to_string(i) + " div{display:none}";
        const std::string text = convert("<style>" + sheet + "</style>" + Repeat("<div>", 100000) + "deep" +
                                         Repeat("</div>", 100000) + "<span class=a>late</span>");
        // The rule for a comes first in the sheet and is well within the bounds, yet late is
        // shown, because the work had run out before its span was reached.
        EXPECT_EQ(text, "deep\r\nlate");
        EXPECT_TRUE(engine.LastStyle().matchingStopped);
    }
    {
        SCOPED_TRACE("an element of 100,000 classes against 10,000 rules");
        std::string sheet, classes;
        // The rules look for a .z between the .cN and the .a, and no element has that class. Both
        // letters therefore stay visible, however much of the class list and the sheet is used.
        for (int i = 0; i < 10000; ++i) sheet += ".c" + std::to_string(i) + " .z .a{display:none}";
        for (int i = 0; i < 100000; ++i) classes += "c" + std::to_string(i) + " ";
        EXPECT_EQ(convert("<style>" + sheet + "</style><div class='" + classes + "'>" + ab + "</div>"),
                  "xywz");
    }
    {
        SCOPED_TRACE("unbalanced opening brackets swallow the rest of the sheet");
        // The rule for a lies inside blocks that are not closed before the sheet ends, so it is
        // part of their content and not a rule of its own.
        EXPECT_EQ(convert("<style>" + Repeat("{", 100000) + Repeat("(", 100000) + Repeat("[", 100000) +
                          ".a{display:none}</style>" + ab),
                  "xywz");
    }
    {
        SCOPED_TRACE("unbalanced closing brackets make the next selector invalid");
        // The stray brackets become part of the first selector and make it invalid, which drops
        // the rule for a. Its block is still read to the end, so the next rule starts cleanly and
        // hides w.
        EXPECT_EQ(convert("<style>" + Repeat("}", 100000) + Repeat(")", 100000) + Repeat("]", 100000) +
                          ".a{display:none}.b{display:none}</style>" + ab),
                  "xyz");
    }
    {
        SCOPED_TRACE("20,000 @import and url(): skipped, never fetched");
        // The imports take 42 bytes each, 840,000 in all, and the rule after them has to apply.
        // The default byte bound must therefore stay above that; together with the 10 MB block
        // this leaves it a narrow range.
        EXPECT_EQ(convert("<style>" + Repeat("@import url(http://example.invalid/a.css);", 20000) +
                          ".a{display:none;background:url(http://example.invalid/b.png)}</style>" + ab),
                  "xwz");
    }
    {
        SCOPED_TRACE("@media nested 100,000 deep");
        // The blocks are left open and go far beyond the nesting bound. At 14 bytes each they also
        // fill 1.4 million bytes, so the byte bound would cut the rule at their end as well.
        EXPECT_EQ(convert("<style>" + Repeat("@media screen{", 100000) + ".a{display:none}</style>" + ab),
                  "xywz");
    }
    {
        SCOPED_TRACE("a 5 MB declaration value");
        // The value is 5 million bytes long, so the byte bound cuts the sheet within it. A display
        // value that repeats none is invalid in any case, so y stays visible.
        EXPECT_EQ(convert("<style>.a{display:" + Repeat("none ", 1000000) + "}</style>" + ab), "xywz");
    }
    {
        SCOPED_TRACE("an unterminated string and comment");
        // The rule for a is complete before the string opens and has to apply; what follows the
        // quote is lost to the end of the sheet. The same holds for the open comment in the next
        // check.
        EXPECT_EQ(convert("<style>.a{display:none}.b{content:'" + Repeat("x", 100000) + "</style>" + ab),
                  "xwz");
        EXPECT_EQ(convert("<style>.a{display:none}/*" + Repeat("x", 100000) + "</style>" + ab), "xwz");
    }
}

}  // namespace
}  // namespace pv::html
