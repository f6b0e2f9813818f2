#include "oe/dbx_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/user_interface.h"
#include "oe/oe_folders.h"
#include "parse/dates.h"
#include "parse/message_store.h"
#include "parse/text_routines.h"
#include "platform/err.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"

namespace pv {

std::uint32_t& LastBlockEnd() {
    static std::uint32_t value = 0;
    return value;
}

namespace {

constexpr std::uint32_t kNodeHead = 0x18;
constexpr std::size_t kNodeReadSize = kNodeHead + 12 * 255;   // a node with the most entries
constexpr std::size_t kInfoHead = 28;            // info header and four index entries
constexpr std::size_t kTimeSearchBytes = 200;    // fifty words searched for the time value
constexpr std::size_t kMaxValueBytes = 1 << 20;  // an info object's values never come near this
constexpr std::size_t kBlockHead = 16;
constexpr std::size_t kBlockReadSize = kBlockHead + 0x200;  // the head and a usual data area
constexpr std::size_t kFolderInfoSize = 287;

// The upper end of both plausibility windows for time values: the start of tomorrow.
// (A fixed end year would give every later message the zero date.)
Date TimeWindowEnd() { return TodayLocal() + 1; }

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

// The temporary message file, written as the blocks come.
class TempMessageWriter {
public:
    explicit TempMessageWriter(const std::string& path) {
        ::unlink(path.c_str());
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) Raise(75, "Path/File access error");
    }
    ~TempMessageWriter() { Close(); }
    void Write(const char* data, std::size_t n) {
        if (n && std::fwrite(data, 1, n, f_) != n) Raise(57, "Device I/O error");
    }
    void Close() {
        if (f_) {
            const bool ok = std::fclose(f_) == 0;
            f_ = nullptr;
            if (!ok) Raise(57, "Device I/O error");
        }
    }

private:
    std::FILE* f_ = nullptr;
};

struct NodeEntry {
    std::uint32_t object;
    std::uint32_t child;
};

// Reads one index node. False when the node fails its self check (and check is set).
bool ReadNode(const DbxFile& f, std::uint32_t at, bool check, std::uint32_t& left, std::vector<NodeEntry>& entries) {
    const std::string b = f.ReadAt(at, kNodeReadSize);
    if (check && U32At(b, 0) != at) return false;
    left = U32At(b, 0x08);
    const unsigned n = U8At(b, 0x11);
    entries.clear();
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t p = kNodeHead + 12u * i;
        entries.push_back({U32At(b, p), U32At(b, p + 4)});
    }
    return true;
}

// Every object of the tree below start, once per node: a node's left subtree first, then
// for each entry the entry's child subtree and after it the entry's object. Nodes other
// than the start (and the start when checkStart is set) must pass their self check; one
// that fails is reported and skipped with everything below it. A node met a second time
// (a loop in a damaged file) is skipped. The start is always read, even at offset 0 (where
// a file has its signature, so a checked start there fails); below it, 0 means no node.
// onObject returns false to stop the walk. Returns false when the start node failed its
// self check.
bool WalkTree(const DbxFile& f, std::uint32_t start, bool checkStart, std::unordered_set<std::uint32_t>& visited,
              const std::function<bool(std::uint32_t)>& onObject) {
    struct Frame {
        std::vector<NodeEntry> entries;
        std::size_t next = 0;
        bool childDone = false;
    };
    std::vector<Frame> stack;
    // Pushes the node and, above it, its left subtree's chain. False if start failed.
    auto push = [&](std::uint32_t node, bool check, bool isStart) -> bool {
        for (; (node || isStart) && visited.insert(node).second; isStart = false) {
            Frame fr;
            std::uint32_t left = 0;
            if (!ReadNode(f, node, check, left, fr.entries)) {
                ShowFormatError(f.Path());
                return false;
            }
            stack.push_back(std::move(fr));
            node = left;
            check = true;
        }
        return true;
    };
    if (!push(start, checkStart, true) && stack.empty()) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const NodeEntry e = top.entries[top.next];
        if (!top.childDone) {
            top.childDone = true;
            push(e.child, true, false);  // invalidates top
            continue;
        }
        top.childDone = false;
        ++top.next;
        if (e.object && !onObject(e.object)) return true;
    }
    return true;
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

bool IsFoldersFile(const std::string& path) { return dbxReadHeader(path).kind == 0xC6; }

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
        const Date t = FileTimeToDate(FileTimeAt(w, at), true);
        if (t > low && t < high) return static_cast<std::uint32_t>(at);
    }
    return 0;
}

