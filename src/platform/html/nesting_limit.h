#pragma once
// A cheap pass over HTML source that keeps the element tree the parser will build no deeper
// than a bound. gumbo checks its stack of open elements for every start tag, so a document
// of n nested open tags costs it n² steps (100,000 unclosed <div>s take minutes). Browsers
// cap the tree depth the same way (a start tag past the bound is not nested further).
//
// The pass models the stack of open elements roughly: void elements never open, <p>, <li>,
// <dd>/<dt>, <option>, table rows, cells and sections close an open one of their kind, an
// end tag closes up to its element, raw-text elements (script, style, title, textarea, ...)
// are skipped whole. It overestimates the depth rather than underestimates it, so ordinary
// documents pass unchanged. Start tags beyond the bound are removed together with their end
// tags; the text between them stays. Every byte is looked at a bounded number of times.

#include <cstddef>
#include <string>
#include <string_view>

namespace pv::html {

struct NestingResult {
    std::string text;             // the limited source; empty when nothing was removed
    bool changed = false;         // false: use the input as it is
    std::size_t droppedTags = 0;  // start and end tags removed
};

NestingResult LimitNesting(std::string_view html, std::size_t maxDepth);

}  // namespace pv::html
