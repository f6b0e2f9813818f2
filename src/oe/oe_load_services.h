#pragma once
// What the import run needs of the message store that is not part of the parser's
// MessageStore seam: the sender decision of the run, the user's own addresses, and the
// HTML engine to close at the end. Installed by the repository's store.

#include <functional>
#include <string>

#include "parse/message_record.h"
#include "platform/oledate.h"

namespace pv {

struct OeLoadServices {
    std::function<void()> resetSenderDecision;                            // SenderDecision = 0
    std::function<void(const AddressEntry&, const std::string&)> saveMeAddress;  // dbSaveMeAddress
    std::function<void()> closeHtml;                                      // HtmlConverter.CloseHTML
};
OeLoadServices& LoadServices();

}  // namespace pv
