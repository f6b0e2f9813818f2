// The libpff model on real PST files, compared with what pffexport (pff-tools) reads from
// the same files; the .msg files written for their items read back stream by stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/session.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "outlook/cfb_reader.h"
#include "outlook/ol_fixture.h"
#include "platform/err.h"
#include "platform/outlook/pff_model.h"
#include "platform/outlook/rtf.h"
#include "platform/windows/codepage.h"
#include "platform/windows/registry.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// The tests loop over this list and hold each file to the same rules: one store that opens without
// problems, a Deleted Items folder, none of the four other default folders, and no item other than
// a MailItem or PostItem. A file added here must meet them all, and pffexport must be able to read
// it.
const char* const kFiles[] = {"sample1.pst", "sample2.pst", "submessage.pst", "test_ansi.pst",
                              "test_unicode.pst"};

// Takes a name relative to the pst data folder, so subfolders work too, as in
// "fuzz/one-item-then-fails.pst".
std::string PstPath(const std::string& name) {
    return std::string(PV_TEST_DATA_DIR) + "/pst/" + name;
}

// What pffexport shows of one message.
struct Exported {
    // Kept as the text pffexport wrote; sender is the display name, and a message without a
    // Message.txt leaves body empty.
    std::string subject, sender, delivery, body;
    std::vector<std::string> recipients;
    // File names with pffexport's number prefix removed. Two attachments of one name collapse into
    // one entry here and in attachmentData.
    std::set<std::string> attachments;
    std::map<std::string, std::string> attachmentData;  // by file name
};
// Folder path below the store's top folder ("" the top) → its messages.
using ExportTree = std::map<std::string, std::vector<Exported>>;

// The key counts only at the start of a line, that is after a line break or at the very start of
// the text, so the same words inside a value are not taken for it. A missing key gives "", the
// same as a key with no value.
std::string HeaderValue(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + ":");
    const std::size_t from =
        at == std::string::npos ? (text.rfind(key + ":", 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (from == std::string::npos) return "";
    // Steps over the key and its colon, then over the padding. In "Subject:\t\tHi\n" the value
    // search starts at 8, passes two tabs and stops at 10, the "H". A line break is not skipped,
    // so an empty value stays empty and does not run into the next line.
    std::size_t v = from + key.size() + 1;
    while (v < text.size() && (text[v] == '\t' || text[v] == ' ')) ++v;
    // On a last line without a line break find gives npos; the length is then huge and substr cuts
    // it at the end of the text.
    return text.substr(v, text.find('\n', v) - v);
}

// Runs the pffexport program on the file and turns the folder tree it writes into an ExportTree.
// The target is named after the file's stem, so files exported into one directory need different
// stems. The checks are EXPECT rather than ASSERT because ASSERT can only return from a void
// function.
ExportTree Export(const std::string& file, const test::TempDir& dir) {
    const std::string target = dir / ("x_" + fs::path(file).stem().string());
    const std::string cmd = "pffexport -q -t '" + target + "' '" + file + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ExportTree tree;
    fs::path top;
    // pffexport writes to the target name with ".export" added. If the run failed and that
    // directory is missing, the iterator throws and the test fails here.
    for (const auto& e : fs::directory_iterator(target + ".export"))
        if (e.path().filename().string().rfind("Top of ", 0) == 0) top = e.path();
    EXPECT_FALSE(top.empty());
    if (top.empty()) return tree;
    // A work list instead of recursion. The order in which folders are visited does not matter,
    // because each one is stored under its own path.
    std::vector<std::pair<fs::path, std::string>> todo{{top, ""}};
    while (!todo.empty()) {
        auto [folder, rel] = todo.back();
        todo.pop_back();
        // Makes the entry even for a folder without messages. Walk does the same, so the two maps
        // can be compared by size.
        auto& messages = tree[rel];
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // A directory is a message only if it holds OutlookHeaders.txt. One that merely has a
            // name starting with "Message" falls through to the branch below and is treated as a
            // folder.
            if (name.rfind("Message", 0) == 0 && fs::exists(e.path() / "OutlookHeaders.txt")) {
                Exported m;
                const std::string h = test::ReadFileBytes((e.path() / "OutlookHeaders.txt").string());
                m.subject = HeaderValue(h, "Subject");
                m.sender = HeaderValue(h, "Sender name");
                m.delivery = HeaderValue(h, "Delivery time");
                if (fs::exists(e.path() / "Message.txt"))
                    m.body = test::ReadFileBytes((e.path() / "Message.txt").string());
                if (fs::exists(e.path() / "Recipients.txt")) {
                    const std::string r = test::ReadFileBytes((e.path() / "Recipients.txt").string());
                    for (std::size_t p = 0; (p = r.find("Display name:", p)) != std::string::npos; ++p)
                        m.recipients.push_back(HeaderValue(r.substr(p), "Display name"));
                }
                if (fs::exists(e.path() / "Attachments"))
                    for (const auto& a : fs::directory_iterator(e.path() / "Attachments")) {
                        std::string an = a.path().filename().string();
                        if (a.is_directory()) continue;    // an attached message
                        // Cuts at the first underscore only: "1_a_b.txt" becomes "a_b.txt".
                        // Without an underscore find gives npos, npos + 1 wraps to 0, and the name
                        // stays whole.
                        an = an.substr(an.find('_') + 1);  // pffexport numbers them "1_"
                        m.attachments.insert(an);
                        m.attachmentData[an] = test::ReadFileBytes(a.path().string());
                    }
                messages.push_back(m);
            } else if (e.is_directory()) {
                // Paths are joined with "!" exactly as in Walk, for example "A!B" for B inside A.
                // The two must stay alike or no nested folder would be found in the other map.
                todo.push_back({e.path(), rel.empty() ? name : rel + "!" + name});
            }
        }
    }
    return tree;
}

