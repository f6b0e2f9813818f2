/*
 * Turns one path into a series of raw messages. The constructor decides the mode: an mbox file
 * gets a reader_, another file leaves it null and is handed over whole by the first Next. Callers
 * repeat Next until it returns false, then read the counts and missed names.
 */
#include "files/message_file_source.h"

#include <filesystem>

#include "app/messages.h"
#include "parse/mbox.h"
#include "parse/mime.h"
#include "platform/text.h"

namespace pv {
namespace {

constexpr int kMaxSubfolderDepth = 16;

// The starting folder is depth 0, so .sbd folders are entered down to depth 16. A folder that
// can't be opened adds nothing.
void CollectMboxFiles(const std::filesystem::path& folder, int depth, std::vector<std::string>& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string ext = LowerText(p.extension().string());
        // Tested before is_directory, which follows links; linked files are skipped too.
        if (it->is_symlink(ec)) continue;
        if (it->is_directory(ec)) {
            if (ext == ".sbd" && depth < kMaxSubfolderDepth) CollectMboxFiles(p, depth + 1, out);
        } else if (ext != ".eml" && ext != ".txt" && IsMboxFile(p.string())) {
            out.push_back(p.string());
        }
    }
}

}  // namespace

std::vector<std::string> MboxFilesOfFolder(const std::string& folder) {
    std::vector<std::string> out;
    CollectMboxFiles(folder, 0, out);
    return out;
}

MessageFileSource::MessageFileSource(const std::string& path) : path_(path) {
    if (!IsMboxFile(path)) return;
    reader_ = std::make_unique<MboxReader>();
    if (!reader_->Open(path)) {
        ShowError("The mbox file can't be read (" + reader_->Error() + "):\r\n" + path);
        ++unreadable_;
        missed_.push_back(path);
        // reader_ stays set, so IsMbox is true while Next returns false at once.
        done_ = true;
    }
}

// Defined here because unique_ptr needs the complete MboxReader, which the header just declares.
MessageFileSource::~MessageFileSource() = default;

bool MessageFileSource::Next(std::string& bytes, std::string& name) {
    if (done_) return false;
    if (!reader_) {
        // Set before the read, so a read that throws is not tried again.
        done_ = true;
        bytes = ReadMessageFile(path_);
        name = path_;
        return true;
    }
    MboxMessage m;
    while (reader_->Next(m)) {
        // Oversized messages count here as well as in unreadable_.
        ++messages_;
        name = path_ + " (the message at byte " + std::to_string(m.offset) + ")";
        if (m.oversized) {
            ShowError("This message of the mbox file is too large to be read (over " +
                      std::to_string(MboxReader::kDefaultMaxMessageBytes >> 20) + " MB):\r\n" + name);
            ++unreadable_;
            missed_.push_back(name);
            continue;
        }
        bytes = std::move(m.bytes);
        return true;
    }
    done_ = true;
    if (!reader_->Error().empty()) {
        ShowError("The mbox file can't be read to its end (" + reader_->Error() + "):\r\n" + path_);
        ++unreadable_;
        missed_.push_back(path_);
    }
    return false;
}

}  // namespace pv
