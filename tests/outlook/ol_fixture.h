#pragma once
// A program folder with the repository open, the scripted front end and an in-memory
// Outlook that the Outlook import opens.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/session.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/oe_fixture.h"
#include "oe/oe_load.h"
#include "outlook/ol_main.h"
#include "platform/outlook/memory_model.h"
#include "repository/message_store_db.h"
#include "support/temp_program.h"

namespace pv::test {

// Keeps every record handed over; an entry ID once saved is known afterwards.
class RecordStore : public MessageStore {
public:
    std::vector<MessageRecord> saved;
    std::vector<std::string> files;
    std::set<std::string> known;
    std::set<std::string> own;
    void dbSaveMesage(const std::string& fileName, MessageRecord& r, const std::string& app, bool,
                      ImportRun*) override {
        EXPECT_EQ(app, "Outlook");
        saved.push_back(r);
        files.push_back(ReadFileBytes(fileName));
        known.insert(r.EntryID);
    }
    bool IsEmailExist(const std::string& id) override { return known.count(id) > 0; }
    bool IsFromMe(const std::string& address) override { return own.count(address) > 0; }
    std::vector<std::string> Parents() const {
        std::vector<std::string> v;
        for (const auto& r : saved) v.push_back(r.Parent);
        return v;
    }
};

class OutlookTest : public OeRepositoryTest {
protected:
    void SetUp() override {
        OeRepositoryTest::SetUp();
        import.SetApplicationMaker([this] { return outlook.MakeApplication();
    });
    sources.Add(import);
    SetMessageStore(&store);
} void TearDown() override {
    SetMessageStore(nullptr);
    OeRepositoryTest::TearDown();
}
// A store "Personal Folders" with the five default folders.
ol::MemoryStore& StandardStore(const std::string& name = "Personal Folders") {
    auto& s = outlook.AddStore(name);
    s.defaults[ol::olFolderInbox] = s.top->Add("Inbox");
    s.defaults[ol::olFolderSentMail] = s.top->Add("Sent Items");
    s.defaults[ol::olFolderDrafts] = s.top->Add("Drafts");
    s.defaults[ol::olFolderDeletedItems] = s.top->Add("Deleted Items");
    s.defaults[ol::olFolderOutbox] = s.top->Add("Outbox");
    return s;
}
static ol::MemoryItem Mail(const std::string& subject, const std::string& from = "ann@example.com") {
    ol::MemoryItem m;
    m.subject = subject;
    m.entryId = "ID-" + subject;
    m.body = "Text of " + subject;
    m.sender = {"Ann", from};
    m.recipients = {{"Sam", "sam@example.com"}};
    m.received = 38000.5;
    m.file = "msg:" + subject;
    return m;
}
// The first load of Outlook alone, answering Yes to it.
bool FirstLoad() {
    ProgramSession().Loads().FirstLoad = true;
    ui.yesNoAnswers = {false, true};  // Outlook Express: no; Outlook: yes
    return LoadMailler_Click(ProgramSession());
}
bool LaterLoad() {
    ProgramSession().Loads().FirstLoad = false;
    return LoadMailler_Click(ProgramSession());
}

ol::MemoryOutlook outlook;
OutlookImport import;
RecordStore store;
};  // namespace pv::test

}  // namespace pv::test
