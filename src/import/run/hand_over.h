#pragma once
// The hand-over from a parsed message to the message store, for every mail source: the
// steps that ask the repository and the user, in the order the parser always took them.

#include <string>
#include <string_view>

#include "import/run/import_run.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"

namespace pv {

// Why dbxParseMessage answered as it did.
enum class ParseOutcome {
    HandedOver,  // the record went to the store (whatever the store then did)
    Cancelled,   // the import was cancelled before the message
    Known,       // the entry ID is known already
    Invalid,     // refused as invalid ("Message format is invalid.")
    Failed,      // parsing failed (the error box; the file copied into the log folder)
};

// The steps of a parsed message that ask the repository and the user, in the order the
// parser always took them: nothing while the run is cancelled; with checkKnown, a
// message whose entry ID the store knows is passed over before anything is shown; the
// parse's notices (a KeepCopy writes bytes into the log folder); the direction from the
// user's own addresses and the correspondent; "Message format is invalid."; the status text;
// the entry ID derived and tested; the store's SaveMessageBytes with application and noAsk
// false (its dbSaveMesage with fileName instead, when given: the bytes are that file's).
// True when the record was handed over. The store saves it into the run's batch.
bool HandOverParsed(ImportRun& run, ParsedMessage& parsed, std::string_view bytes,
                    const std::string& application, bool checkKnown, ParseOutcome* outcome = nullptr,
                    const std::string* fileName = nullptr);

// Writes the message's bytes into the log folder for later inspection (nothing without one).
void KeepMessageCopy(std::string_view bytes);

// Parses the message in fileName (with the run's MessageInfo) and hands the record to
// Store().dbSaveMesage with application and noAsk false. True when the record was handed
// over (whatever the store then did); false when the run was cancelled, the entry ID is known already, the
// message is refused as invalid ("Message format is invalid.") or parsing failed (the
// error box; the file is copied into the log folder). entryId is the caller's identity of
// the message, or empty: then it is derived from the subject and the message date.
// outcome, when given, receives which of these it was.
bool dbxParseMessage(ImportRun& run, const std::string& fileName, const FolderContext& context,
                     const std::string& application, const std::string& entryId,
                     ParseOutcome* outcome = nullptr);

}  // namespace pv
