#pragma once
// Outlook's object model over PST/OST files read with libpff. Each file is opened
// read-only, once; a file that cannot be opened (missing, unreadable, not a PST/OST,
// encrypted with an unknown method) is left out and reported by StoreProblems.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/outlook_model.h"

namespace pv::ol {

// The Application over these files (the default one uses OutlookStorePaths()).
std::unique_ptr<Application> OpenStoreFiles(const std::vector<std::string>& paths);

// A FILETIME (100 ns since 1601, UTC) as local time with the zone rules of that date;
// empty for 0 and for times past the year 9999.
OptDate FileTimeToLocal(std::uint64_t fileTime);

// Properties of one MAPI object as the .msg writer takes them: tag (id << 16 | type) and
// the value's bytes as the store holds them.
struct MapiProperty {
    std::uint32_t tag = 0;
    std::string data;
    // Named properties (ids 0x8000 and above): the name they map to.
    bool named = false;
    std::string guid;       // 16 bytes
    std::uint32_t lid = 0;  // numeric name, or
    std::string name;       // string name (UTF-8)
    bool numericName = true;
};
struct MapiObject {
    std::vector<MapiProperty> properties;
    std::vector<MapiObject> recipients;
    std::vector<MapiObject> attachments;
    std::vector<MapiObject> embedded;  // an attached message: at most one
};

}  // namespace pv::ol