void Walk(ol::Folder& f, const std::string& rel,
          std::map<std::string, std::vector<std::unique_ptr<ol::Item>>>& out) {
    // Fetched before any item is read, so an empty folder has its entry as well. Sibling folders
    // of the same name would share one entry.
    auto& items = out[rel];
    // ItemAt counts from 1, so the last valid index is ItemCount() itself. The items are handed
    // over to the map, which owns them from here on.
    for (int i = 1; i <= f.ItemCount(); ++i) items.push_back(f.ItemAt(i));
    for (const auto& sub : f.Folders()) Walk(*sub, rel.empty() ? sub->Name() : rel + "!" + sub->Name(), out);
}

class PstFileTest : public ::testing::Test {
protected:
    // A new directory for each test, since googletest builds a new fixture object every time. It
    // takes both the pffexport output and the .msg files.
    test::TempDir dir;
};

TEST_F(PstFileTest, FoldersAndItemsMatchPffexport) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        // The expected side comes wholly from pffexport, so a misreading in the model cannot hide
        // by appearing on both sides.
        const ExportTree expected = Export(PstPath(name), dir);
        auto ns = ol::OpenStoreFiles({PstPath(name)})->GetNamespace("MAPI");
        ASSERT_TRUE(ns->StoreProblems().empty());
        auto stores = ns->Folders();
        ASSERT_EQ(stores.size(), 1u);
        // The store's own entry ids name its Deleted Items; none of these files has an
        // inbox, sent items, outbox or drafts, and no other folder is taken for one.
        EXPECT_EQ(ns->GetDefaultFolder(ol::olFolderDeletedItems)->Name(), "Deleted Items");
        // A default folder that the store lacks is reported by throwing Failure, not by an empty
        // result.
        for (int kind : {ol::olFolderInbox, ol::olFolderSentMail, ol::olFolderOutbox, ol::olFolderDrafts})
            EXPECT_THROW(ns->GetDefaultFolder(kind), Failure) << kind;
        std::map<std::string, std::vector<std::unique_ptr<ol::Item>>> got;
        Walk(*stores[0], "", got);
        // Equal sizes, together with the lookup of each expected path below, mean that both sides
        // have the same folders; neither can have one more.
        ASSERT_EQ(got.size(), expected.size());
        for (const auto& [path, messages] : expected) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(got.count(path));
            // pffexport leaves out what it cannot export as a message (test_ansi.pst's
            // "Folder" holds one IPM.Post): compare the mail items.
            std::vector<std::unique_ptr<ol::Item>> items;
            // Mail items are moved out of got, which keeps only null pointers in their places;
            // nothing may read them from there afterwards.
            for (auto& item : got[path]) {
                if (item->TypeName() == "MailItem")
                    items.push_back(std::move(item));
                else
                    EXPECT_EQ(item->TypeName(), "PostItem") << item->MessageClass();
            }
            // Must be an ASSERT: the loop below uses one index for both vectors.
            ASSERT_EQ(items.size(), messages.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                ol::Item& item = *items[i];
                EXPECT_EQ(item.TypeName(), "MailItem");
                EXPECT_EQ(item.Subject(), messages[i].subject);
                EXPECT_EQ(item.Sender().Name, messages[i].sender);
                std::vector<std::string> recipients;
                for (const auto& r : item.Recipients()) recipients.push_back(r.Name);
                EXPECT_EQ(recipients, messages[i].recipients);
                std::set<std::string> files;
                for (int a = 1; a <= item.AttachmentCount(); ++a) {
                    // Asking for a file name can throw Failure. Such an attachment adds no name,
                    // and the loop after this one still requires each name that pffexport wrote.
                    try {
                        files.insert(item.AttachmentFileName(a));
                    } catch (const Failure&) {
                    }
                }
                // Checked in one direction only. The model may list more names than pffexport
                // wrote as files, for instance those of attached messages, which Export skips.
                for (const auto& f : messages[i].attachments) EXPECT_TRUE(files.count(f)) << f;
                // The attachments' bytes in the .msg are those pffexport writes out.
                if (!messages[i].attachmentData.empty()) {
                    // The .msg is written only for messages with exported attachment data, and
                    // each one overwrites the last.
                    item.SaveAs(dir / "check.msg");
                    const auto streams = test::ReadCompoundFile(test::ReadFileBytes(dir / "check.msg"));
                    for (int a = 1; a <= item.AttachmentCount(); ++a) {
                        // The path takes 50 characters and its terminator, so 80 is enough.
                        char stream[80];
                        // Storages are numbered from 0 in hexadecimal while attachments count from
                        // 1: attachment 11 is in "#0000000A".
                        std::snprintf(stream, sizeof stream, "__attach_version1.0_#%08X/__substg1.0_37010102",
                                      a - 1);
                        auto data = messages[i].attachmentData.find(item.AttachmentFileName(a));
                        // Attachments that pffexport did not write as a file have nothing to be
                        // compared with.
                        if (data == messages[i].attachmentData.end()) continue;
                        ASSERT_TRUE(streams.count(stream)) << stream;
                        EXPECT_EQ(streams.at(stream), data->second) << data->first;
                    }
                }
                // Only white space at the end of a body is ignored; any other difference still
                // fails. The cast is needed because isspace is undefined for negative values,
                // which UTF-8 bytes above 0x7F become where char is signed.
                auto trim = [](std::string t) {
                    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
                    return t;
                };
                EXPECT_EQ(trim(item.Body()), trim(messages[i].body));
                // pffexport shows UTC ("Mar 15, 2010 17:12:07.951519700 UTC"); the tests
                // run with TZ=UTC, so local time is the same.
                ASSERT_TRUE(item.ReceivedTime().has_value());
                const DateParts d = SplitDate(*item.ReceivedTime());
                static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
                char shown[64];
                // Built in the shape of pffexport's text so that the two can be compared as
                // strings. Month 3 picks kMonths[2], which gives "Mar 15, 2010 17:12:" and the
                // seconds.
                std::snprintf(shown, sizeof shown, "%s %02d, %04d %02d:%02d:%02d", kMonths[d.month - 1],
                              d.day, d.year, d.hour, d.minute, d.second);
                // Times are kept to the second, rounded: compare up to the minute.
                EXPECT_EQ(std::string(shown).substr(0, 17), messages[i].delivery.substr(0, 17));
            }
        }
    }
}

