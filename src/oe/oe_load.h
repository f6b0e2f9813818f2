#pragma once
// The import run of the main window's "Load from Mailer": decides which mail programs
// take part, runs the Outlook Express passes over the folder table that discovery built,
// hands over to the Outlook part, and tells the user what came in.

#include <memory>
#include <string>
#include <string_view>

#include "app/import_tally.h"
#include "parse/import_run.h"
#include "parse/message_record.h"

namespace pv {

// The load command. True when the run went through to its end; false when no mail
// program was chosen, a failure ended it (after its report) or the disk filled up. What the
// load did (archived, already there, not archived by the answer, could not be read) goes
// into outcome when given. A load that could not read everything ends with one box that
// says how much; the event log holds the details. The load creates its run (ImportRun) in
// the session and hands it to every pass, reader and save.
bool LoadMailler_Click(ImportTally* outcome = nullptr, Session& session = ProgramSession());
// The tally as the one log line the load writes at its end.
std::string LoadTallyText(const ImportTally& tally);

// How a load's passes run: one step after the other on the calling thread, or with the
// reading and parsing of the next messages on other threads (the boxes, questions, status
// texts and saves stay on the calling thread, in the same order). Pipelined by default.
enum class ImportMode { Sequential, Pipelined };
void SetImportMode(ImportMode mode);

// The Outlook Express load: discovery, the address pass on a first load, the main pass.
void oeLoad(ImportRun& run);
// The address pass over the folders named "Sent Items" (first load only).
void oeLoadMeAddresses(ImportRun& run);
// The main pass over every included folder.
void oeLoadFolders(ImportRun& run);
// False for drafts, deleted messages and the outbox, and every folder below them.
bool oeIsLoadedFolder(int s, int j);
// Walks one mailbox file in mode "MeAddress" (own addresses from sent messages) or
// "MsgToDB" (every new message to the parser and the store).
void dbxReadFile(ImportRun& run, const std::string& path, const std::string& mode,
                 const FolderContext& context);
// Handler of mode "MeAddress": the From: of the message's bytes becomes one of the user's
// own addresses. Catches its failures.
void dbxFileMeAddress(std::string_view bytes, ImportRun* run = nullptr);
// The same for the message in the temporary message file.
void dbxFileMeAddress(ImportRun* run = nullptr);

// The Outlook part of the load, installed at start-up by the Outlook import. This base
// answers that Outlook does not take part (a run without an Outlook session, the tests).
class OutlookLoad {
public:
    virtual ~OutlookLoad() = default;
    // Outlook takes part in this run and its session is open.
    virtual bool olAskOutlook(ImportRun& /*run*/) { return false; }
    // First load: the advice about Outlook's address-book prompt, then the user's own
    // addresses from Outlook's address lists; false stops the Outlook part.
    virtual bool olGetMeContact(ImportRun& /*run*/) { return false; }
    // Walks all of Outlook's stores, or only "Personal Folders", for the run.
    virtual void olLoadStores(ImportRun& /*run*/, bool /*allStores*/) {}
};
OutlookLoad& Outlook();
void SetOutlookLoad(OutlookLoad* outlook);  // not owned; nullptr: Outlook does not take part

}  // namespace pv
