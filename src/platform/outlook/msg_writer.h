#pragma once
// Outlook message files (.msg): a compound file (MS-CFB) laid out as MS-OXMSG says: the
// property stream, one substorage stream per variable-length value, a storage per
// recipient and per attachment (an attached message as a storage of its own), and the
// named-property mapping. The same object always gives the same bytes.

#include <string>
#include <vector>

#include "platform/outlook/pff_model.h"

namespace pv::ol {

// One storage or stream of a compound file.
struct CfbEntry {
    std::string name;  // at most 31 characters
    bool storage = false;
    std::string data;  // a stream's bytes
    std::vector<CfbEntry> children;
};
// The compound file (version 3, 512-byte sectors) of a root storage's children.
std::string BuildCompoundFile(const std::vector<CfbEntry>& rootChildren);

// The .msg file of a message.
std::string BuildMsgFile(const MapiObject& message);
// Writes it to path; raises a Failure when the file cannot be written.
void WriteMsgFile(const std::string& path, const MapiObject& message);

}  // namespace pv::ol
