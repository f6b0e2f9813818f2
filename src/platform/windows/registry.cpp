/*
 * Reads a user's registry from a regedit or Wine text file or a binary hive, and answers key
 * lookups from memory. RegKey::Open gets the loaded file from CurrentSource, which reads it anew
 * when its path or stamp has changed, and walks the key path by node ids. The key keeps a shared
 * reference to its source, so its node id stays valid after a reload and its answers keep coming
 * from the view it was opened on. Text files become a tree of TextNode, hives are read through
 * hivex; both deliver string data as UTF-16LE bytes, which RegValue::Text decodes.
 */
#include "platform/windows/registry.h"

#include <hivex.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "platform/startup_settings.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "platform/windows/environment.h"

namespace pv::win {

// ---------------------------------------------------------------------------------------
// UTF-16LE

std::string Utf16LeToUtf8(std::string_view b) {
    // Malformed input does not stop the decoding: broken surrogates and a left-over byte become
    // U+FFFD.
    std::string out;
    out.reserve(b.size() / 2);
    auto unit = [&](std::size_t i) {
        // The casts to unsigned char matter where char is signed: a byte such as 0xE9 would
        // otherwise extend its sign into the high bits of the unit.
        return static_cast<char32_t>(static_cast<unsigned char>(b[i]) |
                                     (static_cast<unsigned char>(b[i + 1]) << 8));
    };
    std::size_t i = 0;
    for (; i + 1 < b.size(); i += 2) {
        char32_t c = unit(i);
        // A high surrogate needs a full unit after it, hence i + 3. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
            const char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                // The following unit is not consumed, so an ordinary character after a stray high
                // surrogate is still decoded.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    // An odd length leaves one byte that forms no unit.
    if (i < b.size()) AppendUtf8(out, 0xFFFD);
    return out;
}

// The inverse of Utf16LeToUtf8. It adds neither a byte-order mark nor a terminator; a caller that
// needs the final NUL appends it, as ParseData does.
std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = NextChar(text, pos);
        if (c >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: 0x1F600 leaves 0xF600, whose upper
            // part 0x3D gives D83D and lower part 0x200 gives DE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::string RegValue::Text() const {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_LINK:
        case REG_MULTI_SZ:
            break;
        // Numbers and binary data are not turned into text; the caller gets an empty string.
        default:
            return {};
    }
    std::string t = Utf16LeToUtf8(data);
    // Stored strings usually end with a NUL but need not. Cutting at the first one also means that
    // a REG_MULTI_SZ yields its first string alone.
    const std::size_t nul = t.find('\0');
    if (nul != std::string::npos) t.resize(nul);
    return t;
}

std::uint32_t RegValue::Dword() const {
    // Too little data reads as 0, and bytes after the fourth are ignored. The type serves just to
    // choose the byte order, so four bytes of REG_BINARY are read as well.
    if (data.size() < 4) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
        // The bytes 78 56 34 12 give 0x12345678, or 0x78563412 when the type is big-endian.
        v |= type == REG_DWORD_BIG_ENDIAN ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    return v;
}

// ---------------------------------------------------------------------------------------
// Sources: a tree read from a text file, or a hive.

class RegistrySource {
public:
    virtual ~RegistrySource() = default;
    // A node is an opaque number that has a meaning just within the source that returned it, and
    // for as long as that source lives.
    virtual std::uint64_t Root() const = 0;
    // 0 when there is no such child.
    virtual std::uint64_t Child(std::uint64_t node, std::string_view name) const = 0;
    // The order of this list is what EnumKey's index counts in.
    virtual std::vector<std::string> ChildNames(std::uint64_t node) const = 0;
    // Returns false and leaves out untouched when the value is not found. An empty name asks for
    // the key's default value.
    virtual bool Value(std::uint64_t node, std::string_view name, RegValue& out) const = 0;
    // Name lengths are counted in characters, data lengths in bytes.
    virtual void Info(std::uint64_t node, RegKeyInfo& out) const = 0;
};

namespace {

// The one folding used for index keys, lookups and sorting in TextNode; these have to agree or
// names would be missed.
std::string Folded(std::string_view name) {
    return UpperText(name);
}

// A key of a registry text file. Every lookup is by the folded name through an index, and
// removal leaves a hole that Finish drops, so no file makes the reading quadratic.
struct TextNode {
    // The spelling from the first time the key was seen; a later section in another case joins
    // this node without renaming it.
    std::string name;
    std::string folded;
    std::vector<std::unique_ptr<TextNode>> children;                           // null: removed
    std::unordered_map<std::string, std::size_t> childIndex;                   // folded name -> position
    std::unordered_map<std::string, std::pair<std::string, RegValue>> values;  // folded -> name, value

