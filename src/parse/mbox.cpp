/*
 * Splits an mbox into raw messages in one forward pass, and quotes a message's lines for storing
 * in one. Open or OpenBytes comes first, then Next is called until it returns false. Next takes
 * its lines from ReadLine, which reads the caller's bytes directly or a file buffer that Fill
 * renews. The From_ line that ends one message starts the next, so line_, lineOffset_ and
 * lineHeld_ carry it from one call to the other. A text in error_ ends the reading.
 */
#include "parse/mbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pv {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// How much of a line the boundary and quoting tests need: ">" signs and "From ".
constexpr std::size_t kLineHead = 256;

bool IsEmptyLine(std::string_view line) {
    return line == "\n" || line == "\r\n";
}

// The blank is part of the test: a "From:" header does not match.
bool IsFromLine(std::string_view line) {
    return line.substr(0, 5) == "From ";
}

// LF goes first, then CR, so "x\r\n" gives "x".
std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "hh:mm" or "hh:mm:ss".
bool IsClockTime(std::string_view s) {
    if (s.size() != 5 && s.size() != 8) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool colon = i == 2 || i == 5;
        if (colon ? s[i] != ':' : (s[i] < '0' || s[i] > '9')) return false;
    }
    return true;
}

bool IsMonthName(std::string_view s) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const char* m : kMonths)
        if (s == m) return true;
    return false;
}

}  // namespace

// The first word always counts as the sender; the others may come in any order, and unknown ones
// such as "Mon" or "1" are passed over. "From ann@x Mon Jan  1 00:00:00 2024" has all four parts,
// while "From Jan 00:00 2024" fails, since "Jan" is taken as the sender.
bool IsFullFromLine(std::string_view line) {
    if (!IsFromLine(line)) return false;
    std::string_view rest = WithoutLineEnd(line).substr(5);
    bool sender = false, month = false, time = false, year = false;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        if (!sender) {
            sender = true;
            continue;
        }
        month = month || IsMonthName(word);
        time = time || IsClockTime(word);
        year = year || (word.size() == 4 && IsDigits(word));
    }
    return sender && month && time && year;
}

MboxReader::MboxReader(std::size_t maxMessageBytes) : max_(maxMessageBytes) {
}

MboxReader::~MboxReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool MboxReader::Open(const std::string& path) {
    // Non-blocking, so that a FIFO named as a mailbox does not wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("can't open the file (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "no regular file";
        ::close(fd_);
        // Reset so that the destructor does not close the descriptor a second time.
        fd_ = -1;
        return false;
    }
    buf_.resize(kBufferBytes);
    return true;
}

void MboxReader::OpenBytes(std::string_view bytes) {
    memory_ = bytes;
    fromMemory_ = true;
    bufEnd_ = bytes.size();
    // With eof_ set, Fill never reads, so the end of the view is the end of input. fileOffset_
    // stays 0 and offsets count from the start of the view.
    eof_ = true;
}

bool MboxReader::Fill() {
    if (eof_ || fd_ < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n > 0) {
            // fileOffset_ is the position of the buffer's first byte, so it moves on by the old
            // bufEnd_ before that is overwritten. The read replaces the whole buffer; ReadLine
            // calls only once all of it is used up.
            fileOffset_ += bufEnd_;
            bufPos_ = 0;
            bufEnd_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = std::string("read error (") + std::strerror(errno) + ")";
        eof_ = true;
        return false;
    }
}

bool MboxReader::ReadLine(std::size_t lineLimit, bool& cut) {
    line_.clear();
    cut = false;
    bool any = false;
    for (;;) {
        // At the end of input a last line without "\n" still counts as a line: any is true once
        // some bytes were taken.
        if (bufPos_ >= bufEnd_ && !Fill()) return any;
        const char* data = fromMemory_ ? memory_.data() : buf_.data();
        if (!any) lineOffset_ = fileOffset_ + bufPos_;
        any = true;
        const char* start = data + bufPos_;
        const std::size_t avail = bufEnd_ - bufPos_;
        const void* nl = std::memchr(start, '\n', avail);
        const std::size_t take =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
        // Bytes past the limit are dropped but still consumed, so the next call starts at a true
        // line start and memory stays bounded.
        if (line_.size() < lineLimit) {
            const std::size_t keep = std::min(take, lineLimit - line_.size());
            line_.append(start, keep);
            if (keep < take) cut = true;
        } else {
            cut = true;
        }
        bufPos_ += take;
        if (nl) return true;
    }
}

