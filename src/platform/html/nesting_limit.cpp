/*
 * Scans the source from one '<' to the next and cuts out tags, so that the modelled stack of open
 * elements stays within a depth limit. LimitNesting makes a Limiter for a single pass: Run finds
 * the markup, Markup sorts it by its first characters, and StartTag and EndTag turn names into
 * small ids and update the stack. Closings that a start tag implies are applied before the depth
 * is tested, so siblings without end tags do not add up. Removed tags are counted per id, which
 * lets EndTag take out the partner of a start tag that is gone. Drop copies the input lying
 * between removed tags, and Run adds the tail, so a document that needs no cut is not copied.
 */
#include "platform/html/nesting_limit.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pv::html {
namespace {

// Names are interned to small numbers; the first few are the ones the rules below know.
enum Known : int {
    // Names longer than kMaxNameLength get this id too. All of them share one set of counters, and
    // flags_[kOther] stays 0, so InScope treats them as ordinary elements.
    kOther = 0,  // every name past the interning bound
    kHtml,
    kHead,
    kBody,
    kP,
    kLi,
    kDd,
    kDt,
    kOption,
    kOptgroup,
    kTr,
    kTd,
    kTh,
    kThead,
    kTbody,
    kTfoot,
    kSvg,
    kMath,
    kButton,
    kOl,
    kUl,
    kTable,
    kTemplate,
    kKnownCount
};

// The order must follow Known, because the constructor uses the index as the id: "p" at index 4 is
// kP. A name inserted in one list alone would shift the rules onto other elements.
constexpr std::array<std::string_view, kKnownCount> kKnownNames = {
    "",   "html",  "head",  "body",  "p",   "li",   "dd",     "dt", "option", "optgroup", "tr",      "td",
    "th", "thead", "tbody", "tfoot", "svg", "math", "button", "ol", "ul",     "table",    "template"};

// Keeps a document full of invented names from growing the tables without end. The 22 known names
// count towards it, which leaves room for 4074 others.
constexpr std::size_t kMaxInterned = 4096;
constexpr std::size_t kMaxNameLength = 32;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An exact comparison, so the name must be in lower case already; ReadName sees to that.
bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// Elements without content. StartTag and EndTag return for them before looking up an id, so they
// take no place on the stack and their tags are kept at any depth.
bool IsVoid(std::string_view n) {
    return OneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                     "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their own end tag.
bool IsRawText(std::string_view n) {
    return OneOf(n, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea",
                     "title", "plaintext"});
}

// Start tags that close an open <p>.
bool ClosesP(std::string_view n) {
    return OneOf(
        n, {"address", "article",  "aside",      "blockquote", "center",  "details", "dialog", "dir",  "div",
            "dl",      "fieldset", "figcaption", "figure",     "footer",  "header",  "hgroup", "main", "menu",
            "nav",     "ol",       "p",          "section",    "summary", "ul",      "h1",     "h2",   "h3",
            "h4",      "h5",       "h6",         "pre",        "listing", "form"});
}

// HTML start tags that end foreign (svg, math) content.
bool BreaksOutOfForeign(std::string_view n) {
    return OneOf(n, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
                     "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
                     "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
                     "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
                     "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"});
}