    TextNode* Find(std::string_view n) const {
        auto it = childIndex.find(Folded(n));
        return it == childIndex.end() ? nullptr : children[it->second].get();
    }
    // Returns the existing child when there is one, so sections that name the same key twice
    // merge.
    TextNode* Add(std::string_view n) {
        std::string f = Folded(n);
        auto it = childIndex.find(f);
        if (it != childIndex.end()) return children[it->second].get();
        auto node = std::make_unique<TextNode>();
        node->name = std::string(n);
        node->folded = f;
        // The index takes children.size() before the push, which is the position the new node is
        // about to get.
        childIndex.emplace(std::move(f), children.size());
        children.push_back(std::move(node));
        return children.back().get();
    }
    void Remove(std::string_view n) {
        auto it = childIndex.find(Folded(n));
        if (it == childIndex.end()) return;
        // Emptying the slot instead of erasing it keeps the other positions in childIndex right.
        // The whole subtree goes with the node, and adding the name again makes a fresh one at the
        // end.
        children[it->second].reset();
        childIndex.erase(it);
    }
    void SetValue(std::string_view n, RegValue v) {
        // A repeated value replaces both the data and the spelling of its name, so the last one in
        // the file wins.
        values.insert_or_assign(Folded(n), std::pair<std::string, RegValue>(std::string(n), std::move(v)));
    }
    void RemoveValue(std::string_view n) { values.erase(Folded(n)); }
    // Drops the holes and orders the subkeys by their upper-case names, as the registry
    // keeps them; enumeration follows that order.
    void Finish() {
        // The holes go first because the comparison below dereferences its operands.
        std::erase_if(children, [](const auto& c) { return !c; });
        std::stable_sort(children.begin(), children.end(),
                         [](const auto& x, const auto& y) { return x->folded < y->folded; });
        // Erasing and sorting have moved the children, so the recorded positions have to be made
        // anew.
        childIndex.clear();
        for (std::size_t i = 0; i < children.size(); ++i) childIndex.emplace(children[i]->folded, i);
        // Recurses once per key level, which the depth limit in ParseRegistryText bounds.
        for (auto& c : children) c->Finish();
    }
};

class TextSource : public RegistrySource {
public:
    // Expects a tree on which Finish has run: the loops over children do not look for null slots.
    // The tree is not changed afterwards.
    explicit TextSource(std::unique_ptr<TextNode> root) : root_(std::move(root)) {}
    std::uint64_t Root() const override { return Id(root_.get()); }
    std::uint64_t Child(std::uint64_t node, std::string_view name) const override {
        return Id(Node(node)->Find(name));
    }
    std::vector<std::string> ChildNames(std::uint64_t node) const override {
        std::vector<std::string> names;
        for (const auto& c : Node(node)->children) names.push_back(c->name);
        return names;
    }
    bool Value(std::uint64_t node, std::string_view name, RegValue& out) const override {
        const auto& values = Node(node)->values;
        auto it = values.find(Folded(name));
        if (it == values.end()) return false;
        out = it->second.second;
        return true;
    }
    void Info(std::uint64_t node, RegKeyInfo& out) const override {
        const TextNode* n = Node(node);
        out = {};
        out.subKeys = static_cast<std::uint32_t>(n->children.size());
        for (const auto& c : n->children)
            out.maxSubKeyLen = std::max(out.maxSubKeyLen, static_cast<std::uint32_t>(CharCount(c->name)));
        out.values = static_cast<std::uint32_t>(n->values.size());
        for (const auto& [folded, entry] : n->values) {
            const auto& [k, v] = entry;
            out.maxValueNameLen = std::max(out.maxValueNameLen, static_cast<std::uint32_t>(CharCount(k)));
            out.maxValueLen = std::max(out.maxValueLen, static_cast<std::uint32_t>(v.data.size()));
        }
    }

private:
    // A node's id is its address, with null becoming 0, the sign for "no such child". The nodes
    // sit behind unique_ptr and stay in place while root_ lives.
    static std::uint64_t Id(const TextNode* n) { return reinterpret_cast<std::uintptr_t>(n); }
    static const TextNode* Node(std::uint64_t id) { return reinterpret_cast<const TextNode*>(id); }
    std::unique_ptr<TextNode> root_;
};

class HiveSource : public RegistrySource {
public:
    // Takes ownership of the handle and closes it in the destructor. Copying is ruled out because
    // two owners would close it twice.
    explicit HiveSource(hive_h* h) : h_(h) {}
    ~HiveSource() override { hivex_close(h_); }
    HiveSource(const HiveSource&) = delete;
    HiveSource& operator=(const HiveSource&) = delete;

