/*
 * Presents PST and OST files, read through libpff, as Outlook's object model. GetNamespace turns
 * each path that opens into a shared PffStore, which holds the open file, its record key and the
 * nodes of its default folders. Folders and items keep a reference to that store and read from the
 * file on demand, mostly through Props, which finds a property by tag in one record set and
 * decodes it. SaveAs copies an item with its recipients, attachments and attached messages into a
 * MapiObject tree for WriteMsgFile. Library errors become a Failure through RaisePff, or an empty
 * or default value where the caller can go on without the data.
 */
#include "platform/outlook/pff_model.h"

#include <libpff.h>
#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/outlook/msg_writer.h"
#include "platform/outlook/rtf.h"
#include "platform/outlook/stores.h"
#include "platform/windows/codepage.h"
#include "platform/windows/registry.h"

namespace pv::ol {

namespace {

// Property tags read here (MS-OXPROPS).
constexpr std::uint32_t PidTagMessageClass = 0x001A;
constexpr std::uint32_t PidTagSubject = 0x0037;
constexpr std::uint32_t PidTagImportance = 0x0017;
constexpr std::uint32_t PidTagClientSubmitTime = 0x0039;
constexpr std::uint32_t PidTagMessageDeliveryTime = 0x0E06;
constexpr std::uint32_t PidTagCreationTime = 0x3007;
constexpr std::uint32_t PidTagBody = 0x1000;
constexpr std::uint32_t PidTagRtfCompressed = 0x1009;
constexpr std::uint32_t PidTagHtml = 0x1013;
constexpr std::uint32_t PidTagInternetCodepage = 0x3FDE;
constexpr std::uint32_t PidTagMessageCodepage = 0x3FFD;
constexpr std::uint32_t PidTagDisplayName = 0x3001;
constexpr std::uint32_t PidTagAddressType = 0x3002;
constexpr std::uint32_t PidTagEmailAddress = 0x3003;
constexpr std::uint32_t PidTagSmtpAddress = 0x39FE;
constexpr std::uint32_t PidTagSenderName = 0x0C1A;
constexpr std::uint32_t PidTagSenderAddressType = 0x0C1E;
constexpr std::uint32_t PidTagSenderEmailAddress = 0x0C1F;
constexpr std::uint32_t PidTagSenderSmtpAddress = 0x5D01;
constexpr std::uint32_t PidTagSentRepresentingName = 0x0042;
constexpr std::uint32_t PidTagSentRepresentingAddressType = 0x0064;
constexpr std::uint32_t PidTagSentRepresentingEmailAddress = 0x0065;
constexpr std::uint32_t PidTagSentRepresentingSmtpAddress = 0x5D02;
constexpr std::uint32_t PidTagAttachLongFilename = 0x3707;
constexpr std::uint32_t PidTagAttachFilename = 0x3704;
constexpr std::uint32_t PidTagRecordKey = 0x0FF9;
// The store object carries this entry id and the next three; NodeOfEntryId takes the folder's node
// from each.
constexpr std::uint32_t PidTagIpmSubtreeEntryId = 0x35E0;
constexpr std::uint32_t PidTagIpmOutboxEntryId = 0x35E2;
constexpr std::uint32_t PidTagIpmWastebasketEntryId = 0x35E3;
constexpr std::uint32_t PidTagIpmSentMailEntryId = 0x35E4;
// Unlike the four above, this one is read from the root folder or the inbox, not from the store
// object.
constexpr std::uint32_t PidTagIpmDraftsEntryId = 0x36D7;

// Value types, the low 16 bits of a full property tag. Text decodes PT_UNICODE as UTF-16LE and the
// other two with a code page.
constexpr std::uint16_t PT_STRING8 = 0x001E;
constexpr std::uint16_t PT_UNICODE = 0x001F;
constexpr std::uint16_t PT_BINARY = 0x0102;

// No property of a real store comes near this; a larger one is a damaged file.
constexpr std::size_t kMaxPropertySize = 256u << 20;
// Bounds of the walks through one file's objects.
constexpr int kMaxSubItems = 1 << 20;
// The saved item itself is depth 0, so eight levels of attached messages are copied and a ninth
// raises.
constexpr int kMaxEmbeddingDepth = 8;

// Raises kErrorCorrupt with the given text and, where the library left an error, its first line
// after a colon. The error is freed before Raise, because nothing after Raise runs. A null error
// is fine: callers that reject an index themselves pass one, and the text then stands alone.
[[noreturn]] void RaisePff(libpff_error_t*& error, const std::string& what) {
    std::string text = what;
    if (error) {
        char buffer[1024] = {};
        if (libpff_error_sprint(error, buffer, sizeof buffer) > 0) {
            std::string detail = buffer;
            // The library's backtrace ends with its innermost cause; keep the first line.
            detail = detail.substr(0, detail.find('\n'));
            text += ": " + detail;
        }
        libpff_error_free(&error);
    }
    Raise(kErrorCorrupt, text);
}

// The library's free functions take the address of a pointer in order to clear it. Each deleter
// passes the address of its own by-value parameter, and the errors of freeing are dropped, since a
// destructor has nobody to report them to.
struct ItemFree {
    void operator()(libpff_item_t* p) const { libpff_item_free(&p, nullptr); }
};
using ItemPtr = std::unique_ptr<libpff_item_t, ItemFree>;
struct SetFree {
    void operator()(libpff_record_set_t* p) const { libpff_record_set_free(&p, nullptr); }
};
using SetPtr = std::unique_ptr<libpff_record_set_t, SetFree>;
struct EntryFree {
    void operator()(libpff_record_entry_t* p) const { libpff_record_entry_free(&p, nullptr); }
};
using EntryPtr = std::unique_ptr<libpff_record_entry_t, EntryFree>;

// Returns the raw bytes of a property, undecoded. The size comes from the file, so it is checked
// against kMaxPropertySize before the string is allocated. An empty property gives an empty string
// without asking the library for data.
std::string EntryData(libpff_record_entry_t* e) {
    libpff_error_t* error = nullptr;
    size_t size = 0;
    if (libpff_record_entry_get_data_size(e, &size, &error) != 1)
        RaisePff(error, "A property cannot be read");
    if (size > kMaxPropertySize) Raise(kErrorCorrupt, "A property is larger than any store holds");
    std::string data(size, '\0');
    if (size > 0 &&
        libpff_record_entry_get_data(e, reinterpret_cast<uint8_t*>(data.data()), size, &error) != 1)
        RaisePff(error, "A property cannot be read");
    return data;
}

// A type that cannot be read stays 0, which equals none of the PT_ constants; Text then treats the
// property as absent.
std::uint32_t EntryValueType(libpff_record_entry_t* e) {
    uint32_t type = 0;
    libpff_record_entry_get_value_type(e, &type, nullptr);
    return type;
}

// One record set of an item (properties of the item itself: set 0; of a recipient or an
// attachment table row: set i).
class Props {
public:
    // Raises when the set cannot be read, so a Props that exists always has a record set to
    // search.
    Props(libpff_item_t* item, int set) {
        libpff_error_t* error = nullptr;
        libpff_record_set_t* rs = nullptr;
        if (libpff_item_get_record_set_by_index(item, set, &rs, &error) != 1)
            RaisePff(error, "An object cannot be read");
        set_.reset(rs);
    }
    // Matches on the property id alone, whatever the value type, so a caller that cares about the
    // type must check it. The library answers 1 for found, 0 for absent and -1 for an error:
    // absent gives a null pointer and only the error raises.
    EntryPtr Find(std::uint32_t id) const {
        libpff_error_t* error = nullptr;
        libpff_record_entry_t* e = nullptr;
        const int r = libpff_record_set_get_entry_by_type(
            set_.get(), id, 0, &e, LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, &error);
        if (r == -1) RaisePff(error, "A property cannot be read");
        return EntryPtr(r == 1 ? e : nullptr);
    }
    std::optional<std::string> Bytes(std::uint32_t id) const {
        auto e = Find(id);
        if (!e) return std::nullopt;
        return EntryData(e.get());
    }
    // A string property: Unicode as it is, 8-bit strings in the given code page.
    std::optional<std::string> Text(std::uint32_t id, int codepage) const {
        auto e = Find(id);
        if (!e) return std::nullopt;
        const std::uint32_t type = EntryValueType(e.get());
        std::string data = EntryData(e.get());
        std::string out;
        if (type == PT_UNICODE) {
            out = win::Utf16LeToUtf8(data);
        } else if (type == PT_STRING8 || type == PT_BINARY) {
            // A code page that cannot decode the bytes gives way to 1252, so that a wrong code
            // page costs some characters and not the whole text.
            if (!win::DecodeBytes(data, codepage, out)) win::DecodeBytes(data, 1252, out);
        } else {
            // A number or other type under a text tag counts as no text.
            return std::nullopt;
        }
        while (!out.empty() && out.back() == '\0') out.pop_back();
        return out;
    }
    // Puts the little-endian bytes together from the highest down: E4 04 00 00 gives 0x000004E4,
    // which is 1252. Fewer than four bytes count as no value; extra bytes are ignored.
    std::optional<std::uint32_t> Int32(std::uint32_t id) const {
        auto e = Find(id);
        if (!e) return std::nullopt;
        const std::string d = EntryData(e.get());
        if (d.size() < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(d[static_cast<std::size_t>(i)]);
        return v;
    }
    // The same assembly as Int32 over eight bytes; the result is a raw FILETIME in UTC, which
    // LocalTime converts.
    std::optional<std::uint64_t> FileTime(std::uint32_t id) const {
        auto e = Find(id);
        if (!e) return std::nullopt;
        const std::string d = EntryData(e.get());
        if (d.size() < 8) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(d[static_cast<std::size_t>(i)]);
        return v;
    }
    libpff_record_set_t* get() const { return set_.get(); }

private:
    SetPtr set_;
};

// An unreadable count gives 0, so a damaged recipient table looks like an empty one to both
// Recipients and CollectMessage.
int RecordSetCount(libpff_item_t* item) {
    int n = 0;
    if (libpff_item_get_number_of_record_sets(item, &n, nullptr) != 1) return 0;
    return std::min(n, kMaxSubItems);
}

}  // namespace

// Converts a UTC FILETIME to a local OLE day count. Zero means that no time was set and gives no
// date.
OptDate FileTimeToLocal(std::uint64_t ft) {
    if (ft == 0) return std::nullopt;
    // FILETIME counts 100 ns since 1601; years past 9999 are not dates.
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
    constexpr std::uint64_t kYear10000 = 2650467744000000000ULL;
    if (ft >= kYear10000) return std::nullopt;
    // Both values are cut to whole seconds and made signed before the subtraction, because times
    // before 1970 give a negative result that unsigned arithmetic would wrap.
    const long long seconds =
        static_cast<long long>(ft / 10000000ULL) - static_cast<long long>(kUnixEpoch / 10000000ULL);
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&t, &local)) return std::nullopt;
    // The offset is the one in force at that moment, so summer and winter dates each get their
    // own. The Unix epoch in a zone one hour ahead of UTC gives 3600 local seconds, and so 25569 +
    // 3600 / 86400, about 25569.0417.
    const long long localSeconds = seconds + local.tm_gmtoff;
    // OLE day 25569 is 1 January 1970.
    return 25569.0 + static_cast<double>(localSeconds) / 86400.0;
}

