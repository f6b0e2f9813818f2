/*
 * Assembles Outlook Express store files in memory, growing one byte string at its end, so an
 * offset handed out earlier stays valid for later patching. Objects go in first and the index tree
 * last: BuildMailbox writes text blocks, then the info objects that point at them, and
 * BuildFolders writes info objects alone. WriteTree then reserves the nodes, links them to those
 * objects and sets the root in the header. The used-size field is stamped when the bytes are taken
 * out, so Save belongs after the last change. The registry text at the end is built separately and
 * shares no state with the builder.
 */
#include "support/dbx_writer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace pv::test {

namespace {

constexpr std::uint32_t kHeaderSize = 0x24bc;
constexpr std::uint32_t kMailboxInfoSize = 0x618;
constexpr std::uint32_t kFoldersInfoSize = 0x108;
// The node header takes 0x18 bytes and each entry 12, so 24 + 12 * 51 = 636 = 0x27c.
constexpr std::size_t kNodeMinEntries = 51;  // 0x27c bytes, the size Outlook Express uses

// Byte 4 tells the two file kinds apart; the constructor overwrites it for a folders file.
const unsigned char kSignature[28] = {0xcf, 0xad, 0x12, 0xfe, 0xc5, 0xfd, 0x74, 0x6f, 0x66, 0xe3,
                                      0xd1, 0x11, 0x9a, 0x4e, 0x00, 0xc0, 0x4f, 0xa3, 0x09, 0xd4,
                                      0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};

// Counts years from March so that the leap day falls at the end of a year, then adds whole
// 400-year eras of 146097 days. For 1970-01-01 the shifted year is 1969: era 4, year 369 of the
// era, day 306 of the year, giving 584388 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are moved down by 399 first to
    // round toward the earlier era: -1 becomes -400 / 400 = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0 for March,
    // 31 for April, 61 for May.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

// Puts the lowest byte first and drops whatever does not fit in width bytes. The width must not
// exceed 8, since shifting a 64-bit value by 64 or more is undefined.
std::string LittleEndian(std::uint64_t v, int width) {
    std::string s(static_cast<std::size_t>(width), '\0');
    for (int i = 0; i < width; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

}  // namespace

std::uint64_t MakeFileTime(int year, int month, int day, int hour, int minute, int second) {
    // Both dates are counted from 1970, so the difference moves the epoch to 1601. 1970-01-01
    // gives 0 - (-134774) days, which is 11644473600 seconds or 116444736000000000 steps. The date
    // must not lie before 1601, as the negative count would wrap in the unsigned cast.
    const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1601, 1, 1);
    const std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<std::uint64_t>(secs) * 10000000ULL;
}

DbxBuilder::DbxBuilder(bool foldersFile) {
    const std::uint32_t infoSize = foldersFile ? kFoldersInfoSize : kMailboxInfoSize;
    // Header and file info start as zeros, so a field that is not set later reads as 0.
    bytes_.assign(kHeaderSize + infoSize, '\0');
    std::copy(std::begin(kSignature), std::end(kSignature), bytes_.begin());
    if (foldersFile) bytes_[4] = static_cast<char>(0xc6);
    PutWord(0x1c, infoSize);
}

DbxBuilder::InfoEntry DbxBuilder::Direct(std::uint8_t type, std::uint32_t value) {
    InfoEntry e;
    e.type = type;
    e.direct = true;
    // An entry word has 8 bits for the type and 24 for the value, so higher bits are dropped here:
    // 0x1000000 would be stored as 0. Callers with larger values use a data entry or clamp first.
    e.value = value & 0xffffff;
    return e;
}

DbxBuilder::InfoEntry DbxBuilder::Data(std::uint8_t type, std::string bytes) {
    InfoEntry e;
    e.type = type;
    e.direct = false;
    e.data = std::move(bytes);
    return e;
}

DbxBuilder::InfoEntry DbxBuilder::Text(std::uint8_t type, const std::string& text) {
    // The terminator is part of the data, so it counts in the object's length and the next entry's
    // data starts after it.
    return Data(type, text + std::string(1, '\0'));
}

DbxBuilder::InfoEntry DbxBuilder::Time(std::uint8_t type, std::uint64_t fileTime) {
    return Data(type, LittleEndian(fileTime, 8));
}

// Makes an entry. The one-argument Word further down is a different overload, which reads a word
// back from the file bytes.
DbxBuilder::InfoEntry DbxBuilder::Word(std::uint8_t type, std::uint32_t value) {
    return Data(type, LittleEndian(value, 4));
}

// Returns an offset rather than a pointer because growing the string may move its storage. The
// padding comes before the offset is taken, so each structure starts on a multiple of 4: a size of
// 0x2ad5 yields 0x2ad8.
std::uint32_t DbxBuilder::Append(std::size_t size) {
    while (bytes_.size() % 4) bytes_.push_back('\0');
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(size, '\0');
    return at;
}

void DbxBuilder::PadTo(std::uint32_t offset) {
    if (bytes_.size() < offset) bytes_.resize(offset, '\0');
}

// Writing past the end extends the file with zeros instead of failing, whereas reading past it
// with Word throws.
void DbxBuilder::PutWord(std::uint32_t at, std::uint32_t value) {
    if (at + 4 > bytes_.size()) bytes_.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void DbxBuilder::PutByte(std::uint32_t at, std::uint8_t value) {
    if (at + 1 > bytes_.size()) bytes_.resize(at + 1, '\0');
    bytes_[at] = static_cast<char>(value);
}

std::uint32_t DbxBuilder::Word(std::uint32_t at) const {
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up. The unsigned cast keeps bytes of 0x80 and above
    // from being sign-extended over the rest of the word.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_.at(at + i));
    return v;
}

// Gathers the data area first, because the entry table in front of it holds offsets into it. A
// direct 1, an 8-byte time and the text "Hi" give the values 1, 0 and 8 with 11 data bytes; the
// body is 12 + 11 = 23, padded to 24, and the object takes 36 bytes.
std::uint32_t DbxBuilder::AddInfoObject(const std::vector<InfoEntry>& entries) {
    // The entry count is stored in a single byte.
    if (entries.size() > 255) throw std::invalid_argument("an info object holds at most 255 entries");
    std::string data;
    std::vector<std::uint32_t> values;
    for (const auto& e : entries) {
        if (e.direct) {
            values.push_back(e.value);
        } else {
            // The offset is the data size before this entry's bytes are added, so it must be taken
            // ahead of the append. With rawValue the bytes are still added, which keeps the
            // offsets of later entries correct.
            values.push_back(e.rawValue ? (e.value & 0xffffff) : static_cast<std::uint32_t>(data.size()));
            data += e.data;
        }
    }
    std::size_t body = 4 * entries.size() + data.size();
    body = (body + 3) & ~std::size_t{3};
    const std::uint32_t at = Append(12 + body);
    PutWord(at, at);
    // The length leaves out the 12-byte object header but includes the padding.
    PutWord(at + 4, static_cast<std::uint32_t>(body));
    PutByte(at + 0x0a, static_cast<std::uint8_t>(entries.size()));
    PutByte(at + 0x0b, 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const auto p = static_cast<std::uint32_t>(at + 12 + 4 * i);
        // The type lands in the first byte because words are stored low byte first. A direct entry
        // of type 0x04 with value 0xead4 becomes 0x00ead484.
        PutWord(p, (values[i] << 8) | (e.direct ? (e.type | 0x80u) : (e.type & 0x7fu)));
    }
    // Iterators into the string are taken only now, after Append has made all the room, since
    // growth would invalidate them.
    std::copy(data.begin(), data.end(), bytes_.begin() + at + 12 + 4 * entries.size());
    return at;
}

// Small nodes all get the same 636 bytes; only one with more than 51 entries grows, such as 60
// entries to 24 + 720 = 744.
std::uint32_t DbxBuilder::ReserveNode(std::size_t entryCount) {
    const std::size_t room = std::max(entryCount, kNodeMinEntries);
    return Append(0x18 + 12 * room);
}

// The offset must come from ReserveNode with enough room for these entries, since nothing here
// checks it and surplus entries would overwrite whatever follows the node.
void DbxBuilder::FillNode(std::uint32_t at, std::uint32_t leftChild, const std::vector<NodeEntry>& entries,
                          std::uint32_t parent, std::uint32_t leftValues) {
    if (entries.size() > 255) throw std::invalid_argument("a node holds at most 255 entries");
    PutWord(at, at);
    PutWord(at + 0x08, leftChild);
    PutWord(at + 0x0c, parent);
    PutByte(at + 0x11, static_cast<std::uint8_t>(entries.size()));
    PutWord(at + 0x14, leftValues);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto p = static_cast<std::uint32_t>(at + 0x18 + 12 * i);
        PutWord(p, entries[i].object);
        PutWord(p + 4, entries[i].child);
        PutWord(p + 8, entries[i].childValues);
    }
}

// Suits nodes whose children are already placed, because the child offsets must be known at the
// call. For parents placed first, use ReserveNode and FillNode separately.
std::uint32_t DbxBuilder::AddNode(std::uint32_t leftChild, const std::vector<NodeEntry>& entries,
                                  std::uint32_t parent, std::uint32_t leftValues) {
    const std::uint32_t at = ReserveNode(entries.size());
    FillNode(at, leftChild, entries, parent, leftValues);
    return at;
}

// Each block occupies 16 + blockSize bytes, even a partly filled last one. A text of 1000 bytes in
// blocks of 512 gives two blocks of 528 bytes, with 512 and 488 bytes used.
std::uint32_t DbxBuilder::AddBlocks(const std::string& text, std::uint32_t blockSize) {
    // A size of 0 would never advance through a non-empty text, so the loop would not end.
    if (blockSize == 0) throw std::invalid_argument("block size 0");
    std::uint32_t first = 0, previous = 0;
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(blockSize, text.size() - pos);
        const std::uint32_t at = Append(16 + blockSize);
        PutWord(at, at);
        PutWord(at + 4, blockSize);
        PutWord(at + 8, static_cast<std::uint32_t>(n));
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(pos),
                  text.begin() + static_cast<std::ptrdiff_t>(pos + n), bytes_.begin() + at + 16);
        // Each block is linked from its predecessor once its own offset is known; the last keeps
        // the 0 that ends the chain. Offset 0 can stand for "no block yet" because the file header
        // lies there.
        if (previous)
            PutWord(previous + 12, at);
        else
            first = at;
        previous = at;
        pos += n;
    } while (pos < text.size());
    return first;
}