    std::uint64_t Root() const override { return hivex_root(h_); }
    std::uint64_t Child(std::uint64_t node, std::string_view name) const override {
        // Compares the children one after another, as there is no index for a hive; the callback's
        // false ends the search at the first match.
        std::uint64_t found = 0;
        ForChildren(node, [&](hive_node_h c, const std::string& n) {
            if (EqualsNoCase(n, name)) {
                found = c;
                return false;
            }
            return true;
        });
        return found;
    }
    std::vector<std::string> ChildNames(std::uint64_t node) const override {
        std::vector<std::string> names;
        ForChildren(node, [&](hive_node_h, const std::string& n) {
            names.push_back(n);
            return true;
        });
        return names;
    }
    bool Value(std::uint64_t node, std::string_view name, RegValue& out) const override {
        bool found = false;
        ForValues(node, [&](hive_value_h v, const std::string& k) {
            if (!EqualsNoCase(k, name)) return true;
            hive_type t;
            size_t len = 0;
            char* data = hivex_value_value(h_, v, &t, &len);
            // Data that cannot be read counts as not found; the search goes on in case another
            // value has the same name.
            if (!data) return true;
            // The type is whatever number the hive holds, often no named hive_type: read
            // its bytes rather than the enum.
            std::uint32_t type = 0;
            static_assert(sizeof t == sizeof type);
            std::memcpy(&type, &t, sizeof type);
            out.type = type;
            out.data.assign(data, len);
            // hivex hands out memory from malloc, which the caller has to free once the bytes are
            // copied.
            std::free(data);
            found = true;
            return false;
        });
        return found;
    }
    void Info(std::uint64_t node, RegKeyInfo& out) const override {
        out = {};
        ForChildren(node, [&](hive_node_h, const std::string& n) {
            ++out.subKeys;
            out.maxSubKeyLen = std::max(out.maxSubKeyLen, static_cast<std::uint32_t>(CharCount(n)));
            return true;
        });
        ForValues(node, [&](hive_value_h v, const std::string& k) {
            ++out.values;
            out.maxValueNameLen = std::max(out.maxValueNameLen, static_cast<std::uint32_t>(CharCount(k)));
            hive_type t;
            size_t len = 0;
            // Asks for type and length without fetching the data. A value for which this fails is
            // still counted but adds no length.
            if (hivex_value_type(h_, v, &t, &len) == 0)
                out.maxValueLen = std::max(out.maxValueLen, static_cast<std::uint32_t>(len));
            return true;
        });
    }

private:
    template <typename F>
    void ForChildren(std::uint64_t node, F f) const {
        // hivex returns a malloc'ed array that ends with a 0 entry. The callback gets each child
        // with a readable name and returns false to stop; leaving by break and not by return makes
        // sure the array is freed.
        hive_node_h* kids = hivex_node_children(h_, node);
        if (!kids) return;
        for (hive_node_h* k = kids; *k; ++k) {
            char* n = hivex_node_name(h_, *k);
            if (!n) continue;
            const std::string name(n);
            std::free(n);
            if (!f(*k, name)) break;
        }
        std::free(kids);
    }
    template <typename F>
    void ForValues(std::uint64_t node, F f) const {
        // Follows the same pattern as ForChildren: zero-terminated array, unreadable names
        // skipped, false from the callback ends the walk.
        hive_value_h* vals = hivex_node_values(h_, node);
        if (!vals) return;
        for (hive_value_h* v = vals; *v; ++v) {
            char* k = hivex_value_key(h_, *v);
            if (!k) continue;
            const std::string key(k);
            std::free(k);
            if (!f(*v, key)) break;
        }
        std::free(vals);
    }
    hive_h* h_;
};

// ---------------------------------------------------------------------------------------
// The text formats.

enum class TextFormat { Regedit4, Regedit5, Wine };

// The file's text as UTF-8: UTF-16 with a byte-order mark, UTF-8 (with or without one),
// else the ANSI code page (REGEDIT4 files are written in it).
std::string DecodeRegistryText(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return Utf16LeToUtf8(std::string_view(bytes).substr(2));
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::string swapped = bytes.substr(2);
        // Swaps each pair of bytes so that the little-endian decoder can be used; an odd last byte
        // stays put and turns into U+FFFD there.
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        return Utf16LeToUtf8(swapped);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    std::size_t pos = 0;
    bool utf8 = true;
    while (pos < bytes.size() && utf8) {
        const std::size_t before = pos;
        // NextChar's 0xFFFD is taken as a sign of malformed UTF-8, unless the text really holds
        // that character, whose bytes are EF BF BD. One bad sequence sends the whole file through
        // the code page.
        if (NextChar(bytes, pos) == 0xFFFD && bytes.compare(before, 3, "\xEF\xBF\xBD") != 0) utf8 = false;
    }
    return utf8 ? bytes : BytesToText(bytes);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Gives -1 for anything but a hex digit, which callers use as the test.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an escaped text up to an unescaped terminator (a quote for strings, ']' for Wine
// key names) starting at pos; pos ends after the terminator. False when it is missing.
// regedit escapes only "\" and '"' (any other backslash stays as it is written); Wine also
// writes the C escapes, \xHHHH and octal numbers.
bool ReadEscaped(std::string_view s, std::size_t& pos, char terminator, TextFormat fmt, std::string& out) {
    out.clear();
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == terminator) {
            ++pos;
            return true;
        }
        // A backslash at the very end has nothing to escape and is kept as a character.
        if (c != '\\' || pos + 1 >= s.size()) {
            out += c;
            ++pos;
            continue;
        }
        const char e = s[pos + 1];
        // Steps over the backslash and the character behind it, so an escaped terminator is not
        // seen by the test at the top.
        pos += 2;
        if (e == '\\' || e == '"') {
            out += e;
            continue;
        }
        // In a regedit file "\n" stays a backslash and an "n"; the escapes below belong to Wine.
        if (fmt != TextFormat::Wine) {
            out += '\\';
            out += e;
            continue;
        }
        switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'e':
                out += '\x1B';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                char32_t v = 0;
                int n = 0;
                // Takes up to four hex digits and stops early at another character: "\x41" and
                // "\x0041" both give "A". Without any digit the "x" stands for itself.
                while (n < 4 && pos < s.size() && HexDigit(s[pos]) >= 0) {
                    v = v * 16 + static_cast<char32_t>(HexDigit(s[pos++]));
                    ++n;
                }
                if (n == 0)
                    out += 'x';
                else
                    AppendUtf8(out, v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char32_t v = static_cast<char32_t>(e - '0');
                    // Up to two more digits after the first, so "\101" is 1*64 + 0*8 + 1 = 65, the
                    // letter "A".
                    for (int n = 0; n < 2 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n)
                        v = v * 8 + static_cast<char32_t>(s[pos++] - '0');
                    AppendUtf8(out, v);
                } else {
                    // Any other escaped character stands for itself, such as "]" inside a Wine key
                    // name.
                    out += e;
                }
                break;
        }
    }
    // The terminator was missing; out holds what was read so far.
    return false;
}

// "hh,hh,..." (blanks and tabs allowed); false on anything else.
bool ParseHexBytes(std::string_view s, std::string& out) {
    out.clear();
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        // Reached at the start and after a comma, so empty data and a trailing comma are both
        // accepted.
        if (i >= s.size()) return true;
        int hi = HexDigit(s[i]);
        if (hi < 0) return false;
        int v = hi;
        ++i;
        // A lone digit is a byte of its own: "a" gives 0x0A.
        if (i < s.size() && HexDigit(s[i]) >= 0) v = v * 16 + HexDigit(s[i++]);
        out += static_cast<char>(v);
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) return true;
        if (s[i] != ',') return false;
        ++i;
    }
}

