#include "platform/html/html_engine.h"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "platform/html/nesting_limit.h"

namespace pv::html {

// Every allocation gumbo makes goes through here. The arena keeps the blocks in a list, so
// that the whole tree is freed at once without gumbo's own (recursive) destruction, and so
// that a parse that runs out of memory or time can be abandoned: the allocator jumps back
// out of gumbo (plain C, nothing to unwind) and the arena frees what it had handed out.
struct Engine::Arena {
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
        std::size_t size;
    };
    using Clock = std::chrono::steady_clock;

    Block list{&list, &list, 0};
    std::size_t live = 0;
    std::size_t limit = 0;
    Clock::time_point deadline;
    unsigned sinceClock = 0;
    EngineOutcome failure = EngineOutcome::Failed;
    std::jmp_buf escape;

    ~Arena() { ReleaseAll(); }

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
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!b) Abandon(EngineOutcome::OutOfMemory);
        b->size = size;
        b->prev = &list;
        b->next = list.next;
        list.next->prev = b;
        list.next = b;
        live += size;
        return b + 1;
    }

    void Free(void* p) {
        if (!p) return;
        Block* b = static_cast<Block*>(p) - 1;
        b->prev->next = b->next;
        b->next->prev = b->prev;
        live -= b->size;
        std::free(b);
    }

    void ReleaseAll() {
        Block* b = list.next;
        while (b != &list) {
            Block* next = b->next;
            std::free(b);
            b = next;
        }
        list.prev = list.next = &list;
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

// Elements whose text keeps its white space and line breaks.
bool KeepsWhiteSpace(GumboTag t) {
    return t == GUMBO_TAG_PRE || t == GUMBO_TAG_LISTING || t == GUMBO_TAG_XMP || t == GUMBO_TAG_PLAINTEXT ||
           t == GUMBO_TAG_TEXTAREA;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The hidden attribute, or display:none in the element's own style attribute.
bool HiddenByAttribute(const GumboElement& e) {
    if (gumbo_get_attribute(&e.attributes, "hidden")) return true;
    const GumboAttribute* style = gumbo_get_attribute(&e.attributes, "style");
    if (!style || !style->value) return false;
    std::string compact;
    for (const char* p = style->value; *p; ++p)
        if (!IsSpace(*p)) compact.push_back((*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p + 32) : *p);
    for (std::size_t at = compact.find("display:none"); at != std::string::npos;
         at = compact.find("display:none", at + 1)) {
        // "display:none" itself, not "xdisplay:none" or "display:nonesuch"
        const bool startOk = at == 0 || compact[at - 1] == ';' || compact[at - 1] == '{';
        const std::size_t end = at + 12;
        const bool endOk = end == compact.size() || compact[end] == ';' || compact[end] == '!';
        if (startOk && endOk) return true;
    }
    return false;
}

bool IsCell(const GumboNode* n) {
    return IsHtml(n, GUMBO_TAG_TD) || IsHtml(n, GUMBO_TAG_TH);
}

bool HasLaterSibling(const GumboNode* n, bool (*match)(const GumboNode*)) {
    const GumboNode* parent = n->parent;
    if (!parent || parent->type != GUMBO_NODE_ELEMENT) return false;
    const GumboVector& kids = parent->v.element.children;
    for (unsigned i = n->index_within_parent + 1; i < kids.length; ++i)
        if (match(static_cast<const GumboNode*>(kids.data[i]))) return true;
    return false;
}

bool IsRow(const GumboNode* n) {
    return IsHtml(n, GUMBO_TAG_TR);
}

bool SectionHasRow(const GumboNode* n) {
    if (!(IsHtml(n, GUMBO_TAG_TBODY) || IsHtml(n, GUMBO_TAG_THEAD) || IsHtml(n, GUMBO_TAG_TFOOT)))
        return false;
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i)
        if (IsRow(static_cast<const GumboNode*>(kids.data[i]))) return true;
    return false;
}

bool IsRowOrSectionWithRow(const GumboNode* n) {
    return IsRow(n) || SectionHasRow(n);
}

// Is another row of the same table still to come?
bool IsLastRow(const GumboNode* tr) {
    if (HasLaterSibling(tr, IsRow)) return false;
    const GumboNode* section = tr->parent;
    if (section && (IsHtml(section, GUMBO_TAG_TBODY) || IsHtml(section, GUMBO_TAG_THEAD) ||
                    IsHtml(section, GUMBO_TAG_TFOOT)))
        return !HasLaterSibling(section, IsRowOrSectionWithRow);
    return true;
}

// Collects the rendered text: runs of white space collapse to one blank, blanks at the
// start and end of a line go, and the required line breaks between blocks collapse to
// the largest count asked for (none at the start or the end of the text).
class TextBuilder {
public:
    explicit TextBuilder(std::size_t reserve) { out_.reserve(reserve); }

    void RequireBreaks(int n) {
        breaks_ = std::max(breaks_, n);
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

    void Text(const char* t, bool keepWhiteSpace) {
        if (keepWhiteSpace) {
            for (const char* p = t; *p; ++p) {
                FlushBreaks();
                space_ = false;
                if (*p == '\r') {
                    out_.append("\r\n");
                    if (p[1] == '\n') ++p;
                } else if (*p == '\n') {
                    out_.append("\r\n");
                } else {
                    out_.push_back(*p);
                }
                lineStart_ = false;
            }
            return;
        }
        for (const char* p = t; *p; ++p) {
            if (IsSpace(*p)) {
                if (!lineStart_) space_ = true;
                continue;
            }
            if (breaks_ > 0) {
                FlushBreaks();
            } else if (space_) {
                out_.push_back(' ');
            }
            space_ = false;
            out_.push_back(*p);
            lineStart_ = false;
        }
    }

    std::string Take() { return std::move(out_); }

private:
    void FlushBreaks() {
        if (breaks_ > 0 && !out_.empty())
            for (int i = 0; i < breaks_; ++i) out_.append("\r\n");
        breaks_ = 0;
    }

    std::string out_;
    int breaks_ = 0;
    bool space_ = false;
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

// Depth-first walk with an explicit stack: the tree may be as deep as the nesting bound
// allows, and nothing here recurses.
std::string InnerText(const GumboNode* body, std::size_t sizeHint) {
    struct Frame {
        const GumboNode* node;
        unsigned next;
    };
    TextBuilder text(sizeHint / 2);
    std::vector<Frame> stack;
    int keepWhiteSpace = 0;

    auto enter = [&](const GumboNode* n) {
        const GumboElement& e = n->v.element;
        if (NotRendered(e.tag) || HiddenByAttribute(e)) return;
        const bool html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
        if (html && e.tag == GUMBO_TAG_BR) {
            text.Literal("\r\n");
            return;
        }
        if (html) {
            if (int b = BreaksAround(e.tag)) text.RequireBreaks(b);
            if (KeepsWhiteSpace(e.tag)) ++keepWhiteSpace;
        }
        stack.push_back({n, 0});
    };
    auto leave = [&](const GumboNode* n) {
        const GumboElement& e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return;
        if ((e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH) && HasLaterSibling(n, IsCell))
            text.Literal("\t");
        if (e.tag == GUMBO_TAG_TR && !IsLastRow(n)) text.Literal("\r\n");
        if (int b = BreaksAround(e.tag)) text.RequireBreaks(b);
        if (KeepsWhiteSpace(e.tag)) --keepWhiteSpace;
    };

    enter(body);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const GumboVector& kids = f.node->v.element.children;
        if (f.next >= kids.length) {
            const GumboNode* done = f.node;
            stack.pop_back();
            leave(done);
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(kids.data[f.next++]);
        switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text.Text(child->v.text.text, keepWhiteSpace > 0);
                break;
            case GUMBO_NODE_ELEMENT:
                enter(child);  // may invalidate f
                break;
            default:  // comments, templates
                break;
        }
    }
    return text.Take();
}

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return IsSpace(c) || c == '\v'; });
}

}  // namespace

Engine::Engine(EngineLimits limits) : limits_(limits), arena_(std::make_unique<Arena>()) {}

Engine::~Engine() = default;

std::string Engine::BodyInnerText(std::string_view html) {
    droppedTags_ = 0;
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
        std::string text = body ? InnerText(body, source.size()) : std::string();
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