bool IsFileTime(std::string_view values, std::size_t i) {
    if (i < 1) return false;
    const std::uint64_t ft = FileTimeAt(values, i - 1);
    if (ft > 0x7fffffffffffffffULL) return false;
    const Date t = FileTimeToDate(ft, true);
    return t >= DateSerial(1990, 1, 1) && t < TimeWindowEnd();
}

bool ParseMessageInfo(std::string_view values, Date time) {
    auto& info = MessageInfo();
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

std::string dbxMakeEntryId(const std::string& text, Date time) {
    const DateParts p = SplitDate(time);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return text + "_" + buf;
}

bool dbxMessageToFile(std::uint32_t off, const std::string& path) {
    int step = 0;
    try {
        step = 1;
        DbxFile f(path);
        if (f.Size() == 0) return false;

        step = 11;
        TempMessageWriter out(AppState().TempMessageFile);

        step = 12;
        const std::string head = f.ReadAt(off, kInfoHead);
        if (U32At(head, 0) != off) {
            ShowFormatError(path);
            return false;
        }
        const std::uint32_t length = U32At(head, 0x04);
        const int entries = U8At(head, 0x0A);
        std::uint32_t addr = U24At(head, 0x19);

        step = 131;
        const std::uint32_t t = dbxFindTimeValue(f, off, entries);

        step = 132;
        Date time = 0;
        std::uint64_t pos = std::uint64_t{off} + 0x0C + kTimeSearchBytes;
        if (t != 0) {
            const std::uint64_t at = std::uint64_t{off} + 0x0C + t;
            time = FileTimeToDate(FileTimeAt(f.ReadAt(at, 8), 0), false);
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
        ParseMessageInfo(values, time);

        step = 14;
        const auto& info = MessageInfo();
        if (AppState().LogEnabled) WriteLog("*****Email = " + win::FormatGeneralDate(info.Time.value_or(0)) + " " + info.Subject);

        if (Store().IsEmailExist(dbxMakeEntryId(info.SubjectKey, info.Time.value_or(0)))) {
            UI().SetStatusText(1, info.Subject);
            return false;
        }
        NewMessageFound() = true;
        if (addr + 1 < 16000) addr = LastBlockEnd();  // no usable address: it follows the last one

        step = 2;
        std::unordered_set<std::uint32_t> seen;
        // No message holds more bytes than its file: blocks whose counts reach over the
        // ones after them would otherwise copy the rest of the file again for each block.
        std::uint64_t budget = f.Size();
        auto put = [&](const char* data, std::size_t n) {
            if (n > budget) Raise(321, "Invalid file format");
            budget -= n;
            out.Write(data, n);
        };
        for (;;) {
            if (!seen.insert(addr).second) Raise(321, "Invalid file format");
            const std::string block = f.ReadAvailable(addr, kBlockReadSize);
            if (U32At(block, 0) != addr) return false;  // broken chain: the message ends here, unreported
            const std::uint32_t size = U32At(block, 0x04);
            const std::uint32_t count = U32At(block, 0x08);
            const std::uint32_t next = U32At(block, 0x0C);
            LastBlockEnd() = next != 0 ? next : addr + size + 16;
            const std::size_t inBuffer = block.size() > kBlockHead ? block.size() - kBlockHead : 0;
            const std::size_t first = count < inBuffer ? count : inBuffer;
            put(block.data() + kBlockHead, first);
            // A block longer than the usual data area: the rest in pieces, never past the end.
            std::uint64_t done = first;
            while (done < count && first == inBuffer) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1 << 16));
                const std::string more = f.ReadAvailable(std::uint64_t{addr} + kBlockHead + done, piece);
                if (more.empty()) break;
                put(more.data(), more.size());
                done += more.size();
            }
            if (next == 0) {
                step = 3;
                out.Close();
                return true;
            }
            addr = next;
        }
    } catch (const std::exception& e) {
        const FailureInfo fi = DescribeFailure(e);
        ShowError(std::to_string(fi.number) + " " + fi.description + "\r\ndbxMessageToFile\r\n" + path +
                  " idStep = " + std::to_string(step));
        return false;
    }
}

