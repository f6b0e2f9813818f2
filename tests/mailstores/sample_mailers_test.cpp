// The bundled sample with every mail program: its Outlook Express identities (one of whose
// Inboxes keeps deleted messages), its Windows Live Mail store and its Thunderbird profile,
// loaded with every source chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "mailstores/store_fixture.h"
#include "oe/dbx_recovery.h"
#include "oe/oe_source.h"
#include "support/mailers_sample.h"
#include "support/oe_sample_profile.h"
#include "thunderbird/tb_source.h"
#include "wlmail/wlmail_source.h"

namespace pv {
namespace {

// Loads the sample stores of three mail programs in one run and checks that each one's messages
// arrive under its own application name. SetUp writes the sample files before it registers and
// chooses the three sources. The test then compares the stored subjects with the lists that the
// sample writers returned, looks for the recovered messages and the account addresses, and loads
// again to see that nothing is stored twice.
class SampleMailersTest : public test::StoreSourceTest {
protected:
    void SetUp() override {
        StoreSourceTest::SetUp();
        oeMessages = test::WriteSampleProfile(dir.path());
        others = test::WriteMailersSample(dir.path());
        // Read again once both samples are written, so that the sources do not work from an
        // earlier state of the registry.
        win::ReloadRegistry();
        setenv("USERPROFILE", others.userProfile.c_str(), 1);
        for (MailSource* s : std::initializer_list<MailSource*>{&oe, &wlm, &tb}) {
            sources.Add(*s);
            sources.SetChosen(s->SwitchName(), true);
        }
    }
    void TearDown() override {
        // The variable belongs to the whole process and would otherwise still point to this test's
        // directory in later tests.
        unsetenv("USERPROFILE");
        StoreSourceTest::TearDown();
    }
    std::vector<std::string> SubjectsOf(const std::string& application) {
        return Column("SELECT Subject FROM Email WHERE Application = '" + application + "' ORDER BY Subject");
    }

    std::vector<test::SampleMessage> oeMessages;
    test::MailersSample others;
    OeMailSource oe;
    WlMailSource wlm;
    TbMailSource tb;
};

TEST_F(SampleMailersTest, EverySourceOfTheSampleLoads) {
    ChooseRecoverDeleted(true);
    const ImportTally t = Load();
    EXPECT_TRUE(t.AllRead());
    // The queries return subjects in order, so the sample's own lists are sorted before they are
    // compared.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(SubjectsOf("Windows Live Mail"), sorted(others.liveMailSubjects));
    EXPECT_EQ(SubjectsOf("Thunderbird"), sorted(others.thunderbirdSubjects));
    EXPECT_EQ(
        Column("SELECT Subject FROM Email WHERE Folder = 'Robin_Recovered from Inbox' ORDER BY Subject"),
        (std::vector<std::string>{"A letter I deleted", "Another deleted letter"}));
    EXPECT_EQ(Column("SELECT Count(*) FROM Email WHERE Identity = 'Robin'"), (std::vector<std::string>{"4"}));
    // Each program's own addresses, from its account settings.
    const auto own = OwnAddresses();
    for (const char* a : {"sam.sample@hotmail.example|Windows Live Mail", "sam@mail.example|Thunderbird"})
        EXPECT_NE(std::find(own.begin(), own.end(), a), own.end()) << a;
    // This covers recovered messages too, since the option is still on.
    EXPECT_EQ(Load().stored, 0);
}

}  // namespace
}  // namespace pv
