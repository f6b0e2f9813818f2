// libFuzzer target of the attachment reader: every input is one raw message. The MIME walk
// must end within its part and depth limits whatever the structure, and the names it gives
// are made safe for a folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parse/attachments.h"
#include "platform/windows/codepage.h"
#include "repository/export_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = pv::win::SetAnsiCodePage(1252);
    (void)ready;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::vector<pv::MessageAttachment> found = pv::FindAttachments(raw, pv::win::ProgramCodePage());
    if (found.size() > static_cast<std::size_t>(pv::kMaxMimeParts)) std::abort();
    for (const pv::MessageAttachment& a : found) {
        const std::string name = pv::SafeAttachmentName(a.name);
        if (name.empty() || name.size() > 255 || name.find('/') != std::string::npos || name == "." ||
            name == "..")
            std::abort();
    }
    return 0;
}