void DbxBuilder::SetRoot(std::uint32_t rootNode, std::uint32_t entryCount) {
    PutWord(0xe4, rootNode);
    PutWord(0xc4, entryCount);
    // Tree nodes live in tree segments; the header's word 0x30 names the segment that
    // begins with the folder tree's root.
    PutWord(0x30, rootNode);
}

// The size is stamped into the header at the time of the call and a copy is returned, so bytes
// added later need another call.
std::string DbxBuilder::Bytes() {
    PutWord(0x7c, static_cast<std::uint32_t>(bytes_.size()));
    return bytes_;
}

void DbxBuilder::Save(const std::string& path) {
    const std::string b = Bytes();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
    // A failed open shows up here as well, because writing to a stream that did not open leaves it
    // in the failed state.
    if (!f) throw std::runtime_error("cannot write " + path);
}

// Splits the index range recursively. For 10 items and fanout 2, the root keeps 2 items and the
// other 8 form groups of 3, 3 and 2: [0,3), item 3, [4,7), item 7, [8,10). The group [0,3) splits
// again, with items 1 and 2 in its node and item 0 in a left child.
DbxTree BalancedTree(int count, int fanout) {
    // With no item kept in a node the range would never shrink and the recursion would not end.
    if (fanout < 1) fanout = 1;
    DbxTree tree;
    // Builds the node for items [from, to) and returns its index.
    std::function<int(int, int)> build = [&](int from, int to) -> int {
        // The node takes its number before its children are built, so the root is node 0. It is
        // addressed by index throughout because the recursive calls add to the vector and may move
        // its elements.
        const int index = static_cast<int>(tree.size());
        tree.emplace_back();
        const int n = to - from;
        if (n <= fanout) {
            for (int i = from; i < to; ++i) tree[static_cast<std::size_t>(index)].entries.push_back({i, -1});
            return index;
        }
        // fanout items stay in this node; the rest is spread evenly over fanout + 1 subtrees.
        const int rest = n - fanout;
        const int groups = fanout + 1;
        int pos = from;
        std::vector<std::pair<int, int>> ranges;
        std::vector<int> items;
        for (int g = 0; g < groups; ++g) {
            // The first rest % groups subtrees take one item more, so subtree sizes differ by at
            // most one.
            const int size = rest / groups + (g < rest % groups ? 1 : 0);
            ranges.push_back({pos, pos + size});
            pos += size;
            if (g < fanout) items.push_back(pos++);
        }
        const int left = ranges[0].second > ranges[0].first ? build(ranges[0].first, ranges[0].second) : -1;
        tree[static_cast<std::size_t>(index)].left = left;
        for (int g = 0; g < fanout; ++g) {
            const auto& r = ranges[static_cast<std::size_t>(g) + 1];
            // The child is built before the tree is indexed for the push, since building it may
            // reallocate the vector. An empty range becomes -1, not an empty node.
            const int child = r.second > r.first ? build(r.first, r.second) : -1;
            tree[static_cast<std::size_t>(index)].entries.push_back(
                {items[static_cast<std::size_t>(g)], child});
        }
        return index;
    };
    // Zero items still yield one node without entries, the shape BuildMailbox checks for to write
    // a mailbox without a tree.
    if (count > 0)
        build(0, count);
    else
        tree.emplace_back();
    return tree;
}

