/*
 * Recovers messages that a mailbox file still holds but its index tree no longer reaches.
 * dbxRecoverDeleted loads the whole file into memory, walks the index to learn the live messages,
 * scans for data blocks, joins them into chains and sorts each chain by its text: live, whole but
 * deleted, or only a part. Texts are compared through TextKey, which also ties a recovered chain
 * to a leftover info object or, lacking one, supplies its entry ID. The live texts must be known
 * before a chain is judged. oeRecoverDeletedMessages runs this for the loaded folders of the
 * stores and hands the new messages to the import.
 */
#include "oe/dbx_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "app/app_state.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "import/run/message_store.h"
#include "import/run/program_parse_context.h"
#include "import/source_steps.h"
#include "oe/dbx_file.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"
#include "oe/oe_load.h"
#include "parse/header_parser.h"
#include "platform/text.h"

namespace pv {

namespace {

// Where the objects of a mailbox file begin: after its header and its file info.
constexpr std::uint32_t kFirstObject = 0x24bc + 0x618;
// Four 32-bit words: the block's own offset, its area, the bytes used and the next block's offset.
// The text follows them.
constexpr std::uint32_t kBlockHead = 0x10;
// A data block's area is 0x200 bytes in the files Outlook Express writes; larger ones are
// taken, up to this.
constexpr std::uint32_t kMaxBlockArea = 0x10000;
// Bounds for the info object scan: they keep chance matches in the data from being read as
// messages.
constexpr std::uint32_t kMaxInfoLength = 0x10000;
constexpr int kMaxInfoEntries = 32;
// A header whose closing empty line lies beyond this many bytes is not accepted.
constexpr std::size_t kHeaderLookBytes = 64 * 1024;

// Little-endian word at a byte offset, so BC 24 00 00 gives 0x24bc. Past the end it gives 0, which
// no scanned offset equals. The casts through unsigned char keep bytes from 0x80 up from being
// sign-extended.
std::uint32_t WordAt(const std::string& b, std::uint64_t at) {
    if (at + 4 > b.size()) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A stable 64-bit FNV-1a digest and the length: a message's identity among the texts of
// one file and across loads.
std::string TextKey(const std::string& text) {
    // The result goes into the entry IDs of recovered messages, so changing these numbers or the
    // format would make messages stored by earlier loads look new.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Highest four bits first, with leading zeros kept, so the digest part is always 16 digits.
    for (int i = 60; i >= 0; i -= 4) out += kHex[(h >> i) & 15];
    return out + "-" + std::to_string(text.size());
}

std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// The block head without its first word: the map of blocks has that offset as its key. A next of 0
// ends the chain, and used never exceeds area in a block that was kept.
struct Block {
    std::uint32_t area = 0;
    std::uint32_t used = 0;
    std::uint32_t next = 0;
};

// On false, why holds the reason. On true, bytes is cut to what was really read, so offsets must
// be checked against its size and not against the size on disk.
bool ReadWholeFile(const std::string& path, std::uint64_t most, std::string& bytes, std::string& why) {
    // O_NONBLOCK keeps the open from waiting on a named pipe, so that the check for a regular file
    // below is reached.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "no regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > most) {
        ::close(fd);
        why = "larger than " + std::to_string(most) + " bytes: not scanned";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One read may return fewer bytes than asked for, hence the loop; a signal before any data
        // just repeats it.
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return true;
}

}  // namespace

// True when the text opens with well-formed header lines closed by an empty line, at least one of
// them a common mail field. "Subject: x", then an empty line, passes; "Hello" fails for want of a
// colon.
bool dbxLooksLikeMessage(const std::string& text) {
    std::size_t at = 0;
    int fields = 0;
    bool known = false;
    const std::size_t end = std::min(text.size(), kHeaderLookBytes);
    while (at < end) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos || eol > end) return false;  // no end of the header
        std::string line = text.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = eol + 1;
        if (line.empty()) return fields > 0 && known;
        // A folded line continues the field before it, so it cannot be the first line.
        if (line[0] == ' ' || line[0] == '\t') {
            if (fields == 0) return false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos) return false;
        // Field names are printable ASCII without spaces. This refuses prose such as "We met at
        // 10:30", where a colon is found but spaces come before it.
        for (std::size_t i = 0; i < colon; ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c <= 32 || c >= 127) return false;
        }
        ++fields;
        const std::string name = LowerText(line.substr(0, colon));
        for (const char* k : {"from", "date", "subject", "message-id", "received", "return-path"})
            if (name == k) known = true;
    }
    // The text ended, or the look limit was reached, right after a header line and before an empty
    // one.
    return false;
}

