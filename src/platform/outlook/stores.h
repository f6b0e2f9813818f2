#pragma once
// Which PST/OST files are Outlook's stores: the data files named in the Outlook profile of
// the registry view (the default profile, else the first), else the .pst files of the
// profile's standard Outlook data folders. POSTVAULT_OUTLOOK_STORES (local paths separated
// by ":") replaces that list, or adds to it when its value begins with ":".

#include <string>
#include <vector>

namespace pv::ol {

// Local paths, in profile order, each named once (two names of one file count as one).
std::vector<std::string> OutlookStorePaths();

}  // namespace pv::ol