void dbxWalkMailbox(const std::string& path, const FolderContext& context, const DbxMessageHandler& handler) {
    if (AppState().CancelImport) return;
    if (AppState().LogEnabled) WriteLog("Reads = " + context.FolderName + "\r\n" + path);
    DbxFile f(path);
    const DbxHeader h = dbxReadHeader(f);
    if (h.messageRoot == 0) return;
    std::unordered_set<std::uint32_t> visited;
    WalkTree(f, h.messageRoot, false, visited, [&](std::uint32_t object) {
        if (dbxMessageToFile(object, path) && handler) handler(dbxMakeEntryId(MessageInfo().SubjectKey, MessageInfo().Time.value_or(0)));
        return !AppState().CancelImport;
    });
}

void dbxReadNode(const std::string& path, std::uint32_t nodeOffset, const FolderContext&, const DbxMessageHandler& handler) {
    if (AppState().CancelImport) return;
    DbxFile f(path);
    std::unordered_set<std::uint32_t> visited;
    WalkTree(f, nodeOffset, true, visited, [&](std::uint32_t object) {
        if (dbxMessageToFile(object, path) && handler) handler(dbxMakeEntryId(MessageInfo().SubjectKey, MessageInfo().Time.value_or(0)));
        return !AppState().CancelImport;
    });
}

// ---- folders file ----

void oeReadFoldersFile(int s) {
    const std::string path = Oe().Store(s).FoldersFilePath;
    DbxFile f(path);
    const DbxHeader h = dbxReadHeader(f);
    std::unordered_set<std::uint32_t> visited;
    WalkTree(f, h.folderRoot, true, visited, [&](std::uint32_t object) {
        oeReadFolderInfo(f, object, s);
        return true;
    });
}

void oeReadFolderInfo(const DbxFile& file, std::uint32_t off, int s) {
    std::string b = file.ReadAt(off, kFolderInfoSize);
    if (U32At(b, 0) != off) {
        ShowFormatError(file.Path());
        return;
    }
    // Only the object's own bytes count: its 12-byte head and the length at 0x04. A small
    // object (a container folder) would otherwise lend its name search the next object's
    // strings.
    const std::uint64_t extent = 12ULL + U32At(b, 0x04);
    if (extent < b.size()) std::fill(b.begin() + static_cast<std::ptrdiff_t>(extent), b.end(), '\0');

    if (U8At(b, 0x1D) == 0xFF) return;
    const std::string_view T(b.data() + 0x20, 255);  // positions 1..255
    auto at = [&](std::size_t p) -> unsigned char { return p >= 1 && p <= T.size() ? static_cast<unsigned char>(T[p - 1]) : 0; };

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
        if (at(k + 1) == 3) begin = k + 4;
        else if (at(k + 1) == 2) begin = k + 8;
        else begin = 1;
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
    if (fileName.empty()) return;
    const OeStore& store = Oe().Store(s);
    const std::string localName = win::BytesToText(fileName);
    const unsigned parent = U8At(b, 0x11);
    if (!StoreFileExists(store.StoreFolder + localName) && parent != 0) return;

    auto& folders = Oe().Folders(s);
    if (static_cast<int>(folders.size()) >= kMaxFoldersPerStore) {
        if (AppState().LogEnabled) WriteLog("Folders = more than 255 folders in " + file.Path() + ", left out: " + win::BytesToText(name));
        return;
    }
    OeFolder folder;
    folder.UserName = store.UserName;
    folder.Name = win::BytesToText(name);
    folder.FileName = localName;
    folder.Id = U8At(b, 0x0D);
    folder.ParentId = static_cast<std::int16_t>(parent);
    folders.push_back(std::move(folder));
}

int oeFindFolder(int id, int s) {
    const auto& folders = Oe().Folders(s);
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].Id == id) return static_cast<int>(j) + 1;
    return 0;
}

std::string oeFolderPath(int j, int s) {
    std::string text;
    const int count = Oe().FolderCount(s);
    // A chain of parents never needs more steps than there are folders; a cycle ends there.
    for (int steps = 0; steps < count && j >= 1 && j <= count; ++steps) {
        const OeFolder& folder = Oe().Folder(s, j);
        text = text.empty() ? folder.Name : folder.Name + "." + text;
        if (folder.ParentId == 0) break;
        const int p = oeFindFolder(folder.ParentId, s);
        if (p == 0 || p == j) break;
        j = p;
    }
    return text;
}

// ---- tables ----

void OeTables::Clear() {
    identities.clear();
    stores.clear();
    for (auto& f : folders) f.clear();
}

OeTables& Oe() {
    static OeTables tables;
    return tables;
}

}  // namespace pv
