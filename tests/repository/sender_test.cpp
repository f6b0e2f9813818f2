/*
 * Checks which incoming messages the store takes, refuses or asks the user about, and what each
 * answer leaves behind. A test queues its answers in the scripted front end, offers messages under
 * an import run, then looks at the stored rows, the recorded dialogs and the state of the run.
 * Answers have to be queued before the offer that uses them. The run carries its decision and
 * cancel flag from one offer to the next, so the order of offers within a test matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/windows/locale.h"
#include "repository/message_store_db.h"
#include "repository/sender.h"
#include "store_fixture.h"

namespace pv {
namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own run and no
// decision carries over from another test.
class SenderTest : public test::RepositoryTest {
protected:
    // Saves an incoming message the way the importers do: the store may ask.
    bool Offer(const std::string& name, const std::string& address, const std::string& entryId) {
        MessageRecord r = Incoming(name, address, entryId);
        // The outcome is read from the growth of the Email table: true means exactly one row was
        // added, whether a refusal came from a list, an answer or a cancelled run.
        const long long before = Rows("Email");
        dbSaveMesage(MessageFile("raw " + entryId), r, "Outlook Express", false, run.get());
        return Rows("Email") == before + 1;
    }
    // The import run the offers belong to: its standing answer and cancel flag.
    std::unique_ptr<ImportRun> run = std::make_unique<ImportRun>(ProgramSession());
    // The name comes first here, while IsSenderReject and IsSenderAccepted take the address first.
    // Both are strings, so the compiler will not notice a swap.
    void Reject(const std::string& name, const std::string& address) { SetAddresseeReject(name, address); }
};

TEST_F(SenderTest, RejectedSendersAreRefusedByAddressOrByName) {
    Reject("Spammer", "spam@x");
    struct Row {
        const char* name;
        std::string sender, address;
    };
    // A match on either the name or the address is enough; the third row has both.
    const Row rows[] = {
        {"same-address-other-name", "Nice Name", "spam@x"},
        {"same-name-other-address", "Spammer", "new@x"},
        {"both", "Spammer", "spam@x"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(IsSenderReject(row.address, row.sender));
        // Each offer has its own entry ID, r1 to r3, so a refusal cannot be put down to an ID that
        // was seen before.
        EXPECT_FALSE(Offer(row.sender, row.address, "r" + std::to_string(++n)));
    }
    EXPECT_TRUE(ui.senderDialogs.empty());
    EXPECT_FALSE(IsSenderReject("other@x", "Other"));
    EXPECT_EQ(Text("SELECT UserName FROM RejectSender"), "tester");
}

// The name decides: "Ann" passes from an unknown address, while "Anne" fails although ann@home is
// on file.
TEST_F(SenderTest, KnownCorrespondentNameIsAcceptedWhateverTheAddress) {
    SaveCorrespondent("ann@home", "Ann");
    EXPECT_TRUE(IsSenderAccepted("anything@else", "Ann"));
    EXPECT_FALSE(IsSenderAccepted("ann@home", "Anne"));
    EXPECT_TRUE(Offer("Ann", "ann@work", "k1"));
    EXPECT_TRUE(ui.senderDialogs.empty());
}

// Only one answer is queued for two offers, and the second has a new address, so it gets through
// on the name alone. The quotes in the name check that it is still found after being stored.
TEST_F(SenderTest, AcceptStoresAndTheSameNameIsNotAskedAgain) {
    ui.senderAnswers.push_back(SenderAnswer::Accept);
    EXPECT_TRUE(Offer("New \"Person\"", "new@x", "k1"));
    ASSERT_EQ(ui.senderDialogs.size(), 1u);
    EXPECT_EQ(run->senderDecision, SenderDecision::Accept);
    EXPECT_TRUE(Offer("New \"Person\"", "other@x", "k2"));
    EXPECT_EQ(ui.senderDialogs.size(), 1u);
}

TEST_F(SenderTest, DialogShowsTheMessage) {
    ui.senderAnswers.push_back(SenderAnswer::Accept);
    EXPECT_TRUE(Offer("Zoe", "zoe@x", "k1"));
    ASSERT_EQ(ui.senderDialogs.size(), 1u);
    const SenderDialogRequest& q = ui.senderDialogs[0];
    EXPECT_EQ(q.senderName, "Zoe");
    EXPECT_EQ(q.senderAddress, "zoe@x");
    EXPECT_EQ(q.subject, "Subject of k1");
    EXPECT_EQ(q.text, "Body of k1\r\n");
    EXPECT_EQ(q.from, "Zoe  <zoe@x>");
    EXPECT_FALSE(q.date.empty());
    // The expected date comes from a second record built with the same arguments, so Incoming has
    // to give equal creation times for equal input.
    EXPECT_EQ(q.date, win::FormatGeneralDate(*Incoming("Zoe", "zoe@x", "k1").CreationTime));
    EXPECT_GE(ui.doEventsCount, 1);
}

// The entry ID is known afterwards although Email has no row, so an ignored message is remembered
// apart from the stored ones. The apostrophe in the ID tests the quoting on both the write and the
// look-up.
TEST_F(SenderTest, IgnoreStoresNothingAndTheMessageIsNeverOfferedAgain) {
    ui.senderAnswers.push_back(SenderAnswer::Ignore);
    EXPECT_FALSE(Offer("Stranger", "s@x", "it's_1"));
    EXPECT_EQ(Rows("Email"), 0);
    EXPECT_EQ(Rows("MeContact"), 0);
    EXPECT_TRUE(IsEmailExist("it's_1"));
    EXPECT_FALSE(run->Cancelled());
    EXPECT_EQ(ProgramSession().Loads().SavedCount, 0);
}

// One answer covers three offers: p2 is refused for its name and p3 for its address, neither with
// a dialog.
TEST_F(SenderTest, RejectThisSenderRefusesLaterMessagesByNameAndAddress) {
    ui.senderAnswers.push_back(SenderAnswer::RejectSender);
    EXPECT_FALSE(Offer("Pest", "pest@x", "p1"));
    EXPECT_EQ(Rows("RejectSender"), 1);
    EXPECT_EQ(Text("SELECT SenderName FROM RejectSender"), "Pest");
    EXPECT_EQ(Text("SELECT Address FROM RejectSender"), "pest@x");
    EXPECT_FALSE(Offer("Pest", "other@x", "p2"));
    EXPECT_FALSE(Offer("Renamed", "pest@x", "p3"));
    EXPECT_EQ(ui.senderDialogs.size(), 1u);
    EXPECT_EQ(Rows("Email"), 0);
}

TEST_F(SenderTest, AcceptAllStoresEveryFollowingMessageWithoutAsking) {
    Reject("Blocked", "blocked@x");
    ui.senderAnswers.push_back(SenderAnswer::AcceptAll);
    EXPECT_TRUE(Offer("First", "f@x", "a1"));
    EXPECT_TRUE(Offer("Second", "s@x", "a2"));
    EXPECT_TRUE(Offer("Blocked", "blocked@x", "a3"));  // even a rejected sender, for the rest of the run
    EXPECT_EQ(ui.senderDialogs.size(), 1u);
    EXPECT_EQ(run->senderDecision, SenderDecision::AcceptAll);
    // The next import run starts with no decision and asks again.
    run.reset();
    // The old run is destroyed before this one is built. Assigning straight over it would
    // construct the new run while the old one still existed.
    run = std::make_unique<ImportRun>(ProgramSession());
    ui.senderAnswers.push_back(SenderAnswer::Ignore);
    EXPECT_FALSE(Offer("Third", "t@x", "a4"));
    EXPECT_EQ(ui.senderDialogs.size(), 2u);
}

// Cancel does two things: this message is handled as ignored, and a separate flag on the run stops
// what follows. That is why the decision reads Ignore and not a value of its own.
TEST_F(SenderTest, CancelIgnoresTheMessageAndStopsTheImportAtTheNextMessage) {
    ui.senderAnswers.push_back(SenderAnswer::Cancel);
    EXPECT_FALSE(Offer("Stranger", "s@x", "c1"));
    EXPECT_TRUE(run->Cancelled());
    EXPECT_TRUE(IsEmailExist("c1"));  // recorded as ignored
    EXPECT_EQ(run->senderDecision, SenderDecision::Ignore);
    // The next message, even from a known sender, is not stored.
    SaveCorrespondent("k@x", "Known");
    // A known name would normally be accepted without a question, so this refusal shows that the
    // cancelled run is what stops the message.
    EXPECT_FALSE(Offer("Known", "k@x", "c2"));
    EXPECT_EQ(ui.senderDialogs.size(), 1u);
}

// Each save avoids the dialog for a different reason: the first may ask but is outgoing, the
// second is from a stranger but is told not to ask. Neither passes an import run.
TEST_F(SenderTest, OutgoingMessagesAndNoAskAreNeverAsked) {
    MessageRecord out = Outgoing("o1");
    AddTo(out, "Somebody", "sb@x");
    dbSaveMesage(MessageFile("o"), out, "Outlook Express", false);
    MessageRecord in = Incoming("Stranger", "s@x", "i1");
    dbSaveMesage(MessageFile("i"), in, "Outlook Express", true);
    EXPECT_EQ(Rows("Email"), 2);
    EXPECT_TRUE(ui.senderDialogs.empty());
}

}  // namespace
}  // namespace pv
