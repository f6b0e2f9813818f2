#include "oe/dbx_reader.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/app_state.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "import/run/message_store.h"
#include "oe/oe_folders.h"
#include "parse/dates.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/text.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"
#include "platform/windows/paths.h"

namespace pv {

namespace {
// The mailbox signature (cf ad 12 fe c5 fd 74 6f) and the size of the header and file info
// that every mailbox file of Outlook Express 5 and 6 begins with.
const std::string kMailboxSignature("\xcf\xad\x12\xfe\xc5\xfd\x74\x6f", 8);
constexpr std::uint64_t kMailboxHeaderBytes = 0x24BC;
}  // namespace

namespace {

constexpr std::uint32_t kNodeHead = 0x18;
constexpr std::size_t kNodeReadSize = kNodeHead + 12 * 255;  // a node with the most entries
constexpr std::size_t kInfoHead = 28;                        // info header and four index entries
constexpr std::size_t kTimeSearchBytes = 200;                // fifty words searched for the time value
constexpr std::size_t kMaxValueBytes = 1 << 20;              // an info object's values never come near this
constexpr std::size_t kBlockHead = 16;
constexpr std::size_t kBlockReadSize = kBlockHead + 0x200;  // the head and a usual data area
constexpr std::size_t kFolderInfoSize = 287;
constexpr std::size_t kMaxFolderInfoBytes = 1 << 16;  // a folder-info object never comes near this
constexpr std::size_t kMaxFolderDepth = 1000;

// A folder id and its parent's are the values of the object's first and second index
// entries: the 24-bit value itself when the entry's type has bit 7 set, else 4 bytes of the
// data area (which begins after the n entries) at that offset.
std::uint32_t FolderIdAt(const std::string& b, unsigned entry) {
    const std::size_t at = 0x0C + 4u * entry;
    const std::uint32_t value = U24At(b, at + 1);
    if (U8At(b, at) & 0x80) return value;
    return U32At(b, 0x0C + 4u * U8At(b, 0x0A) + value);
}

// The value of the first index entry of the given type, if the object has one within its
// bytes (a value in the data area must lie inside the object too).
std::optional<std::uint32_t> EntryOfType(const std::string& b, unsigned type) {
    const unsigned count = U8At(b, 0x0A);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = 0x0C + 4u * i;
        if (at + 4 > b.size()) break;
        if ((U8At(b, at) & 0x7F) != type) continue;
        const std::uint32_t value = U24At(b, at + 1);
        if (U8At(b, at) & 0x80) return value;
        const std::size_t data = 0x0C + 4u * count + value;
        if (data + 4 > b.size()) return std::nullopt;
        return U32At(b, data);
    }
    return std::nullopt;
}

// The upper end of both plausibility windows for time values: the start of tomorrow.
// (A fixed end year would give every later message the zero date.)
Date TimeWindowEnd() {
    return TodayLocal() + 1;
}

std::uint64_t FileTimeAt(std::string_view b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        const std::size_t p = at + static_cast<std::size_t>(i);
        v = (v << 8) | (p < b.size() ? static_cast<unsigned char>(b[p]) : 0u);
    }
    return v;
}

char KeyChar(unsigned char b) {
    if (b < 0x80) return static_cast<char>(b);
    unsigned c = b - 0x80u;
    if (c < 0x20) c += 0x20;
    return static_cast<char>(c);
}

struct NodeEntry {
    std::uint32_t object;
    std::uint32_t child;
    std::uint32_t below;  // objects the file says lie in the child's subtree
};

// Reads one index node. False when the node fails its self check (and check is set).
bool ReadNode(const DbxFile& f, std::uint32_t at, bool check, std::uint32_t& left, std::uint32_t& leftBelow,
              std::vector<NodeEntry>& entries) {
    const std::string b = f.ReadAt(at, kNodeReadSize);
    if (check && U32At(b, 0) != at) return false;
    left = U32At(b, 0x08);
    leftBelow = U32At(b, 0x14);
    const unsigned n = U8At(b, 0x11);
    entries.clear();
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t p = kNodeHead + 12u * i;
        entries.push_back({U32At(b, p), U32At(b, p + 4), U32At(b, p + 8)});
    }
    return true;
}

