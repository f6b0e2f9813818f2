#pragma once
// The stores of Windows Mail (Vista) and Windows Live Mail: where the registry says each
// lies, the account files (*.oeaccount, XML) that name the user's accounts and addresses,
// and the tree of folders holding one .eml file per message. The store's index database
// (Mail.MSMessageStore) is not read: the files alone are the mail.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "localmail/local_mail.h"

namespace pv {

// One store root: the program it belongs to and its local folder (ending with "/").
struct WlmStoreRoot {
    std::string application;  // "Windows Mail" or "Windows Live Mail"
    std::string folder;
    std::string registryValue;  // the "Store Root" value it came from; empty: the default folder
};

// The store roots of the registry's user: Software\Microsoft\Windows Mail and
// Software\Microsoft\Windows Live Mail, value "Store Root" (%VAR% expanded, the Windows path
// through the drive map); without the value, the program's default folder below
// %LOCALAPPDATA%\Microsoft\ when it exists. A value that names no folder is returned as it
// is (the load reports it).
std::vector<WlmStoreRoot> WlmStoreRoots();

// What an account file says.
struct WlmAccount {
    std::string name;         // Account_Name
    std::string address;      // SMTP_Email_Address
    std::string displayName;  // SMTP_Display_Name
    // The folders its settings name for a role (an IMAP account's sent items, drafts ...).
    std::map<std::string, FolderRole> folderRoles;  // folder name in lower case -> role
};

// Account files larger than this are not read.
constexpr std::uint64_t kMaxAccountFileBytes = 1u << 20;

// Reads an account file's text (UTF-8, or UTF-16 with its byte-order mark). False, with why
// set, when the text is no well-formed XML element tree.
bool ReadOeAccount(std::string_view text, WlmAccount& account, std::string& why);

// One folder of a store with the .eml files it holds.
struct WlmFolder {
    std::string path;  // local folder, ending with "/"
    std::string name;  // its own name
    std::string
        dotted;  // the names from below the store root down to it, joined by "."; empty for a top folder
    FolderRole role = FolderRole::Normal;  // its own or the nearest folder's above it
    bool excluded = false;                 // it or a folder above it is not loaded
    std::vector<std::string> messages;     // the .eml files' names
};

// A problem met while the tree was read: what, where, and whether it may hold mail lost.
struct WlmProblem {
    std::string path;
    std::string why;
    bool message = false;  // an .eml entry (a message not read), else a folder or account file
};

// A store as its tree was read.
struct WlmStore {
    WlmStoreRoot root;
    std::vector<WlmAccount> accounts;
    std::vector<WlmFolder> folders;
    std::vector<WlmProblem> problems;
};

// Folders below a store root deeper than this are not read (reported as a problem).
constexpr int kMaxWlmFolderDepth = 32;

// Reads a store's tree: its folders, their .eml files, and its account files (anywhere
// in the tree). Links to folders are not followed; an .eml that is no regular file (a
// FIFO, a folder, a link that loops) is a problem, not a message.
WlmStore ReadWlmStore(const WlmStoreRoot& root);

}  // namespace pv