namespace {

// Writes the tree's nodes (objects already placed) and returns their offsets.
std::vector<std::uint32_t> WriteTree(DbxBuilder& b, const DbxTree& tree,
                                     const std::vector<std::uint32_t>& objects) {
    std::vector<std::uint32_t> at;
    // All nodes get their offsets before any is filled, because a child index may point forward,
    // backward or into a loop.
    for (const auto& node : tree) at.push_back(b.ReserveNode(node.entries.size()));
    // Values below each node, for the counts the format keeps (loops count once).
    std::vector<int> state(tree.size(), 0);
    // Holds a node's finished count once its state is 2; state 1 marks a node still being walked.
    // In a tree with loops, the cached counts depend on where the first walk entered.
    std::vector<std::uint32_t> below(tree.size(), 0);
    std::function<std::uint32_t(int)> count = [&](int n) -> std::uint32_t {
        if (n < 0 || n >= static_cast<int>(tree.size())) return 0;
        const auto i = static_cast<std::size_t>(n);
        if (state[i]) return state[i] == 2 ? below[i] : 0;  // done, or a loop back into the walk
        state[static_cast<std::size_t>(n)] = 1;
        std::uint32_t c = count(tree[static_cast<std::size_t>(n)].left);
        for (const auto& e : tree[static_cast<std::size_t>(n)].entries)
            c += (e.item >= 0 ? 1 : 0) + count(e.child);
        state[static_cast<std::size_t>(n)] = 2;
        below[static_cast<std::size_t>(n)] = c;
        return c;
    };
    std::vector<std::uint32_t> parent(tree.size(), 0);
    for (std::size_t i = 0; i < tree.size(); ++i) {
        // The first node that points at a child becomes its parent. A later one does not replace
        // it, as a recorded offset is never 0.
        auto mark = [&](int c) {
            if (c >= 0 && c < static_cast<int>(tree.size()) && !parent[static_cast<std::size_t>(c)])
                parent[static_cast<std::size_t>(c)] = at[i];
        };
        mark(tree[i].left);
        for (const auto& e : tree[i].entries) mark(e.child);
    }
    // An index outside the tree, including -1, turns into offset 0, meaning no child.
    auto offsetOf = [&](int n) -> std::uint32_t {
        return n >= 0 && n < static_cast<int>(tree.size()) ? at[static_cast<std::size_t>(n)] : 0;
    };
    for (std::size_t i = 0; i < tree.size(); ++i) {
        std::vector<DbxBuilder::NodeEntry> entries;
        for (const auto& e : tree[i].entries) {
            DbxBuilder::NodeEntry ne;
            // An item index beyond the objects writes object offset 0, yet count still includes
            // it, as it only asks for an index of at least 0.
            ne.object = e.item >= 0 && e.item < static_cast<int>(objects.size())
                            ? objects[static_cast<std::size_t>(e.item)]
                            : 0;
            ne.child = offsetOf(e.child);
            ne.childValues = count(e.child);
            entries.push_back(ne);
        }
        // The root keeps parent 0 even when a loop makes another node point back at it.
        b.FillNode(at[i], offsetOf(tree[i].left), entries, i == 0 ? 0 : parent[i], count(tree[i].left));
    }
    std::uint32_t total = tree.empty() ? 0 : count(0);
    b.SetRoot(tree.empty() ? 0 : at[0], total);
    return at;
}

}  // namespace