TEST_F(PstFileTest, EntryIdsResolveToTheirItems) {
    // Two stores are open in one namespace, so an id has to lead to the right store as well as to
    // the right item.
    auto ns = ol::OpenStoreFiles({PstPath("sample1.pst"), PstPath("sample2.pst")})->GetNamespace("MAPI");
    int checked = 0;
    for (const auto& store : ns->Folders()) {
        std::map<std::string, std::vector<std::unique_ptr<ol::Item>>> got;
        Walk(*store, "", got);
        for (auto& [path, items] : got)
            for (auto& item : items) {
                const std::string id = item->EntryID();
                // 48 hex digits are 24 bytes, and the first four of them are zero.
                ASSERT_EQ(id.size(), 48u);
                EXPECT_EQ(id.substr(0, 8), "00000000");
                // The sender is an Exchange address; the item also carries its SMTP address.
                EXPECT_NE(item->Sender().Address.find('@'), std::string::npos) << item->Sender().Address;
                // The full round trip: the id finds an item with the same subject, and that item
                // gives the same id again.
                auto again = ns->GetItemFromID(id);
                EXPECT_EQ(again->Subject(), item->Subject());
                EXPECT_EQ(again->EntryID(), id);
                ++checked;
            }
    }
    // The two stores hold two items together. Without this count the loops above would pass even
    // if they found nothing.
    EXPECT_EQ(checked, 2);
    // An id of the right length that belongs to no open store and a text that is no id at all both
    // throw.
    EXPECT_THROW(ns->GetItemFromID(std::string(48, '0')), Failure);
    EXPECT_THROW(ns->GetItemFromID("not hex"), Failure);
}

