#pragma once
// The messages one file named to the message-file load stands for: a file of one raw
// message is itself; an mbox file (Thunderbird's folders, a mutt or Evolution mailbox, an
// mbox export) gives each of its messages in turn, in memory. Messages of an mbox that
// cannot be taken (larger than the splitter's limit, a read error of the file) are
// reported in a box here and counted.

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
    // path: the named file (known to be a readable regular file).
    explicit MessageFileSource(const std::string& path);
    ~MessageFileSource();
    MessageFileSource(const MessageFileSource&) = delete;
    MessageFileSource& operator=(const MessageFileSource&) = delete;

    bool IsMbox() const { return reader_ != nullptr; }
    // The next message's raw bytes, and the name the load reports it by (the path, and
    // for a message of an mbox where it begins). False at the end. A file of one message
    // that cannot be read raises its failure (53 "File not found", 75 "Path/File access
    // error").
    bool Next(std::string& bytes, std::string& name);
    // Messages of the mbox read so far, and those that could not be taken.
    int Messages() const { return messages_; }
    int Unreadable() const { return unreadable_; }
    // Their names, for the event log.
    const std::vector<std::string>& Missed() const { return missed_; }

private:
    std::string path_;
    std::unique_ptr<MboxReader> reader_;
    bool done_ = false;
    int messages_ = 0;
    int unreadable_ = 0;
    std::vector<std::string> missed_;
};

}  // namespace pv
