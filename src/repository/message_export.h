#pragma once
// The messages of the repository out in the files every mail program reads: one ".eml"
// file per message in a folder, or one mbox file (mboxrd). A message from Outlook Express or
// from a message file is written as its raw copy, byte for byte, as FileRepository keeps
// it; a message from an Outlook store, kept as its Outlook message file (.msg), is rendered
// as an Internet message (repository/outlook_message.h). Boxes and the progress panel go
// through the user-interface seam.

#include <string>
#include <vector>

#include "platform/jet/jet.h"
#include "platform/oledate.h"

namespace pv {

// What an export did.
struct MessageExportResult {
    int listed = 0;   // messages asked for
    int written = 0;  // messages written
    int outlook = 0;  // left out: their Outlook message file can't be read
    int noCopy = 0;   // left out: no raw copy stored
    bool diskFull = false;
    bool failed = false;             // stopped by a failure (the box said which)
    std::vector<std::string> names;  // the .eml files written, in order
};

// A stored message as the Internet message every export writes: the raw copy of a message
// from Outlook Express or a message file, the rendering of an Outlook item's message file.
struct InternetMessage {
    enum class State {
        Ready,              // bytes hold the message
        Missing,            // no such message
        NoCopy,             // no raw copy stored
        OutlookUnreadable,  // its Outlook message file can't be read
    };
    State state = State::Missing;
    std::string subject, sender, entryId;
    std::string application, folder, parent;  // where it came from (Email's fields)
    OptDate date;                             // received time, else creation time
    bool hot = false;                         // the user's hot mark
    std::string bytes;
};

// Reads message id from the repository on connection (any connection on the repository
// file, so a worker thread can use one of its own).
InternetMessage ReadInternetMessage(jet::Connection& repository, long long id);

// The name (without ".eml") of a message's file: its date and subject, "2004-03-01 1000
// Subject", made safe for every file system.
std::string EmlFileStem(const OptDate& date, const std::string& subject);

// The From_ line of a message in an mbox: "From " sender " " date as asctime writes it
// ("Mon Mar  1 10:00:00 2004"). A sender that is empty or holds blanks or control
// characters becomes MAILER-DAEMON.
std::string MboxFromLine(const std::string& sender, const OptDate& date);

// Writes each message of ids (in that order) into folder as a new .eml file; no file is
// replaced (none listed: nothing happens). Ends with a box saying how many were written; on a full disk or
// another write failure it stops, every file written being complete, and the box says how far it got.
MessageExportResult ExportMessagesAsEml(const std::string& folder, const std::vector<long long>& ids);

// Writes the messages into the mbox file `file`, written whole under a temporary name and
// renamed over file when complete; an existing file is replaced only after the question
// "Do you want to delete file ...?" was answered Yes. Lines that begin with "From " (after
// any ">") get one more ">"; a message that does not end with a line end gets one.
MessageExportResult ExportMessagesAsMbox(const std::string& file, const std::vector<long long>& ids);

}  // namespace pv
