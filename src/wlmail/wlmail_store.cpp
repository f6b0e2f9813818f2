/*
 * Finds the mail stores of the two programs, reads their account files and lists the .eml files of
 * their folder trees. WlmStoreRoots gives the places to look; ReadWlmStore walks one of them with
 * TreeReader, which fills a WlmStore and hands each account file to ReadOeAccount. Folder roles
 * come in two passes: first from the folder names during the walk, then from the account settings,
 * which are complete only when the walk is over. Failures met on the way are collected as problems
 * in the store and do not stop the walk.
 */
#include "wlmail/wlmail_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/messages.h"
#include "app/services.h"
#include "oe/oe_discovery.h"
#include "parse/text_routines.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/windows/registry.h"

namespace pv {

namespace {

// Bounds the stack of open elements in ReadOeAccount: 64 may be open at once, and a 65th is
// refused.
constexpr std::size_t kMaxXmlDepth = 64;

// True for empty text as well. The cast is needed because isspace is undefined for negative char
// values, which UTF-8 bytes can be.
bool IsBlank(std::string_view text) {
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

bool EndsWithNoCase(const std::string& text, std::string_view end) {
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // ending.
    return text.size() >= end.size() &&
           EqualsNoCase(std::string_view(text).substr(text.size() - end.size()), end);
}

// Writes one to three bytes, enough for c up to 0xffff, which is as far as a single UTF-16 unit
// goes. For example 0xe9 becomes 0xc3 0xa9: 0xe9 >> 6 is 3, and its low six bits are 0x29.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The account file's text as UTF-8: UTF-16 (either order, told by its mark) converted, the
// characters outside the basic plane as "?"; UTF-8 without its mark.
std::string AccountText(std::string_view text) {
    const bool le = text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xff &&
                    static_cast<unsigned char>(text[1]) == 0xfe;
    const bool be = text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xfe &&
                    static_cast<unsigned char>(text[1]) == 0xff;
    if (!le && !be) {
        if (text.size() >= 3 && text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
        return std::string(text);
    }
    std::string out;
    // Starts behind the two-byte mark and takes whole pairs only, so an odd last byte is dropped.
    // Units from 0xd800 to 0xdfff are surrogate halves, each replaced on its own.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
        const std::uint32_t c = le ? (a | (b << 8)) : ((a << 8) | b);
        AppendUtf8(out, c >= 0xd800 && c <= 0xdfff ? '?' : c);
    }
    return out;
}

// Decodes the five predefined XML entities in a single pass, so "&amp;lt;" gives "&lt;" and is not
// decoded again. Anything else after "&", numeric references included, is kept as it stands.
std::string DecodeEntities(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out += v[i];
            continue;
        }
        const std::size_t semi = v.find(';', i);
        // Without a semicolon the name is empty and matches no entity, so the "&" is copied as
        // plain text.
        const std::string_view name =
            semi == std::string_view::npos ? std::string_view() : v.substr(i + 1, semi - i - 1);
        const char* plain = name == "amp"    ? "&"
                            : name == "lt"   ? "<"
                            : name == "gt"   ? ">"
                            : name == "quot" ? "\""
                            : name == "apos" ? "'"
                                             : nullptr;
        if (plain) {
            out += plain;
            i = semi;
        } else {
            out += '&';
        }
    }
    return out;
}

// The role an account setting's name gives the folder it names (IMAP_Sent_Items_Folder ...).
FolderRole RoleOfSetting(const std::string& setting) {
    const std::string s = LowerText(setting);
    // Only settings that end in "_folder" name a folder; others that merely contain "sent" or
    // "junk" must not give a role.
    if (!EndsWithNoCase(s, "_folder")) return FolderRole::Normal;
    if (s.find("sent") != std::string::npos) return FolderRole::Sent;
    if (s.find("draft") != std::string::npos) return FolderRole::Drafts;
    if (s.find("deleted") != std::string::npos || s.find("trash") != std::string::npos)
        return FolderRole::Deleted;
    if (s.find("junk") != std::string::npos || s.find("spam") != std::string::npos) return FolderRole::Junk;
    if (s.find("outbox") != std::string::npos) return FolderRole::Outbox;
    return FolderRole::Normal;
}

}  // namespace

