// The Options window lists every registered mail source, Outlook Express and Outlook first,
// and the option "Recover deleted messages", stored when it is changed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "app/app_state.h"
#include "app/session.h"
#include "app/settings.h"
#include "board_fixture.h"
#include "import/mail_source.h"
#include "oe/dbx_recovery.h"
#include "platform/windows/locale.h"
#include "qt_environment.h"
#include "ui/main_board.h"
#include "ui/options_window.h"

namespace pv::ui {
namespace {

using test::BoardFixture;

class SourceOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetLocale("en-US"));
        board = fx.Start();
        ASSERT_NE(board, nullptr);
        ProgramSession().Loads().FirstLoad = false;
    }
    BoardFixture fx;
    MainBoard* board = nullptr;
};

TEST_F(SourceOptions, EverySourceHasABoxOfItsOwnInTheLoadsOrder) {
    OptionsWindow w(board);
    w.Open();
    const MailSources& sources = SourcesOf(ProgramSession());
    ASSERT_EQ(sources.Count(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"OutlookExpress", "Outlook Express"},
        {"MSOutlook", "Outlook"},
        {"WindowsLiveMail", "Windows Mail and Windows Live Mail"},
        {"Thunderbird", "Thunderbird"}};
    std::vector<QWidget*> boxes;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sources.At(i).SwitchName(), expected[i].first);
        QCheckBox* box = w.SourceBox(expected[i].first);
        ASSERT_NE(box, nullptr) << expected[i].first;
        EXPECT_EQ(box->text().remove(QChar('&')).toStdString(), expected[i].second);
        boxes.push_back(box);
    }
    boxes.push_back(w.LoadAllFolders);
    boxes.push_back(w.RecoverDeleted);
    boxes.push_back(w.findChild<QPushButton*>("cmdOK"));
    // Each inside the window, one below the other, none over another.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        ASSERT_NE(boxes[i], nullptr);
        EXPECT_TRUE(w.rect().contains(boxes[i]->geometry())) << i;
        if (i > 0) {
            EXPECT_GE(boxes[i]->geometry().top(), boxes[i - 1]->geometry().bottom()) << i;
        }
    }
}

TEST_F(SourceOptions, RecoverDeletedMessagesIsOffUntilTickedAndThenStored) {
    {
        OptionsWindow w(board);
        w.Open();
        EXPECT_EQ(w.RecoverDeleted->text().remove(QChar('&')).toStdString(), "Recover deleted messages");
        EXPECT_FALSE(w.RecoverDeleted->isChecked());
        EXPECT_TRUE(
            GetParameter(kRecoverDeletedGroup, "1", "ParameterAmount").IsNull());  // opening stores nothing
        w.RecoverDeleted->setChecked(true);
        EXPECT_TRUE(RecoverDeletedChosen());
    }
    {
        OptionsWindow w(board);
        w.Open();
        EXPECT_TRUE(w.RecoverDeleted->isChecked());
        w.RecoverDeleted->setChecked(false);
        EXPECT_FALSE(RecoverDeletedChosen());
        EXPECT_EQ(GetParameter(kRecoverDeletedGroup, "1", "ParameterAmount").AsText(), "0");
    }
}

}  // namespace
}  // namespace pv::ui
