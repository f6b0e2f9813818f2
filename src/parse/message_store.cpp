/*
 * Hands out the message store that was set, or a do-nothing one.
 */
#include "parse/message_store.h"

namespace pv {
namespace {

class NoStore : public MessageStore {
public:
    void dbSaveMesage(const std::string&, MessageRecord&, const std::string&, bool) override {}
    bool IsEmailExist(const std::string&) override { return false; }
    bool IsFromMe(const std::string&) override { return false; }
};

MessageStore* g_store = nullptr;

}  // namespace

MessageStore& Store() {
    if (g_store) return *g_store;
    static NoStore none;
    return none;
}

// The pointer is not owned, so the store must outlive its use; null restores the do-nothing store.
void SetMessageStore(MessageStore* store) { g_store = store; }

}  // namespace pv
