#pragma once
// Deleted Outlook Express messages brought back: a mailbox file keeps the data blocks of
// the messages its user deleted until it is compacted. After the index tree is read, the
// file's blocks are scanned for chains that no live message uses: a block whose self
// offset, size, count and next pointer are sound, chained to a last block, whose text is a
// plausible RFC 822 message, is a whole deleted message; a chain that breaks (a loop, a
// pointer to no block, a block the file cannot hold) or whose text is no message's start
// is a part of one, counted and never stored.

#include <cstdint>
#include <string>
#include <vector>

#include "import/run/import_run.h"
#include "parse/message_info.h"
#include "parse/message_record.h"

namespace pv {

struct OeTables;

struct DbxRecoveredMessage {
    std::string bytes;       // the raw text, byte for byte as the blocks hold it
    std::string entryId;     // its identity: as Outlook Express made it when the deleted
                             // message's info object is still there, else one of its bytes
    MessageInfoRecord info;  // from that info object (empty without one)
    std::uint32_t firstBlock = 0;
};

struct DbxRecovery {
    std::vector<DbxRecoveredMessage> whole;
    std::vector<std::string> partial;  // where each part lies and why it is no whole message
    std::string failure;               // set when the file could not be scanned at all
};

// Files larger than this are not scanned (a mailbox file holds at most 2 GB).
constexpr std::uint64_t kMaxRecoveryFileBytes = std::uint64_t(2) << 30;

// Scans the mailbox file's free space. The live messages (those its index tree reaches)
// are never among those found, nor is a chain whose text is a live message's. Raises
// nothing: a file that cannot be read sets failure.
DbxRecovery dbxRecoverDeleted(const std::string& path, std::uint64_t maxFileBytes = kMaxRecoveryFileBytes);

// Whether the text begins like an RFC 822 message: header lines ("Name: value", folded
// lines after them) up to an empty line, among them From:, Date:, Subject:, Message-ID:,
// Received: or Return-Path:.
bool dbxLooksLikeMessage(const std::string& text);

// The option "Recover deleted messages": the settings row (group RecoverDeleted, row "1")
// whose ParameterAmount is 1 when it is on; off without the row.
constexpr const char* kRecoverDeletedGroup = "RecoverDeleted";
bool RecoverDeletedChosen();
// Stores the option (raises what the settings file raises).
void ChooseRecoverDeleted(bool on);

// The folder a recovered message of folderName is stored in.
std::string RecoveredFolderName(const std::string& folderName);

// Scans every included folder's mailbox file of the tables and stores each whole
// deleted message found, parsed like any other, in "Recovered from <folder>"; a message the
// repository holds already is passed over (counted as known), a part of one is counted as
// unreadable and logged.
void oeRecoverDeletedMessages(ImportRun& run, OeTables& tables);

}  // namespace pv