// Elements the parser treats as "special" (an end tag of an ordinary element is ignored
// when one of them is open above it), and the boundaries of "has an element in scope".
bool IsSpecial(std::string_view n) {
    return OneOf(n, {"address",
                     "applet",
                     "area",
                     "article",
                     "aside",
                     "base",
                     "basefont",
                     "bgsound",
                     "blockquote",
                     "body",
                     "br",
                     "button",
                     "caption",
                     "center",
                     "col",
                     "colgroup",
                     "dd",
                     "details",
                     "dir",
                     "div",
                     "dl",
                     "dt",
                     "embed",
                     "fieldset",
                     "figcaption",
                     "figure",
                     "footer",
                     "form",
                     "frame",
                     "frameset",
                     "h1",
                     "h2",
                     "h3",
                     "h4",
                     "h5",
                     "h6",
                     "head",
                     "header",
                     "hgroup",
                     "hr",
                     "html",
                     "iframe",
                     "img",
                     "input",
                     "li",
                     "link",
                     "listing",
                     "main",
                     "marquee",
                     "menu",
                     "meta",
                     "nav",
                     "noembed",
                     "noframes",
                     "noscript",
                     "object",
                     "ol",
                     "p",
                     "param",
                     "plaintext",
                     "pre",
                     "script",
                     "section",
                     "select",
                     "source",
                     "style",
                     "summary",
                     "table",
                     "tbody",
                     "td",
                     "template",
                     "textarea",
                     "tfoot",
                     "th",
                     "thead",
                     "title",
                     "tr",
                     "track",
                     "ul",
                     "wbr",
                     "xmp",
                     "foreignobject",
                     "desc",
                     "mi",
                     "mo",
                     "mn",
                     "ms",
                     "mtext",
                     "annotation-xml"});
}
bool IsScopeBoundary(std::string_view n) {
    return OneOf(n, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
                     "foreignobject", "desc", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
}
// In InScope the end tags of these look past open special elements; a scope boundary still stops
// them.
bool IsFormatting(std::string_view n) {
    return OneOf(
        n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}
// InScope gives these boundaries of their own, so that </tr> can close a cell that is still open
// inside the row.
bool IsTablePart(std::string_view n) {
    return OneOf(n, {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption"});
}

// Bits that combine: "td" is special, a scope boundary and a table part, which gives 1 + 2 + 8 =
// 11.
enum Flag : unsigned char { kSpecialFlag = 1, kScopeFlag = 2, kFormattingFlag = 4, kTableFlag = 8 };

// Worked out once, when a name gets its id, so that InScope can test bits on its walk through the
// stack instead of searching the name lists for each element.
unsigned char FlagsOf(std::string_view n) {
    return static_cast<unsigned char>(
        (IsSpecial(n) ? kSpecialFlag : 0) | (IsScopeBoundary(n) ? kScopeFlag : 0) |
        (IsFormatting(n) ? kFormattingFlag : 0) | (IsTablePart(n) ? kTableFlag : 0));
}

// Good for one Run: the result is moved out at the end and nothing resets the stack or the
// counters.
class Limiter {
public:
    Limiter(std::string_view s, std::size_t maxDepth) : s_(s), maxDepth_(maxDepth) {
        // These three vectors are indexed by id and must keep the same length; Id takes the next
        // free id from that length, starting at kKnownCount.
        inStack_.assign(kKnownCount, 0);
        dropped_.assign(kKnownCount, 0);
        flags_.assign(kKnownCount, 0);
        for (int i = 1; i < kKnownCount; ++i) {
            ids_.emplace(std::string(kKnownNames[i]), i);
            flags_[i] = FlagsOf(kKnownNames[i]);
        }
    }

    NestingResult Run() {
        std::size_t pos = 0;
        const std::size_t n = s_.size();
        while (pos < n) {
            const std::size_t lt = s_.find('<', pos);
            if (lt == std::string_view::npos) break;
            // Markup returns at least lt + 1, so the loop moves forward on any input.
            pos = Markup(lt);
        }
        if (result_.changed) result_.text.append(s_.substr(copied_));
        return std::move(result_);
    }

private:
    // Handles the markup that starts at '<' (position lt); returns the position after it.
    std::size_t Markup(std::size_t lt) {
        const std::size_t n = s_.size();
        if (lt + 1 >= n) return n;
        const char c = s_[lt + 1];
        if (c == '!') {
            // The two short forms have to be tested before the search, or "<!-->" would run on to
            // some later "-->". A comment that is not closed takes the rest of the input.
            if (s_.compare(lt, 4, "<!--") == 0) {
                std::size_t p = lt + 4;
                if (p < n && s_[p] == '>') return p + 1;                          // <!-->
                if (p + 1 < n && s_[p] == '-' && s_[p + 1] == '>') return p + 2;  // <!--->
                const std::size_t e = s_.find("-->", p);
                return e == std::string_view::npos ? n : e + 3;
            }
            // Other "<!" markup, such as a doctype, ends at the first '>'; quotes play no part.
            return AfterChar(lt + 2, '>');
        }
        if (c == '?') return AfterChar(lt + 2, '>');
        if (c == '/') {
            if (lt + 2 < n && IsAsciiLetter(s_[lt + 2])) return EndTag(lt);
            // "</" without a letter after it, as in "</ div>", is no end tag: it is skipped up to
            // '>' and closes nothing.
            return AfterChar(lt + 2, '>');
        }
        if (IsAsciiLetter(c)) return StartTag(lt);
        return lt + 1;  // a '<' in text
    }

    // A missing character gives the end of the input rather than npos, so the result can serve
    // directly as the next position.
    std::size_t AfterChar(std::size_t from, char ch) const {
        const std::size_t e = s_.find(ch, from);
        return e == std::string_view::npos ? s_.size() : e + 1;
    }

    // Reads the tag name that starts at p into name_; returns the position after it.
    std::size_t ReadName(std::size_t p) {
        name_.clear();
        const std::size_t n = s_.size();
        while (p < n && !IsSpace(s_[p]) && s_[p] != '/' && s_[p] != '>') {
            // Stores up to 33 characters, one more than the limit, so that Id can tell a name that
            // is too long from one of exactly 32. The rest of the name is still consumed.
            if (name_.size() <= kMaxNameLength) name_.push_back(Lower(s_[p]));
            ++p;
        }
        return p;
    }

    // Skips the attributes of a tag up to and including its '>'; quotes count only in a
    // value. Sets selfClosing_ when the tag ends with "/>". Returns npos at the end of input
    // (the parser drops such an unfinished tag).
    std::size_t SkipAttributes(std::size_t p) {
        const std::size_t n = s_.size();
        selfClosing_ = false;
        // Stays set over blanks after '=', so the '>' inside title = "x>y" does not end the tag.
        // In b=c"d the letter c clears it, and the quote is then a plain character.
        bool afterEquals = false;
        while (p < n) {
            const char ch = s_[p];
            if (ch == '>') {
                selfClosing_ = p > 0 && s_[p - 1] == '/';
                return p + 1;
            }
            if (afterEquals && (ch == '"' || ch == '\'')) {
                const std::size_t e = s_.find(ch, p + 1);
                if (e == std::string_view::npos) return std::string_view::npos;
                p = e + 1;
                afterEquals = false;
                continue;
            }
            if (ch == '=')
                afterEquals = true;
            else if (!IsSpace(ch))
                afterEquals = false;
            ++p;
        }
        return std::string_view::npos;
    }

    // The lookup comes before the test of the bound, so names that already have an id keep it once
    // the table is full.
    int Id(const std::string& name) {
        if (name.size() > kMaxNameLength) return kOther;
        auto it = ids_.find(name);
        if (it != ids_.end()) return it->second;
        if (ids_.size() >= kMaxInterned) return kOther;
        const int id = static_cast<int>(inStack_.size());
        ids_.emplace(name, id);
        inStack_.push_back(0);
        dropped_.push_back(0);
        flags_.push_back(FlagsOf(name));
        return id;
    }

    // Push and Pop change stack_ and inStack_ together. That keeps inStack_[id] equal to the
    // number of times id is on the stack, and Open can answer without a search.
    void Push(int id) {
        stack_.push_back(id);
        ++inStack_[id];
    }
    void Pop() {
        --inStack_[stack_.back()];
        stack_.pop_back();
    }
    // Pops up to and including the innermost open element of one of the ids.
    void PopTo(std::initializer_list<int> ids) {
        // With none of the ids on the stack this would empty it, so callers test Open first. With
        // body, ul, li, b open, PopTo({kLi}) leaves body and ul.
        while (!stack_.empty()) {
            const int top = stack_.back();
            Pop();
            for (int id : ids)
                if (top == id) return;
        }
    }
    bool Open(int id) const { return inStack_[id] > 0; }
    bool InForeign() const { return Open(kSvg) || Open(kMath); }

    // Leaves the bytes [from, to) out of the result.
    void Drop(std::size_t from, std::size_t to) {
        if (!result_.changed) {
            result_.changed = true;
            result_.text.reserve(s_.size());
        }
        // Ranges must arrive in ascending order without overlap. For "<b><i>x</i></b>" and a depth
        // of 1, dropping [3, 6) appends "<b>", dropping [7, 11) appends "x", and Run adds "</b>".
        result_.text.append(s_.substr(copied_, from - copied_));
        copied_ = to;
        ++result_.droppedTags;
    }

    std::size_t StartTag(std::size_t lt) {
        std::size_t p = ReadName(lt + 1);
        const std::string name = name_;
        p = SkipAttributes(p);
        // No '>' up to the end of the input: returning the size ends the pass, and nothing of this
        // tag is removed.
        if (p == std::string_view::npos) return s_.size();

        if (IsRawText(name)) {
            // This element has no end tag; all that follows it is text.
            if (name == "plaintext") return s_.size();
            return SkipRawText(p, name);
        }
        if (IsVoid(name)) return p;
        const int id = Id(name);
        // "/>" closes an element only in foreign content: there <path/> takes no place on the
        // stack, while <div/> in HTML opens a div like any other start tag.
        if (InForeign()) {
            // Closes every open svg and math with all that was opened inside: with body, svg, g
            // open, a <div> leaves body alone and is then handled as HTML.
            if (BreaksOutOfForeign(name)) {
                while (InForeign()) Pop();
            } else if (selfClosing_) {
                return p;
            }
        }
        switch (id) {
            case kHtml:
            case kBody:
                if (Open(id)) return p;  // merged into the element already open
                break;
            case kHead:
                if (Open(kHead) || Open(kBody)) return p;
                break;
            case kLi:
                if (Open(kLi)) PopTo({kLi});
                break;
            case kDd:
            case kDt:
                if (Open(kDd) || Open(kDt)) PopTo({kDd, kDt});
                break;
            case kOption:
            case kOptgroup:
                if (!stack_.empty() && (stack_.back() == kOption || stack_.back() == kOptgroup)) Pop();
                break;
            case kTr:
                if (Open(kTr)) PopTo({kTr});
                break;
            case kTd:
            case kTh:
                if (Open(kTd) || Open(kTh)) PopTo({kTd, kTh});
                break;
            case kThead:
            case kTbody:
            case kTfoot:
                if (Open(kThead) || Open(kTbody) || Open(kTfoot)) PopTo({kThead, kTbody, kTfoot});
                break;
            default:
                break;
        }
        if (ClosesP(name) && Open(kP)) PopTo({kP});
        // Void and raw-text tags such as meta, link, title and script have returned above, so they
        // leave the head open.
        if (!stack_.empty() && stack_.back() == kHead) Pop();  // body content ends the head

        // Tested after the implied closings: with a limit of 2 and body, p open, another <p> takes
        // the place just freed and is kept. The stack therefore never holds more than maxDepth_
        // entries, and with a limit of 0 nothing is pushed.
        if (stack_.size() >= maxDepth_) {
            ++dropped_[id];
            Drop(lt, p);
            return p;
        }
        Push(id);
        return p;
    }

    std::size_t EndTag(std::size_t lt) {
        std::size_t p = ReadName(lt + 2);
        const std::string name = name_;
        p = SkipAttributes(p);
        if (p == std::string_view::npos) return s_.size();
        if (IsVoid(name)) return p;
        const int id = Id(name);
        if (id == kHtml || id == kBody) return p;  // the parser keeps both open to the end
        // Has to come before the stack is consulted, since a removed element lay deeper than the
        // open ones. With a limit of 2 and three nested divs, the third start tag goes, the first
        // </div> goes with it, and the other two close the divs that were kept.
        if (dropped_[id] > 0) {
            --dropped_[id];
            Drop(lt, p);
            return p;
        }
        // An end tag that closes nothing stays in the text and leaves the stack alone. Open is the
        // cheap test and spares the walk for names that are not open.
        if (Open(id) && InScope(id)) PopTo({id});
        return p;
    }

    // Whether the parser would act on an end tag for id: the element is open and no
    // boundary of its scope (for an ordinary element also no special element) is above it.
    bool InScope(int id) const {
        const unsigned char f = flags_[id];
        const bool tablePart = f & kTableFlag;
        // With span, div open, </span> stops at the div and is ignored.
        const bool ordinary = !(f & (kSpecialFlag | kFormattingFlag));
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            const int e = *it;
            // Comes before the boundary tests, so an element that is itself a boundary, such as
            // object, can be closed by its own end tag.
            if (e == id) return true;
            if (tablePart) {
                // With table, tr, td open, </tr> passes the cell and finds its row; a </tr> inside
                // a nested table stops at that table and cannot close the outer row.
                if (e == kHtml || e == kTable || e == kTemplate) return false;
                continue;
            }
            const unsigned char g = flags_[e];
            if (g & kScopeFlag) return false;
            if (ordinary && (g & kSpecialFlag)) return false;
            // p and li are special themselves, so the rule for ordinary elements does not hold
            // them back and each needs its own limit. With ul, li, ul open, </li> stops at the
            // inner list and the outer item stays open.
            if (id == kP && e == kButton) return false;
            if (id == kLi && (e == kOl || e == kUl)) return false;
        }
        return false;
    }

    // Content of a raw-text element: everything up to "</name" followed by a blank, '/' or
    // '>', or to the end of the input.
    std::size_t SkipRawText(std::size_t p, const std::string& name) {
        const std::size_t n = s_.size();
        while (p < n) {
            const std::size_t e = s_.find("</", p);
            if (e == std::string_view::npos) return n;
            std::size_t q = e + 2;
            std::size_t k = 0;
            while (k < name.size() && q + k < n && Lower(s_[q + k]) == name[k]) ++k;
            // The whole name must match and then end: "</SCRIPT >" closes a script, "</scripts>"
            // is still content.
            if (k == name.size() &&
                (q + k >= n || IsSpace(s_[q + k]) || s_[q + k] == '/' || s_[q + k] == '>'))
                return AfterChar(q + k, '>');
            // Resumes right behind this "</" rather than behind the letters compared, so the real
            // end tag in "</sc</script>" is found.
            p = e + 2;
        }
        return n;
    }

    // A view that owns nothing: the caller's text must outlive the Limiter.
    std::string_view s_;
    std::size_t maxDepth_;
    std::unordered_map<std::string, int> ids_;
    std::vector<int> inStack_;          // per id: how often it is open
    std::vector<int> dropped_;          // per id: start tags removed whose end tag is still to come
    std::vector<unsigned char> flags_;  // per id: Flag bits
    // Ids of the open elements, outermost first; its size is the depth that is limited.
    std::vector<int> stack_;
    // Filled by ReadName and overwritten at the next tag.
    std::string name_;
    bool selfClosing_ = false;
    // Input before this position has been either appended to result_.text or dropped; it stays 0
    // until the first Drop.
    std::size_t copied_ = 0;
    NestingResult result_;
};

}  // namespace

NestingResult LimitNesting(std::string_view html, std::size_t maxDepth) {
    return Limiter(html, maxDepth).Run();
}

}  // namespace pv::html
