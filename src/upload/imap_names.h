#pragma once
// Names on an IMAP server: the target of an upload as the user writes it
// (imaps://user@host[:port]/Folder), mailbox names in modified UTF-7 (RFC 3501, 5.1.3),
// and the mailbox a message goes to when the archive's folders are kept.

#include <optional>
#include <string>
#include <vector>

namespace pv {

struct ImapTarget {
    bool implicitTls = true;  // imaps: TLS from the start; imap: STARTTLS
    std::string host;         // lower case, without the brackets of an IPv6 address
    int port = 993;
    std::string user;
    std::vector<std::string> folder;  // the chosen folder's levels, top first; none: INBOX

    // "host:port", the server part of the record's key and of a trusted fingerprint.
    std::string Server() const;
    // The levels joined with "/" as the URL writes them ("INBOX" for none).
    std::string FolderText() const;
    // The URL again, without a password: imaps://user@host:port/Folder.
    std::string Url() const;
};

// Reads imaps://user@host[:port]/Folder or imap://...; user and folder may hold %XX
// escapes (user%40example.org), "/" in the path divides the folder's levels. Nothing, with
// the reason in why, for anything else: another scheme, no user, a password in the URL
// (it would show in the process list and the shell's history), a port out of range, a
// query or a parameter, control characters.
std::optional<ImapTarget> ParseImapUrl(const std::string& url, std::string* why = nullptr);

// A mailbox name (UTF-8) in modified UTF-7: printable ASCII as itself ("&" as "&-"), every
// other character as base64 of UTF-16 between "&" and "-". Malformed UTF-8 gives U+FFFD.
std::string EncodeModifiedUtf7(const std::string& utf8);
// The reverse, for names the server lists; nothing for a name that is no modified UTF-7.
std::optional<std::string> DecodeModifiedUtf7(const std::string& name);

// The levels of the archive's folder a message was loaded from, top first: for an Outlook
// item the path of its folder in the store (Parent, "Store!Folder!Subfolder"); for a message
// from Outlook Express the dotted path of its folder with the folder's own name whole (a
// prefix the load put before the name, an identity's "Alex_", goes to the top level); none
// for a message loaded from a message file.
std::vector<std::string> ArchiveFolderLevels(const std::string& application, const std::string& folder,
                                             const std::string& parent);

// One level's name as it can stand on the server: the hierarchy separator and "/" (which
// file-based servers refuse) become "_", control characters are dropped, an empty name
// becomes "_".
std::string SafeLevelName(const std::string& name, char separator);

// The full mailbox name, encoded: the levels joined with the separator, each made safe and
// in modified UTF-7. No levels: INBOX.
std::string MailboxName(const std::vector<std::string>& levels, char separator);

}  // namespace pv
