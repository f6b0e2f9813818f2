#pragma once
// A message from an Outlook store as an Internet message. The repository keeps such a
// message as the Outlook message file (.msg) its item was saved as: a compound file
// (MS-CFB) holding the item's properties (MS-OXMSG). Mail programs read RFC 822 files, so
// the item is rendered as one: the header from the transport headers Outlook kept (or, for
// an item that never travelled, from its sender, recipients, subject and time), a
// multipart/mixed body of the plain and HTML texts and the attachments as MIME parts (an
// attached message as message/rfc822). Everything is read as hostile: every sector, chain
// and tree walk is bounded, and a damaged file gives no message rather than a wrong one.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pv {

// Every stream of a compound file by its path ("__recip_version1.0_#00000000/
// __properties_version1.0"); nothing when the file is no compound file or is damaged.
std::optional<std::map<std::string, std::string>> ReadCompoundFileStreams(std::string_view file);

// The Internet message of an Outlook message file; nothing when it cannot be read.
std::optional<std::string> RenderOutlookMessage(std::string_view msgFile);

}  // namespace pv
