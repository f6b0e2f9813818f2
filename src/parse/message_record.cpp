/*
 * Converts a message's direction to its column text and back; text that is neither word becomes
 * None.
 */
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
    // Without regard to letter case, as the engine compares the column's texts.
    const auto is = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        // Setting bit 0x20 folds ASCII capitals: 'I' (0x49) becomes 0x69, which is 'i'. The sizes
        // are equal here, so word[i] stays in range.
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((text[i] | 0x20) != (word[i] | 0x20)) return false;
        return true;
    };
    if (is("in")) return MessageDirection::In;
    if (is("out")) return MessageDirection::Out;
    return MessageDirection::None;
}

}  // namespace pv
