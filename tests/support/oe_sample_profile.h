#pragma once
// The bundled sample profile: a small Windows-like profile with two Outlook Express
// identities, for a first run of the program and for the end-to-end test of the load.
//
//   DIR/user.reg     a Wine registry (HKEY_CURRENT_USER) with the identities "Main Identity"
//                    and "Alex", each with its "Store Root" on drive C:
//   DIR/drive_c/...  the two store folders: Folders.dbx, Inbox, Outbox, Sent Items,
//                    Deleted Items, Drafts and nested user folders
//
// Run the program on it with POSTVAULT_REGISTRY=DIR/user.reg POSTVAULT_DRIVES=C=DIR/drive_c.

#include <string>
#include <vector>

namespace pv::test {

struct SampleMessage {
    std::string identity;  // "Main Identity" or "Alex"
    std::string folder;    // the folder's display name
    std::string path;      // its dotted path below the top folder ("" for none)
    std::string text;      // the raw message as stored in the mailbox file
};

// Lays the profile out below dir (created as needed) and returns every message written.
std::vector<SampleMessage> WriteSampleProfile(const std::string& dir);

}  // namespace pv::test
