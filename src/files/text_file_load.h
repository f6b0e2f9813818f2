#pragma once
// The import of messages kept as text files (File > Load Text File, and postvault
// --load-files): each file is one raw Internet message (a ".txt" saved by Outlook Express,
// an ".eml" of today's mailers, line ends CR LF, LF or CR) parsed with the application
// label "Text" and stored with its whole text. No window here: the front end asks for the
// files and shows the list afterwards; boxes go through the user-interface seam.

#include <functional>
#include <string>
#include <vector>

#include "app/session.h"
#include "import/mail_source.h"
#include "platform/oledate.h"

namespace pv {

// What became of the files of one run.
struct TextFileLoadResult {
    int files = 0;           // files taken in hand
    int mboxMessages = 0;    // messages found in the mbox files among them
    int stored = 0;          // messages stored
    int known = 0;           // in the repository already (or ignored for good before)
    int notStored = 0;       // handed to the store and not stored: the sender refused, or the save failed
    int unreadable = 0;      // missing, unreadable, not a regular file, or not a message
    bool cancelled = false;  // the sender dialog's Cancel ended the run
    bool diskFull = false;  // a write failed for lack of space: the load stopped (stored: what was committed)
    std::string lastSubject;  // the subject of the last message stored
    OptDate loadDate;         // the session's LoadDate at the end: the day the list starts from
    int unanswered = 0;       // not stored for want of an answer in the sender dialog
    OptDate loadLatest;       // the session's LoadLatest at the end: the latest received time stored
};

// One message a message file yields: its raw bytes, and the file it came from.
struct FileMessage {
    std::string bytes;
    std::string source;
};

// The message files a list of names stands for, in order: a folder gives its own "*.eml"
// and "*.txt" files (letter case aside; not those of folders below it), sorted by name;
// any other name is kept as given, for the load to report when it is no file.
std::vector<std::string> ExpandMessageFiles(const std::vector<std::string>& names);

// The named message files as a mail source: the files are the user's choice, so it is none
// of "Load from Mailer"'s sources and has no switch; its walk hands each message over with
// the application label "Text" and counts what became of it into the result.
class MessageFilesSource : public MailSource {
public:
    MessageFilesSource(const std::vector<std::string>& files, TextFileLoadResult& result);
    std::string Caption() const override { return "Message files"; }
    std::string SwitchName() const override { return ""; }
    std::string Application() const override { return "Text"; }
    // Each file is checked as the walk comes to it.
    bool Open(ImportRun& /*run*/) override { return true; }
    // Message files name no own address.
    bool LoadOwnAddresses(ImportRun& /*run*/) override { return true; }
    void LoadMessages(ImportRun& run, bool firstLoad) override;

    // One file that is no mbox: its known message is said in a box of its own.
    bool Single() const { return single_; }
    // The files and messages that were not stored, for the event log.
    const std::vector<std::string>& Missed() const { return missed_; }

private:
    std::vector<std::string> files_;
    TextFileLoadResult& result_;
    bool single_;
    std::vector<std::string> missed_;
};

// Loads the files, in order, into the open repository, as a run of its own in the session
// (its connections, front end and message store). The run starts afresh: a Cancel of an
// earlier load and the sender dialog's standing answer of an earlier run are forgotten, and
// the session's LoadDate becomes today. Each file must be a regular file that can be read (a
// FIFO or a device would never end): otherwise an error box names it and the run goes on.
// With one file, a message the repository holds already gets "This email is in the
// repository."; with several, one box at the end counts what became of them, and the
// event log names every file that was not stored. Clears panel 1 of the status bar and
// closes the HTML engine at the end.
TextFileLoadResult LoadTextFiles(const std::vector<std::string>& files, Session& session);

}  // namespace pv