DbxLayout BuildMailbox(DbxBuilder& b, const std::vector<DbxMessage>& messages, const DbxTree& tree,
                       const MailboxOptions& options) {
    DbxLayout layout;
    // Outlook Express begins with a variable segment of 0xc000 bytes after the file info,
    // so no data block lies below 0xead4; readers count on that (a block address below
    // 16000 is no address).
    b.PadTo(std::max<std::uint32_t>(options.blocksFrom, b.Size() + 0xc000));
    // Blocks go in before the info objects, because each info object stores the offset of its
    // message's first block.
    std::vector<std::uint32_t> firstBlock;
    for (const auto& m : messages) {
        const std::uint32_t first = b.AddBlocks(m.text, m.blockSize);
        firstBlock.push_back(first);
        std::vector<std::uint32_t> chain;
        // Follows the next-block words just written, so the layout lists every block of the
        // message in chain order.
        for (std::uint32_t at = first; at; at = b.Word(at + 12)) chain.push_back(at);
        layout.blockOffsets.push_back(chain);
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        std::vector<DbxBuilder::InfoEntry> e;
        e.push_back(DbxBuilder::Direct(0x00, static_cast<std::uint32_t>(i + 1)));  // index
        e.push_back(DbxBuilder::Direct(0x01, 0x10081));                            // flags
        if (m.withTime) e.push_back(DbxBuilder::Time(0x02, m.time));               // sent time
        // A first block beyond 0xffffff does not fit a direct entry, so its offset moves to the
        // data area as a full 4-byte word.
        const bool inValues = m.address == DbxMessage::Address::InValues ||
                              (m.address == DbxMessage::Address::Direct && firstBlock[i] > 0xffffff);
        if (m.address == DbxMessage::Address::Raw) {
            e.push_back(DbxBuilder::Direct(0x04, m.rawAddress));
        } else if (inValues) {
            auto w = DbxBuilder::Word(0x04, firstBlock[i]);
            // The true offset still goes into the data area, after the 8 time bytes if there is a
            // time; only the entry's own value is replaced.
            if (m.rawAddress) {
                w.rawValue = true;
                w.value = m.rawAddress;
            }
            e.push_back(w);
        } else {
            e.push_back(DbxBuilder::Direct(0x04, firstBlock[i]));
        }
        e.push_back(DbxBuilder::Text(0x05, m.subject));               // subject without prefixes
        if (m.withTime) e.push_back(DbxBuilder::Time(0x06, m.time));  // saved time
        e.push_back(DbxBuilder::Text(0x08, m.subject));               // subject
        // Clamped because Direct would mask a larger size instead: a text of 0x1000000 bytes would
        // be recorded as 0.
        e.push_back(DbxBuilder::Direct(
            0x11, static_cast<std::uint32_t>(std::min<std::size_t>(m.text.size(), 0xffffff))));
        layout.infoOffsets.push_back(b.AddInfoObject(e));
    }
    (void)options;
    layout.nodeOffsets = WriteTree(b, tree, layout.infoOffsets);
    layout.root = layout.nodeOffsets.empty() ? 0 : layout.nodeOffsets[0];
    // WriteTree has already pointed the header at the empty node, so the root is cleared
    // afterwards. The node's bytes stay in the file and its offset stays in nodeOffsets.
    if (messages.empty() && tree.size() == 1 && tree[0].entries.empty()) {
        // An empty mailbox has no message tree at all.
        b.SetRoot(0, 0);
        layout.root = 0;
    }
    return layout;
}

