/*
 * Picks the session's message store and lets a store that works from files accept bytes as well.
 * Where no store is installed, one that does nothing answers, so callers get a valid reference
 * either way.
 */
#include "import/run/message_store.h"

#include <unistd.h>

#include "app/app_state.h"
#include "app/services.h"
#include "app/session.h"
#include "platform/err.h"
#include "platform/error_numbers.h"

namespace pv {

void MessageStore::SaveMessageBytes(std::string_view bytes, MessageRecord& record,
                                    const std::string& application, bool noAsk, ImportRun* run) {
    // One configured path serves each call, so saves through this base must run one at a time.
    const std::string path = AppState().TempMessageFile;
    if (path.empty() || !WritePrivately(bytes, path))
        Raise(err::kPathFileAccessError, "Path/File access error");
    dbSaveMesage(path, record, application, noAsk, run);
    ::unlink(path.c_str());
}

namespace {

class NoStore : public MessageStore {
public:
    void dbSaveMesage(const std::string&, MessageRecord&, const std::string&, bool, ImportRun*) override {}
    bool IsEmailExist(const std::string&) override { return false; }
    bool IsFromMe(const std::string&) override { return false; }
};

}  // namespace

MessageStore& Store(Session& session) {
    if (MessageStore* store = session.InstalledStore()) return *store;
    // Holds no state, so one object can serve all sessions.
    static NoStore none;
    return none;
}

MessageStore& Store() {
    return Store(ProgramSession());
}

void SetMessageStore(MessageStore* store) {
    ProgramSession().SetMessageStore(store);
}

}  // namespace pv