// A node that failed its self check: its offset and the number of objects its parent says
// lie below it (as the file states it; bounded by the caller), or kStartNode for the start.
constexpr std::uint32_t kStartNode = 0xFFFFFFFF;
using BadNodeHandler = std::function<void(std::uint32_t node, std::uint32_t below)>;

// Every object of the tree below start, once per node: a node's left subtree first, then
// for each entry the entry's child subtree and after it the entry's object. Nodes other
// than the start (and the start when checkStart is set) must pass their self check; one
// that fails goes to onBadNode and is skipped with everything below it. A node met a second
// time (a loop in a damaged file) is skipped. The start is always read, even at offset 0
// (where a file has its signature, so a checked start there fails); below it, 0 means no
// node. onObject returns false to stop the walk. Returns false when the start node failed
// its self check.
bool WalkTree(const DbxFile& f, std::uint32_t start, bool checkStart,
              std::unordered_set<std::uint32_t>& visited, const std::function<bool(std::uint32_t)>& onObject,
              const BadNodeHandler& onBadNode) {
    struct Frame {
        std::vector<NodeEntry> entries;
        std::size_t next = 0;
        bool childDone = false;
    };
    std::vector<Frame> stack;
    // Pushes the node and, above it, its left subtree's chain. False if start failed.
    auto push = [&](std::uint32_t node, std::uint32_t below, bool check, bool isStart) -> bool {
        for (; (node || isStart) && visited.insert(node).second; isStart = false) {
            Frame fr;
            std::uint32_t left = 0, leftBelow = 0;
            if (!ReadNode(f, node, check, left, leftBelow, fr.entries)) {
                onBadNode(node, below);
                return false;
            }
            stack.push_back(std::move(fr));
            node = left;
            below = leftBelow;
            check = true;
        }
        return true;
    };
    if (!push(start, kStartNode, checkStart, true) && stack.empty()) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const NodeEntry e = top.entries[top.next];
        if (!top.childDone) {
            top.childDone = true;
            push(e.child, e.below, true, false);  // invalidates top
            continue;
        }
        top.childDone = false;
        ++top.next;
        if (e.object && !onObject(e.object)) return true;
    }
    return true;
}

std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

}  // namespace

DbxHeader dbxReadHeader(const DbxFile& file) {
    const std::string b = file.ReadAt(0, 240);
    DbxHeader h;
    h.kind = U8At(b, 0x04);
    h.folderRoot = U32At(b, 0x30);
    h.messageRoot = U32At(b, 0xE4);
    return h;
}

DbxHeader dbxReadHeader(const std::string& path) {
    DbxFile f(path);
    return dbxReadHeader(f);
}

bool IsFoldersFile(const std::string& path) {
    return dbxReadHeader(path).kind == 0xC6;
}

std::uint32_t dbxFindTimeValue(const DbxFile& file, std::uint32_t infoOffset, int entryCount) {
    const std::string w = file.ReadAt(std::uint64_t{infoOffset} + 0x0C, kTimeSearchBytes);
    if (entryCount > 49) return 0;
    const Date low = DateSerial(1990, 1, 1);
    const Date high = TimeWindowEnd();
    // Words w1..w50; wk is the low half and wk+1 the high half of a candidate. The values
    // begin at word n + 1: the pair of the last index entry and the first value word is no
    // time value, though about one message in a thousand makes it look like one (the time's
    // low half read as a high half) and would get a wrong time and a subject read from the
    // wrong place.
    for (int k = entryCount + 1; k <= 49; ++k) {
        const std::size_t at = static_cast<std::size_t>(k - 1) * 4;
        const Date t = FileTimeToDate(FileTimeAt(w, at)).value_or(kNoFileTimeDate);
        if (t > low && t < high) return static_cast<std::uint32_t>(at);
    }
    return 0;
}

bool IsFileTime(std::string_view values, std::size_t i) {
    if (i < 1) return false;
    const std::uint64_t ft = FileTimeAt(values, i - 1);
    if (ft > 0x7fffffffffffffffULL) return false;
    const Date t = FileTimeToDate(ft).value_or(kNoFileTimeDate);
    return t >= DateSerial(1990, 1, 1) && t < TimeWindowEnd();
}