DbxLayout WriteMailbox(const std::string& path, const std::vector<DbxMessage>& messages, const DbxTree& tree,
                       const MailboxOptions& options) {
    DbxBuilder b(false);
    DbxLayout layout = BuildMailbox(b, messages, tree, options);
    b.Save(path);
    return layout;
}

DbxLayout WriteMailbox(const std::string& path, const std::vector<DbxMessage>& messages,
                       const MailboxOptions& options) {
    // The fanout option matters only here; with a tree passed in, the shape comes from that tree.
    return WriteMailbox(path, messages, BalancedTree(static_cast<int>(messages.size()), options.fanout),
                        options);
}

DbxLayout BuildFolders(DbxBuilder& b, const std::vector<DbxFolder>& folders, const DbxTree& tree) {
    DbxLayout layout;
    for (const auto& f : folders) {
        std::vector<DbxBuilder::InfoEntry> e;
        // Ids that fit in 24 bits are stored in the entry itself, larger ones as 4 data bytes. The
        // root's parent 0xffffffff therefore takes the second form, where masking would have
        // changed it.
        e.push_back(f.id <= 0xffffff ? DbxBuilder::Direct(0x00, f.id) : DbxBuilder::Word(0x00, f.id));
        e.push_back(f.parent <= 0xffffff ? DbxBuilder::Direct(0x01, f.parent)
                                         : DbxBuilder::Word(0x01, f.parent));
        e.push_back(DbxBuilder::Text(0x02, f.name));
        if (!f.file.empty()) e.push_back(DbxBuilder::Text(0x03, f.file));
        // Zero counts and a zero special type get no entry at all.
        if (f.messages) e.push_back(DbxBuilder::Direct(0x07, f.messages));
        if (f.unread) e.push_back(DbxBuilder::Direct(0x08, f.unread));
        if (f.special) e.push_back(DbxBuilder::Direct(0x09, f.special));
        if (f.parent != 0xffffffff) e.push_back(DbxBuilder::Direct(0x0a, 3));  // store type: local
        layout.infoOffsets.push_back(b.AddInfoObject(e));
    }
    layout.nodeOffsets = WriteTree(b, tree, layout.infoOffsets);
    layout.root = layout.nodeOffsets.empty() ? 0 : layout.nodeOffsets[0];
    return layout;
}

