#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/err.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/sender.h"
#include "store_fixture.h"

namespace pv {
namespace {

class StoreBatchTest : public test::RepositoryTest {
protected:
    void Save(const std::string& entryId, bool noAsk = true) {
        MessageRecord r = Incoming("Ann", "ann@x", entryId);
        dbSaveMesage(MessageFile("raw " + entryId), r, "Outlook Express", noAsk, &run);
    }
    ImportRun run{ProgramSession()};  // the batches' run
    // Messages another connection sees: only what is committed.
    long long Committed() {
        jet::Connection other;
        other.Open(RepositoryConnection().DataSource(), GetDatabasePassword());
        jet::Recordset rs;
        rs.Open("SELECT Count(*) FROM Email", other, jet::adOpenForwardOnly, jet::adLockReadOnly,
                jet::adCmdText);
        return rs.Get(0).AsLong();
    }
};

TEST_F(StoreBatchTest, CommitsEveryNMessagesAndAtTheEnd) {
    {
        SaveBatch batch(run, 3);
        Save("m1");
        Save("m2");
        EXPECT_EQ(Rows("Email"), 2);  // the store's own connection sees them
        EXPECT_TRUE(IsEmailExist("m2"));
        EXPECT_EQ(Committed(), 0);
        Save("m3");
        EXPECT_EQ(Committed(), 3);
        Save("m4");
        EXPECT_EQ(Committed(), 3);
        SaveBatch inner(run, 1);  // batches do not nest
        Save("m5");
        EXPECT_EQ(Committed(), 3);
    }
    EXPECT_EQ(Committed(), 5);
    EXPECT_FALSE(RepositoryConnection().InTransaction());
    EXPECT_TRUE(ui.BoxTexts().empty());
}

// The page cache is raised for the batch's saves (they add to many indexes in random
// places) and is the connection's own again once the batch ends, commits between included.
TEST_F(StoreBatchTest, RaisesThePageCacheWhileItLives) {
    auto cache = [] {
        jet::Recordset rs;
        rs.Open("PRAGMA cache_size", RepositoryConnection(), jet::adOpenForwardOnly, jet::adLockReadOnly,
                jet::adCmdText);
        return rs.Get(0).AsLong();
    };
    const long long before = cache();
    {
        SaveBatch batch(run, 2);
        EXPECT_EQ(cache(), before);  // nothing saved yet: nothing changed
        Save("m1");
        EXPECT_EQ(cache(), -65536);
        Save("m2");  // committed
        Save("m3");
        EXPECT_EQ(cache(), -65536);
    }
    EXPECT_EQ(cache(), before);
    EXPECT_EQ(Committed(), 3);
}

// What a batch commits counts into its own run only; the run made last is the current one
// (the window's Cancel reaches it) until it ends.
TEST_F(StoreBatchTest, SavesCountIntoTheirOwnRun) {
    ImportRun other(ProgramSession());
    EXPECT_EQ(CurrentImportRun(), &other);
    {
        SaveBatch batch(run, 2);
        EXPECT_EQ(run.batch, &batch);
        EXPECT_EQ(other.batch, nullptr);
        Save("m1");
        Save("m2");
        EXPECT_EQ(run.tally.stored, 2);  // committed with the second
        Save("m3");
        EXPECT_EQ(run.tally.stored, 2);  // pending
    }
    EXPECT_EQ(run.tally.stored, 3);
    EXPECT_EQ(run.batch, nullptr);
    EXPECT_EQ(other.tally.stored, 0);
    {
        ImportRun inner(ProgramSession());
        EXPECT_EQ(CurrentImportRun(), &inner);
    }
    EXPECT_EQ(CurrentImportRun(), &other);
}

TEST_F(StoreBatchTest, FailedMessageIsUndoneAloneInsideTheBatch) {
    {
        SaveBatch batch(run, 100);
        Save("ok1");
        ProgramSession().SaveStepProbe() = [](int step) {
            if (step == 12) Raise(3021, "injected failure");
        };
        Save("bad");
        ProgramSession().SaveStepProbe() = nullptr;
        Save("ok2");
    }
    EXPECT_EQ(Committed(), 2);
    EXPECT_FALSE(IsEmailExist("bad"));
    EXPECT_TRUE(IsEmailExist("ok1"));
    EXPECT_TRUE(IsEmailExist("ok2"));
    EXPECT_EQ(Rows("FileRepository"), 2);
    EXPECT_EQ(Rows("ContactEmail"), 1);
    EXPECT_EQ(ProgramSession().Loads().SavedCount, 2);
    ASSERT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
}

// Nothing waits uncommitted while the sender dialog waits for the user.
class CountingUserInterface : public test::ScriptedUserInterface {
public:
    std::function<long long()> committed;
    long long committedWhenAsked = -1;
    SenderAnswer AskAboutEmail(const SenderDialogRequest& request) override {
        committedWhenAsked = committed();
        return test::ScriptedUserInterface::AskAboutEmail(request);
    }
};

TEST_F(StoreBatchTest, PendingMessagesAreCommittedBeforeTheSenderDialog) {
    CountingUserInterface counting;  // installs itself over the fixture's front end
    counting.committed = [this] { return Committed(); };
    counting.senderAnswers.push_back(SenderAnswer::Accept);
    {
        SaveBatch batch(run, 100);
        Save("known1");
        Save("known2");
        MessageRecord r = Incoming("Stranger", "s@x", "new1");
        dbSaveMesage(MessageFile("raw new1"), r, "Outlook Express", false, &run);
        EXPECT_EQ(counting.committedWhenAsked, 2);
    }
    EXPECT_EQ(Committed(), 3);
}

}  // namespace
}  // namespace pv
