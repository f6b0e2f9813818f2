#include "localmail/local_mail.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/messages.h"
#include "import/source_steps.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "parse/message_store.h"
#include "parse/text_routines.h"
#include "platform/text.h"

namespace pv {

namespace {

// OLE day count of 1970-01-01 00:00.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

FolderRole RoleOfFolderName(std::string_view name) {
    const std::string n = LowerText(name);
    struct Named {
        const char* name;
        FolderRole role;
    };
    static const Named kNames[] = {
        {"inbox", FolderRole::Inbox},           {"sent", FolderRole::Sent},
        {"sent items", FolderRole::Sent},       {"sent mail", FolderRole::Sent},
        {"sent messages", FolderRole::Sent},    {"drafts", FolderRole::Drafts},
        {"outbox", FolderRole::Outbox},         {"unsent messages", FolderRole::Outbox},
        {"deleted items", FolderRole::Deleted}, {"deleted messages", FolderRole::Deleted},
        {"trash", FolderRole::Deleted},         {"junk", FolderRole::Junk},
        {"junk e-mail", FolderRole::Junk},      {"junk email", FolderRole::Junk},
        {"spam", FolderRole::Junk},             {"bulk mail", FolderRole::Junk},
        {"templates", FolderRole::Templates},   {"archive", FolderRole::Archives},
        {"archives", FolderRole::Archives},
    };
    for (const Named& k : kNames)
        if (n == k.name) return k.role;
    return FolderRole::Normal;
}

bool IsExcludedRole(FolderRole role) {
    return role == FolderRole::Drafts || role == FolderRole::Outbox || role == FolderRole::Deleted ||
           role == FolderRole::Templates;
}

std::string TrimSpace(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

std::string BytesDigest(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("the digest of a message could not be made");
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

std::string MessageIdOf(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the end of the header
        if (line.size() > 11 && EqualsNoCase(line.substr(0, 11), "message-id:")) {
            std::string_view v = line.substr(11);
            const std::size_t open = v.find('<');
            const std::size_t close = open == std::string_view::npos ? open : v.find('>', open);
            if (close != std::string_view::npos) return std::string(v.substr(open + 1, close - open - 1));
            return TrimSpace(v);
        }
        at = end + 1;
    }
    return {};
}

bool ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes, std::string& why,
                     OptDate* modified) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "no regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    // O_NONBLOCK: a file swapped for a FIFO after the check does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        why = "no regular file";
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            why = "larger than " + std::to_string(maxBytes) + " bytes";
            ::close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (modified) *modified = kUnixEpochDays + static_cast<double>(opened.st_mtime) / kSecondsPerDay;
    return true;
}

bool TakeStoreMessage(ImportRun& run, const StoreMessage& message, const std::string& application) {
    if (run.Cancelled()) return false;
    if (Store(run.session).IsEmailExist(message.entryId)) {
        ++run.tally.known;
        return false;
    }
    run.newMessageFound = true;
    MessageInfoRecord info;
    info.Time = message.time;
    ParsedMessage parsed = ParseMessageBytes(message.bytes, message.context, info, message.entryId);
    if (!parsed.failed && parsed.record) {
        if (message.role == FolderRole::Sent)
            parsed.record->Direction = MessageDirection::Out;
        else if (message.role == FolderRole::Inbox)
            parsed.record->Direction = MessageDirection::In;
    }
    return TakeParsedMessage(run, parsed, message.bytes, application, message.context.FolderName, message.where,
                             message.entryId);
}

}  // namespace pv
