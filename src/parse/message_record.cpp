#include "parse/message_record.h"

namespace pv {

std::string DirectionText(MessageDirection direction) {
    switch (direction) {
        case MessageDirection::In:
            return "In";
        case MessageDirection::Out:
            return "Out";
        case MessageDirection::None:
            break;
    }
    return "";
}

MessageDirection DirectionOfText(std::string_view text) {
    if (text == "In") return MessageDirection::In;
    if (text == "Out") return MessageDirection::Out;
    return MessageDirection::None;
}

}  // namespace pv
