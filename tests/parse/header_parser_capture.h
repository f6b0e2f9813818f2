#pragma once
// What the parser tests share: a message store that captures the records handed over,
// and a fixture that gives each case a fresh program folder, the scripted user interface
// and that store, and writes a message (from a fixture file or from code) to parse.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/run/import_run.h"
#include "import/run/message_store.h"
#include "parse/message_record.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::test {

struct SavedMessage {
    std::string fileName;
    MessageRecord record;
    std::string application;
    bool noAsk = true;
};

class CaptureStore : public MessageStore {
public:
    CaptureStore() { SetMessageStore(this); }
    ~CaptureStore() override { SetMessageStore(nullptr); }
    CaptureStore(const CaptureStore&) = delete;
    CaptureStore& operator=(const CaptureStore&) = delete;

    void dbSaveMesage(const std::string& fileName, MessageRecord& record, const std::string& application,
                      bool noAsk, ImportRun*) override {
        saved.push_back({fileName, record, application, noAsk});
        // A stored message is known from now on, by its entry ID and by its keys.
        knownIds.insert(record.EntryID);
        for (const std::string* key : {&record.RawCopyDigest, &record.MessageIdKey})
            if (!key->empty()) knownIds.insert(*key);
    }
    bool IsSameMessageStored(const MessageRecord& record) override {
        ++sameQueries;
        for (const std::string* key : {&record.RawCopyDigest, &record.MessageIdKey})
            if (!key->empty() && knownIds.count(*key) > 0) return true;
        return false;
    }
    bool IsEmailExist(const std::string& entryId) override {
        existQueries.push_back(entryId);
        return knownIds.count(entryId) > 0;
    }
    bool IsFromMe(const std::string& address) override { return myAddresses.count(address) > 0; }

    std::vector<SavedMessage> saved;
    std::set<std::string> knownIds;
    std::set<std::string> myAddresses;
    std::vector<std::string> existQueries;
    int sameQueries = 0;  // IsSameMessageStored calls
};

// "\n" → "\r\n": messages written in code read like the files a mail client saves.
std::string Crlf(std::string_view text);
// Every line end of a CR LF text as LF alone, or as CR alone.
std::string WithLineEnd(std::string_view crlfText, std::string_view lineEnd);
// The bytes of a fixture file under tests/data/messages/.
std::string FixtureBytes(const std::string& name);

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the bytes to a message file of the program folder and parses it.
    bool Parse(const std::string& bytes, const FolderContext& context = {"Inbox", "", "main"},
               const std::string& entryId = "");
    bool ParseFixture(const std::string& name, const FolderContext& context = {"Inbox", "", "main"});

    // The one record handed to the store (fails the test when there is not exactly one).
    const MessageRecord& Saved() const;
    std::vector<std::string> AttachNames(const MessageRecord& r) const;
    std::vector<std::string> LogCopies() const;  // pv*.txt files in the log folder
    std::vector<std::string> InfoBoxes() const { return ui.BoxTexts(BoxKind::Info); }
    std::vector<std::string> ErrorBoxes() const { return ui.BoxTexts(BoxKind::Error); }

    TempDir dir;
    ScriptedUserInterface ui;
    CaptureStore store;
    ImportRun run{ProgramSession()};  // the parse's run: its MessageInfo and cancel flag
    std::string messageFile;
};

}  // namespace pv::test