bool IsStringType(std::uint32_t t) {
    return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ || t == REG_LINK;
}

// The data after "=": false when it cannot be read (the value is then left out).
bool ParseData(std::string_view d, TextFormat fmt, RegValue& v, bool& remove) {
    remove = false;
    d = Trim(d);
    // "name"=- asks for the value to be deleted; v is left alone and the caller looks at remove
    // first.
    if (d == "-") {
        remove = true;
        return true;
    }
    std::uint32_t type = REG_SZ;
    if (StartsWithNoCase(d, "str(")) {  // Wine: str(2):"..." for REG_EXPAND_SZ, str(7) ...
        const std::size_t close = d.find("):");
        if (close == std::string_view::npos) return false;
        type = 0;
        for (char c : d.substr(4, close - 4)) {
            // Tested before multiplying: above 0x0FFFFFFF another hex digit would no longer fit
            // into 32 bits.
            if (HexDigit(c) < 0 || type > 0x0FFFFFFF) return false;
            type = type * 16 + static_cast<std::uint32_t>(HexDigit(c));
        }
        d = Trim(d.substr(close + 2));
    }
    if (!d.empty() && d.front() == '"') {
        std::size_t pos = 1;
        std::string text;
        // Whatever follows the closing quote is ignored.
        if (!ReadEscaped(d, pos, '"', fmt, text)) return false;
        v.type = type;
        v.data = Utf8ToUtf16Le(text);
        // Two zero bytes form the UTF-16 terminator, which the quoted text does not show but
        // registry string data carries.
        v.data.append(2, '\0');
        return true;
    }
    if (StartsWithNoCase(d, "dword:")) {
        std::string_view h = Trim(d.substr(6));
        // Eight hex digits are exactly 32 bits, so the loop below cannot overflow.
        if (h.empty() || h.size() > 8) return false;
        std::uint32_t x = 0;
        for (char c : h) {
            if (HexDigit(c) < 0) return false;
            x = x * 16 + static_cast<std::uint32_t>(HexDigit(c));
        }
        v.type = REG_DWORD;
        v.data.clear();
        // Stored lowest byte first, the order Dword reads for REG_DWORD: dword:0000000a becomes 0A
        // 00 00 00.
        for (int i = 0; i < 4; ++i) v.data += static_cast<char>((x >> (8 * i)) & 0xFF);
        return true;
    }
    if (StartsWithNoCase(d, "hex")) {
        std::string_view rest = d.substr(3);
        // Plain "hex:" is binary; a number in parentheses overrides it, so "hex(2):" is
        // REG_EXPAND_SZ.
        type = REG_BINARY;
        if (!rest.empty() && rest.front() == '(') {
            const std::size_t close = rest.find(')');
            // close == 1 means empty parentheses, which name no type.
            if (close == std::string_view::npos || close == 1) return false;
            type = 0;
            for (char c : rest.substr(1, close - 1)) {
                if (HexDigit(c) < 0 || type > 0x0FFFFFFF) return false;
                type = type * 16 + static_cast<std::uint32_t>(HexDigit(c));
            }
            rest = rest.substr(close + 1);
        }
        if (rest.empty() || rest.front() != ':') return false;
        std::string bytes;
        if (!ParseHexBytes(rest.substr(1), bytes)) return false;
        // REGEDIT4 writes the strings of hex(1), hex(2) and hex(7) as ANSI bytes.
        if (fmt == TextFormat::Regedit4 && IsStringType(type)) bytes = Utf8ToUtf16Le(BytesToText(bytes));
        v.type = type;
        v.data = std::move(bytes);
        return true;
    }
    return false;
}