// A small scanner that goes from one "<" to the next and keeps the names of the open elements on a
// stack. A value is taken when its element closes, by name alone, wherever the element is nested;
// if a name occurs twice, the later value wins. On failure the account may already be partly
// filled, so the caller has to discard it.
bool ReadOeAccount(std::string_view raw, WlmAccount& account, std::string& why) {
    const std::string text = AccountText(raw);
    std::vector<std::string> open;
    std::size_t elements = 0;
    std::string leafText;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lt = text.find('<', at);
        if (lt == std::string::npos) {
            // Text left over while an element is open is not reported here; the check for unclosed
            // elements at the end catches it.
            if (!IsBlank(std::string_view(text).substr(at)) && open.empty()) {
                why = "text outside the root element";
                return false;
            }
            break;
        }
        if (open.empty() && !IsBlank(std::string_view(text).substr(at, lt - at))) {
            why = "text outside the root element";
            return false;
        }
        // Holds just the text since the previous tag, which for an element without children is its
        // whole value.
        leafText = text.substr(at, lt - at);
        if (text.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", lt + 4);
            if (end == std::string::npos) break;
            at = end + 3;
            continue;
        }
        // A processing instruction ends at "?>", so a ">" inside it does not cut it short.
        const char* closer = text.compare(lt, 2, "<?") == 0   ? "?>"
                             : text.compare(lt, 2, "<!") == 0 ? ">"
                                                              : ">";
        const std::size_t gt = text.find(closer, lt + 1);
        if (gt == std::string::npos) {
            why = "a tag without its end";
            return false;
        }
        const std::string tag = text.substr(lt + 1, gt - lt - 1);
        at = gt + std::strlen(closer);
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        if (tag[0] == '/') {
            const std::string name = TrimSpace(tag.substr(1));
            // The names must match exactly, case included, and the innermost open element has to
            // close first.
            if (open.empty() || open.back() != name) {
                why = "the closing tag </" + name + "> does not match";
                return false;
            }
            const std::string value = TrimSpace(DecodeEntities(leafText));
            if (name == "Account_Name")
                account.name = value;
            else if (name == "SMTP_Email_Address")
                account.address = value;
            else if (name == "SMTP_Display_Name")
                account.displayName = value;
            else if (const FolderRole role = RoleOfSetting(name);
                     role != FolderRole::Normal && !value.empty()) {
                // Stored under the whole value and under its last part: "INBOX/Sent Items" gives
                // the keys "inbox/sent items" and "sent items". ReadWlmStore looks up single
                // folder names, so it is the short key that matches there.
                std::string folder = LowerText(value);
                const std::size_t sep = folder.find_last_of("/\\.");
                account.folderRoles[folder] = role;
                if (sep != std::string::npos) account.folderRoles[folder.substr(sep + 1)] = role;
            }
            open.pop_back();
            leafText.clear();
            continue;
        }
        const bool selfClosed = tag.back() == '/';
        std::size_t nameEnd = 0;
        // The name stops at a blank or a slash, so attributes stay off the stack and the closing
        // tag can match: from Account_Name type="SZ" the first 12 characters are kept.
        while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])) &&
               tag[nameEnd] != '/')
            ++nameEnd;
        if (nameEnd == 0) {
            why = "a tag without a name";
            return false;
        }
        // An element that opens when none is open, after one was already counted, would be a
        // second root; self-closed elements count too.
        if (open.empty() && elements > 0) {
            why = "more than one root element";
            return false;
        }
        ++elements;
        if (!selfClosed) {
            if (open.size() >= kMaxXmlDepth) {
                why = "elements nested too deep";
                return false;
            }
            open.push_back(tag.substr(0, nameEnd));
        }
    }
    if (elements == 0) {
        why = "no XML element";
        return false;
    }
    if (!open.empty()) {
        why = "the element <" + open.back() + "> is not closed";
        return false;
    }
    return true;
}

// Gives at most one root per program. A value in the registry is taken without looking whether the
// folder exists, while the default folder is added only when it does.
std::vector<WlmStoreRoot> WlmStoreRoots() {
    std::vector<WlmStoreRoot> roots;
    for (const char* program : {"Windows Mail", "Windows Live Mail"}) {
        bool ok = false;
        const std::string value = GetKeyValue(
            win::HKEY_CURRENT_USER, std::string("Software\\Microsoft\\") + program, "Store Root", ok);
        // A blank value is treated like a missing one and leads to the default folder.
        if (ok && !TrimSpace(value).empty()) {
            roots.push_back({program, StoreFolderFromRegistry(value), value});
            continue;
        }
        const std::string fallback =
            StoreFolderFromRegistry(ExpandEnvironment(std::string("%LOCALAPPDATA%\\Microsoft\\") + program));
        struct stat st {};
        if (!fallback.empty() && fallback[0] == '/' && ::stat(fallback.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode))
            roots.push_back({program, fallback, ""});
    }
    return roots;
}

namespace {

// Walks a store depth first and appends to the WlmStore it was given, which must outlive it. Read
// calls itself for each subfolder, passing down the role and the exclusion.
class TreeReader {
public:
    explicit TreeReader(WlmStore& store) : store_(store) {}

