#pragma once
// What a mail source does with what its walk finds, in one place for every source: a
// message as raw bytes goes to the hand-over (import/run/hand_over.h) and, refused or
// unreadable, into the tally and the event log; a sent message's sender becomes one of the
// user's own addresses.

#include <string>
#include <string_view>

#include "import/run/hand_over.h"
#include "import/run/import_run.h"
#include "parse/header_parser.h"
#include "parse/message_record.h"

namespace pv {

// Hands the parsed message over to the store (HandOverParsed, the known test left to the
// store's save). A message the parser refused or failed to read, unless the run was
// cancelled, counts as unreadable, with the log note "Unreadable = " folderName, CR LF,
// where, CR LF, "the message " entryId " could not be parsed". True when handed over.
bool TakeParsedMessage(ImportRun& run, ParsedMessage& parsed, std::string_view bytes,
                       const std::string& application, const std::string& folderName,
                       const std::string& where, const std::string& entryId);

// The sender of a message's raw bytes: the From: line of its header (lines end at CR LF, a
// bare LF or a bare CR; bytes in the ANSI code page), looked for up to a Subject: line (the
// sender of a sent message comes before it). None (an empty address) when there is none.
AddressEntry SenderOfMessage(std::string_view bytes);

// The sender of the sent message's bytes becomes one of the user's own addresses, stored
// with application (nothing when it has none). Raises what the store raises.
void TakeOwnAddressOf(ImportRun& run, std::string_view bytes, const std::string& application);
// The same for an address the source knows already (an Outlook item's sender).
void TakeOwnAddress(ImportRun& run, const AddressEntry& entry, const std::string& application);

}  // namespace pv
