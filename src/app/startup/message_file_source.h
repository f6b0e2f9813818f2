#pragma once
// The messages one file named to the message-file load stands for: a file of one raw
// message is itself; an mbox file (Thunderbird's folders, a mutt or Evolution mailbox, an
// mbox export) gives each of its messages in turn, written to the temporary message file
// for the parser. Messages of an mbox that cannot be taken (larger than the splitter's
// limit, a read error of the file) are reported in a box here and counted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pv {

class MboxReader;

// The mbox files of a folder (files beginning with a From_ line; not ".eml" or ".txt" files,
// which are read as one message each), and those of its subfolders as Thunderbird keeps
// them ("Inbox.sbd/" beside "Inbox"), to a bounded depth; links to folders are not followed.
std::vector<std::string> MboxFilesOfFolder(const std::string& folder);

class MessageFileSource {
public:
    // path: the named file (known to be a readable regular file); tempFile: where the
    // messages of an mbox are written one at a time.
    MessageFileSource(const std::string& path, const std::string& tempFile);
    ~MessageFileSource();
    MessageFileSource(const MessageFileSource&) = delete;
    MessageFileSource& operator=(const MessageFileSource&) = delete;

    bool IsMbox() const { return reader_ != nullptr; }
    // The next message file to parse, and the name the load reports it by (the path, and
    // for a message of an mbox where it begins). False at the end.
    bool Next(std::string& file, std::string& name);
    // Messages of the mbox read so far, and those that could not be taken.
    int Messages() const { return messages_; }
    int Unreadable() const { return unreadable_; }
    // Their names, for the event log.
    const std::vector<std::string>& Missed() const { return missed_; }

private:
    std::string path_, temp_;
    std::unique_ptr<MboxReader> reader_;
    bool done_ = false;
    int messages_ = 0;
    int unreadable_ = 0;
    std::vector<std::string> missed_;
};

}  // namespace pv