// Splits a key path at "\" (empty names, as from doubled or outer separators, are skipped).
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // An empty path gives an empty list, which Walk takes as the starting key itself.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Windows allows 512 levels of keys.
constexpr std::size_t kMaxKeyDepth = 512;

std::unique_ptr<RegistrySource> ParseRegistryText(const std::string& bytes) {
    // The line views below point into this string, so it has to stay alive and unchanged until the
    // parse is over.
    const std::string text = DecodeRegistryText(bytes);

    // Physical lines: CR LF, LF or CR alone.
    std::vector<std::string_view> lines;
    {
        std::string_view t = text;
        std::size_t i = 0, start = 0;
        while (i < t.size()) {
            if (t[i] == '\r' || t[i] == '\n') {
                lines.push_back(t.substr(start, i - start));
                // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty
                // line.
                if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
                start = i + 1;
            }
            ++i;
        }
        if (start < t.size()) lines.push_back(t.substr(start));
    }

    std::size_t li = 0;
    while (li < lines.size() && Trim(lines[li]).empty()) ++li;
    if (li >= lines.size()) return nullptr;
    TextFormat fmt;
    // The first line that is not blank must be one of three exact headers; anything else is no
    // registry text and gives null.
    const std::string_view head = Trim(lines[li]);
    if (head == "REGEDIT4")
        fmt = TextFormat::Regedit4;
    else if (head == "Windows Registry Editor Version 5.00")
        fmt = TextFormat::Regedit5;
    else if (head == "WINE REGISTRY Version 2")
        fmt = TextFormat::Wine;
    else
        return nullptr;
    ++li;

    auto root = std::make_unique<TextNode>();
    TextNode* current = nullptr;  // the section's key; null inside a section of another root
    std::string logical;
    for (; li < lines.size(); ++li) {
        std::string_view line = Trim(lines[li]);
        // Blank lines, comments and Wine's "#" lines carry no values. Continuation lines do not
        // pass this test, as the value that owns them takes them in further down.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            std::string name;
            bool remove = false;
            if (fmt == TextFormat::Wine) {
                // [Software\\Wine] 1234567890 : names escaped, relative to the user's key.
                std::size_t pos = 1;
                // Decoding turns the doubled "\\" of a Wine key into a single separator, which
                // SplitPath then divides.
                if (!ReadEscaped(line, pos, ']', fmt, name)) {
                    current = nullptr;
                    continue;
                }
            } else {
                // Searches from the end because a key name may itself contain "]", which regedit
                // does not escape.
                const std::size_t close = line.rfind(']');
                if (close == std::string_view::npos) {
                    current = nullptr;
                    continue;
                }
                std::string_view n = line.substr(1, close - 1);
                if (!n.empty() && n.front() == '-') {
                    remove = true;
                    n.remove_prefix(1);
                }
                std::vector<std::string> parts = SplitPath(n);
                if (parts.empty() ||
                    !(EqualsNoCase(parts[0], "HKEY_CURRENT_USER") || EqualsNoCase(parts[0], "HKCU"))) {
                    // A null current makes the value lines that follow be skipped, so the keys of
                    // other roots do not end up in the user's tree.
                    current = nullptr;
                    continue;
                }
                const std::size_t cut = n.find('\\');
                name = cut == std::string_view::npos ? std::string() : std::string(n.substr(cut + 1));
            }
            std::vector<std::string> parts = SplitPath(name);
            if (parts.size() > kMaxKeyDepth) {  // no registry nests so deep; the walks recurse
                current = nullptr;
                continue;
            }
            if (remove) {
                TextNode* parent = root.get();
                // Walks to the parent with Find, not Add, so deleting a key that is missing
                // creates nothing. A deletion of the root itself is ignored.
                for (std::size_t i = 0; parent && i + 1 < parts.size(); ++i) parent = parent->Find(parts[i]);
                if (parent && !parts.empty()) parent->Remove(parts.back());
                current = nullptr;
                continue;
            }
            current = root.get();
            // Creates the missing levels on the way; a section for "A\B" makes "A" exist as well.
            for (const auto& p : parts) current = current->Add(p);
            continue;
        }

        // A value line; hex data may go on over lines that end with "\".
        logical.assign(line);
        const bool hexValue =
            line.find('=') != std::string_view::npos && FindNoCase(line, "hex") != std::string_view::npos;
        // Joins "hex:01,\" and the next line "  02" to "hex:01,02". The ++li consumes the added
        // line, so the outer loop does not meet it again.
        while (hexValue && !logical.empty() && logical.back() == '\\') {
            logical.pop_back();
            if (li + 1 >= lines.size()) break;  // the file ends inside the value
            logical.append(Trim(lines[++li]));
        }
        // Placed after the joining, so the continuation lines of a skipped key are consumed along
        // with it.
        if (!current) continue;
        std::string_view l = logical;
        std::string valueName;
        std::size_t pos = 0;
        // "@" is the key's default value, stored under the empty name.
        if (l.front() == '@') {
            pos = 1;
        } else if (l.front() == '"') {
            pos = 1;
            if (!ReadEscaped(l, pos, '"', fmt, valueName)) continue;
        } else {
            continue;
        }
        while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
        if (pos >= l.size() || l[pos] != '=') continue;
        RegValue v;
        bool remove = false;
        // An unreadable value is dropped by itself; an earlier value of that name stays, and the
        // parse goes on.
        if (!ParseData(l.substr(pos + 1), fmt, v, remove)) continue;
        if (remove)
            current->RemoveValue(valueName);
        else
            current->SetValue(valueName, std::move(v));
    }
    // Has to come before the tree is handed over, since TextSource relies on it having no holes.
    root->Finish();
    return std::make_unique<TextSource>(std::move(root));
}

