#pragma once
// The part of Outlook's object model that the Outlook import uses: an Application gives
// the "MAPI" NameSpace, whose Folders are the stores' top folders; every MAPIFolder has
// a Name, subfolders and Items; an item carries the properties the import reads and can
// save itself as an Outlook message file.
//
// Two implementations: one over PST/OST files read with libpff (pff_model.h), and one in
// memory that tests fill with any shape of stores, folders and items (memory_model.h).
// Calls that Outlook would refuse raise a Failure with Outlook's own error number.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/oledate.h"

namespace pv::ol {

// GetDefaultFolder's numbers (OlDefaultFolders).
enum OlDefaultFolders {
    olFolderDeletedItems = 3,
    olFolderOutbox = 4,
    olFolderSentMail = 5,
    olFolderInbox = 6,
    olFolderDrafts = 16,
};

// MailItem.Importance (OlImportance).
enum OlImportance { olImportanceLow = 0, olImportanceNormal = 1, olImportanceHigh = 2 };

// Outlook's failure numbers (HRESULTs as the automation layer reports them).
constexpr long kErrorNotFound = -2147221233;    // MAPI_E_NOT_FOUND: "could not be found"
constexpr long kErrorNoSupport = -2147221246;   // MAPI_E_NO_SUPPORT: not of that kind
constexpr long kErrorCorrupt = -2147221221;     // MAPI_E_CORRUPT_DATA
constexpr long kErrorCallFailed = -2147467259;  // E_FAIL

struct Recipient {
    std::string Name;
    std::string Address;
};

class Item {
public:
    virtual ~Item() = default;
    // The automation type name ("MailItem", "ReportItem", ...), from the message class.
    virtual std::string TypeName() = 0;
    virtual std::string MessageClass() = 0;
    // The subject without its prefix marker.
    virtual std::string Subject() = 0;
    virtual std::string Body() = 0;
    virtual std::string HTMLBody() = 0;
    // Outlook's entry ID as hex digits.
    virtual std::string EntryID() = 0;
    virtual int Importance() = 0;
    // Local times (OLE day counts); empty when the item has none.
    virtual OptDate ReceivedTime() = 0;  // delivery
    virtual OptDate SentOn() = 0;        // submit
    virtual OptDate CreationTime() = 0;
    virtual std::vector<Recipient> Recipients() = 0;
    // Whom Reply addresses: the sender (for an Exchange sender its SMTP address where
    // the item carries one); empty when the item names none.
    virtual Recipient Sender() = 0;
    virtual int AttachmentCount() = 0;
    // The long file name of attachment index (1-based); raises when it cannot be read.
    virtual std::string AttachmentFileName(int index) = 0;
    // Writes the item as an Outlook message file.
    virtual void SaveAs(const std::string& path) = 0;
};

class Folder {
public:
    virtual ~Folder() = default;
    virtual std::string Name() = 0;
    // Tells folders of one session apart (a folder met twice in a walk is a loop).
    virtual std::string Key() = 0;
    virtual std::vector<std::shared_ptr<Folder>> Folders() = 0;
    virtual int ItemCount() = 0;
    // Item index (1-based) of Items.
    virtual std::unique_ptr<Item> ItemAt(int index) = 0;
    // Which default folder of its own store the folder is, as the store's entry IDs name
    // them (olFolderInbox, olFolderSentMail, ...), whatever its name; -1 for any other.
    virtual int DefaultKind() { return -1; }
};

// A store that was named but could not be opened.
struct StoreProblem {
    std::string path;
    long number = 0;
    std::string description;
};

class NameSpace {
public:
    virtual ~NameSpace() = default;
    // The stores that could not be opened, each with its reason.
    virtual std::vector<StoreProblem> StoreProblems() { return {}; }
    // The top folders of the stores, in profile order.
    virtual std::vector<std::shared_ptr<Folder>> Folders() = 0;
    // A default folder of the default store; raises kErrorNotFound when it has none.
    virtual std::shared_ptr<Folder> GetDefaultFolder(int kind) = 0;
    // The item of an entry ID; raises kErrorNotFound when no store holds it.
    virtual std::unique_ptr<Item> GetItemFromID(const std::string& entryId) = 0;
};

class Application {
public:
    virtual ~Application() = default;
    // "MAPI" gives the session; raises when no store can be opened.
    virtual std::unique_ptr<NameSpace> GetNamespace(const std::string& type) = 0;
};

// The type name of a message class: IPM.Note and IPM.Note.* give "MailItem", REPORT.*
// "ReportItem", IPM.Schedule.Meeting.* "MeetingItem", IPM.Appointment "AppointmentItem"
// and so on; an unknown class is named after its first two parts ("IPM.Foo" → "FooItem").
std::string TypeNameOfClass(const std::string& messageClass);

// Creates Outlook's Application over the stores' files. A maker stands for it where the
// code that opens the session is given one (tests hold their stores in memory).
using ApplicationMaker = std::function<std::unique_ptr<Application>()>;
std::unique_ptr<Application> CreateApplication();

}  // namespace pv::ol