namespace {

OptDate LocalTime(std::optional<std::uint64_t> ft) {
    if (!ft) return std::nullopt;
    return FileTimeToLocal(*ft);
}

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The node id an entry id (flags, provider uid, node id) names; 0 for anything else.
std::uint32_t NodeOfEntryId(const std::optional<std::string>& id) {
    // The layout is 4 flag bytes, a 16-byte provider uid and a 4-byte node, 24 in all. The node is
    // little-endian at offset 20: bytes 24 00 20 00 give 0x00200024. Callers take 0 to mean that
    // no folder is named.
    if (!id || id->size() != 24) return 0;
    std::uint32_t v = 0;
    for (int i = 23; i >= 20; --i)
        v = (v << 8) | static_cast<unsigned char>((*id)[static_cast<std::size_t>(i)]);
    return v;
}

// One opened file.
struct PffStore {
    // Owned here, and null until OpenStore has initialised it. Items read from the file must be
    // freed before it is closed, which is why their holders keep a StoreRef.
    libpff_file_t* file = nullptr;
    std::string path;
    // OpenStore brings it to exactly 16 bytes; EntryID and GetItemFromID count on that length for
    // their fixed offsets.
    std::string recordKey;  // 16 bytes
    std::string name;
    // 0 when the store names none; TopFolder then uses the file's root folder.
    std::uint32_t topNode = 0;  // the IPM subtree
    // Maps an OlDefaultFolders number to a node. A folder that was not found has no entry, so a
    // node of 0 is never stored.
    std::map<int, std::uint32_t> defaults;
    ~PffStore() {
        if (file) {
            libpff_file_close(file, nullptr);
            libpff_file_free(&file, nullptr);
        }
    }
};
using StoreRef = std::shared_ptr<PffStore>;

// Gives null instead of raising when the node cannot be fetched, so that each caller picks its own
// fallback: the root folder, the next store or kErrorNotFound.
ItemPtr ItemById(const StoreRef& s, std::uint32_t node) {
    libpff_error_t* error = nullptr;
    libpff_item_t* item = nullptr;
    if (libpff_file_get_item_by_identifier(s->file, node, &item, &error) != 1) {
        if (error) libpff_error_free(&error);
        return nullptr;
    }
    return ItemPtr(item);
}

std::uint32_t Identifier(libpff_item_t* item) {
    uint32_t id = 0;
    libpff_item_get_identifier(item, &id, nullptr);
    return id;
}

// Picks the code page for an item's 8-bit strings: the message's own first, then the internet one,
// each only if it is valid, and 1252 when neither will do.
int Codepage(const Props& p) {
    for (std::uint32_t tag : {PidTagMessageCodepage, PidTagInternetCodepage}) {
        if (auto cp = p.Int32(tag); cp && win::IsValidCodePage(static_cast<int>(*cp)))
            return static_cast<int>(*cp);
    }
    return 1252;
}

// Name and address of an address set (recipient row or the sender's properties): the SMTP
// address where an Exchange address carries one.
Recipient AddressOf(const Props& p, int cp, std::uint32_t name, std::uint32_t type, std::uint32_t email,
                    std::uint32_t smtp) {
    Recipient r;
    r.Name = p.Text(name, cp).value_or("");
    r.Address = p.Text(email, cp).value_or("");
    const std::string addrType = p.Text(type, cp).value_or("");
    // An address of type EX is an Exchange directory name, not something to send mail to from
    // outside, so the SMTP property replaces it. Where that property is empty the first address
    // stays, as it still tells people apart.
    if (addrType == "EX" || r.Address.empty()) {
        const std::string s = p.Text(smtp, cp).value_or("");
        if (!s.empty()) r.Address = s;
    }
    return r;
}

void CollectObject(libpff_item_t* item, int set, MapiObject& out);

// Fills out with the message's own properties, then its recipients, then its attachments, and
// calls itself for an attached message. A recipient table or attachment count that cannot be read
// is passed over, but an attachment that is counted and cannot be opened raises and ends the whole
// copy.
void CollectMessage(libpff_item_t* item, MapiObject& out, int depth) {
    if (depth > kMaxEmbeddingDepth) Raise(kErrorCorrupt, "Attached messages are nested too deep");
    CollectObject(item, 0, out);
    libpff_item_t* raw = nullptr;
    if (libpff_message_get_recipients(item, &raw, nullptr) == 1 && raw) {
        ItemPtr recips(raw);
        for (int i = 0, n = RecordSetCount(raw); i < n; ++i) {
            out.recipients.emplace_back();
            CollectObject(raw, i, out.recipients.back());
        }
    }
    int count = 0;
    if (libpff_message_get_number_of_attachments(item, &count, nullptr) == 1) {
        for (int i = 0; i < std::min(count, kMaxSubItems); ++i) {
            libpff_item_t* att = nullptr;
            libpff_error_t* error = nullptr;
            if (libpff_message_get_attachment(item, i, &att, &error) != 1)
                RaisePff(error, "An attachment cannot be read");
            ItemPtr a(att);
            out.attachments.emplace_back();
            // This reference stays valid through the recursion, because the nested call grows only
            // the lists inside o and not out.attachments.
            MapiObject& o = out.attachments.back();
            CollectObject(att, 0, o);
            int type = 0;
            // Only an attached message has an inner item to follow. If that item cannot be
            // fetched, the attachment keeps its own properties and has no embedded message.
            if (libpff_attachment_get_type(att, &type, nullptr) == 1 && type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
                libpff_item_t* inner = nullptr;
                if (libpff_attachment_get_item(att, &inner, nullptr) == 1 && inner) {
                    ItemPtr in(inner);
                    o.embedded.emplace_back();
                    CollectMessage(inner, o.embedded.back(), depth + 1);
                }
            }
        }
    }
}

// Copies every readable property of one record set as raw bytes, without decoding, so the saved
// message keeps the stored types and code pages.
void CollectObject(libpff_item_t* item, int set, MapiObject& out) {
    Props p(item, set);
    int n = 0;
    libpff_error_t* error = nullptr;
    if (libpff_record_set_get_number_of_entries(p.get(), &n, &error) != 1)
        RaisePff(error, "An object cannot be read");
    for (int i = 0; i < std::min(n, kMaxSubItems); ++i) {
        libpff_record_entry_t* raw = nullptr;
        if (libpff_record_set_get_entry_by_index(p.get(), i, &raw, &error) != 1)
            RaisePff(error, "A property cannot be read");
        EntryPtr e(raw);
        uint32_t id = 0;
        libpff_record_entry_get_entry_type(raw, &id, nullptr);
        MapiProperty prop;
        // A full tag is the property id in the high half and the value type in the low half: id
        // 0x0037 with type 0x001F gives 0x0037001F.
        prop.tag = (id << 16) | (EntryValueType(raw) & 0xffff);
        try {
            prop.data = EntryData(raw);
        } catch (const Failure&) {
            continue;  // a value the file cannot give is left out of the copy
        }
        libpff_name_to_id_map_entry_t* map = nullptr;
        // Ids from 0x8000 up are assigned by each store and mean nothing outside it. The lasting
        // identity is a GUID with a number or a string name, so those are fetched and carried
        // along with the value.
        if (id >= 0x8000 && libpff_record_entry_get_name_to_id_map_entry(raw, &map, nullptr) == 1 && map) {
            uint8_t mapType = 0;
            libpff_name_to_id_map_entry_get_type(map, &mapType, nullptr);
            uint8_t guid[16] = {};
            if (libpff_name_to_id_map_entry_get_guid(map, guid, 16, nullptr) == 1) {
                prop.named = true;
                prop.guid.assign(reinterpret_cast<char*>(guid), 16);
                if (mapType == LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_STRING) {
                    size_t size = 0;
                    if (libpff_name_to_id_map_entry_get_utf8_string_size(map, &size, nullptr) == 1 &&
                        size > 0 && size < 4096) {
                        std::string s(size, '\0');
                        libpff_name_to_id_map_entry_get_utf8_string(map, reinterpret_cast<uint8_t*>(s.data()),
                                                                    size, nullptr);
                        while (!s.empty() && s.back() == '\0') s.pop_back();
                        prop.name = s;
                        prop.numericName = false;
                    } else {
                        // A string name that is missing, empty or 4096 bytes and longer cannot
                        // identify the property, so it goes out as an unnamed one under its tag.
                        prop.named = false;
                    }
                } else {
                    uint32_t lid = 0;
                    libpff_name_to_id_map_entry_get_number(map, &lid, nullptr);
                    prop.lid = lid;
                }
            }
        }
        out.properties.push_back(std::move(prop));
    }
}

class PffItem : public Item {
public:
    // The initialisers run in the order of the members, not of this list: p_ reads from item_, and
    // cp_ is worked out from p_ in the body, so item_ must stay declared before p_.
    PffItem(StoreRef store, ItemPtr item)
        : store_(std::move(store)), item_(std::move(item)), p_(item_.get(), 0) {
        cp_ = Codepage(p_);
    }
    std::string TypeName() override { return TypeNameOfClass(MessageClass()); }
    std::string MessageClass() override { return p_.Text(PidTagMessageClass, cp_).value_or(""); }
    std::string Subject() override {
        std::string s = p_.Text(PidTagSubject, cp_).value_or("");
        // A subject may begin with a marker: 0x01 and the length of its prefix ("RE: ").
        if (s.size() >= 2 && s[0] == '\x01') s.erase(0, 2);
        return s;
    }
    // Prefers the stored plain text. The RTF is unpacked only when the item has neither text nor
    // an HTML property.
    std::string Body() override {
        std::string body = p_.Text(PidTagBody, cp_).value_or("");
        if (!body.empty()) return body;
        // An item whose only body is native RTF (no text, no HTML, no HTML held in the
        // RTF): the RTF's text.
        if (p_.Find(PidTagHtml)) return body;
        if (auto rtf = p_.Bytes(PidTagRtfCompressed)) {
            if (auto text = DecompressRtf(*rtf)) {
                // RTF that wraps HTML leaves the body empty here, and HTMLBody returns that HTML
                // from the same property.
                if (HtmlFromRtf(*text)) return body;
                if (auto plain = TextFromRtf(*text)) return *plain;
            }
        }
        return body;
    }
    // The HTML property wins over HTML wrapped in the RTF, even when it is empty. Its bytes are
    // decoded with the internet code page and not with cp_, which prefers the message code page
    // used for the other strings.
    std::string HTMLBody() override {
        if (auto e = p_.Find(PidTagHtml)) {
            const std::uint32_t type = EntryValueType(e.get());
            const std::string data = EntryData(e.get());
            std::string out;
            if (type == PT_UNICODE) return win::Utf16LeToUtf8(data);
            int cp = 1252;
            if (auto c = p_.Int32(PidTagInternetCodepage); c && win::IsValidCodePage(static_cast<int>(*c)))
                cp = static_cast<int>(*c);
            if (!win::DecodeBytes(data, cp, out)) win::DecodeBytes(data, 1252, out);
            while (!out.empty() && out.back() == '\0') out.pop_back();
            return out;
        }
        if (auto rtf = p_.Bytes(PidTagRtfCompressed)) {
            if (auto text = DecompressRtf(*rtf))
                if (auto html = HtmlFromRtf(*text)) return *html;
        }
        return "";
    }
    // Builds 4 zero flag bytes, the store's 16-byte record key and the node, lowest byte first: 24
    // bytes or 48 hex digits. Node 0x00200024 ends the id as 24002000. GetItemFromID takes this
    // layout apart again, so the two must change together.
    std::string EntryID() override {
        std::string id(4, '\0');
        id += store_->recordKey;
        const std::uint32_t node = Identifier(item_.get());
        for (int i = 0; i < 4; ++i) id += static_cast<char>((node >> (8 * i)) & 0xff);
        return Hex(id);
    }
    int Importance() override {
        return static_cast<int>(p_.Int32(PidTagImportance).value_or(olImportanceNormal));
    }
    OptDate ReceivedTime() override { return LocalTime(p_.FileTime(PidTagMessageDeliveryTime)); }
    OptDate SentOn() override { return LocalTime(p_.FileTime(PidTagClientSubmitTime)); }
    OptDate CreationTime() override { return LocalTime(p_.FileTime(PidTagCreationTime)); }
    std::vector<Recipient> Recipients() override {
        std::vector<Recipient> out;
        libpff_item_t* raw = nullptr;
        if (libpff_message_get_recipients(item_.get(), &raw, nullptr) != 1 || !raw) return out;
        ItemPtr recips(raw);
        for (int i = 0, n = RecordSetCount(raw); i < n; ++i) {
            Props r(raw, i);
            out.push_back(AddressOf(r, cp_, PidTagDisplayName, PidTagAddressType, PidTagEmailAddress,
                                    PidTagSmtpAddress));
        }
        return out;
    }
    // The represented sender is used only when the actual sender has neither name nor address; one
    // of the two is enough to keep the actual sender. A sender without a name shows its address as
    // the name.
    Recipient Sender() override {
        Recipient r = AddressOf(p_, cp_, PidTagSenderName, PidTagSenderAddressType, PidTagSenderEmailAddress,
                                PidTagSenderSmtpAddress);
        if (r.Address.empty() && r.Name.empty())
            r = AddressOf(p_, cp_, PidTagSentRepresentingName, PidTagSentRepresentingAddressType,
                          PidTagSentRepresentingEmailAddress, PidTagSentRepresentingSmtpAddress);
        if (r.Name.empty()) r.Name = r.Address;
        return r;
    }
    int AttachmentCount() override {
        int n = 0;
        if (libpff_message_get_number_of_attachments(item_.get(), &n, nullptr) != 1) return 0;
        return std::min(n, kMaxSubItems);
    }
    std::string AttachmentFileName(int index) override {
        libpff_item_t* att = nullptr;
        libpff_error_t* error = nullptr;
        // The library counts from 0, so index 1 asks for 0. An index below 1 raises without
        // reaching the library.
        if (index < 1 || libpff_message_get_attachment(item_.get(), index - 1, &att, &error) != 1)
            RaisePff(error, "The attachment cannot be read");
        ItemPtr a(att);
        Props p(att, 0);
        // Tries the long name, the short one and the display name, and takes the first that is not
        // empty.
        for (std::uint32_t tag : {PidTagAttachLongFilename, PidTagAttachFilename, PidTagDisplayName})
            if (auto name = p.Text(tag, cp_); name && !name->empty()) return *name;
        Raise(kErrorNotFound, "The attachment has no file name");
    }
    // The whole message is collected in memory first, so a failure while reading raises before
    // WriteMsgFile is called.
    void SaveAs(const std::string& path) override {
        MapiObject message;
        CollectMessage(item_.get(), message, 0);
        WriteMsgFile(path, message);
    }

private:
    // Declared first and so destroyed last: the record set and the item are freed while the file
    // is still open.
    StoreRef store_;
    ItemPtr item_;
    Props p_;
    int cp_ = 1252;
};

class PffFolder : public Folder {
public:
    // The name is used only for a top folder; for others it is passed empty and Name reads it from
    // the file.
    PffFolder(StoreRef store, ItemPtr folder, std::string name, std::uint32_t node, bool isTop)
        : store_(std::move(store)),
          folder_(std::move(folder)),
          name_(std::move(name)),
          node_(node),
          top_(isTop) {}
    // A top folder shows the store's name. Others give an empty string when the name cannot be
    // read or is over 65536 bytes, which lets the error texts of the methods below include Name()
    // without a second failure replacing the first.
    std::string Name() override {
        if (top_) return name_;
        size_t size = 0;
        if (libpff_folder_get_utf8_name_size(folder_.get(), &size, nullptr) != 1 || size == 0 || size > 65536)
            return "";
        std::string s(size, '\0');
        if (libpff_folder_get_utf8_name(folder_.get(), reinterpret_cast<uint8_t*>(s.data()), size, nullptr) !=
            1)
            return "";
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    // Node ids are unique only within one file, so the path is part of the key: node 290 of
    // /m/a.pst gives "/m/a.pst#290".
    std::string Key() override { return store_->path + "#" + std::to_string(node_); }
    // A top folder is never a default folder, even if its node is listed. If two kinds name the
    // same node the lower number wins, because the map is walked in ascending order.
    int DefaultKind() override {
        for (const auto& [kind, node] : store_->defaults)
            if (node == node_ && !top_) return kind;
        return -1;
    }
    // One subfolder that cannot be read raises for the whole list, so a caller does not mistake a
    // partial list for a complete one.
    std::vector<std::shared_ptr<Folder>> Folders() override {
        std::vector<std::shared_ptr<Folder>> out;
        int n = 0;
        libpff_error_t* error = nullptr;
        if (libpff_folder_get_number_of_sub_folders(folder_.get(), &n, &error) != 1)
            RaisePff(error, "The subfolders of \"" + Name() + "\" cannot be read");
        for (int i = 0; i < std::min(n, kMaxSubItems); ++i) {
            libpff_item_t* sub = nullptr;
            if (libpff_folder_get_sub_folder(folder_.get(), i, &sub, &error) != 1)
                RaisePff(error, "A subfolder of \"" + Name() + "\" cannot be read");
            const std::uint32_t id = Identifier(sub);
            out.push_back(std::make_shared<PffFolder>(store_, ItemPtr(sub), "", id, false));
        }
        return out;
    }
    int ItemCount() override {
        int n = 0;
        libpff_error_t* error = nullptr;
        if (libpff_folder_get_number_of_sub_messages(folder_.get(), &n, &error) != 1)
            RaisePff(error, "The items of \"" + Name() + "\" cannot be read");
        return std::min(n, kMaxSubItems);
    }
    std::unique_ptr<Item> ItemAt(int index) override {
        libpff_item_t* m = nullptr;
        libpff_error_t* error = nullptr;
        if (index < 1 || libpff_folder_get_sub_message(folder_.get(), index - 1, &m, &error) != 1)
            RaisePff(error, "An item of \"" + Name() + "\" cannot be read");
        return std::make_unique<PffItem>(store_, ItemPtr(m));
    }

private:
    // Declared before folder_ so that the folder is freed before the last reference can close the
    // file.
    StoreRef store_;
    ItemPtr folder_;
    std::string name_;
    std::uint32_t node_;
    bool top_;
};

// The inbox. Outlook finds it through the store's receive folder table, which libpff does
// not expose; but Outlook also writes the entry ids of the special folders (calendar,
// contacts, drafts, journal, notes, tasks: PidTagIpm...EntryId, 0x36D0-0x36D7) on the
// inbox itself and on the root folder, so the inbox is the folder of the IPM subtree that
// carries them.
std::uint32_t InboxNode(const StoreRef& s) {
    // Needs topNode, so OpenStore must set that first. Only direct subfolders are looked at, and 0
    // means that no inbox was found.
    if (!s->topNode) return 0;
    auto top = ItemById(s, s->topNode);
    if (!top) return 0;
    int n = 0;
    if (libpff_folder_get_number_of_sub_folders(top.get(), &n, nullptr) != 1) return 0;
    for (int i = 0; i < std::min(n, kMaxSubItems); ++i) {
        libpff_item_t* raw = nullptr;
        if (libpff_folder_get_sub_folder(top.get(), i, &raw, nullptr) != 1 || !raw) continue;
        ItemPtr sub(raw);
        try {
            Props p(raw, 0);
            // One entry id that names a node is enough, and the first subfolder with such an id is
            // taken.
            for (std::uint32_t tag = 0x36D0; tag <= 0x36D7; ++tag)
                if (NodeOfEntryId(p.Bytes(tag))) return Identifier(raw);
        } catch (const Failure&) {
            // A folder that cannot be read is no inbox; the walk reports it.
        }
    }
    return 0;
}

// Opens one file and fills in all that the folders and items share. Any step that raises drops the
// last reference to s, whose destructor closes the file; objects declared later in the function
// are freed before that.
StoreRef OpenStore(const std::string& path) {
    auto s = std::make_shared<PffStore>();
    s->path = path;
    libpff_error_t* error = nullptr;
    struct stat st {};
    // The path is checked before libpff sees it, so that a missing file or a directory gets its
    // own file error number and not kErrorCorrupt.
    if (::stat(path.c_str(), &st) != 0) Raise(err::kFileNotFound, "File not found");
    if (!S_ISREG(st.st_mode)) Raise(err::kPathFileAccessError, "Path/File access error");
    if (libpff_file_initialize(&s->file, &error) != 1) RaisePff(error, "The store cannot be opened");
    if (libpff_file_open(s->file, path.c_str(), LIBPFF_OPEN_READ, &error) != 1) {
        // The handle was never opened, so it is freed here and set to null, which keeps the
        // destructor from closing it. The error is a separate object and can still be reported
        // afterwards.
        libpff_file_free(&s->file, nullptr);
        s->file = nullptr;
        RaisePff(error, "The file is no Outlook data file or cannot be read");
    }
    // A known type that differs from the three listed is refused. If the type itself cannot be
    // read, opening goes on.
    uint8_t encryption = 0;
    if (libpff_file_get_encryption_type(s->file, &encryption, nullptr) == 1 &&
        encryption != LIBPFF_ENCRYPTION_TYPE_NONE && encryption != LIBPFF_ENCRYPTION_TYPE_COMPRESSIBLE &&
        encryption != LIBPFF_ENCRYPTION_TYPE_HIGH)
        Raise(kErrorCorrupt, "The file is encrypted with an unknown method");
    libpff_item_t* raw = nullptr;
    if (libpff_file_get_message_store(s->file, &raw, &error) != 1 || !raw)
        RaisePff(error, "The file has no message store");
    ItemPtr store(raw);
    Props p(raw, 0);
    s->recordKey = p.Bytes(PidTagRecordKey).value_or("");
    // Pads or cuts a key of another length, so that entry ids always come out at 24 bytes.
    if (s->recordKey.size() != 16) s->recordKey.resize(16, '\0');
    s->name = p.Text(PidTagDisplayName, 1252).value_or("");
    if (s->name.empty()) {
        // Without a display name the file name serves, less its last extension: /m/old.mail.pst
        // gives "old.mail". A path without a slash is used from its start.
        const std::string file = path.substr(path.find_last_of('/') + 1);
        s->name = file.substr(0, file.rfind('.'));
    }
    s->topNode = NodeOfEntryId(p.Bytes(PidTagIpmSubtreeEntryId));
    if (auto n = NodeOfEntryId(p.Bytes(PidTagIpmWastebasketEntryId))) s->defaults[olFolderDeletedItems] = n;
    if (auto n = NodeOfEntryId(p.Bytes(PidTagIpmOutboxEntryId))) s->defaults[olFolderOutbox] = n;
    if (auto n = NodeOfEntryId(p.Bytes(PidTagIpmSentMailEntryId))) s->defaults[olFolderSentMail] = n;
    if (auto n = InboxNode(s)) s->defaults[olFolderInbox] = n;
    // The drafts folder is named by the IPM subtree's root folder (and by the inbox).
    libpff_item_t* root = nullptr;
    if (libpff_file_get_root_folder(s->file, &root, nullptr) == 1 && root) {
        ItemPtr r(root);
        Props rp(root, 0);
        if (auto n = NodeOfEntryId(rp.Bytes(PidTagIpmDraftsEntryId))) s->defaults[olFolderDrafts] = n;
    }
    // Runs after the inbox was looked up, since the inbox is the second place that may name the
    // drafts folder. The root folder's answer has priority.
    if (!s->defaults.count(olFolderDrafts) && s->defaults.count(olFolderInbox)) {
        if (auto inbox = ItemById(s, s->defaults[olFolderInbox])) {
            Props ip(inbox.get(), 0);
            if (auto n = NodeOfEntryId(ip.Bytes(PidTagIpmDraftsEntryId))) s->defaults[olFolderDrafts] = n;
        }
    }
    return s;
}

// Falls back to the file's root folder when the store names no IPM subtree or its node cannot be
// fetched. The node is then read again from the root, so that Key matches the folder really
// returned.
std::shared_ptr<Folder> TopFolder(const StoreRef& s) {
    ItemPtr top;
    std::uint32_t node = s->topNode;
    if (node) top = ItemById(s, node);
    if (!top) {
        libpff_item_t* root = nullptr;
        libpff_error_t* error = nullptr;
        if (libpff_file_get_root_folder(s->file, &root, &error) != 1 || !root)
            RaisePff(error, "The store has no folders");
        top.reset(root);
        node = Identifier(root);
    }
    return std::make_shared<PffFolder>(s, std::move(top), s->name, node, true);
}

class PffNameSpace : public NameSpace {
public:
    PffNameSpace(std::vector<StoreRef> stores, std::vector<std::shared_ptr<Folder>> tops,
                 std::vector<StoreProblem> problems)
        : stores_(std::move(stores)), tops_(std::move(tops)), problems_(std::move(problems)) {}
    std::vector<StoreProblem> StoreProblems() override { return problems_; }
    std::vector<std::shared_ptr<Folder>> Folders() override { return tops_; }
    // The default store is the first one that opened, so a first path that failed passes the role
    // to the next. A folder that is listed but can no longer be fetched raises the same error as
    // one that was never listed.
    std::shared_ptr<Folder> GetDefaultFolder(int kind) override {
        if (!stores_.empty()) {
            const StoreRef& s = stores_.front();
            auto it = s->defaults.find(kind);
            if (it != s->defaults.end())
                if (auto f = ItemById(s, it->second))
                    return std::make_shared<PffFolder>(s, std::move(f), "", it->second, false);
        }
        Raise(kErrorNotFound, "The operation failed. An object could not be found.");
    }

