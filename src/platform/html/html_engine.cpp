#include "platform/html/html_engine.h"

#include <gumbo.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/html/css.h"
#include "platform/html/nesting_limit.h"

namespace pv::html {

// Every allocation gumbo makes goes through here. The arena keeps what it hands out, so
// that the whole tree is freed at once without gumbo's own (recursive) destruction, and so
// that a parse that runs out of memory or time can be abandoned: the allocator jumps back
// out of gumbo (plain C, nothing to unwind) and the arena frees what it had handed out.
//
// gumbo makes a great many small allocations (nodes, vectors, growing string buffers) and
// frees many of them soon after; they come from chunks of the arena, with a free list per
// size class, rather than one malloc each. Large blocks are malloc'd one by one and kept
// in a list. The memory bound counts what is handed out and not yet freed.
struct Engine::Arena {
    // In front of every allocation; the last word tells a small one from a large one.
    struct alignas(std::max_align_t) Block {  // large
        Block* prev;
        Block* next;
        std::size_t size;
        std::size_t tag;  // kLarge
    };
    struct alignas(std::max_align_t) SmallHeader {
        std::size_t unused;
        std::size_t tag;  // the size class
    };
    struct FreeSmall {
        FreeSmall* next;
    };
    struct alignas(std::max_align_t) Chunk {
        Chunk* next;
    };
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kGranule = alignof(std::max_align_t);
    static constexpr std::size_t kSmallClasses = 16;  // up to 16 granules
    static constexpr std::size_t kMaxSmall = kGranule * kSmallClasses;
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static constexpr std::size_t kKeptChunks = 16;  // kept for the next document
    static constexpr std::size_t kLarge = ~std::size_t{0};

    Block list{&list, &list, 0, kLarge};
    Chunk* used = nullptr;   // chunks handing out small blocks, the newest first
    Chunk* spare = nullptr;  // kept for the next document
    std::size_t spareCount = 0;
    std::size_t chunkUsed = kChunkBytes;  // bytes taken of `used`
    FreeSmall* freeLists[kSmallClasses] = {};

    std::size_t live = 0;
    std::size_t limit = 0;
    Clock::time_point deadline;
    unsigned sinceClock = 0;
    EngineOutcome failure = EngineOutcome::Failed;
    std::jmp_buf escape;

    ~Arena() {
        ReleaseAll();
        FreeChunks(spare);
    }

    [[noreturn]] void Abandon(EngineOutcome why) {
        failure = why;
        std::longjmp(escape, 1);
    }

    void* Allocate(std::size_t size) {
        if (size > limit || live > limit - size) Abandon(EngineOutcome::OutOfMemory);
        if (++sinceClock >= 256) {
            sinceClock = 0;
            if (Clock::now() > deadline) Abandon(EngineOutcome::OutOfTime);
        }
        if (size <= kMaxSmall) return AllocateSmall(size);
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!b) Abandon(EngineOutcome::OutOfMemory);
        b->size = size;
        b->tag = kLarge;
        b->prev = &list;
        b->next = list.next;
        list.next->prev = b;
        list.next = b;
        live += size;
        return b + 1;
    }

    void* AllocateSmall(std::size_t size) {
        const std::size_t cls = size == 0 ? 0 : (size - 1) / kGranule;
        if (FreeSmall* f = freeLists[cls]) {
            freeLists[cls] = f->next;
            live += (cls + 1) * kGranule;
            return f;
        }
        const std::size_t need = sizeof(SmallHeader) + (cls + 1) * kGranule;
        if (chunkUsed + need > kChunkBytes) NextChunk();
        auto* h = reinterpret_cast<SmallHeader*>(reinterpret_cast<char*>(used) + chunkUsed);
        chunkUsed += need;
        h->tag = cls;
        live += (cls + 1) * kGranule;
        return h + 1;
    }

    void NextChunk() {
        Chunk* c = spare;
        if (c) {
            spare = c->next;
            --spareCount;
        } else {
            c = static_cast<Chunk*>(std::malloc(kChunkBytes));
            if (!c) Abandon(EngineOutcome::OutOfMemory);
        }
        c->next = used;
        used = c;
        chunkUsed = sizeof(Chunk);
    }

