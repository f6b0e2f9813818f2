// libFuzzer target of the Outlook message file reader: every input is one .msg (a compound
// file). Reading and rendering must end without a read out of bounds or a hang; what it
// renders must be a message the attachment reader can walk.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parse/attachments.h"
#include "platform/windows/codepage.h"
#include "repository/outlook_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = pv::win::SetAnsiCodePage(1252);
    (void)ready;
    const std::optional<std::string> eml =
        pv::RenderOutlookMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (eml) pv::FindAttachments(*eml, pv::win::ProgramCodePage());
    return 0;
}