bool ParseMessageInfo(std::string_view values, Date time, MessageInfoRecord& info) {
    info.Time = time;  // the reader always has one, the zero date when none was found
    info.Subject.clear();
    info.SubjectKey.clear();
    try {
        if (!IsFileTime(values, 1)) {
            for (std::size_t i = 0;; ++i) {
                if (i >= values.size()) Raise(9, "Subscript out of range");
                const auto b = static_cast<unsigned char>(values[i]);
                if (b == 0) break;
                info.Subject += win::AnsiChar(b);
                info.SubjectKey += KeyChar(b);
            }
        }
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        ShowError(std::to_string(fi.number) + " " + fi.description + "\r\nParseMessageInfo\r\n" +
                  win::BytesToText(values));
    }
    if (TrimBlanks(info.Subject).empty()) {
        info.Subject = "no subject";
        info.SubjectKey = "no subject";
    }
    return true;
}

namespace {

// Where the message-info object keeps the message's time, first block and subject, read by
// the types of its index entries (type byte, bit 7 set: the 24-bit value is the value, else
// its offset in the data area that follows the n entries).
struct TypedInfo {
    Date time = 0;           // entry 0x02, the zero date when there is none or it is implausible
    std::uint32_t addr = 0;  // entry 0x04
    std::string subject;     // entry 0x05 (else 0x08) to the end of the values, zero-terminated
};

TypedInfo ReadTypedInfo(const DbxFile& f, std::uint32_t off, std::uint32_t length, int entries) {
    const std::string head = f.ReadAt(off, 12 + 4 * static_cast<std::size_t>(entries));
    const std::uint64_t data = std::uint64_t{off} + 0x0C + 4ULL * static_cast<unsigned>(entries);
    const std::uint64_t dataEnd = std::uint64_t{off} + 0x0C + length;
    TypedInfo info;
    bool haveSubject = false;
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = 0x0C + 4 * static_cast<std::size_t>(i);
        const unsigned type = U8At(head, at) & 0x7F;
        const bool direct = (U8At(head, at) & 0x80) != 0;
        const std::uint32_t value = U24At(head, at + 1);
        if (type == 0x02 && !direct) {
            const Date t = FileTimeToDate(FileTimeAt(f.ReadAt(data + value, 8), 0)).value_or(kNoFileTimeDate);
            if (t > DateSerial(1990, 1, 1) && t < TimeWindowEnd()) info.time = t;
        } else if (type == 0x04) {
            info.addr = direct ? value : U32At(f.ReadAt(data + value, 4), 0);
        } else if ((type == 0x05 || (type == 0x08 && !haveSubject)) && !direct && data + value < dataEnd) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(dataEnd - data - value, kMaxValueBytes));
            info.subject = f.ReadAvailable(data + value, n);
            haveSubject = type == 0x05;
        }
    }
    if (info.subject.find('\0') == std::string::npos) info.subject += '\0';
    return info;
}

// The index entries in the order the common layout has them: the index, the flags, the
// time and the first block's address (in the entry, or in the values after the time).
bool CommonLayout(const std::string& head) {
    return (U8At(head, 0x10) & 0x7F) == 0x01 && (U8At(head, 0x14) & 0x7F) == 0x02 &&
           (U8At(head, 0x18) & 0x7F) == 0x04;
}

}  // namespace