    void Free(void* p) {
        if (!p) return;
        const std::size_t tag = *(static_cast<const std::size_t*>(p) - 1);
        if (tag != kLarge) {
            live -= (tag + 1) * kGranule;
            auto* f = static_cast<FreeSmall*>(p);
            f->next = freeLists[tag];
            freeLists[tag] = f;
            return;
        }
        Block* b = static_cast<Block*>(p) - 1;
        b->prev->next = b->next;
        b->next->prev = b->prev;
        live -= b->size;
        std::free(b);
    }

    static void FreeChunks(Chunk* c) {
        while (c) {
            Chunk* next = c->next;
            std::free(c);
            c = next;
        }
    }

    void ReleaseAll() {
        Block* b = list.next;
        while (b != &list) {
            Block* next = b->next;
            std::free(b);
            b = next;
        }
        list.prev = list.next = &list;
        // A few chunks stay for the next document; a large document's go back.
        while (used) {
            Chunk* next = used->next;
            if (spareCount < kKeptChunks) {
                used->next = spare;
                spare = used;
                ++spareCount;
            } else {
                std::free(used);
            }
            used = next;
        }
        chunkUsed = kChunkBytes;
        std::fill(std::begin(freeLists), std::end(freeLists), nullptr);
        live = 0;
    }

    static void* GumboAllocate(void* arena, std::size_t size) {
        return static_cast<Arena*>(arena)->Allocate(size);
    }
    static void GumboFree(void* arena, void* p) { static_cast<Arena*>(arena)->Free(p); }
};

namespace {

// Kept apart so that nothing with a destructor lives between setjmp and the jump back.
GumboOutput* ParseInArena(Engine::Arena& arena, const GumboOptions& options, const char* data,
                          std::size_t size) {
    if (setjmp(arena.escape) != 0) return nullptr;
    return gumbo_parse_with_options(&options, data, size);
}

bool IsHtml(const GumboNode* n, GumboTag tag) {
    return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag &&
           n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// Elements whose content is never rendered (display: none in a browser's own style sheet,
// or fallback content that a browser does not show).
bool NotRendered(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_PARAM:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
        case GUMBO_TAG_DATALIST:
        case GUMBO_TAG_AREA:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_COLGROUP:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_RP:
        case GUMBO_TAG_DESC:
            return true;
        default:
            return false;
    }
}

// Required line breaks around an element: 2 for a paragraph, 1 for a block-level box.
int BreaksAround(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_P:
            return 2;
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DIR:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_OPTGROUP:
        case GUMBO_TAG_OPTION:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_TEXTAREA:
            return 1;
        default:
            return 0;
    }
}

// How an element's text treats white space: collapsed (normal, nowrap), kept (pre,
// pre-wrap, break-spaces), or collapsed but with its line breaks kept (pre-line).
enum class Space { Collapse, Preserve, PreserveBreaks };