// A string property of the file: the Unicode stream, else the 8-bit one (the stores here
// write their 8-bit strings in code page 1252).
std::optional<std::string> TextOf(const std::map<std::string, std::string>& streams,
                                  const std::string& prefix, std::uint16_t id) {
    char tag[16];
    // The prefix is "" for the message itself, or a storage path with its closing slash for a
    // recipient or attachment. The stream name is the id followed by the type, so 0x0037 gives
    // "0037001F". An empty stream yields "", whereas nullopt means that neither stream exists.
    std::snprintf(tag, sizeof tag, "%04X001F", id);
    if (auto it = streams.find(prefix + "__substg1.0_" + tag); it != streams.end())
        return win::Utf16LeToUtf8(it->second);
    std::snprintf(tag, sizeof tag, "%04X001E", id);
    if (auto it = streams.find(prefix + "__substg1.0_" + tag); it != streams.end()) {
        std::string out;
        win::DecodeBytes(it->second, 1252, out);
        return out;
    }
    return std::nullopt;
}

// A fixed-size value of the property stream: its 8 value bytes.
std::optional<std::uint64_t> FixedOf(const std::string& props, std::size_t header, std::uint32_t tag) {
    // Entries are 16 bytes long: the tag in the first four, the value in the last eight. The
    // caller passes the size of the header before them, 32 for a top-level message. A remainder
    // shorter than one entry is not read.
    for (std::size_t at = header; at + 16 <= props.size(); at += 16) {
        std::uint32_t t = 0;
        // Little-endian, so the bytes are taken from the last to the first: 03 00 17 00 gives
        // 0x00170003. The cast to unsigned char keeps a byte such as 0xFF from being sign-extended
        // over the others.
        for (int k = 3; k >= 0; --k)
            t = (t << 8) | static_cast<unsigned char>(props[at + static_cast<std::size_t>(k)]);
        if (t != tag) continue;
        std::uint64_t v = 0;
        for (int k = 7; k >= 0; --k)
            v = (v << 8) | static_cast<unsigned char>(props[at + 8 + static_cast<std::size_t>(k)]);
        return v;
    }
    return std::nullopt;
}