DbxMessageRead dbxReadMessage(const DbxFile& f, std::uint32_t off, DbxReaderState& state,
                              const DbxKnownTest& known, std::uint64_t* walkBudget) {
    DbxMessageRead m;
    NoticeCapture capture(m.notices);
    const std::string& path = f.Path();
    int step = 0;
    auto finish = [&](DbxMessageResult result, std::string problem = {}) -> DbxMessageRead {
        m.result = result;
        m.problem = std::move(problem);
        if (result != DbxMessageResult::New) std::string().swap(m.bytes);
        return std::move(m);
    };
    try {
        step = 1;
        if (f.Size() == 0) return finish(DbxMessageResult::Unreadable, "empty file");

        step = 12;
        const std::string head = f.ReadAt(off, kInfoHead);
        if (U32At(head, 0) != off) {
            ShowError("Program can't recognize file format. " + path, true);
            return finish(DbxMessageResult::Unreadable, "the message-info object fails its self check");
        }
        const std::uint32_t length = U32At(head, 0x04);
        const int entries = U8At(head, 0x0A);
        std::uint32_t addr = U24At(head, 0x19);
        Date time = 0;

        if (CommonLayout(head)) {
            step = 131;
            const std::uint32_t t = dbxFindTimeValue(f, off, entries);

            step = 132;
            std::uint64_t pos = std::uint64_t{off} + 0x0C + kTimeSearchBytes;
            if (t != 0) {
                const std::uint64_t at = std::uint64_t{off} + 0x0C + t;
                const std::optional<Date> read = FileTimeToDate(FileTimeAt(f.ReadAt(at, 8), 0));
                if (!read) {
                    // The system refuses the value: its error box (a notice of this read)
                    // and Failure 200, as a refused system call reports.
                    errno = EINVAL;
                    CheckApiResult(0);
                }
                time = read.value_or(kNoFileTimeDate);
                pos = at + 8;
            }
            if (addr + 1 < 255) {  // the entry gives where the address lies, not the address
                addr = U32At(f.ReadAt(pos, 4), 0);
                pos += 4;
            }
            if (length < 29) Raise(9, "Subscript out of range");
            std::size_t want = length - 28;
            if (want > kMaxValueBytes) want = kMaxValueBytes;
            const std::string values = f.ReadAvailable(pos, want);
            ParseMessageInfo(values, time, m.info);
        } else {
            // Entries missing (no flags, no time) or in another order: the values are found
            // by their types; a message without a time value gets the zero date.
            step = 133;
            if (length < 4ULL * static_cast<unsigned>(entries)) Raise(9, "Subscript out of range");
            const TypedInfo typed = ReadTypedInfo(f, off, length, entries);
            time = typed.time;
            addr = typed.addr;
            ParseMessageInfo(typed.subject, time, m.info);
        }

        step = 14;
        m.entryId = dbxMakeEntryId(m.info.SubjectKey, m.info.Time.value_or(0));
        if (AppState().LogEnabled)
            LogNote("*****Email = " + win::FormatGeneralDate(m.info.Time.value_or(0)) + " " + m.info.Subject);

        m.noticesBeforeCheck = m.notices.size();
        if (known && known(m.entryId)) return finish(DbxMessageResult::Known);
        m.notKnown = true;
        if (addr + 1 < 16000) addr = state.lastBlockEnd;  // no usable address: it follows the last one

        step = 2;
        std::unordered_set<std::uint32_t> seen;
        // No message holds more bytes than its file: blocks whose counts reach over the
        // ones after them would otherwise copy the rest of the file again for each block.
        // Nor do the messages of one walk together, as no block belongs to two messages: info
        // objects that share one large chain would otherwise copy it once for each of them.
        std::uint64_t budget = f.Size();
        auto put = [&](const char* data, std::size_t n) {
            if (n > budget || (walkBudget && n > *walkBudget))
                Raise(err::kInvalidFileFormat, "Invalid file format");
            budget -= n;
            if (walkBudget) *walkBudget -= n;
            m.bytes.append(data, n);
        };
        for (;;) {
            if (!seen.insert(addr).second) Raise(err::kInvalidFileFormat, "Invalid file format");
            const std::string block = f.ReadAvailable(addr, kBlockReadSize);
            if (U32At(block, 0) != addr) {
                // The chain breaks (a cut or damaged file): what was read is no whole message.
                return finish(
                    DbxMessageResult::Unreadable,
                    "the block at " + Hex(addr) +
                        (addr >= f.Size() ? " lies past the end of the file" : " fails its self check"));
            }
            const std::uint32_t size = U32At(block, 0x04);
            const std::uint32_t count = U32At(block, 0x08);
            const std::uint32_t next = U32At(block, 0x0C);
            state.lastBlockEnd = next != 0 ? next : addr + size + 16;
            const std::size_t inBuffer = block.size() > kBlockHead ? block.size() - kBlockHead : 0;
            const std::size_t first = count < inBuffer ? count : inBuffer;
            put(block.data() + kBlockHead, first);
            // A block longer than the usual data area: the rest in pieces, never past the end.
            std::uint64_t done = first;
            while (done < count && first == inBuffer) {
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1 << 16));
                const std::string more = f.ReadAvailable(std::uint64_t{addr} + kBlockHead + done, piece);
                if (more.empty()) break;
                put(more.data(), more.size());
                done += more.size();
            }
            // A block that says it holds more than the file does: the file was cut inside it.
            if (done < count && std::uint64_t{addr} + kBlockHead + count > f.Size())
                return finish(DbxMessageResult::Unreadable,
                              "the block at " + Hex(addr) + " is cut off by the end of the file");
            if (next == 0) return finish(DbxMessageResult::New);
            addr = next;
        }
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        const std::string report = std::to_string(fi.number) + " " + fi.description +
                                   "\r\ndbxMessageToFile\r\n" + path + " idStep = " + std::to_string(step);
        ShowError(report, true);
        return finish(
            IsDiskFullFailure(fi.number) ? DbxMessageResult::DiskFull : DbxMessageResult::Unreadable,
            std::to_string(fi.number) + " " + fi.description);
    }
}

