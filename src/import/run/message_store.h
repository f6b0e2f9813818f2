#pragma once
// The message store the hand-over of a parsed message writes to (import/run/hand_over.h).
// The repository's store implements it; the parser's tests install one that captures the
// records handed over.

#include <functional>
#include <string>
#include <string_view>

#include "parse/message_record.h"

namespace pv {

class ImportRun;
class Session;

class MessageStore {
public:
    virtual ~MessageStore() = default;
    // Saves the record with the raw message file; the store may ask about the sender
    // unless noAsk is set. run is the load the save belongs to (its batch, answers, cancel
    // flag and counts), or nullptr outside a load.
    virtual void dbSaveMesage(const std::string& fileName, MessageRecord& record,
                              const std::string& application, bool noAsk, ImportRun* run) = 0;
    // The same with the raw message as bytes in memory. This base writes them to a
    // private temporary file for dbSaveMesage; the repository's store keeps them in memory.
    virtual void SaveMessageBytes(std::string_view bytes, MessageRecord& record,
                                  const std::string& application, bool noAsk, ImportRun* run);
    virtual bool IsEmailExist(const std::string& entryId) = 0;
    // Whether the repository holds the same message as the record, by its RawCopyDigest or
    // its MessageIdKey, or the user ignored that message for good; this base knows none.
    virtual bool IsSameMessageStored(const MessageRecord& /*record*/) { return false; }
    virtual bool IsFromMe(const std::string& address) = 0;
    // A test any thread may run that answers IsEmailExist as it stands now (a later save
    // is not seen), or none (this base): a reader ahead of the saves passes over what it
    // says is known and leaves the rest to IsEmailExist.
    virtual std::function<bool(const std::string& entryId)> KnownNow() { return {}; }
};

// The store of the session (the repository's once it is installed; until then one that
// stores nothing, knows no message and no own address).
MessageStore& Store(Session& session);
// The same for the program's session; SetMessageStore installs one there (not owned).
MessageStore& Store();
void SetMessageStore(MessageStore* store);

}  // namespace pv