// The white space of an element's text by the browser's own style sheet, if it sets one.
// In quirks mode, a table starts again from normal white space.
bool DefaultSpace(const GumboElement& e, bool quirks, Space& space) {
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (e.tag) {
        case GUMBO_TAG_TABLE:
            if (!quirks) return false;
            space = Space::Collapse;
            return true;
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_TEXTAREA:
            space = Space::Preserve;
            return true;
        case GUMBO_TAG_NOBR:
            space = Space::Collapse;
            return true;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            if (!gumbo_get_attribute(&e.attributes, "nowrap")) return false;
            space = Space::Collapse;
            return true;
        default:
            return false;
    }
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsSection(const GumboNode* n) {
    return IsHtml(n, GUMBO_TAG_TBODY) || IsHtml(n, GUMBO_TAG_THEAD) || IsHtml(n, GUMBO_TAG_TFOOT);
}

bool IsTextNode(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

// Collects the rendered text: runs of white space collapse to one blank, blanks at the
// start and end of a line go, and the required line breaks between blocks collapse to
// the largest count asked for (none at the start or the end of the text).
//
// Text that is laid out but not shown (visibility:hidden) still counts in the
// collapsing: the blanks on either side of it stay, as on the screen.
class TextBuilder {
public:
    explicit TextBuilder(std::size_t reserve) { out_.reserve(reserve); }

    void RequireBreaks(int n) {
        breaks_ = std::max(breaks_, n);
        LineBoundary();
    }

    // Where a line ends on the screen, also around a block or <br> that is not visible:
    // blanks before it go, and so do those after it.
    void LineBoundary() {
        space_ = false;
        lineStart_ = true;
    }

    // A tab between cells, a line break for <br> or between table rows.
    void Literal(std::string_view s) {
        FlushBreaks();
        space_ = false;
        out_.append(s);
        lineStart_ = true;
    }

    // A box laid out in the line as one piece (a <select>): the blanks on either side of
    // it are inside the line, and what it holds is laid out on lines of its own.
    void BeginAtom() {
        if (space_ && spaceShown_) Emit(' ');
        space_ = false;
    }
    void EndAtom() {
        space_ = false;
        lineStart_ = false;
    }

    void Text(std::string_view t, Space mode, bool visible) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            const bool newline = c == '\n' || c == '\r';
            if (newline && c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            if (mode == Space::Preserve) {
                if (space_ && spaceShown_) Emit(' ');  // a collapsible blank before kept ones stays
                if (visible) {
                    FlushBreaks();
                    if (newline)
                        out_.append("\r\n");
                    else
                        out_.push_back(c);
                }
                space_ = false;
                lineStart_ = newline;
                continue;
            }
            if (newline && mode == Space::PreserveBreaks) {
                if (visible) {
                    FlushBreaks();
                    out_.append("\r\n");
                }
                space_ = false;
                lineStart_ = true;
                continue;
            }
            if (IsSpace(c)) {
                if (!lineStart_ && !space_) {
                    space_ = true;
                    spaceShown_ = visible;  // a run of blanks shows as its first one
                }
                continue;
            }
            if (visible) {
                if (space_ && spaceShown_) Emit(' ');
                FlushBreaks();
                out_.push_back(c);
            } else if (space_ && spaceShown_) {
                Emit(' ');
            }
            space_ = false;
            lineStart_ = false;
        }
    }

    std::string Take() { return std::move(out_); }

private:
    // A blank that stays in the line: pending line breaks come before it.
    void Emit(char c) {
        FlushBreaks();
        out_.push_back(c);
    }

    void FlushBreaks() {
        if (breaks_ > 0 && !out_.empty())
            for (int i = 0; i < breaks_; ++i) out_.append("\r\n");
        breaks_ = 0;
    }

    std::string out_;
    int breaks_ = 0;
    bool space_ = false;      // a blank is pending
    bool spaceShown_ = true;  //   and it came from visible text
    bool lineStart_ = true;
};

const GumboNode* FindBody(const GumboOutput* out) {
    if (!out || !out->root || out->root->type != GUMBO_NODE_ELEMENT) return nullptr;
    const GumboVector& kids = out->root->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto* n = static_cast<const GumboNode*>(kids.data[i]);
        if (IsHtml(n, GUMBO_TAG_BODY)) return n;
    }
    return nullptr;
}

// Calls visit(node) for every node below n in tree order, n itself not included; children
// of an element for which descend(element) is false are skipped. No recursion.
template <typename Descend, typename Visit>
void ForEachDescendant(const GumboNode* n, Descend descend, Visit visit) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{n, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const GumboVector& kids = node->v.element.children;
        if (next >= kids.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(kids.data[next++]);
        visit(child);
        if (child->type == GUMBO_NODE_ELEMENT && descend(child)) stack.push_back({child, 0});
    }
}

// Every text below n, as written (what a browser's textContent gives).
std::string TextContent(const GumboNode* n) {
    std::string out;
    ForEachDescendant(
        n, [](const GumboNode*) { return true; },
        [&](const GumboNode* c) {
            if (!IsTextNode(c)) return;
            for (const char* p = c->v.text.text; *p; ++p) {
                if (*p == '\n')
                    out.append("\r\n");
                else
                    out.push_back(*p);
            }
        });
    return out;
}