void dbxWalkMailboxItems(const std::string& path, const FolderContext& context, DbxReaderState& state,
                         const DbxKnownTest& known, const DbxWalkSink& sink, const std::atomic<bool>* stop) {
    DbxWalkItem opening;
    opening.kind = DbxWalkItem::Kind::Opened;
    std::optional<DbxFile> file;
    {
        NoticeCapture capture(opening.notices);
        try {
            if (AppState().LogEnabled) LogNote("Reads = " + context.FolderName + "\r\n" + path);
            file.emplace(path);
            // No message tree: an empty mailbox when the file is one (its signature and a whole
            // header); anything else (a file cut short, a header zeroed, an empty file) is a
            // folder that cannot be read, never an empty one. A tree's root is checked by the
            // walk.
            if (dbxReadHeader(*file).messageRoot == 0) {
                if (file->Size() < kMailboxHeaderBytes || file->ReadAt(0, 8) != kMailboxSignature)
                    Raise(321, "Invalid file format: no mailbox file of Outlook Express (" +
                                   std::to_string(file->Size()) + " bytes)");
                file.reset();
            }
        } catch (const std::exception& e) {
            opening.kind = DbxWalkItem::Kind::FolderFailed;
            opening.failure = DescribeFailure(e);
            file.reset();
        }
    }
    if (!sink(std::move(opening)) || !file) return;
    const DbxFile& f = *file;
    const DbxHeader h = dbxReadHeader(f);
    int position = 0;
    std::uint64_t bytesLeft = f.Size();  // what the walk's messages may copy in all
    std::unordered_set<std::uint32_t> visited;
    try {
        // The root is checked like every other node: one past the end of a cut file, or a
        // wrong offset, would otherwise read as an empty mailbox.
        WalkTree(
            f, h.messageRoot, true, visited,
            [&](std::uint32_t object) {
                if (stop && stop->load()) return false;
                DbxWalkItem item;
                item.kind = DbxWalkItem::Kind::Message;
                item.position = ++position;
                item.object = object;
                item.message = dbxReadMessage(f, object, state, known, &bytesLeft);
                return sink(std::move(item)) && !(stop && stop->load());
            },
            [&](std::uint32_t node, std::uint32_t below) {
                DbxWalkItem item;
                item.kind = below == kStartNode ? DbxWalkItem::Kind::BadRoot : DbxWalkItem::Kind::BadNode;
                item.position = position;
                item.object = node;
                // The parent's count of what lies below, as far as the file could hold it.
                const std::uint64_t most = std::max<std::uint64_t>(1, f.Size() / 32);
                item.lost = static_cast<int>(
                    std::clamp<std::uint64_t>(below, 1, std::min<std::uint64_t>(most, 1 << 30)));
                sink(std::move(item));
            });
    } catch (const std::exception& e) {
        DbxWalkItem item;
        item.kind = DbxWalkItem::Kind::FolderFailed;
        item.failure = DescribeFailure(e);
        sink(std::move(item));
    }
}

