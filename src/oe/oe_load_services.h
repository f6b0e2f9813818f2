#pragma once
// What the import run needs of the repository and the settings store, in one place: the
// run calls these, and they call the repository's and the settings' own routines.

#include <functional>
#include <string>

#include "parse/message_record.h"
#include "platform/oledate.h"

namespace pv {

struct OeLoadServices {
    std::function<void()> resetSenderDecision;                            // SenderDecision = 0
    std::function<void(long value)> setOutlookExpressSetting;             // "OutlookExpress", "1", ParameterAmount
    std::function<void(Date when)> saveLastLoaded;                        // SaveLastLoaded
    std::function<std::string()> getLastLoaded;                           // GetLastLoaded
    std::function<bool()> isRepositoryEmpty;                              // no row in Email
    std::function<void(const AddressEntry&, const std::string&)> saveMeAddress;  // dbSaveMeAddress
    std::function<void()> closeHtml;                                      // HtmlConverter.CloseHTML
};
OeLoadServices& LoadServices();

}  // namespace pv