// A registry file is at most this large; anything bigger is no registry of a user.
constexpr std::size_t kMaxRegistryFile = 256u << 20;

// Chooses the reader by the first four bytes and not by the file's name. Null means that the file
// is missing, unreadable, too large or in no known format.
std::shared_ptr<const RegistrySource> LoadRegistry(const std::string& path) {
    if (path.empty()) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    char magic[4] = {};
    in.read(magic, 4);
    if (in.gcount() == 4 && std::memcmp(magic, "regf", 4) == 0) {
        in.close();
        // HIVEX_OPEN_WRITE makes hivex read the whole file into memory (nothing is ever
        // committed) instead of mapping it, so a hive rewritten while keys of the old view
        // are still open can never fault under us.
        hive_h* h = hivex_open(path.c_str(), HIVEX_OPEN_WRITE);
        if (!h) return nullptr;
        return std::make_shared<HiveSource>(h);
    }
    // A file shorter than four bytes has left the stream in a failed state, in which the seek
    // would do nothing.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which has to be caught before the cast to an unsigned type.
    if (size < 0 || static_cast<std::size_t>(size) > kMaxRegistryFile) return nullptr;
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    // Keeps just the bytes that arrived, in case the file shrank after its size was taken.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return ParseRegistryText(bytes);
}

