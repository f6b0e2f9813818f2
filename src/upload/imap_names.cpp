/*
 * Turns addresses and archive folder paths into the names an IMAP server understands. ParseImapUrl
 * splits an address into an ImapTarget, whose folder is a list of decoded levels.
 * ArchiveFolderLevels makes the same kind of list from the folder fields of an archived message.
 * MailboxName joins such a list, passing each level through SafeLevelName and then
 * EncodeModifiedUtf7, so levels stay plain UTF-8 until that last step. The functions keep no state
 * and talk to no server; the separator has to be known from the session.
 */
#include "upload/imap_names.h"

#include <cctype>

#include "platform/text.h"

namespace pv {
namespace {

// A character's place is its 6-bit value. IMAP's variant has "," where ordinary Base64 has "/",
// which is often the hierarchy separator.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// %XX escapes decoded; false for a malformed escape or a control character.
bool Unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '%') {
            // Both digits must lie inside the text, so a "%4" at the end is malformed. "%40" gives
            // 4 * 16 + 0 = 64, the character "@".
            if (i + 2 >= in.size()) return false;
            const auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                h = static_cast<char>(std::tolower(static_cast<unsigned char>(h)));
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                return -1;
            };
            const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<unsigned char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%0D%0A" is turned down like a raw line break, which would
        // otherwise end an IMAP command early.
        if (c < 0x20 || c == 0x7F) return false;
        out += static_cast<char>(c);
    }
    return true;
}

bool Fail(std::string* why, const std::string& text) {
    // Callers that do not want the reason pass null.
    if (why) *why = text;
    return false;
}

}  // namespace

std::string ImapTarget::Server() const {
    // A colon in the host can only mean an IPv6 address, which is kept without brackets; they are
    // put back so that the port stays apart: "[::1]:993".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ImapTarget::FolderText() const {
    if (folder.empty()) return "INBOX";
    std::string t;
    for (const std::string& level : folder) t += (t.empty() ? "" : "/") + level;
    return t;
}

std::string ImapTarget::Url() const {
    // The port is written even when it is the scheme's usual one.
    return std::string(implicitTls ? "imaps" : "imap") + "://" + user + "@" + Server() + "/" + FolderText();
}

std::optional<ImapTarget> ParseImapUrl(const std::string& url, std::string* why) {
    ImapTarget t;
    std::string rest;
    // The scheme is compared as written, in lower case, and sets the port that holds unless the
    // address names another.
    if (url.rfind("imaps://", 0) == 0) {
        t.implicitTls = true;
        t.port = 993;
        rest = url.substr(8);
    } else if (url.rfind("imap://", 0) == 0) {
        t.implicitTls = false;
        t.port = 143;
        rest = url.substr(7);
    } else {
        Fail(why, "The address must begin with imaps:// or imap://: " + ValidUtf8(url));
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // These characters begin queries, fragments and parameters in an address. A folder whose name
    // holds one has to write it escaped, for instance "%3F" for "?".
    if (path.find_first_of("?#;") != std::string::npos ||
        authority.find_first_of("?#;") != std::string::npos) {
        Fail(why, "The address may name a server, a user and a folder only: " + ValidUtf8(url));
        return std::nullopt;
    }
    // The last "@" divides, so a user name may hold one unescaped: "me@org@host" gives the user
    // "me@org".
    const std::size_t at = authority.rfind('@');
    if (at == std::string::npos || at == 0) {
        Fail(why, "The address names no user (imaps://user@host/Folder): " + ValidUtf8(url));
        return std::nullopt;
    }
    const std::string userPart = authority.substr(0, at);
    // Looked for before decoding, so a user name with a colon can still be given with "%3A". The
    // message leaves the address out, because it would show the password.
    if (userPart.find(':') != std::string::npos) {
        Fail(
            why,
            "The address holds a password. The password is never taken on the command line or in an address; "
            "it is asked for, read from a file or from the keyring.");
        return std::nullopt;
    }
    if (!Unescape(userPart, t.user) || t.user.empty()) {
        Fail(why, "The user name of the address cannot be read: " + ValidUtf8(url));
        return std::nullopt;
    }
    std::string hostPort = authority.substr(at + 1);
    std::string portText;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string::npos) {
            Fail(why, "The server's address cannot be read: " + ValidUtf8(url));
            return std::nullopt;
        }
        t.host = hostPort.substr(1, close - 1);
        const std::string after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                Fail(why, "The server's address cannot be read: " + ValidUtf8(url));
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = hostPort.rfind(':');
        t.host = hostPort.substr(0, colon);
        if (colon != std::string::npos) portText = hostPort.substr(colon + 1);
    }
    for (char& c : t.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.host.empty() || t.host.find_first_of(" /\\%@[]") != std::string::npos) {
        Fail(why, "The address names no server: " + ValidUtf8(url));
        return std::nullopt;
    }
    for (unsigned char c : t.host)
        if (c < 0x21 || c >= 0x7F) {
            Fail(why, "The server's name cannot be read: " + ValidUtf8(url));
            return std::nullopt;
        }
    // "host:" with nothing after the colon keeps the usual port. At most five digits reach stoi,
    // so it cannot overflow, and the range is tested afterwards.
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
            Fail(why, "The port of the address is no number from 1 to 65535: " + ValidUtf8(url));
            return std::nullopt;
        }
        t.port = std::stoi(portText);
        if (t.port < 1 || t.port > 65535) {
            Fail(why, "The port of the address is no number from 1 to 65535: " + ValidUtf8(url));
            return std::nullopt;
        }
    }
    std::size_t from = 0;
    // The path is split before it is decoded, so "%2F" stays inside its level. Empty levels are
    // dropped: "A//B/" gives "A" and "B", and the step past the end stops the loop.
    while (from <= path.size() && !path.empty()) {
        const std::size_t end = std::min(path.find('/', from), path.size());
        std::string level;
        if (!Unescape(path.substr(from, end - from), level)) {
            Fail(why, "The folder of the address cannot be read: " + ValidUtf8(url));
            return std::nullopt;
        }
        level = ValidUtf8(level);
        if (!level.empty()) t.folder.push_back(level);
        from = end + 1;
    }
    return t;
}