bool dbxTakeWalkItem(ImportRun& run, DbxWalkItem& item, const std::string& path, const FolderContext& context,
                     bool count, bool recheckKnown, const DbxItemHandler& handler) {
    ImportTally* tally = count ? &run.tally : nullptr;
    // What the item's notices came from, for the count of a notice that repeats: the folder
    // and its file, or the message by its place in the folder and its subject.
    const bool message = item.kind == DbxWalkItem::Kind::Message;
    const NoticePlace place(
        context.FolderName + (message ? ", message " + std::to_string(item.position) : ", " + path) +
        (message && !item.message.info.Subject.empty() ? ": " + item.message.info.Subject : ""));
    auto unreadable = [&](int messages, const std::string& where) {
        if (tally) tally->unreadableMessages += messages;
        LogNote("Unreadable = " + context.FolderName + "\r\n" + path + "\r\n" + where);
    };
    switch (item.kind) {
        case DbxWalkItem::Kind::Opened:
            ReplayNotices(item.notices);
            return true;
        case DbxWalkItem::Kind::FolderFailed:
            ReplayNotices(item.notices);
            throw Failure(item.failure.number, item.failure.description);
        case DbxWalkItem::Kind::BadRoot:
            ShowError("Program can't recognize file format. " + path, true);
            // No message of the file can be found: the folder could not be read.
            if (tally) tally->FolderNotRead(context.FolderName);
            LogNote("Unreadable folder = " + context.FolderName + "\r\n" + path + "\r\nthe root node at " +
                    Hex(item.object) + " fails its self check");
            return true;
        case DbxWalkItem::Kind::BadNode:
            ShowError("Program can't recognize file format. " + path, true);
            unreadable(item.lost, "index node at " + Hex(item.object) + " after message " +
                                      std::to_string(item.position) + " fails its self check: " +
                                      std::to_string(item.lost) + " message(s) below it");
            return true;
        case DbxWalkItem::Kind::Message:
            break;
    }
    DbxMessageRead& m = item.message;
    ReplayNotices(m.notices, {}, 0);
    // A message that came into the repository after the reader asked (a copy of an earlier
    // message of this load) is known now.
    if (m.notKnown && recheckKnown && Store(run.session).IsEmailExist(m.entryId)) {
        m.result = DbxMessageResult::Known;
        m.notKnown = false;
    }
    if (m.notKnown) run.newMessageFound = true;
    switch (m.result) {
        case DbxMessageResult::New:
            run.info = m.info;
            if (handler) handler(item);
            break;
        case DbxMessageResult::Known:
            run.info = m.info;
            run.session.Ui().SetStatusText(1, m.info.Subject);
            if (tally) ++tally->known;
            break;
        case DbxMessageResult::Unreadable:
            if (!m.entryId.empty()) run.info = m.info;
            unreadable(1, "message " + std::to_string(item.position) + " of the folder, info object at " +
                              Hex(item.object) + ": " + m.problem);
            break;
        case DbxMessageResult::DiskFull:
            run.StopForFullDisk();
            break;
    }
    return !run.Cancelled();
}

// ---- folders file ----