DbxLayout WriteFolders(const std::string& path, const std::vector<DbxFolder>& folders, const DbxTree& tree) {
    DbxBuilder b(true);
    DbxLayout layout = BuildFolders(b, folders, tree);
    b.Save(path);
    return layout;
}

DbxLayout WriteFolders(const std::string& path, const std::vector<DbxFolder>& folders, int fanout) {
    return WriteFolders(path, folders, BalancedTree(static_cast<int>(folders.size()), fanout));
}

// Each folder's id equals its position in the list, and the second field names the parent by id.
std::vector<DbxFolder> StandardFolders() {
    return {
        {0, 0xffffffff, "Outlook Express", "", 0, 0, 0},
        {1, 0, "Local Folders", "", 0, 0, 0},
        {2, 1, "Inbox", "Inbox.dbx", 1, 0, 0},
        {3, 1, "Outbox", "Outbox.dbx", 2, 0, 0},
        {4, 1, "Sent Items", "Sent Items.dbx", 3, 0, 0},
        {5, 1, "Deleted Items", "Deleted Items.dbx", 4, 0, 0},
        {6, 1, "Drafts", "Drafts.dbx", 5, 0, 0},
    };
}

namespace {
// Puts a backslash before each backslash and quote, so C:\Mail is written as "C:\\Mail".
std::string RegQuote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}
// Key names stand in brackets without quotes, so only backslashes are doubled here, including
// those that separate subkeys.
std::string RegKeyName(const std::string& path) {
    std::string out;
    for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}
}  // namespace

std::string OeRegistryText(const std::vector<OeIdentity>& identities, bool withIdentitiesKey) {
    std::string t =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win32\n\n";
    t += "[Software\\\\Wine] 1086091200\n\"Version\"=\"win2k\"\n\n";
    if (!withIdentitiesKey) return t;
    t += "[Identities] 1086091200\n";
    // The first identity in the list becomes the default user, so the order of the list matters.
    if (!identities.empty()) {
        t += "\"Default User ID\"=" + RegQuote(identities[0].key) + "\n";
        t += "\"Last Username\"=" + RegQuote(identities[0].userName) + "\n";
    }
    t += "\n";
    for (const auto& id : identities) {
        t += "[" + RegKeyName("Identities\\" + id.key) + "] 1086091200\n";
        t += "\"Username\"=" + RegQuote(id.userName) + "\n";
        t += "\"User ID\"=" + RegQuote(id.key) + "\n\n";
        // Without a store root the whole settings subkey is left out, not written with an empty
        // value.
        if (!id.storeRoot.empty()) {
            t += "[" + RegKeyName("Identities\\" + id.key + "\\Software\\Microsoft\\Outlook Express\\5.0") +
                 "] 1086091200\n";
            t += "\"Store Root\"=str(2):" + RegQuote(id.storeRoot) + "\n\n";
        }
    }
    return t;
}

void WriteOeRegistry(const std::string& path, const std::vector<OeIdentity>& identities,
                     bool withIdentitiesKey) {
    const std::string t = OeRegistryText(identities, withIdentitiesKey);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(t.data(), static_cast<std::streamsize>(t.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace pv::test