std::string EncodeModifiedUtf7(const std::string& utf8) {
    std::string out;
    std::u16string run;
    // Writes the collected UTF-16 units as one block from "&" to "-". U+00E4 has the bits 000000
    // 001110 0100, filled up to 0, 14 and 16, which gives "&AOQ-".
    auto flush = [&] {
        if (run.empty()) return;
        out += '&';
        unsigned bits = 0;
        int count = 0;
        for (char16_t u : run) {
            bits = (bits << 16) | u;
            count += 16;
            while (count >= 6) {
                count -= 6;
                out += kBase64[(bits >> count) & 0x3F];
            }
            // Fewer than 6 bits are left over, so the next unit never shifts anything out of the
            // variable.
            bits &= (1u << count) - 1;
        }
        if (count > 0) out += kBase64[(bits << (6 - count)) & 0x3F];
        out += '-';
        run.clear();
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = NextChar(utf8, pos);
        if (c >= 0x20 && c <= 0x7E) {
            // Printable ASCII stands for itself, so an open block must be closed before it. The
            // "&" that opens blocks is written "&-".
            flush();
            if (c == '&')
                out += "&-";
            else
                out += static_cast<char>(c);
        } else if (c >= 0x10000) {
            // Characters above U+FFFF take two units: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            const char32_t v = c - 0x10000;
            run += static_cast<char16_t>(0xD800 + (v >> 10));
            run += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            run += static_cast<char16_t>(c);
        }
    }
    flush();
    return out;
}

std::optional<std::string> DecodeModifiedUtf7(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c != '&') {
            out += c;
            continue;
        }
        const std::size_t end = name.find('-', i + 1);
        // A block without its closing "-" makes the whole name unreadable, as does a character
        // outside the alphabet.
        if (end == std::string::npos) return std::nullopt;
        if (end == i + 1) {
            out += '&';
            i = end;
            continue;
        }
        unsigned bits = 0;
        int count = 0;
        std::u16string units;
        for (std::size_t k = i + 1; k < end; ++k) {
            // The length 64 leaves out the zero that ends the table, so a zero byte in the name is
            // not taken for a digit.
            const char* p = std::char_traits<char>::find(kBase64, 64, name[k]);
            if (!p) return std::nullopt;
            bits = (bits << 6) | static_cast<unsigned>(p - kBase64);
            count += 6;
            // "AOQ" gives 18 bits: the upper 16 are the unit 00E4, and the last 2 are filling that
            // is dropped at the end of the block.
            if (count >= 16) {
                count -= 16;
                units += static_cast<char16_t>((bits >> count) & 0xFFFF);
                bits &= (1u << count) - 1;
            }
        }
        for (std::size_t k = 0; k < units.size(); ++k) {
            char32_t u = units[k];
            // Two halves are joined again, D83D and DE00 to U+1F600. They can be told only after
            // the whole block is read, hence the separate loop.
            if (u >= 0xD800 && u < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                units[k + 1] < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00);
                ++k;
            }
            AppendUtf8(out, u);
        }
        i = end;
    }
    return out;
}