namespace {

// A folders file that cannot be read whole loses no mailbox: every mailbox file of the
// store folder that no folder read names becomes a top folder named after its file.
// A sound folders file that names every mailbox file adds nothing and says nothing (why is
// empty); one whose folders name fewer mailbox files than the folder holds (a folder-info
// object that reads as a container, its file name lost) says so.
void AddUnlistedMailboxes(OeTables& tables, int s, const std::string& why,
                          std::unordered_set<std::string> listed = {}) {
    const OeStore& store = tables.Store(s);
    auto& folders = tables.Folders(s);
    for (const auto& f : folders) listed.insert(UpperText(f.FileName));
    std::vector<std::string> unlisted;
    for (const std::string& name : StoreMailboxFiles(store.StoreFolder))
        if (!listed.count(UpperText(name))) unlisted.push_back(name);
    if (why.empty() && unlisted.empty()) return;
    LogNote("Folders = " +
            (why.empty() ? "The folders file " + store.FoldersFilePath + " names no folder for " +
                               std::to_string(unlisted.size()) + " mailbox file(s)."
                         : why) +
            "\r\nEvery mailbox file of " + store.StoreFolder +
            " that no folder names is loaded as a top folder named after its file.");
    for (const std::string& name : unlisted) {
        OeFolder folder;
        folder.UserName = store.UserName;
        folder.Name = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
        folder.FileName = name;
        folders.push_back(std::move(folder));
        LogNote("Folders = " + folders.back().Name + "\r\n" + name);
    }
}

}  // namespace

std::vector<std::string> StoreMailboxFiles(const std::string& storeFolder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(storeFolder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && win::WildcardMatchNoCase(n, "*.dbx")) names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<std::string> mailboxes;
    for (const auto& n : names) {
        try {
            DbxFile f(storeFolder + n);
            if (f.ReadAt(0, 8) == kMailboxSignature) mailboxes.push_back(n);
        } catch (const std::exception&) {
            // not a readable regular file: never a mailbox
        }
    }
    return mailboxes;
}

void oeReadFoldersFile(OeTables& tables, int s) {
    const std::string path = tables.Store(s).FoldersFilePath;
    if (path.empty()) {
        AddUnlistedMailboxes(tables, s, "There is no folders file in " + tables.Store(s).StoreFolder + ".");
        return;
    }
    int damaged = 0, missing = 0;
    std::unordered_set<std::string> named;  // every mailbox file the folders file names
    try {
        DbxFile f(path);
        const DbxHeader h = dbxReadHeader(f);
        std::unordered_set<std::uint32_t> visited, objects;
        const auto bad = [&](std::uint32_t node, std::uint32_t) {
            ++damaged;
            ShowError("Program can't recognize file format. " + path + "\r\nfolder tree node at " + Hex(node),
                      true);
        };
        if (!WalkTree(
                f, h.folderRoot, true, visited,
                [&](std::uint32_t object) {
                    if (objects.insert(object).second &&
                        !oeReadFolderInfo(tables, f, object, s, &named, &missing))
                        ++damaged;
                    return true;
                },
                bad))
            damaged = damaged ? damaged : 1;
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        AddUnlistedMailboxes(tables, s,
                             "The folders file " + path + " cannot be read: " + std::to_string(fi.number) +
                                 " " + fi.description + ".",
                             std::move(named));
        return;
    }
    if (damaged)
        AddUnlistedMailboxes(
            tables, s,
            "The folders file " + path + " is damaged (" + std::to_string(damaged) + " unreadable parts).",
            std::move(named));
    else if (missing)
        AddUnlistedMailboxes(tables, s,
                             "The folders file " + path + " names " + std::to_string(missing) +
                                 " mailbox file(s) that are not there.",
                             std::move(named));
    else
        AddUnlistedMailboxes(tables, s, "", std::move(named));
}

