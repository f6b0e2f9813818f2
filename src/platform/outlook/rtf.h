#pragma once
// Outlook's compressed RTF body (PR_RTF_COMPRESSED, MS-OXRTFCP) and the HTML that an RTF
// body written from HTML holds (MS-OXRTFEX).

#include <optional>
#include <string>
#include <string_view>

namespace pv::ol {

// The RTF text of a compressed RTF body; empty when the data is no such body. The output
// is bounded by the raw size its header declares (at most maxSize).
std::optional<std::string> DecompressRtf(std::string_view data, std::size_t maxSize = 64u << 20);

// The HTML held in RTF written from HTML ("\fromhtml1"), as UTF-8; empty when the RTF was
// not made from HTML.
std::optional<std::string> HtmlFromRtf(std::string_view rtf);

// The text of a native RTF body, as UTF-8: paragraphs and line breaks as CR LF, a table's
// cells separated by tabs and each row a line, \'hh characters in the code page of their
// font (\fcharset) or the document's (\ansicpg), \uN characters with their fallbacks
// skipped; hidden text (\v), pictures, objects, field instructions and the other
// destinations left out. Empty when the text is no RTF ("{\rtf").
std::optional<std::string> TextFromRtf(std::string_view rtf);

}  // namespace pv::ol