struct LoadedView {
    std::string path;
    bool stamped = false;
    struct stat st {};
    // May be null with loaded true: a failed load is remembered too and not tried again until the
    // path or the stamp changes.
    std::shared_ptr<const RegistrySource> source;
    bool loaded = false;
};

LoadedView& View() {
    static LoadedView view;
    return view;
}

bool SameStamp(const struct stat& a, const struct stat& b) {
    // The inode and device catch a file replaced by renaming another over it, which could have the
    // same size and time.
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

std::shared_ptr<const RegistrySource> CurrentSource() {
    LoadedView& v = View();
    // Worked out on each call, so a changed setting or WINEPREFIX leads to another file without
    // ReloadRegistry.
    const std::string path = RegistryFilePath();
    struct stat st {};
    const bool stamped = !path.empty() && ::stat(path.c_str(), &st) == 0;
    // When stat fails both times there is no stamp to compare, and the same path alone is enough
    // to keep the result.
    if (v.loaded && v.path == path && v.stamped == stamped && (!stamped || SameStamp(v.st, st)))
        return v.source;
    v.path = path;
    v.stamped = stamped;
    // The stamp was taken before the file is read. If the file is rewritten during the reading,
    // the next call sees a different stamp and loads it again.
    v.st = st;
    // Only a regular file: a pipe or a device would block or never end.
    v.source = stamped && S_ISREG(st.st_mode) ? LoadRegistry(path) : nullptr;
    v.loaded = true;
    return v.source;
}

}  // namespace

