#pragma once
// The CSS that decides which text of a document a browser renders: a tokenizer and
// parser for the document's own style sheets and style attributes, and a selector matcher
// for the cascade of three properties, display (none or not), visibility and white-space.
// Everything else in a style sheet is skipped.
//
// What the matcher does not understand never matches: a selector with a pseudo-class, a
// sibling combinator or a namespace is kept out, and so are the rules of an at-rule other
// than @media and of a media query it cannot evaluate. Text is hidden only by a rule that
// a browser applies too. Nothing is ever fetched: @import and url() are only skipped.
//
// Style sheets come from mail: the text considered, the rules kept, the size of a
// selector and the work of matching are all bounded (SheetLimits). Past a bound, the
// rest is ignored; matching that runs out of work stops applying rules altogether
// rather than apply some of them.
//
// Media queries are evaluated for a desktop screen: a window of 1024 × 768 CSS pixels,
// landscape, in colour, with a fine pointer that can hover, in light mode.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pv::html::css {

// The bounds (EngineLimits gives them; see there).
struct SheetLimits {
    std::size_t maxBytes;              // style sheet text considered per document
    std::size_t maxRules;              // selectors kept; later ones are ignored
    std::size_t maxSelectorBytes;      // a rule with a longer selector is ignored
    std::size_t maxSelectorCompounds;  // so is one with a selector of more compounds
    std::size_t maxBlockNesting;       // @media within @media; deeper ones never apply
    std::size_t maxMatchSteps;         // compound tests per document
};

// Declared values, reduced to the ones the engine treats differently.
enum class Display : std::uint8_t { None, Shown };
enum class Visibility : std::uint8_t { Visible, Hidden, Inherit, Initial };
enum class WhiteSpace : std::uint8_t { Collapse, Preserve, PreserveBreaks, Inherit, Initial, Revert };

template <typename E>
struct Declared {
    E value{};
    bool set = false;
    bool important = false;
};

struct Declarations {
    Declared<Display> display;
    Declared<Visibility> visibility;
    Declared<WhiteSpace> whiteSpace;

    bool Any() const { return display.set || visibility.set || whiteSpace.set; }
};

// The declarations of a style attribute (or of a rule's block without its braces).
Declarations ParseDeclarations(std::string_view text);

// Whether a media query list (a style element's media attribute, an @media prelude)
// holds for the desktop screen described above. An empty list holds.
bool MediaApplies(std::string_view mediaList);

// An element as selectors see it. Names are lower case (as the HTML parser gives them);
// the views stay valid while the element is matched.
struct ElementView {
    std::string_view tag;
    bool html = true;  // in the HTML namespace (attribute values of some compare ignoring case)
    std::string_view id;
    std::vector<std::string_view> classes;  // without repeats
    std::vector<std::pair<std::string_view, std::string_view>> attributes;

    void Clear() {
        tag = id = {};
        html = true;
        classes.clear();
        attributes.clear();
    }
};

struct SheetStats {
    std::size_t rules = 0;         // selectors kept
    std::size_t rulesIgnored = 0;  // past maxRules
    std::size_t bytesIgnored = 0;  // past maxBytes
    std::size_t matchSteps = 0;
    bool matchingStopped = false;  // maxMatchSteps reached: no rule applied from then on
};

class StyleSheet {
public:
    // In quirks mode, class and id selectors ignore ASCII case.
    StyleSheet(const SheetLimits& limits, bool quirks);
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    // Adds the text of one style element, in document order.
    void Add(std::string_view text);

    bool Empty() const { return rules_.empty(); }
    const SheetStats& Stats() const { return stats_; }

    // The cascaded declarations for path.back() (its ancestors before it, the root first),
    // given its style attribute's: the winner for each property by importance, style
    // attribute over rules, selector weight and order. Once matching has stopped, only the
    // style attribute's.
    Declarations Cascade(std::span<const ElementView> path, const Declarations& inlineStyle);

    // Parsed form of a selector (public for the parser in css.cpp).
    enum class Kind : std::uint8_t { Tag, Id, Class, Attr };
    enum class Op : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
    enum class Case : std::uint8_t { Default, Ignore, Exact };  // [a=b], [a=b i], [a=b s]
    struct Simple {
        Kind kind;
        Op op = Op::Exists;
        Case valueCase = Case::Default;
        std::uint32_t name = 0, nameLength = 0, value = 0, valueLength = 0;  // in pool_
    };
    struct Compound {
        std::uint32_t first = 0;  // in simples_
        std::uint32_t count = 0;
        bool childOfLeft = false;  // "a > b": b is a child of a (else a descendant)
    };
    struct Rule {
        std::uint32_t first = 0;  // in compounds_
        std::uint32_t count = 0;
        std::uint32_t weight = 0;  // ids, classes and attributes, types
        std::uint32_t order = 0;
        Declarations declarations;
    };

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Index = std::unordered_map<std::string, std::vector<std::uint32_t>, StringHash, std::equal_to<>>;

private:
    friend class SheetBuilder;

    std::string_view Str(std::uint32_t at, std::uint32_t length) const {
        return std::string_view(pool_).substr(at, length);
    }
    bool MatchesCompound(const Compound& c, const ElementView& e);
    bool Matches(const Rule& r, std::span<const ElementView> path);
    void Candidates(const Index& index, std::string_view key);
    std::string_view Fold(std::string_view s);

    SheetLimits limits_;
    bool quirks_;
    std::string pool_;
    std::vector<Simple> simples_;
    std::vector<Compound> compounds_;
    std::vector<Rule> rules_;
    // Rules by the rightmost compound's id, else its first class, else its first attribute
    // name, else its tag; the rest match any element.
    Index byId_, byClass_, byAttr_, byTag_;
    std::vector<std::uint32_t> universal_;
    std::vector<std::uint32_t> candidates_;
    std::string folded_;
    std::size_t bytesUsed_ = 0;
    std::uint32_t order_ = 0;
    SheetStats stats_;
};

}  // namespace pv::html::css
