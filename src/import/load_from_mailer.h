#pragma once
// The one driver of "Load from Mailer": which mail programs take part (the session's
// MailSources, in their order), the first load's questions and own-address passes, the
// run's save batch, and what the user is told at the end.

#include <string>

#include "app/import_tally.h"

namespace pv {

class Session;

// The load command, for the session's repository, store, front end and mail sources. True
// when the run went through to its end; false when no mail program was chosen, a failure
// ended it (after its report) or the disk filled up. What the load did (archived, already
// there, not archived by the answer, could not be read) goes into outcome when given. A
// load that could not read everything ends with one box that says how much; the event log
// holds the details. The load creates its run (ImportRun) in the session and hands it to
// every source, reader and save.
bool LoadMailler_Click(Session& session, ImportTally* outcome = nullptr);
// The tally as the one log line the load writes at its end.
std::string LoadTallyText(const ImportTally& tally);

}  // namespace pv