std::string RegistryFilePath() {
    // The program's own setting wins over WINEPREFIX, and that over the home folder. The path is
    // not checked for existence here; it is empty when none of the three is known.
    if (std::string r = ProgramSettings().Get("POSTVAULT_REGISTRY"); !r.empty()) return r;
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return std::string(p) + "/user.reg";
    if (std::string h = HomeFolder(); !h.empty()) return h + "/.wine/user.reg";
    return {};
}

void ReloadRegistry() {
    // Drops the cached view so that the next Open reads the file even if its stamp is unchanged.
    // Keys that are already open hold their own reference and keep the old data.
    View() = LoadedView{};
}

// ---------------------------------------------------------------------------------------
// Keys

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

namespace {
// Goes down one name at a time and stops at the first that is missing, leaving node at 0. An empty
// path succeeds with from itself.
long Walk(const std::shared_ptr<const RegistrySource>& src, std::uint64_t from, std::string_view path,
          std::uint64_t& node) {
    node = from;
    for (const auto& part : SplitPath(path)) {
        node = src->Child(node, part);
        if (!node) return kErrorFileNotFound;
    }
    return kErrorSuccess;
}
}  // namespace

long RegKey::Open(RegRoot root, std::string_view path) {
    // Closing first means that a failed Open leaves the key closed and not on its former node.
    Close();
    // The file holds one user's keys, so any other root is reported as not found.
    if (root != RegRoot::CurrentUser) return kErrorFileNotFound;
    std::shared_ptr<const RegistrySource> src = CurrentSource();
    if (!src) return kErrorFileNotFound;
    std::uint64_t node = 0;
    if (const long r = Walk(src, src->Root(), path, node); r != kErrorSuccess) return r;
    // Source and node are stored together and after the walk has succeeded, since a node id is
    // useless without its source.
    source_ = std::move(src);
    node_ = node;
    return kErrorSuccess;
}

long RegKey::OpenSub(std::string_view path, RegKey& out) const {
    // Runs before source_ is read, so out has to be a different object from this key; otherwise
    // the call ends with kErrorInvalidHandle.
    out.Close();
    if (!source_) return kErrorInvalidHandle;
    std::uint64_t node = 0;
    if (const long r = Walk(source_, node_, path, node); r != kErrorSuccess) return r;
    // Shares the parent's source and does not ask CurrentSource, so parent and subkey show the
    // same state even if the file has changed. The subkey stays usable after the parent is closed.
    out.source_ = source_;
    out.node_ = node;
    return kErrorSuccess;
}

void RegKey::Close() {
    // Gives up this key's share; the source is freed once no key and no cached view refers to it.
    source_.reset();
    node_ = 0;
}

long RegKey::QueryValue(std::string_view name, RegValue& out) const {
    if (!source_) return kErrorInvalidHandle;
    return source_->Value(node_, name, out) ? kErrorSuccess : kErrorFileNotFound;
}

long RegKey::QueryInfo(RegKeyInfo& out) const {
    if (!source_) return kErrorInvalidHandle;
    source_->Info(node_, out);
    return kErrorSuccess;
}

long RegKey::EnumKey(std::uint32_t index, std::string& name) const {
    if (!source_) return kErrorInvalidHandle;
    // Builds the full list of names on each call, so enumerating n subkeys costs n lists. The
    // order is the sorted one for text files and hivex's own for hives, and it does not change
    // while the key stays open.
    const std::vector<std::string> names = source_->ChildNames(node_);
    // Leaves name untouched and marks the end for a caller that counts up from 0.
    if (index >= names.size()) return kErrorNoMoreItems;
    name = names[index];
    return kErrorSuccess;
}

}  // namespace pv::win