bool oeReadFolderInfo(OeTables& tables, const DbxFile& file, std::uint32_t off, int s,
                      std::unordered_set<std::string>* named, int* missing) {
    std::string b = file.ReadAt(off, kFolderInfoSize);
    if (U32At(b, 0) != off) {
        ShowError(
            "Program can't recognize file format. " + file.Path() + "\r\nfolder-info object at " + Hex(off),
            true);
        return false;
    }
    // Only the object's own bytes count: its 12-byte head and the length at 0x04. A small
    // object (a container folder) would otherwise lend its name search the next object's
    // strings; a large one (a long name) is read to its end, so no name is cut.
    const std::uint64_t extent = 12ULL + U32At(b, 0x04);
    if (extent < b.size()) {
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(extent), b.end(), '\0');
    } else if (extent > b.size()) {
        b = file.ReadAt(off, static_cast<std::size_t>(std::min<std::uint64_t>(extent, kMaxFolderInfoBytes)));
    }

    // The text area from 0x20 to the object's end: further index entries, then the values.
    const std::string_view T(b.data() + 0x20, b.size() - 0x20);  // positions 1..
    auto at = [&](std::size_t p) -> unsigned char {
        return p >= 1 && p <= T.size() ? static_cast<unsigned char>(T[p - 1]) : 0;
    };

    std::size_t begin = 1;
    const unsigned char type5 = U8At(b, 0x1C);
    if (type5 != 0xFF && type5 != 0x8A) {
        std::size_t k = 253;
        for (std::size_t p = 1; p <= 253; p += 4) {
            if (at(p) == 0x8A) {
                k = p;
                break;
            }
        }
        if (at(k + 1) == 3)
            begin = k + 4;
        else if (at(k + 1) == 2)
            begin = k + 8;
        else
            begin = 1;
    }
    std::string name, fileName;
    if (begin <= T.size()) {
        std::string_view rest = T.substr(begin - 1);
        const auto z = rest.find('\0');
        name = std::string(rest.substr(0, z));
        if (z != std::string_view::npos) {
            rest = rest.substr(z + 1);
            fileName = std::string(rest.substr(0, rest.find('\0')));
        }
    }
    if (fileName.empty()) return true;
    const std::string localName = win::BytesToText(fileName);
    if (named) named->insert(UpperText(localName));
    if (U8At(b, 0x1D) == 0xFF) return true;
    const OeStore& store = tables.Store(s);
    const std::uint32_t parent = FolderIdAt(b, 1);
    // A folder below a parent whose mailbox file is missing (or no regular file) stays in
    // the table: the load counts it as a folder that could not be read, and the store's
    // mailbox files that no folder names are loaded as top folders.
    if (!StoreFileExists(store.StoreFolder + localName) && parent != 0) {
        LogNote("Folders = " + win::BytesToText(name) + "\r\n" + localName + "\r\nno such mailbox file");
        if (missing) ++*missing;
    }

    OeFolder folder;
    folder.UserName = store.UserName;
    folder.Name = win::BytesToText(name);
    folder.FileName = localName;
    folder.Id = FolderIdAt(b, 0);
    folder.ParentId = parent;
    if (const auto special = EntryOfType(b, 0x09); special && *special < 0x100)
        folder.Special = int(*special);
    tables.Folders(s).push_back(std::move(folder));
    return true;
}

int oeFindFolder(OeTables& tables, std::uint32_t id, int s) {
    const auto& folders = tables.Folders(s);
    auto& [builtFor, index] = tables.idIndex.at(static_cast<std::size_t>(s));
    auto it = index.find(id);
    if (builtFor != folders.size() || (it != index.end() && (it->second > static_cast<int>(folders.size()) ||
                                                             folders[it->second - 1].Id != id))) {
        index.clear();
        for (std::size_t j = folders.size(); j >= 1; --j) index[folders[j - 1].Id] = static_cast<int>(j);
        builtFor = folders.size();
        it = index.find(id);
    }
    return it == index.end() ? 0 : it->second;
}

std::string oeFolderPath(OeTables& tables, int j, int s) {
    const int count = tables.FolderCount(s);
    // The names from the folder up to its top folder. The walk ends at a top folder, at a
    // parent that is not there, and before a folder it met already (parents in a cycle);
    // beyond kMaxFolderDepth levels the rest is left out (a long chain of parents in a
    // damaged file would otherwise cost the square of the folder count).
    std::vector<const std::string*> names;
    std::unordered_set<int> seen;
    while (j >= 1 && j <= count && names.size() < kMaxFolderDepth && seen.insert(j).second) {
        const OeFolder& folder = tables.Folder(s, j);
        names.push_back(&folder.Name);
        if (folder.ParentId == 0) break;
        j = oeFindFolder(tables, folder.ParentId, s);
    }
    std::string text;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!text.empty()) text += '.';
        text += **it;
    }
    return text;
}

// ---- tables ----

void OeTables::Clear() {
    identities.clear();
    stores.clear();
    missingStoreFolders = 0;
    missingStoresText.clear();
    for (auto& f : folders) f.clear();
    for (auto& i : idIndex) i = {};
}

}  // namespace pv
