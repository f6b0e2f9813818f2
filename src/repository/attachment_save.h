#pragma once
// Save Attachments: the attachments of one stored message, decoded from its raw copy, as
// new files of a folder the user chose. Names are made safe (no path outside the folder, no
// file replaced: "name (2).ext" beside an existing "name.ext"), each file is complete or
// absent. Boxes go through the user-interface seam.

#include <string>
#include <vector>

namespace pv {

struct AttachmentSaveResult {
    int found = 0;  // attachments in the message
    int saved = 0;
    bool failed = false;             // refused or stopped (the box said why)
    std::vector<std::string> names;  // the files written, in order
};

// Saves the attachments of message id into folder. Boxes: "This email has no
// attachment." when it has none (or no raw copy); for a message from an Outlook store, its
// Outlook message file is read (an error box when it can't be); at
// the end how many were saved where; on a failure (a folder that can't be written, a full
// disk) how far it got.
AttachmentSaveResult SaveAttachments(long long id, const std::string& folder);

}  // namespace pv
