#pragma once
// The HTML engine: parses an HTML document (gumbo, the HTML5 parsing algorithm) and gives
// the rendered text of its BODY element as a browser's innerText does: markup removed,
// character references decoded, white space collapsed, script, style, head and hidden
// elements left out, block elements and <br> as line breaks (CR LF, two around a
// paragraph), table cells separated by tabs and rows by line breaks, <pre> text kept as
// written, the options of a <select> one a line, only the summary of a closed <details>.
//
// The document's own style sheets and style attributes count as far as they decide what
// is rendered: display:none, visibility and white-space (see css.h). No scripting, no
// network: nothing a document refers to is fetched.
//
// Outside HTML is hostile: the input is bounded in size, the tree in depth (see
// nesting_limit.h), the parse in memory and time, the style sheets in size and matching
// work; the tree is walked without recursion. Whatever goes wrong, the result is empty
// text, never a crash or a hang.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pv::html {

struct EngineLimits {
    std::size_t maxInputBytes = 64u << 20;  // larger documents give ""
    std::size_t maxDepth = 512;             // deeper start tags are not nested further
    std::size_t maxMemoryBytes = 2u << 30;  // the parser's own allocations
    double baseSeconds = 5.0;               // the parse gives up after
    double secondsPerMegabyte = 2.0;        //   base + size in MB × this (a slow build parses
                                            //   about 1.5 MB a second)
    // Style sheets: past a bound, the rest is ignored (never guessed at).
    std::size_t maxCssBytes = 1u << 20;      // of <style> text per document
    std::size_t maxCssRules = 10000;         // selectors kept (a rule "a, b" holds two)
    std::size_t maxSelectorBytes = 1024;     // a rule with a longer selector is ignored,
    std::size_t maxSelectorCompounds = 32;   //   and one with a selector of more compounds
    std::size_t maxCssNesting = 16;          // @media blocks within each other
    std::size_t maxMatchSteps = 10'000'000;  // selector tests per document; past it no
                                             //   rule applies to the rest of the tree
};

// What became of the last document's style sheets (for tests and the log).
struct StyleOutcome {
    std::size_t rules = 0;         // selectors kept
    std::size_t rulesIgnored = 0;  // past maxCssRules
    std::size_t bytesIgnored = 0;  // past maxCssBytes
    bool matchingStopped = false;  // maxMatchSteps reached
};

// Why the last conversion gave what it gave (for tests and the log).
enum class EngineOutcome { Converted, Blank, TooLarge, OutOfMemory, OutOfTime, Failed };

class Engine {
public:
    explicit Engine(EngineLimits limits = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // innerText of the BODY element of a document given as UTF-8 ("" when there is none).
    std::string BodyInnerText(std::string_view utf8Html);

    EngineOutcome LastOutcome() const { return outcome_; }
    std::size_t LastDroppedTags() const { return droppedTags_; }
    const StyleOutcome& LastStyle() const { return style_; }
    const EngineLimits& Limits() const { return limits_; }

    struct Arena;

private:
    EngineLimits limits_;
    EngineOutcome outcome_ = EngineOutcome::Blank;
    std::size_t droppedTags_ = 0;
    StyleOutcome style_;
    std::unique_ptr<Arena> arena_;
};

}  // namespace pv::html