// The properties the import reads, read back from the file, equal what the item gives.
void CheckAgainstItem(const std::map<std::string, std::string>& streams, ol::Item& item) {
    // at() throws if the stream is missing; the calling test asserts that it is there first.
    const std::string& props = streams.at("__properties_version1.0");
    std::string subject = TextOf(streams, "", 0x0037).value_or("");
    // A stored subject can open with \x01 and one further character that are no part of its text:
    // "\x01\x01Hello" is compared as "Hello".
    if (subject.size() >= 2 && subject[0] == '\x01') subject.erase(0, 2);
    EXPECT_EQ(subject, item.Subject());
    EXPECT_EQ(TextOf(streams, "", 0x001A).value_or(""), item.MessageClass());
    EXPECT_EQ(TextOf(streams, "", 0x1000).value_or(""), item.Body());
    // If the file has no sender name, the item's own name stands in and the line passes; only a
    // name that is present can fail.
    EXPECT_EQ(TextOf(streams, "", 0x0C1A).value_or(item.Sender().Name), item.Sender().Name);
    const auto importance = FixedOf(props, 32, 0x00170003);
    ASSERT_TRUE(importance.has_value());
    // The property is 32 bits wide and sits in the low half of the eight value bytes, so the upper
    // half is masked off.
    EXPECT_EQ(static_cast<int>(*importance & 0xffffffff), item.Importance());
    const auto delivered = FixedOf(props, 32, 0x0E060040);
    ASSERT_TRUE(delivered.has_value());
    // A time uses all eight bytes. Both sides are optional values, so a time on one side only
    // fails too.
    EXPECT_EQ(ol::FileTimeToLocal(*delivered), item.ReceivedTime());
    // The HTML body comes from the compressed RTF the file keeps.
    if (auto rtf = streams.find("__substg1.0_10090102");
        rtf != streams.end() && !streams.count("__substg1.0_10130102")) {
        // Reached only if the file has no HTML stream of its own (1013). RTF that was not made
        // from HTML gives nothing, and then the item's HTML body must be empty as well.
        const auto text = ol::DecompressRtf(rtf->second);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(ol::HtmlFromRtf(*text).value_or(""), item.HTMLBody());
    }
    const auto recipients = item.Recipients();
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        char dir[64];
        // The index in Recipients() is also the storage number, so this checks the order of the
        // recipients along with their names.
        std::snprintf(dir, sizeof dir, "__recip_version1.0_#%08zX/", i);
        EXPECT_EQ(TextOf(streams, dir, 0x3001).value_or(""), recipients[i].Name);
    }
    for (int a = 1; a <= item.AttachmentCount(); ++a) {
        char dir[64];
        std::snprintf(dir, sizeof dir, "__attach_version1.0_#%08X/", a - 1);
        // The name is taken from 3707, then 3704, then 3001. An empty string counts as missing,
        // which is why empty() is tested and not whether the stream exists.
        std::string name = TextOf(streams, dir, 0x3707).value_or("");
        if (name.empty()) name = TextOf(streams, dir, 0x3704).value_or("");
        if (name.empty()) name = TextOf(streams, dir, 0x3001).value_or("");
        EXPECT_EQ(name, item.AttachmentFileName(a));
        // The data stream is optional, since an attached message is kept as a storage (3701000D)
        // instead; where there is one, it must not be empty.
        if (auto data = streams.find(std::string(dir) + "__substg1.0_37010102"); data != streams.end()) {
            EXPECT_FALSE(data->second.empty());
        }
    }
}

TEST_F(PstFileTest, SavedMessageFilesReadBack) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        auto ns = ol::OpenStoreFiles({PstPath(name)})->GetNamespace("MAPI");
        std::map<std::string, std::vector<std::unique_ptr<ol::Item>>> got;
        // The vector from Folders() is a temporary that lives until the end of this statement, so
        // the folder stays valid for the whole walk.
        Walk(*ns->Folders()[0], "", got);
        for (auto& [path, items] : got)
            for (auto& item : items) {
                const std::string a = dir / "a.msg", b = dir / "b.msg";
                item->SaveAs(a);
                // The second copy shows that the output depends on the item alone; a clock time or
                // random value in the file would make the two differ.
                item->SaveAs(b);
                const std::string bytes = test::ReadFileBytes(a);
                EXPECT_EQ(bytes, test::ReadFileBytes(b)) << "the same item gives the same file";
                const auto streams = test::ReadCompoundFile(bytes);
                ASSERT_TRUE(streams.count("__properties_version1.0"));
                const std::string& props = streams.at("__properties_version1.0");
                // Must come before the subtraction below, which would wrap around for a stream
                // shorter than 32 bytes because sizes are unsigned.
                ASSERT_GE(props.size(), 32u);
                EXPECT_EQ((props.size() - 32) % 16, 0u);
                // Every variable-length property has its stream, of the size its entry gives.
                for (std::size_t at = 32; at + 16 <= props.size(); at += 16) {
                    char tag[9];
                    const auto u32 = [&](std::size_t o) {
                        std::uint32_t v = 0;
                        for (int k = 3; k >= 0; --k)
                            v = (v << 8) | static_cast<unsigned char>(props[o + static_cast<std::size_t>(k)]);
                        return v;
                    };
                    const std::uint32_t t = u32(at);
                    std::snprintf(tag, sizeof tag, "%08X", t);
                    // The low half of the tag is the type and the high half the id: 0x0037001F is
                    // id 0037 of type 001F.
                    const std::uint16_t type = t & 0xffff;
                    if (type == 0x001F || type == 0x001E || type == 0x0102) {
                        const std::string s = std::string("__substg1.0_") + tag;
                        ASSERT_TRUE(streams.count(s)) << s;
                        // The size in the entry counts a terminator that the stream does not hold:
                        // two bytes for UTF-16, one for 8-bit text, none for binary. "Hi" in
                        // UTF-16 is a stream of 4 bytes with an entry that says 6.
                        const std::size_t extra = type == 0x001F ? 2 : type == 0x001E ? 1 : 0;
                        EXPECT_EQ(streams.at(s).size() + extra, u32(at + 8)) << s;
                    }
                }
                const std::string subject = item->Subject();
                std::string stored;
                if (streams.count("__substg1.0_0037001F"))
                    stored = win::Utf16LeToUtf8(streams.at("__substg1.0_0037001F"));
                else if (streams.count("__substg1.0_0037001E"))
                    stored = streams.at("__substg1.0_0037001E");
                // Searched for rather than compared, because the stored form may carry the two
                // leading characters that CheckAgainstItem strips before its exact comparison.
                EXPECT_NE(stored.find(subject), std::string::npos) << stored;
                std::size_t recips = 0, attachments = 0;
                for (const auto& [p, data] : streams) {
                    // A storage is listed with a closing slash. Exactly one slash means it lies
                    // directly in the root, so neither the streams inside it nor the recipients
                    // and attachments of an embedded message are counted.
                    if (p.rfind("__recip_version1.0_#", 0) == 0 && p.back() == '/' &&
                        std::count(p.begin(), p.end(), '/') == 1)
                        ++recips;
                    if (p.rfind("__attach_version1.0_#", 0) == 0 && p.back() == '/' &&
                        std::count(p.begin(), p.end(), '/') == 1)
                        ++attachments;
                }
                EXPECT_EQ(recips, item->Recipients().size());
                EXPECT_EQ(attachments, static_cast<std::size_t>(item->AttachmentCount()));
                // Required for each item, whether or not it has named properties.
                EXPECT_TRUE(streams.count("__nameid_version1.0/__substg1.0_00030102"));
                CheckAgainstItem(streams, *item);
                // The first attachment of this file is itself a message, so it must be written as
                // a storage with a property stream of its own.
                if (std::string(name) == "submessage.pst") {
                    EXPECT_TRUE(streams.count(
                        "__attach_version1.0_#00000000/__substg1.0_3701000D/__properties_version1.0"));
                }
            }
    }
}