// An option's text as a select shows it: its text without that of scripts, blanks
// stripped at both ends and collapsed between. Styles inside the option do not count.
std::string OptionText(const GumboNode* option) {
    std::string raw;
    ForEachDescendant(
        option, [](const GumboNode* e) { return e->v.element.tag != GUMBO_TAG_SCRIPT; },
        [&](const GumboNode* c) {
            if (IsTextNode(c)) raw.append(c->v.text.text);
        });
    std::string out;
    bool blank = false;
    for (char c : raw) {
        if (IsSpace(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

bool IsStyleElement(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_STYLE &&
           (n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML ||
            n->v.element.tag_namespace == GUMBO_NAMESPACE_SVG);
}

// The document's style sheets in tree order: <style> elements for the screen, in text/css
// or of no type; none inside a <template>, whose content is not in the document.
void CollectStyleSheets(const GumboNode* root, css::StyleSheet& sheet) {
    std::string text;
    ForEachDescendant(
        root, [](const GumboNode* e) { return !IsStyleElement(e); },
        [&](const GumboNode* n) {
            if (!IsStyleElement(n)) return;
            const GumboElement& e = n->v.element;
            const GumboAttribute* type = gumbo_get_attribute(&e.attributes, "type");
            if (type && type->value[0] && strcasecmp(type->value, "text/css") != 0) return;
            const GumboAttribute* media = gumbo_get_attribute(&e.attributes, "media");
            if (media && !css::MediaApplies(media->value)) return;
            text.clear();
            for (unsigned i = 0; i < e.children.length; ++i) {
                const auto* c = static_cast<const GumboNode*>(e.children.data[i]);
                if (IsTextNode(c)) text.append(c->v.text.text);
            }
            sheet.Add(text);
        });
}

// Depth-first walk with an explicit stack: the tree may be as deep as the nesting bound
// allows, and nothing here recurses.
class Walker {
public:
    Walker(css::StyleSheet& sheet, bool quirks, std::size_t sizeHint)
        : sheet_(sheet), quirks_(quirks), text_(sizeHint / 2) {}

    std::string InnerText(const GumboNode* html, const GumboNode* body) {
        // The root's style reaches the body by inheritance; a root or body that is not
        // rendered gives its text as written, as a browser's innerText does.
        Frame root{html, 0, true, Space::Collapse, false, kNone};
        Computed c;
        if (!Compute(html, root, c)) return TextContent(body);
        root.visible = c.visible;
        root.space = c.space;
        stack_.push_back(root);
        if (!Enter(body)) return TextContent(body);
        while (stack_.size() > 1) {
            Frame& f = stack_.back();
            const GumboVector& kids = f.node->v.element.children;
            if (f.next >= kids.length) {
                const Frame done = f;
                stack_.pop_back();
                Leave(done);
                continue;
            }
            const unsigned index = f.next++;
            const auto* child = static_cast<const GumboNode*>(kids.data[index]);
            if (f.closedDetails && index != f.summary) continue;  // not rendered
            if (IsTextNode(child)) {
                text_.Text(child->v.text.text, f.space, f.visible);
            } else if (child->type == GUMBO_NODE_ELEMENT) {
                Enter(child);  // may invalidate f
            }
        }
        return text_.Take();
    }

private:
    static constexpr unsigned kNone = ~0u;

    struct Frame {
        const GumboNode* node;
        unsigned next;
        bool visible;
        Space space;
        bool closedDetails;  // only the summary child (at index summary) is rendered
        unsigned summary;
        // Of a row: its last visible cell so far owes a tab to the next rendered cell; of
        // a table: its last visible row so far owes a line break to the next rendered row.
        // One left out (display:none) neither owes nor pays; an invisible one pays what is
        // owed but owes nothing itself.
        bool owesSeparator = false;
    };
    struct Computed {
        bool visible;
        Space space;
    };

    // The element's style, its parent's frame given; false when it is not rendered.
    bool Compute(const GumboNode* n, const Frame& parent, Computed& out) {
        const GumboElement& e = n->v.element;
        const GumboAttribute* styleAttr = gumbo_get_attribute(&e.attributes, "style");
        css::Declarations d;
        if (styleAttr) d = css::ParseDeclarations(styleAttr->value);
        if (!sheet_.Empty() && !sheet_.Stats().matchingStopped) {
            const std::size_t depth = stack_.size();
            FillView(n, depth);
            d = sheet_.Cascade(std::span<const css::ElementView>(views_).first(depth + 1), d);
        }
        const bool hiddenByDefault = gumbo_get_attribute(&e.attributes, "hidden") != nullptr;
        if (d.display.set ? d.display.value == css::Display::None : hiddenByDefault) return false;
        out.visible = parent.visible;
        if (d.visibility.set) {
            switch (d.visibility.value) {
                case css::Visibility::Visible:
                case css::Visibility::Initial:
                    out.visible = true;
                    break;
                case css::Visibility::Hidden:
                    out.visible = false;
                    break;
                case css::Visibility::Inherit:
                    break;
            }
        }
        Space byDefault = parent.space;
        DefaultSpace(e, quirks_, byDefault);
        out.space = byDefault;
        if (d.whiteSpace.set) {
            switch (d.whiteSpace.value) {
                case css::WhiteSpace::Collapse:
                case css::WhiteSpace::Initial:
                    out.space = Space::Collapse;
                    break;
                case css::WhiteSpace::Preserve:
                    out.space = Space::Preserve;
                    break;
                case css::WhiteSpace::PreserveBreaks:
                    out.space = Space::PreserveBreaks;
                    break;
                case css::WhiteSpace::Inherit:
                    out.space = parent.space;
                    break;
                case css::WhiteSpace::Revert:
                    break;
            }
        }
        return true;
    }

    // The element as selectors see it, after its ancestors' in views_.
    void FillView(const GumboNode* n, std::size_t depth) {
        if (views_.size() < depth + 1) {
            views_.resize(depth + 1);
            tagNames_.resize(depth + 1);
        }
        css::ElementView& v = views_[depth];
        v.Clear();
        const GumboElement& e = n->v.element;
        v.html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
        if (e.tag != GUMBO_TAG_UNKNOWN) {
            v.tag = gumbo_normalized_tagname(e.tag);
        } else {
            GumboStringPiece piece = e.original_tag;
            gumbo_tag_from_original_text(&piece);
            std::string& name = tagNames_[depth];
            name.assign(piece.data, piece.length);
            for (char& ch : name)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            v.tag = name;
        }
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            const std::string_view name = a->name, value = a->value;
            v.attributes.emplace_back(name, value);
            if (name == "id") v.id = value;
            if (name != "class") continue;
            for (std::size_t at = 0; at < value.size();) {
                while (at < value.size() && IsSpace(value[at])) ++at;
                std::size_t end = at;
                while (end < value.size() && !IsSpace(value[end])) ++end;
                if (end > at) v.classes.push_back(value.substr(at, end - at));
                at = end;
            }
        }
        std::sort(v.classes.begin(), v.classes.end());
        v.classes.erase(std::unique(v.classes.begin(), v.classes.end()), v.classes.end());
    }

    // Opens an element; false when it is not rendered.
    bool Enter(const GumboNode* n) {
        const GumboElement& e = n->v.element;
        const bool html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
        if (NotRendered(e.tag)) return false;
        Computed c;
        if (!Compute(n, stack_.back(), c)) return false;
        if (html && e.tag == GUMBO_TAG_BR) {
            if (c.visible)
                text_.Literal("\r\n");
            else
                text_.LineBoundary();
            return true;
        }
        if (html && e.tag == GUMBO_TAG_SELECT) {
            Options(n, c.visible);
            return true;
        }
        if (html && (e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH || e.tag == GUMBO_TAG_TR))
            if (Frame* owner = SeparatorOwner(e.tag); owner && owner->owesSeparator) {
                text_.Literal(e.tag == GUMBO_TAG_TR ? "\r\n" : "\t");
                owner->owesSeparator = false;
            }
        if (int b = html ? BreaksAround(e.tag) : 0) c.visible ? text_.RequireBreaks(b) : text_.LineBoundary();
        Frame f{n, 0, c.visible, c.space, false, kNone};
        if (html && e.tag == GUMBO_TAG_DETAILS && !gumbo_get_attribute(&e.attributes, "open")) {
            f.closedDetails = true;
            for (unsigned i = 0; i < e.children.length; ++i)
                if (IsHtml(static_cast<const GumboNode*>(e.children.data[i]), GUMBO_TAG_SUMMARY)) {
                    f.summary = i;
                    break;
                }
        }
        stack_.push_back(f);
        return true;
    }

    void Leave(const Frame& f) {
        const GumboNode* n = f.node;
        const GumboElement& e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return;
        if (!f.visible) {
            if (BreaksAround(e.tag)) text_.LineBoundary();
            return;
        }
        if (e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH || e.tag == GUMBO_TAG_TR)
            if (Frame* owner = SeparatorOwner(e.tag)) owner->owesSeparator = true;
        if (int b = BreaksAround(e.tag)) text_.RequireBreaks(b);
    }

    // For a cell, its row's frame; for a row, its table's (the parent, or the parent of
    // its section). The element itself is not on the stack.
    Frame* SeparatorOwner(GumboTag tag) {
        Frame* parent = &stack_.back();
        if (tag != GUMBO_TAG_TR) return IsHtml(parent->node, GUMBO_TAG_TR) ? parent : nullptr;
        if (IsSection(parent->node) && stack_.size() > 1) parent = &stack_[stack_.size() - 2];
        return IsHtml(parent->node, GUMBO_TAG_TABLE) ? parent : nullptr;
    }

    // A select shows its options (those of its option groups too), one a line, whatever
    // their own style.
    void Options(const GumboNode* select, bool visible) {
        text_.BeginAtom();
        auto option = [&](const GumboNode* o) {
            text_.RequireBreaks(1);
            text_.Text(OptionText(o), Space::Collapse, true);
            text_.RequireBreaks(1);
        };
        const GumboVector& kids = select->v.element.children;
        for (unsigned i = 0; visible && i < kids.length; ++i) {
            const auto* k = static_cast<const GumboNode*>(kids.data[i]);
            if (IsHtml(k, GUMBO_TAG_OPTION)) option(k);
            if (!IsHtml(k, GUMBO_TAG_OPTGROUP)) continue;
            const GumboVector& group = k->v.element.children;
            for (unsigned j = 0; j < group.length; ++j) {
                const auto* o = static_cast<const GumboNode*>(group.data[j]);
                if (IsHtml(o, GUMBO_TAG_OPTION)) option(o);
            }
        }
        text_.EndAtom();
    }

    css::StyleSheet& sheet_;
    bool quirks_;
    TextBuilder text_;
    std::vector<Frame> stack_;
    std::vector<css::ElementView> views_;  // views_[i] for stack_[i] (the root first), and
                                           //   past the stack's top what was there before
    std::deque<std::string> tagNames_;     // names of unknown elements, lower case
};

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return IsSpace(c) || c == '\v'; });
}

}  // namespace

