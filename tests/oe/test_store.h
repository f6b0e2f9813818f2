#pragma once
// A message store for the reader's tests: knows the entry IDs it is given and keeps
// nothing.
#include <set>
#include <string>

#include "import/run/message_store.h"

namespace pv::test {

class KnownIdStore : public MessageStore {
public:
    std::set<std::string> known;
    std::vector<std::string> asked;
    void dbSaveMesage(const std::string&, MessageRecord&, const std::string&, bool, ImportRun*) override {}
    bool IsEmailExist(const std::string& entryId) override {
        asked.push_back(entryId);
        return known.count(entryId) > 0;
    }
    bool IsFromMe(const std::string&) override { return false; }
};

}  // namespace pv::test
