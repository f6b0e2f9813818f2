/*
 * Keeps one process-wide message record and one new-message flag, handed out by reference and
 * reset together.
 */
#include "parse/message_info.h"

namespace pv {
namespace {

MessageInfoRecord g_info;
bool g_newMessageFound = false;

}  // namespace

MessageInfoRecord& MessageInfo() { return g_info; }

bool& NewMessageFound() { return g_newMessageFound; }

void ResetMessageInfo() {
    g_info = MessageInfoRecord{};
    g_newMessageFound = false;
}

}  // namespace pv
