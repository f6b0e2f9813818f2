// The one driver of "Load from Mailer" over the session's list of mail sources: which
// sources run and in which order, the first load's questions and stored answers, a source
// that cannot open its stores, a resumed first load, and the choices read from the
// settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/session.h"
#include "app/settings.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/import_run.h"
#include "repository/repository.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

// A source that writes what the driver asks of it into a shared journal.
class Probe : public MailSource {
public:
    // The journal is held by reference, so the vector must outlive the probe, and two probes given
    // the same vector record their calls interleaved in the order they happened.
    Probe(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    std::string Caption() const override { return name_; }
    std::string SwitchName() const override { return "Switch" + name_; }
    std::string Application() const override { return name_; }
    // The entry is written before the result is decided, so a refused open still leaves its mark
    // in the journal.
    bool Open(ImportRun& run) override {
        journal_.push_back(name_ + " open");
        if (cancelInOpen) run.Cancel();
        return opens;
    }
    bool LoadOwnAddresses(ImportRun& run) override {
        // The suffix records the state of the run at the moment of the call, which lets a test see
        // whether a cancel reached this step or leaked in from another source.
        journal_.push_back(name_ + " me" + (run.Cancelled() ? " (cancelled)" : ""));
        return ownAddressesGoOn;
    }
    void LoadMessages(ImportRun& run, bool firstLoad) override {
        journal_.push_back(name_ + (firstLoad ? " all" : " later") + (run.Cancelled() ? " (cancelled)" : ""));
        // Added to the tally, not assigned, so the counts of several sources in one load would
        // sum.
        run.tally.unreadableFolders += unreadableFolders;
    }
    void Close() override { journal_.push_back(name_ + " close"); }

    // The defaults describe a source that opens, goes on and reads everything; a test changes a
    // field before the click to make one step behave otherwise.
    bool opens = true;
    bool ownAddressesGoOn = true;
    bool cancelInOpen = false;
    int unreadableFolders = 0;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

class LoadFromMailer : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseProgramFolder(dir);
        unsetenv("POSTVAULT_DB_PASSWORD");
        test::CopyDataFiles(dir);
        // A failed assertion leaves SetUp at once; GoogleTest then skips the test body but still
        // runs TearDown.
        ASSERT_TRUE(dbOpenRepository());
        // The order of adding fixes the indexes used below: 0 is A and 1 is B.
        sources.Add(a);
        sources.Add(b);
        ProgramSession().SetMailSources(&sources);
    }
    void TearDown() override {
        // The program's session outlives this fixture and holds a bare pointer to its member, so
        // the pointer is cleared before the member is destroyed.
        ProgramSession().SetMailSources(nullptr);
        dbCloseAll();
        ResetAppState();
    }
    // Reads the answer back from the settings by the source's switch name, as text: "1" for yes
    // and "0" for no.
    std::string Stored(const MailSource& s) {
        return GetParameter(s.SwitchName(), "1", "ParameterAmount").AsText();
    }

    test::TempDir dir;
    test::ScriptedUserInterface ui;
    std::vector<std::string> journal;
    // Declared after the journal they refer to and before the list that points to them, because
    // members are built in this order and destroyed in reverse.
    Probe a{"A", journal}, b{"B", journal};
    MailSources sources;
};

