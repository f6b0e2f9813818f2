#pragma once
// One message as parsed and stored, one name and address, and the folder a message comes
// from. A fixed-size record: the lists have fixed capacities and a count of entries used.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/oledate.h"

namespace pv {

struct AddressEntry {
    std::string Name;
    std::string Address;
};

struct FolderContext {
    std::string FolderName;
    std::string FolderPath;
    std::string UserName;
};

constexpr int kMaxMailTo = 100;
constexpr int kMaxCC = 100;
constexpr int kMaxBoundaries = 10;
constexpr int kMaxAttachFiles = 20;

// What a MIME part (or a message's own Content-Type) is, as the parser tells them apart: a
// delivery report counts as other text.
enum class PartKind : std::int16_t {
    None = 0,
    Plain = 1,
    Attachment = 2,
    Html = 3,
    OtherText = 4,
    Multipart = 5
};

// Whether a message came in or went out. The repository's Direction column holds "In",
// "Out" or "" (neither: no correspondent, no recipients); DirectionText and DirectionOfText
// convert where the record meets the column.
enum class MessageDirection : std::int8_t { None, In, Out };
std::string DirectionText(MessageDirection direction);
// "In" and "Out" exactly; any other text is None.
MessageDirection DirectionOfText(std::string_view text);

struct MessageRecord {
    std::string Subject;
    bool SubjectDecoded = false;
    OptDate CreationTime;
    OptDate ReceivedTime;
    std::string gwTimeShift;
    std::string EntryID;
    std::int16_t CountMailTo = 0;
    std::array<AddressEntry, kMaxMailTo> MailTo;
    bool MailToNamesDecoded = false;
    std::string AddressFrom;
    std::string NameFrom;
    bool FromNameDecoded = false;
    std::string FromToAddress;
    std::string FromToName;
    std::int16_t CountCC = 0;
    std::array<AddressEntry, kMaxCC> CC;
    bool CCNamesDecoded = false;
    std::string Importance;
    std::array<std::string, kMaxBoundaries> Boundaries;
    std::int16_t BoundaryCount = 0;
    PartKind MessageKind = PartKind::None;  // the kind of the message's own Content-Type
    std::string Charset;
    std::string Body;
    std::string HTMLBody;
    MessageDirection Direction = MessageDirection::None;
    std::string Folder;
    std::string Parent;
    std::string Identity;
    std::array<std::string, kMaxAttachFiles> AttachFiles;
    std::int16_t FilesNum = 0;
    std::string Notes;
    std::string Encoding;
    std::string HTMLCharset;
    // What tells the message from every other (see message_key.h), set before the duplicate
    // test: the digest of its raw copy, and the key of its Message-ID, subject and date
    // (empty without a Message-ID).
    std::string RawCopyDigest;
    std::string MessageIdKey;
    // EntryID was made from the subject and the date (the source has no stable entries of
    // its own): it names the message in the list but tells it from no other.
    bool EntryIdDerived = false;
};

}  // namespace pv