bool MboxReader::Next(MboxMessage& out) {
    out = MboxMessage{};
    bool cut = false;
    if (!lineHeld_) {
        // The first From_ line; text before it (a file that is no mbox) is passed over.
        for (;;) {
            if (!error_.empty() || !ReadLine(kLineHead, cut)) return false;
            if (IsFromLine(line_) && (first_ || previousEmpty_)) break;
            first_ = false;
            previousEmpty_ = IsEmptyLine(line_);
        }
    }
    lineHeld_ = false;
    first_ = false;
    // Taken before the next ReadLine, which overwrites line_ and lineOffset_.
    out.offset = lineOffset_;
    out.fromLine = std::string(WithoutLineEnd(line_));

    auto append = [&](std::string_view piece) {
        if (out.oversized) return;
        if (out.bytes.size() + piece.size() > max_) {
            out.oversized = true;
            // The swap frees the memory, which clear() would keep. Reading goes on to the next
            // From_ line, so the messages after an oversized one are still found.
            std::string().swap(out.bytes);
            return;
        }
        out.bytes.append(piece);
    };
    // An empty line is held back: before a From_ line, or at the end, it is the separator.
    std::string heldEmpty;
    previousEmpty_ = false;
    for (;;) {
        // The extra kLineHead bytes leave enough of a line for the From_ test even when the
        // message is full. A line cut at this length is longer than what is left of max_, so it
        // makes the message oversized without being appended.
        const std::size_t room = out.oversized ? kLineHead : max_ - out.bytes.size() + kLineHead;
        if (!ReadLine(room, cut)) break;
        if ((previousEmpty_ && IsFromLine(line_)) || IsFullFromLine(line_)) {
            lineHeld_ = true;
            break;
        }
        // Another line follows, so the held empty line was body text. With "a\n\n\nFrom x" the
        // second empty line releases the first, and only the second is dropped as separator: the
        // body is "a\n\n".
        if (!heldEmpty.empty()) append(heldEmpty);
        heldEmpty.clear();
        previousEmpty_ = IsEmptyLine(line_);
        if (previousEmpty_) {
            heldEmpty = line_;
            continue;
        }
        if (cut) {
            out.oversized = true;
            std::string().swap(out.bytes);
            std::string(line_.substr(0, kLineHead)).swap(line_);  // the long line's buffer goes too
        }
        append(UnquotedMboxLine(line_));
    }
    // A read error gives false even though out may hold the part read so far; a normal end still
    // delivers the last message.
    return error_.empty();
}

bool LooksLikeMbox(std::string_view head) {
    // Whatever follows: "From - Mon Jan  1 ..." (Thunderbird), "From ann@example.org Mon
    // Jan  1 ...", or a From_ line without a date ("From - ", "From 1844...@xxx").
    return IsFromLine(head);
}

bool IsMboxFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char head[kLineHead];
    // Stays -1 when the file is not regular, so the result is false; an empty file reads 0 bytes
    // and is false too.
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n > 0 && LooksLikeMbox(std::string_view(head, static_cast<std::size_t>(n)));
}

std::vector<std::string> SplitMbox(std::string_view bytes) {
    std::vector<std::string> out;
    MboxReader reader;
    reader.OpenBytes(bytes);
    MboxMessage m;
    // Next assigns a fresh MboxMessage at its start, so m can be reused after its bytes were moved
    // out.
    while (reader.Next(m))
        if (!m.oversized) out.push_back(std::move(m.bytes));
    return out;
}

// Only one sign goes: ">>From " becomes ">From ", and ">From " becomes "From ". The result is a
// view into the text of line, which must outlive it.
std::string_view UnquotedMboxLine(std::string_view line) {
    std::size_t quotes = 0;
    while (quotes < line.size() && line[quotes] == '>') ++quotes;
    if (quotes > 0 && line.substr(quotes, 5) == "From ") line.remove_prefix(1);
    return line;
}

std::string QuoteMboxBody(std::string_view message) {
    std::string out;
    out.reserve(message.size() + message.size() / 64);
    for (std::size_t pos = 0; pos < message.size();) {
        std::size_t end = message.find('\n', pos);
        end = end == std::string_view::npos ? message.size() : end + 1;
        const std::string_view line = message.substr(pos, end - pos);
        std::size_t quotes = 0;
        while (quotes < line.size() && line[quotes] == '>') ++quotes;
        // A line with no ">" is quoted as well, since quotes may be 0. Adding a sign to lines
        // already quoted keeps the two apart: "From " becomes ">From " and ">From " becomes
        // ">>From ", so removing one sign restores each.
        if (line.substr(quotes, 5) == "From ") out += '>';
        out.append(line);
        pos = end;
    }
    return out;
}

}  // namespace pv