    std::unique_ptr<Item> GetItemFromID(const std::string& entryId) override {
        // 4 flag bytes, the store's record key, the node id: 48 hex digits.
        std::string bytes;
        // An id of any length other than 48 skips the loop, and a character that is no hex digit
        // ends it early. Either way bytes falls short of 24 and the search below is skipped. The
        // digits are checked first because stoi accepts signs and spaces and throws on other text.
        for (std::size_t i = 0; entryId.size() == 48 && i < 48; i += 2) {
            const std::string pair = entryId.substr(i, 2);
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                !std::isxdigit(static_cast<unsigned char>(pair[1])))
                break;
            bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        }
        // The 4 flag bytes are not compared. A store whose key matches but which lacks the node
        // does not end the search, so another store with the same key is still tried.
        if (bytes.size() == 24)
            for (const auto& s : stores_)
                if (bytes.compare(4, 16, s->recordKey) == 0)
                    if (auto item = ItemById(s, NodeOfEntryId(bytes)))
                        return std::make_unique<PffItem>(s, std::move(item));
        Raise(kErrorNotFound, "The operation failed. An object could not be found.");
    }

private:
    // Holds the stores in the order of the paths, at the same positions as their folders in tops_.
    std::vector<StoreRef> stores_;
    std::vector<std::shared_ptr<Folder>> tops_;
    std::vector<StoreProblem> problems_;
};

class PffApplication : public Application {
public:
    explicit PffApplication(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    // Opens the files anew on each call. A path that raises a Failure becomes a StoreProblem and
    // the next one is tried; if none opens, the session has no folders and one problem for each
    // path.
    std::unique_ptr<NameSpace> GetNamespace(const std::string& type) override {
        if (type != "MAPI") Raise(kErrorNoSupport, "Unknown namespace " + type);
        std::vector<StoreRef> stores;
        std::vector<std::shared_ptr<Folder>> tops;
        std::vector<StoreProblem> problems;
        for (const auto& p : paths_) {
            try {
                // A store whose top folder cannot be read is refused here, so that the
                // stores listed can all be walked.
                StoreRef s = OpenStore(p);
                // TopFolder comes before either list has grown, so a store that fails there is in
                // neither and the two lists stay in step.
                tops.push_back(TopFolder(s));
                stores.push_back(std::move(s));
            } catch (const Failure& f) {
                problems.push_back({p, f.Number(), f.Description()});
            }
        }
        return std::make_unique<PffNameSpace>(std::move(stores), std::move(tops), std::move(problems));
    }

private:
    std::vector<std::string> paths_;
};

}  // namespace

// Only stores the paths; no file is touched until GetNamespace, so a bad path shows up there.
std::unique_ptr<Application> OpenStoreFiles(const std::vector<std::string>& paths) {
    return std::make_unique<PffApplication>(paths);
}

// The list of paths is fixed at this call; stores added later need a new Application.
std::unique_ptr<Application> CreateFileApplication() {
    return OpenStoreFiles(OutlookStorePaths());
}

}  // namespace pv::ol