TEST_F(PstFileTest, BadStoresAreReportedAndTheOthersOpen) {
    test::WriteFileBytes(dir / "zeros.pst", std::string(4096, '\0'));
    test::WriteFileBytes(dir / "text.pst", "This is no Outlook data file.\n");
    const std::string truncated = test::ReadFileBytes(PstPath("sample1.pst")).substr(0, 1000);
    test::WriteFileBytes(dir / "truncated.pst", truncated);
    // A directory with the name of a store: it exists but cannot be opened as a file.
    std::filesystem::create_directories(dir / "folder.pst");
    // The order matters, since the checks below expect the missing file as the first problem and
    // the folder as the second. The good store comes last, after five failures.
    auto ns = ol::OpenStoreFiles({dir / "missing.pst", dir / "folder.pst", dir / "zeros.pst",
                                  dir / "text.pst", dir / "truncated.pst", PstPath("sample2.pst")})
                  ->GetNamespace("MAPI");
    const auto problems = ns->StoreProblems();
    ASSERT_EQ(problems.size(), 5u);
    // 53 is "File not found", the text that the load test below looks for in the log. The three
    // damaged files only need some description, not a fixed number.
    EXPECT_EQ(problems[0].number, 53);
    EXPECT_EQ(problems[1].number, 75);
    for (const auto& p : problems) EXPECT_FALSE(p.description.empty()) << p.path;
    ASSERT_EQ(ns->Folders().size(), 1u);
    // The default folders are looked up in the store that did open; the failed ones do not get in
    // the way.
    EXPECT_THROW(ns->GetDefaultFolder(ol::olFolderInbox), Failure);
    EXPECT_EQ(ns->GetDefaultFolder(ol::olFolderDeletedItems)->Name(), "Deleted Items");
}

// The whole load from the real files into the repository.
class PstLoadTest : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        OeRepositoryTest::SetUp();
        sources.Add(import);
        // Set after the base class is set up and cleared before it is torn down, so the global
        // pointer does not outlive the fixture.
        SetMessageStore(&RepositoryStore());
    }
    void TearDown() override {
        // The variable belongs to the whole process, and tests that run later would otherwise see
        // this list.
        unsetenv("POSTVAULT_OUTLOOK_STORES");
        SetMessageStore(nullptr);
        OeRepositoryTest::TearDown();
    }
    OutlookImport import;
};

