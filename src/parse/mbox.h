#pragma once
// mbox files (the one-file-per-folder store of Thunderbird, mutt, Evolution, KMail's
// exports and Unix mail spools): messages one after another, each introduced by a "From "
// line (the From_ line: "From sender asctime-date"), each followed by an empty line. A
// body line that would look like a From_ line was quoted by the writer with ">" (mboxo:
// "From " became ">From "; mboxrd: any number of ">" before "From " got one more).
//
// The reader is a pure splitter: bytes in, raw messages out, nothing stored, no box. It
// streams the file through a fixed buffer, so a 2 GB mailbox costs the memory of its largest
// message, and a message above the limit is skipped (reported as oversized) rather than
// held whole. Content-Length headers (mboxcl) are ignored: they are often wrong after a
// mailer rewrote a message, and the From_ lines alone give the boundaries.
//
// Boundaries: a line that begins with "From " starts a message when it is the file's first
// line or follows an empty line, whatever follows "From " (writers leave the date out:
// "From - ", "From 1844...@xxx"); a full From_ line (a sender and a date) starts one
// anywhere. An unquoted "From " in the middle of a paragraph of an mboxo file stays in its
// body. The empty line before it is the separator and is not part of
// the message; nor is a last empty line at the end of the file. Lines keep their line ends
// (LF or CR LF) as written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// What the reader gives for one message.
struct MboxMessage {
    std::string bytes;         // the raw message: no From_ line, ">From " unquoted, no separator
    std::string fromLine;      // its From_ line without the line end
    std::uint64_t offset = 0;  // where the From_ line begins in the file
    bool oversized = false;    // larger than the reader's limit: bytes is empty
};

class MboxReader {
public:
    // A message larger than this is skipped as oversized.
    static constexpr std::size_t kDefaultMaxMessageBytes = std::size_t(256) << 20;

    explicit MboxReader(std::size_t maxMessageBytes = kDefaultMaxMessageBytes);
    ~MboxReader();
    MboxReader(const MboxReader&) = delete;
    MboxReader& operator=(const MboxReader&) = delete;

    // Opens a file for reading; false, with Error() saying why, when it cannot be opened or
    // is no regular file.
    bool Open(const std::string& path);
    // Reads the bytes given (kept by the reader: the view's text must outlive it).
    void OpenBytes(std::string_view bytes);

    // The next message; false at the end of the file or after a read error (Error() tells).
    bool Next(MboxMessage& out);
    // Empty unless opening or reading failed.
    const std::string& Error() const { return error_; }

private:
    // The next line with its line end into line_ (at most lineLimit bytes kept; cut is set
    // when more were dropped); false at the end.
    bool ReadLine(std::size_t lineLimit, bool& cut);
    bool Fill();

    std::size_t max_;
    int fd_ = -1;
    std::string_view memory_;
    bool fromMemory_ = false;
    std::vector<char> buf_;
    std::size_t bufPos_ = 0, bufEnd_ = 0;
    std::uint64_t fileOffset_ = 0;  // offset of buf_[bufPos_] in the file
    bool eof_ = false;
    std::string line_;
    std::uint64_t lineOffset_ = 0;
    bool lineHeld_ = false;  // line_ is a From_ line read ahead, starting the next message
    bool first_ = true;
    bool previousEmpty_ = false;
    std::string error_;
};

// Whether text begins like an mbox file: a first line that begins with "From ".
bool LooksLikeMbox(std::string_view head);
// Whether the line is a full From_ line: "From ", the sender, and a date with a month name,
// a time of day and a year ("From ann@x Mon Jan  1 00:00:00 2024"). Such a line starts a
// message even where no empty line comes before it.
bool IsFullFromLine(std::string_view line);
// Whether the file at path is a regular file that begins like an mbox file.
bool IsMboxFile(const std::string& path);

// Every message of an mbox held in memory, in order (oversized ones left out).
std::vector<std::string> SplitMbox(std::string_view bytes);

// The mboxrd quoting of a raw message's lines: ">" before every line that begins with
// "From " after any number of ">". UnquoteMboxLine is its reverse for one line.
std::string QuoteMboxBody(std::string_view message);
// A line (with or without its end) that begins with one or more ">" and then "From " loses
// one ">"; any other line is kept.
std::string_view UnquotedMboxLine(std::string_view line);

}  // namespace pv