Engine::Engine(EngineLimits limits) : limits_(limits), arena_(std::make_unique<Arena>()) {
}

Engine::~Engine() = default;

std::string Engine::BodyInnerText(std::string_view html) {
    droppedTags_ = 0;
    style_ = {};
    if (IsBlank(html)) {
        outcome_ = EngineOutcome::Blank;
        return "";
    }
    if (html.size() > limits_.maxInputBytes) {
        outcome_ = EngineOutcome::TooLarge;
        return "";
    }
    try {
        NestingResult limited = LimitNesting(html, limits_.maxDepth);
        droppedTags_ = limited.droppedTags;
        const std::string_view source = limited.changed ? std::string_view(limited.text) : html;

        Arena& a = *arena_;
        a.ReleaseAll();
        a.limit = limits_.maxMemoryBytes;
        a.sinceClock = 0;
        const double seconds =
            limits_.baseSeconds + limits_.secondsPerMegabyte * static_cast<double>(source.size()) / (1 << 20);
        a.deadline = Arena::Clock::now() + std::chrono::duration_cast<Arena::Clock::duration>(
                                               std::chrono::duration<double>(seconds));
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &Arena::GumboAllocate;
        options.deallocator = &Arena::GumboFree;
        options.userdata = &a;
        options.max_errors = 0;  // the parse errors are of no use here; don't keep them

        GumboOutput* out = ParseInArena(a, options, source.data(), source.size());
        if (!out) {
            outcome_ = a.failure;
            a.ReleaseAll();
            return "";
        }
        const GumboNode* body = FindBody(out);
        const bool quirks = out->document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
        css::StyleSheet sheet({limits_.maxCssBytes, limits_.maxCssRules, limits_.maxSelectorBytes,
                               limits_.maxSelectorCompounds, limits_.maxCssNesting, limits_.maxMatchSteps},
                              quirks);
        std::string text;
        if (body) {
            CollectStyleSheets(out->root, sheet);
            text = Walker(sheet, quirks, source.size()).InnerText(body->parent, body);
        }
        const css::SheetStats& st = sheet.Stats();
        style_ = {st.rules, st.rulesIgnored, st.bytesIgnored, st.matchingStopped};
        a.ReleaseAll();  // the tree, without gumbo's recursive destroy
        outcome_ = EngineOutcome::Converted;
        return text;
    } catch (const std::exception&) {
        arena_->ReleaseAll();
        outcome_ = EngineOutcome::Failed;
        return "";
    }
}

}  // namespace pv::html