TEST_F(PstLoadTest, EveryFileIsLoadedOnceAndBadOnesAreReported) {
    std::string list;
    for (const char* name : kFiles) list += PstPath(name) + ":";
    test::WriteFileBytes(dir / "zeros.pst", std::string(8192, '\0'));
    // sample1.pst is in the list a second time. The expected counts include its messages once, so
    // a store that is named twice must not be loaded twice.
    list += PstPath("sample1.pst") + ":" + (dir / "zeros.pst") + ":" + (dir / "missing.pst");
    setenv("POSTVAULT_OUTLOOK_STORES", list.c_str(), 1);
    ProgramSession().Loads().FirstLoad = true;
    // The answers to the load's questions are queued beforehand, as no user is there to give them.
    ui.yesNoAnswers = {false, true};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    // Built from pffexport over all five files, so the post it leaves out of test_ansi.pst must
    // not be archived either. Both lists are sorted because the loading order is not part of the
    // check.
    std::vector<std::string> expected;
    for (const char* name : kFiles)
        for (const auto& [path, messages] : Export(PstPath(name), dir))
            for (const auto& m : messages) expected.push_back(m.subject);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Column("SELECT Subject FROM Email ORDER BY Subject"), expected);
    // Counts only rows with this identity and a 48-digit entry id; equal to the total, it shows
    // that each archived message has both.
    EXPECT_EQ(Column("SELECT Count(*) FROM Email WHERE Identity = 'Outlook' AND length(EntryID) = 48"),
              (std::vector<std::string>{std::to_string(expected.size())}));
    // Unreadable stores do not bring up an error box; they are named in the one closing message,
    // and the reasons go to the log.
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
    EXPECT_EQ(
        ui.BoxTexts(BoxKind::Info),
        (std::vector<std::string>{std::to_string(expected.size()) + " messages archived; 2 folders (" +
                                  (dir / "zeros.pst") + ", " + (dir / "missing.pst") +
                                  ") could not be read. See the event log " + AppState().LogFile + "."}));
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(log.find("Unreadable store = " + (dir / "missing.pst") + "\r\n53 File not found"),
              std::string::npos);
    EXPECT_NE(log.find("Unreadable store = " + (dir / "zeros.pst")), std::string::npos);
    // The raw file of each message is its .msg copy.
    for (const auto& head : Column("SELECT hex(substr(FileBody, 1, 8)) FROM FileRepository WHERE ID IN "
                                   "(SELECT min(ID) FROM FileRepository GROUP BY FileID)"))
        EXPECT_EQ(head, "D0CF11E0A1B11AE1");
    // Loading every folder again (the "load all folders" option) finds each message known.
    ui.boxes.clear();
    ProgramSession().Loads().FirstLoad = true;
    ui.yesNoAnswers = {false, true};
    // The tally tells messages that were met and recognised from messages that were never looked
    // at; the unchanged row count alone could not.
    ImportTally again;
    ASSERT_TRUE(LoadMailler_Click(ProgramSession(), &again));
    EXPECT_EQ(Column("SELECT Count(*) FROM Email"),
              (std::vector<std::string>{std::to_string(expected.size())}));
    EXPECT_EQ(again.stored, 0);
    EXPECT_EQ(again.known, static_cast<int>(expected.size()));
}

TEST_F(PstLoadTest, StoreDamagedPartWayIsCountedAndTheNextStoreLoads) {
    // The damaged store comes first, so sample2.pst is reached only if the load goes on after the
    // failure.
    const std::string list = PstPath("fuzz/one-item-then-fails.pst") + ":" + PstPath("sample2.pst");
    setenv("POSTVAULT_OUTLOOK_STORES", list.c_str(), 1);
    ProgramSession().Loads().FirstLoad = true;
    ui.yesNoAnswers = {false, true};
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ImportTally tally;
    ASSERT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_EQ(tally.unreadableFolders, 1);
    // The damaged store's folder tree fails at a folder whose items cannot be counted: it
    // is counted and logged, not passed over in silence.
    EXPECT_EQ(tally.stored, 1);
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Error).empty());
    EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find("Unreadable store = "), std::string::npos);
    // The only row is from the second store, with its folder path joined by "!".
    EXPECT_EQ(Column("SELECT Parent & '|' & Subject FROM Email"),
              (std::vector<std::string>{"sample2!Sample2|Here is a sample message"}));
}

}  // namespace
}  // namespace pv