std::vector<std::string> ArchiveFolderLevels(const std::string& application, const std::string& folder,
                                             const std::string& parent) {
    std::vector<std::string> levels;
    // Empty pieces are skipped, so doubled or outer separators make no empty levels.
    auto split = [&](const std::string& path, char by) {
        std::size_t from = 0;
        while (from <= path.size()) {
            const std::size_t end = std::min(path.find(by, from), path.size());
            if (end > from) levels.push_back(path.substr(from, end - from));
            from = end + 1;
        }
    };
    if (EqualsNoCase(application, "Outlook")) {
        // Parent is the folder's path in its store, the store's name first.
        split(parent, '!');
        // Without a path the folder's name alone is used, less a leading "ol": "olFolderInbox"
        // gives "FolderInbox".
        if (levels.empty() && !folder.empty())
            levels.push_back(folder.rfind("ol", 0) == 0 ? folder.substr(2) : folder);
        return levels;
    }
    // A message file's folder context is "none" throughout.
    if ((folder.empty() || folder == "none") && (parent.empty() || parent == "none")) return levels;
    if (parent.empty() || parent == "none") {
        levels.push_back(folder);
        return levels;
    }
    // The dotted path ends with the folder's own name; the stored name may carry a prefix
    // of the load ("Alex_", "Hotmail_") before it. The longest tail of the stored name
    // that ends the path is the name; what lies before the tail in the path are the
    // ancestors (a dot in an ancestor's name cannot be told from the path's own dots).
    std::string name = folder, prefix;
    for (;;) {
        // The tail must be the whole path or follow a dot, so "box" does not match "Top.Inbox".
        // For "X_Sent" and "Top.Sent" the first round fails, "X_" moves to the prefix, and "Sent"
        // matches.
        if (parent == name || (parent.size() > name.size() &&
                               parent.compare(parent.size() - name.size(), name.size(), name) == 0 &&
                               parent[parent.size() - name.size() - 1] == '.'))
            break;
        const std::size_t underscore = name.find('_');
        if (underscore == std::string::npos) {
            name.clear();
            break;
        }
        prefix += name.substr(0, underscore + 1);
        name = name.substr(underscore + 1);
    }
    if (name.empty()) {
        // The path does not end with the name: the path and then the stored name.
        split(parent, '.');
        levels.push_back(folder);
        return levels;
    }
    // The dot before the name is cut off too. When path and name are equal there are no ancestors.
    if (parent.size() > name.size()) split(parent.substr(0, parent.size() - name.size() - 1), '.');
    levels.push_back(name);
    // "Hotmail_" stands for the top folder Hotmail that the path names already.
    if (prefix.size() >= 8 && prefix.compare(prefix.size() - 8, 8, "Hotmail_") == 0 && levels.size() > 1 &&
        levels.front() == "Hotmail")
        prefix.erase(prefix.size() - 8);
    // The prefix goes to the top level, so "X_Sent" in "Top.Sent" becomes "X_Top" and "Sent", and
    // equal paths with different prefixes stay apart.
    if (!prefix.empty()) levels.front() = prefix + levels.front();
    return levels;
}

std::string SafeLevelName(const std::string& name, char separator) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = NextChar(name, pos);
        if (c < 0x20 || c == 0x7F) continue;
        // "/" is replaced whatever the separator is, so a level never splits in two. Different
        // names can fall together: "A/B" and "A_B" both give "A_B".
        if (c == '/' || (separator != '\0' && c == static_cast<unsigned char>(separator))) {
            out += '_';
            continue;
        }
        AppendUtf8(out, c);
    }
    // An empty level would put two separators side by side in the mailbox name.
    if (out.empty()) out = "_";
    return out;
}

std::string MailboxName(const std::vector<std::string>& levels, char separator) {
    if (levels.empty()) return "INBOX";
    std::string out;
    for (const std::string& level : levels) {
        // A flat name space has no separator, so the levels are joined by "_" into one name.
        if (!out.empty()) out += separator != '\0' ? separator : '_';
        // Cleaning comes first, as it looks at the characters themselves and not at their encoded
        // form: "A&B" and "C/D" with "." give "A&-B.C_D".
        out += EncodeModifiedUtf7(SafeLevelName(level, separator));
    }
    return out;
}

}  // namespace pv