TEST_F(LoadFromMailer, ALaterLoadRunsTheChosenSourcesInTheirOrder) {
    struct Case {
        const char* name;
        bool chooseA, chooseB;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"both", true, true, {"A open", "A later", "B open", "B later"}},
        {"the second alone", false, true, {"B open", "B later"}},
        {"the first alone", true, false, {"A open", "A later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All the cases share the fixture's journal, so the entries of the case before must go
        // first.
        journal.clear();
        sources.SetChosen(0, c.chooseA);
        sources.SetChosen(1, c.chooseB);
        EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
        EXPECT_EQ(journal, c.journal);
        EXPECT_TRUE(ui.questions.empty());
    }
}

// No test step chooses a source here, so the click must return false and show exactly one box.
TEST_F(LoadFromMailer, NoSourceChosenIsSaidAndNothingRuns) {
    EXPECT_FALSE(LoadMailler_Click(ProgramSession()));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(
        ui.BoxTexts(),
        (std::vector<std::string>{"There isn't selected a mailer. Please, use menu bar\r\nTools!Options"}));
}

TEST_F(LoadFromMailer, ASourceThatCannotOpenIsPassedOver) {
    sources.SetChosen(0, true);
    sources.SetChosen(1, true);
    a.opens = false;
    // The click still returns true: one source failing to open does not make the load as a whole
    // fail.
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(journal, (std::vector<std::string>{"A open", "B open", "B later"}));
}

TEST_F(LoadFromMailer, FirstLoadAsksEachSourceAndStoresTheAnswers) {
    ProgramSession().Loads().FirstLoad = true;
    // Answers are taken in the order of the questions: yes for A, no for B. B is therefore never
    // opened and its stored answer is 0.
    ui.yesNoAnswers = {true, false};
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(ui.questions, (std::vector<std::string>{"Would you like to load email from A to Repository?",
                                                      "Would you like to load email from B to Repository?"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"A open", "A me", "A all"}));
    EXPECT_EQ(Stored(a), "1");
    EXPECT_EQ(Stored(b), "0");
    EXPECT_TRUE(sources.IsChosen(0));
    EXPECT_FALSE(sources.IsChosen(1));
    EXPECT_FALSE(ProgramSession().Loads().FirstLoad);
    EXPECT_FALSE(IsFirstLoadUnfinished());
}

// Both questions are answered yes, yet A is stored as 0 because it did not open. B is stored as 1
// although its own-address pass returned false, which only keeps its messages from being loaded.
TEST_F(LoadFromMailer, FirstLoadOfASourceThatCannotOpenStoresNo) {
    ProgramSession().Loads().FirstLoad = true;
    ui.yesNoAnswers = {true, true};
    a.opens = false;
    b.ownAddressesGoOn = false;  // its own-address pass stops it
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(journal, (std::vector<std::string>{"A open", "B open", "B me"}));
    EXPECT_EQ(Stored(a), "0");
    EXPECT_EQ(Stored(b), "1");
}

TEST_F(LoadFromMailer, AResumedFirstLoadDoesNotAskAgainWhatWasAgreed) {
    ProgramSession().Loads().FirstLoad = true;
    SetFirstLoadUnfinished(true);
    sources.SetChosen(0, true);  // agreed before the first load was cut short
    // One answer is enough, since only B is asked about; A runs as a first load on the strength of
    // the earlier choice.
    ui.yesNoAnswers = {false};
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    EXPECT_EQ(ui.questions, (std::vector<std::string>{"Would you like to load email from B to Repository?"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"A open", "A me", "A all"}));
    EXPECT_FALSE(IsFirstLoadUnfinished());
}

TEST_F(LoadFromMailer, ACancelEndsOneSourceAndTheNextStillRuns) {
    sources.SetChosen(0, true);
    sources.SetChosen(1, true);
    a.cancelInOpen = true;
    EXPECT_TRUE(LoadMailler_Click(ProgramSession()));
    // A's messages step is still called and sees the cancel, so a source has to check for it by
    // itself. B's entries carry no suffix, so the cancel does not carry over.
    EXPECT_EQ(journal, (std::vector<std::string>{"A open", "A later (cancelled)", "B open", "B later"}));
}

TEST_F(LoadFromMailer, WhatASourceCouldNotReadIsInTheTallyAndTheBox) {
    sources.SetChosen(1, true);
    b.unreadableFolders = 2;
    ImportTally tally;
    EXPECT_TRUE(LoadMailler_Click(ProgramSession(), &tally));
    EXPECT_EQ(tally.unreadableFolders, 2);
    // Asserted, not just expected, because the next line indexes the first box.
    ASSERT_EQ(ui.BoxTexts().size(), 1u);
    // A search backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest of the box free.
    EXPECT_EQ(ui.BoxTexts()[0].rfind("0 messages archived; 2 folders could not be read.", 0), 0u)
        << ui.BoxTexts()[0];
}

TEST_F(LoadFromMailer, ChoicesAreReadAndStoredInTheSettingsFile) {
    struct Case {
        const char* stored;  // ParameterAmount of the switch row, or nullptr: no row
        bool chosen;
    };
    // The case without a row must come first, as the later ones write the row and nothing removes
    // it. Only exactly 1 counts as chosen; 2 and 1.5 do not.
    const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"2", false}, {"1.5", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no row");
        if (c.stored) SetParameter(a.SwitchName(), "1", "ParameterAmount", jet::Variant(std::stod(c.stored)));
        // Set to the opposite of what is expected, so the check passes only if reading the choices
        // really changes the value.
        sources.SetChosen(0, !c.chosen);
        sources.ReadChoices();
        EXPECT_EQ(sources.IsChosen(0), c.chosen);
    }
    sources.Choose(1, true);
    EXPECT_EQ(Stored(b), "1");
    EXPECT_TRUE(sources.IsChosen("SwitchB"));
    EXPECT_EQ(sources.Find("SwitchB"), &b);
    EXPECT_EQ(sources.Find("SwitchC"), nullptr);
    // Both sources are closed in their order of adding, although neither was opened in this test.
    sources.CloseAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"A close", "B close"}));
}

TEST_F(LoadFromMailer, ASessionWithoutSourcesHasNoMailProgram) {
    Session other;
    // The fixture's sources stay registered with the program's session, so the empty journal shows
    // that the load uses the session it is given.
    other.SetUserInterface(&ui);
    EXPECT_EQ(SourcesOf(other).Count(), 0u);
    EXPECT_FALSE(LoadMailler_Click(other));
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace pv
