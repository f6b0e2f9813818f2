#pragma once
// The Outlook Express passes of a load over the folder table that discovery built: the
// address pass and the main pass, one step after the other or pipelined.

#include <string>
#include <string_view>

#include "import/run/import_run.h"
#include "parse/message_record.h"

namespace pv {

struct OeTables;

// How a load's passes run: one step after the other on the calling thread, or with the
// reading and parsing of the next messages on other threads (the boxes, questions, status
// texts and saves stay on the calling thread, in the same order). The source's choice
// (OeMailSource::mode), pipelined unless a test compares the two.
enum class ImportMode { Sequential, Pipelined };

// The address pass over the tables' folders named "Sent Items" (first load only).
void oeLoadMeAddresses(ImportRun& run, OeTables& tables, ImportMode mode);
// The main pass over every included folder of the tables.
void oeLoadFolders(ImportRun& run, OeTables& tables, ImportMode mode);
// False for drafts, deleted messages and the outbox, and every folder below them.
bool oeIsLoadedFolder(OeTables& tables, int s, int j);
// What a walk of a mailbox file does with its messages: the own addresses of sent messages
// (MeAddress), or every new message to the parser and the store (MsgToDB).
enum class DbxReadMode { MeAddress, MsgToDB };

// Walks one mailbox file in the mode.
void dbxReadFile(ImportRun& run, const std::string& path, DbxReadMode mode, const FolderContext& context);
// Handler of mode MeAddress: the From: of the message's bytes becomes one of the user's
// own addresses. Catches its failures.
void dbxFileMeAddress(std::string_view bytes, ImportRun* run = nullptr);

}  // namespace pv