// A null parameter counts as off, as does any number but 1.
bool RecoverDeletedChosen() {
    const jet::Variant v = GetParameter(kRecoverDeletedGroup, "1", "ParameterAmount");
    return !v.IsNull() && v.AsDouble() == 1.0;
}

void ChooseRecoverDeleted(bool on) {
    SetParameter(kRecoverDeletedGroup, "1", "ParameterAmount", jet::Variant(on ? 1 : 0));
}

std::string RecoveredFolderName(const std::string& folderName) {
    return "Recovered from " + folderName;
}

// With failure set, whole and partial are empty. Otherwise partial describes each chain that could
// not be taken as a message.
DbxRecovery dbxRecoverDeleted(const std::string& path, std::uint64_t maxFileBytes) {
    DbxRecovery out;
    std::string file;
    if (!ReadWholeFile(path, maxFileBytes, file, out.failure)) return out;

    // The live messages: the info objects the index tree reaches and their texts.
    std::unordered_set<std::uint32_t> liveInfo;
    std::unordered_set<std::string> liveTexts;
    try {
        DbxReaderState state;
        // No known test is given: the texts of all live messages are needed here, including those
        // the repository already holds.
        dbxWalkMailboxItems(
            path, FolderContext{}, state, nullptr,
            [&](DbxWalkItem&& item) {
                if (item.kind == DbxWalkItem::Kind::Message) {
                    liveInfo.insert(item.object);
                    // An unreadable live message has no text to compare, but its info object still
                    // counts as live.
                    if (item.message.result == DbxMessageResult::New)
                        liveTexts.insert(TextKey(item.message.bytes));
                }
                return true;
            },
            nullptr);
    } catch (const std::exception& e) {
        out.failure = std::string("the index could not be read: ") + e.what();
        return out;
    }

    // Every sound block of the file.
    const std::uint64_t size = file.size();
    std::unordered_map<std::uint32_t, Block> blocks;
    // The 64-bit counter cannot wrap near the top of the 32-bit offset range.
    for (std::uint64_t o = kFirstObject; o + kBlockHead <= size; o += 4) {
        // A block names its own offset in its first word; this is what marks it in the raw bytes.
        if (WordAt(file, o) != o) continue;
        Block b{WordAt(file, o + 4), WordAt(file, o + 8), WordAt(file, o + 12)};
        if (b.area == 0 || b.area > kMaxBlockArea || b.used > b.area) continue;
        // A next must be 0 or a place where a block could start. Whether one really is there shows
        // only when the chain is followed.
        if (b.next != 0 && (b.next % 4 != 0 || b.next < kFirstObject || b.next + kBlockHead > size)) continue;
        blocks.emplace(static_cast<std::uint32_t>(o), b);
    }
    // Blocks that some other block leads to are not chain heads. A closed ring of blocks therefore
    // has no head and yields no chain.
    std::unordered_set<std::uint32_t> referenced;
    for (const auto& [o, b] : blocks)
        if (b.next != 0) referenced.insert(b.next);

    // Each chain from a block no other block leads to: its text, or why it is no whole one.
    struct Chain {
        // An empty broken means the chain was followed to its end; otherwise text and members hold
        // what came before the break.
        std::uint32_t head = 0;
        std::string text;
        std::vector<std::uint32_t> members;
        std::string broken;
    };
    std::vector<Chain> chains;
    for (const auto& [o, first] : blocks) {
        if (referenced.count(o)) continue;
        Chain c;
        c.head = o;
        std::unordered_set<std::uint32_t> seen;
        std::uint32_t at = o;
        for (;;) {
            // Catches a chain that enters a ring: with A to B to C to B, the head is A and the
            // second visit to B stops it.
            if (!seen.insert(at).second) {
                c.broken = "its chain loops at " + Hex(at);
                break;
            }
            const auto it = blocks.find(at);
            if (it == blocks.end()) {
                c.broken = "its chain leads to " + Hex(at) + ", which is no block";
                break;
            }
            const Block& b = it->second;
            // The scan made sure only that the head fits into the file; the text after it may
            // still run past the end.
            if (std::uint64_t{at} + kBlockHead + b.used > size) {
                c.broken = "the block at " + Hex(at) + " claims more than the file holds";
                break;
            }
            c.members.push_back(at);
            c.text.append(file, at + kBlockHead, b.used);
            if (b.next == 0) break;
            at = b.next;
        }
        if (c.broken.empty() && c.text.empty()) continue;  // an empty free block
        chains.push_back(std::move(c));
    }

    // The blocks of live messages; a chain that runs into one is not a deleted message.
    std::unordered_set<std::uint32_t> liveBlocks;
    // Finished for all chains before any is judged, since the map yields them in no set order and
    // a deleted chain may come before the live one it runs into.
    for (const Chain& c : chains)
        if (c.broken.empty() && liveTexts.count(TextKey(c.text)))
            liveBlocks.insert(c.members.begin(), c.members.end());

    // The deleted messages' info objects that are still there give their entry IDs.
    std::unordered_map<std::string, DbxMessageRead> orphanInfo;  // by text key
    try {
        DbxFile f(path);
        for (std::uint64_t o = kFirstObject; o + 0x0c <= size; o += 4) {
            // Data blocks start with their own offset too, so they are left out here.
            if (WordAt(file, o) != o || liveInfo.count(static_cast<std::uint32_t>(o)) ||
                blocks.count(static_cast<std::uint32_t>(o)))
                continue;
            const std::uint32_t length = WordAt(file, o + 4);
            const int entries = static_cast<unsigned char>(file[o + 0x0a]);
            // The entries take four bytes each and must fit into the stated length: 5 entries need
            // at least 20. The whole object must lie within the file.
            if (length < 12 || length > kMaxInfoLength || entries < 1 || entries > kMaxInfoEntries ||
                4u * static_cast<unsigned>(entries) > length || o + 0x0c + length > size ||
                file[o + 8] != 0 || file[o + 9] != 0)
                continue;
            // A fresh state for each object, so that nothing is carried over from an unrelated
            // message.
            DbxReaderState state;
            DbxMessageRead m = dbxReadMessage(f, static_cast<std::uint32_t>(o), state, nullptr);
            // When several info objects lead to the same text, the first in the file is kept, as
            // emplace does not overwrite.
            if (m.result == DbxMessageResult::New && !m.bytes.empty())
                orphanInfo.emplace(TextKey(m.bytes), std::move(m));
        }
    } catch (const std::exception&) {
        // Without the info objects the messages keep an identity of their bytes.
    }

    std::unordered_set<std::string> taken;
    for (Chain& c : chains) {
        const std::string where = "blocks from " + Hex(c.head);
        if (!c.broken.empty()) {
            out.partial.push_back(where + ": " + c.broken);
            continue;
        }
        const std::string key = TextKey(c.text);
        // Must come before the shared test: a live message's own chain consists of live blocks and
        // would be reported as a part. A deleted copy of a live text is dropped here as well.
        if (liveTexts.count(key)) continue;
        bool shared = false;
        for (std::uint32_t m : c.members) shared = shared || liveBlocks.count(m) > 0;
        if (shared) {
            out.partial.push_back(where + ": its chain runs into a live message's blocks");
            continue;
        }
        // A chain that holds only the later blocks of a message, its beginning gone, ends up here.
        if (!dbxLooksLikeMessage(c.text)) {
            out.partial.push_back(where + ": the text is no message's beginning (" +
                                  std::to_string(c.text.size()) + " bytes)");
            continue;
        }
        if (!taken.insert(key).second) continue;  // the same text twice in the file
        DbxRecoveredMessage r;
        r.firstBlock = c.head;
        const auto info = orphanInfo.find(key);
        if (info != orphanInfo.end()) {
            // The ID the reader makes from the info object, so a message imported before its
            // deletion is recognised.
            r.entryId = info->second.entryId;
            r.info = info->second.info;
        } else {
            // Derived from the text alone, so a later load finds the same ID again; for a text of
            // 1500 bytes it ends in "-1500".
            r.entryId = "oe-recovered:" + key;
        }
        r.bytes = std::move(c.text);
        out.whole.push_back(std::move(r));
    }
    // In the file's order.
    std::sort(out.whole.begin(), out.whole.end(),
              [](const DbxRecoveredMessage& a, const DbxRecoveredMessage& b) {
                  // Heads are distinct, so the order is the same on each run although the map's is
                  // not.
                  return a.firstBlock < b.firstBlock;
              });
    // Sorted as text, not by offset: "0x10000" comes before "0x2b00".
    std::sort(out.partial.begin(), out.partial.end());
    return out;
}