    // chain: the names from the top folder down to this one, joined by "."; depth 0 is the
    // store root, 1 a top folder.
    void Read(const std::string& folder, const std::string& name, const std::string& chain,
              FolderRole inherited, bool excluded, int depth) {
        // The folder must end with "/", since entry names are simply appended to it.
        const std::optional<std::vector<std::string>> entries = FolderEntries(folder);
        if (!entries) {
            store_.problems.push_back({folder, std::strerror(errno), false});
            return;
        }
        const std::vector<std::string>& names = *entries;

        WlmFolder f;
        f.path = folder;
        f.name = name;
        f.dotted = depth >= 2 ? chain : std::string();
        f.role = inherited;
        f.excluded = excluded;
        std::vector<std::string> subfolders;
        for (const std::string& n : names) {
            const std::string path = folder + n;
            struct stat lst {};
            // lstat looks at the link itself, so a link to a folder is not taken for a folder
            // below, and a cycle of links cannot trap the walk.
            if (::lstat(path.c_str(), &lst) != 0) continue;
            // The ending is tested before the kind of entry, so a folder called "x.eml" becomes a
            // problem and is not entered.
            const bool eml = EndsWithNoCase(n, ".eml");
            if (eml) {
                struct stat st {};
                // stat follows links here: a link to a regular .eml file counts as a message.
                if (::stat(path.c_str(), &st) != 0)
                    store_.problems.push_back({path, std::strerror(errno), true});
                else if (!S_ISREG(st.st_mode))
                    store_.problems.push_back(
                        {path, S_ISDIR(st.st_mode) ? "a folder, not a message file" : "no regular file",
                         true});
                else
                    f.messages.push_back(n);
            } else if (EndsWithNoCase(n, ".oeaccount")) {
                ReadAccount(path);
            } else if (S_ISDIR(lst.st_mode)) {
                subfolders.push_back(n);
            } else if (S_ISLNK(lst.st_mode)) {
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    store_.problems.push_back({path, "a link to a folder: not followed", false});
            }
        }
        // A folder without messages is left out, but its subfolders are still read. Parents come
        // before their children in the list.
        if (!f.messages.empty()) store_.folders.push_back(std::move(f));
        for (const std::string& n : subfolders) {
            // A folder at depth 32 is read; its subfolders would be at 33 and are reported
            // instead.
            if (depth + 1 > kMaxWlmFolderDepth) {
                store_.problems.push_back({folder + n, "folders nested too deep", false});
                continue;
            }
            // The folder's own name goes before the role passed down. Exclusion works the other
            // way: once set, it holds for everything below, even for a subfolder whose own name
            // tells another role.
            FolderRole role = RoleOfFolderName(n);
            if (role == FolderRole::Normal) role = inherited;
            Read(folder + n + "/", n, chain.empty() ? n : chain + "." + n, role,
                 excluded || IsExcludedRole(RoleOfFolderName(n)), depth + 1);
        }
    }

private:
    void ReadAccount(const std::string& path) {
        std::string bytes, why;
        WlmAccount account;
        // The account is a local that is added only after both steps succeed, so a half-read one
        // never reaches the store.
        if (!ReadRegularFile(path, kMaxAccountFileBytes, bytes, why) || !ReadOeAccount(bytes, account, why)) {
            store_.problems.push_back({path, "account file not read: " + why, false});
            return;
        }
        store_.accounts.push_back(std::move(account));
    }

    WlmStore& store_;
};

}  // namespace

WlmStore ReadWlmStore(const WlmStoreRoot& root) {
    WlmStore store;
    store.root = root;
    TreeReader reader(store);
    // The root passes an empty chain, so a top folder's chain is just its own name and the store
    // root's name never shows in a dotted path.
    reader.Read(root.folder, root.application, "", FolderRole::Normal, false, 0);
    // The folders the accounts name for a role take it (and pass it down), unless their
    // own name told one already.
    std::map<std::string, FolderRole> named;
    // Has to follow the walk, because account files may lie anywhere in the tree. insert keeps an
    // existing key, so if two accounts name the same folder, the one read first decides.
    for (const WlmAccount& a : store.accounts) named.insert(a.folderRoles.begin(), a.folderRoles.end());
    if (!named.empty()) {
        for (WlmFolder& f : store.folders) {
            // The dotted path from the top: the nearest named folder decides.
            std::string part;
            std::vector<std::string> parts;
            // The added "." ends the last part: "a.b" is read as "a.b." and gives the parts "a"
            // and "b". A top folder has no dotted path and is looked up by its name.
            for (char c : (f.dotted.empty() ? f.name : f.dotted) + ".") {
                if (c == '.') {
                    parts.push_back(part);
                    part.clear();
                } else {
                    part += c;
                }
            }
            // Runs from the top down and overwrites, so the match deepest in the path stays. The
            // exclusion is only ever set here, never lifted.
            for (const std::string& p : parts) {
                // The keys were stored in lower case, so the part is lowered to match.
                const auto it = named.find(LowerText(p));
                if (it == named.end() || RoleOfFolderName(p) != FolderRole::Normal) continue;
                f.role = it->second;
                if (IsExcludedRole(it->second)) f.excluded = true;
            }
        }
    }
    return store;
}

}  // namespace pv