// Works through the loaded folders that have a mailbox file. A file that fails is logged and the
// next folder follows; cancelling is checked before each folder and each message.
void oeRecoverDeletedMessages(ImportRun& run, OeTables& tables) {
    const bool manyIdentities = tables.identities.size() > 1;
    for (int s = 1; s <= tables.StoreCount(); ++s) {
        const OeStore& store = tables.Store(s);
        for (int j = 1; j <= tables.FolderCount(s); ++j) {
            if (run.Cancelled()) return;
            const OeFolder& f = tables.Folder(s, j);
            if (!oeIsLoadedFolder(tables, s, j) || f.FileName.empty()) continue;
            const std::string path = store.StoreFolder + f.FileName;
            struct stat st {};
            // A mailbox file that is not there is passed over without a log entry.
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const DbxRecovery found = dbxRecoverDeleted(path);
            if (!found.failure.empty()) {
                LogNote("Recovery = " + f.Name + "\r\n" + path + "\r\n" + found.failure);
                continue;
            }
            for (const std::string& p : found.partial) {
                LogNote("Recovery = " + f.Name + "\r\n" + path +
                        "\r\na part of a deleted message, not stored: " + p);
                ++run.tally.unreadableMessages;
            }
            const std::string folder = RecoveredFolderName(f.Name);
            // With several identities the user name keeps their folders apart: user A's Inbox
            // becomes "A_Recovered from Inbox".
            const std::string name = manyIdentities ? store.UserName + "_" + folder : folder;
            for (const DbxRecoveredMessage& m : found.whole) {
                if (run.Cancelled()) return;
                // Asked before parsing, so that a message from an earlier load is only counted.
                if (Store(run.session).IsEmailExist(m.entryId)) {
                    ++run.tally.known;
                    continue;
                }
                run.newMessageFound = true;
                const std::string where = path + " (recovered, " + Hex(m.firstBlock) + ")";
                // Lives to the end of the iteration, so it covers both the parse and the storing.
                const NoticePlace place(name + ", " + where);
                ParsedMessage parsed = ParseMessageBytes(m.bytes, FolderContext{name, f.Path, store.UserName},
                                                         m.info, m.entryId, ProgramParseContext());
                TakeParsedMessage(run, parsed, m.bytes, "Outlook Express", name, where, m.entryId);
                run.session.Ui().DoEvents();
            }
        }
    }
    run.session.Ui().SetStatusText(1, "");
}

}  // namespace pv
