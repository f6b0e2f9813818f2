// The settings store on a real settings file.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/settings.h"
#include "platform/windows/locale.h"
#include "repository/repository.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using jet::Variant;

// Each test works on its own copy of the settings file in a temporary folder, so rows written by
// one test are not seen by the next and the built file stays as it was.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed locale keeps results that depend on regional formats the same on every machine.
        win::SetLocale("en-US");
        UseProgramFolder(dir);
        // The apostrophe puts a quote into any key made from the user name, so a statement that
        // failed to double it would break in these tests.
        AppState().UserName = "d'Artagnan";
        fs::copy_file(DataFilesDir() + "emlParameter.pvd", dir / "emlParameter.pvd");
        ParameterConnection().Open(dir / "emlParameter.pvd", DefaultDatabasePassword());
    }
    void TearDown() override {
        // The connection closes here, before the fixture's members are destroyed, so the file is
        // no longer open when the temporary folder goes.
        ParameterConnection().Close();
        ResetAppState();
    }
    // The condition is pasted into the statement unchanged, so the caller has to supply valid SQL
    // with its quotes already doubled.
    long long Rows(const std::string& where) {
        jet::Recordset rs;
        rs.Open("SELECT Count(*) FROM Parameter WHERE " + where, ParameterConnection());
        return rs.Get(0).AsLong();
    }
    TempDir dir;
};

// Two kinds of absence read as null: no row for the key, and a row whose requested field was never
// written.
TEST_F(Settings, MissingRowsReadEmpty) {
    for (const char* group : {"OutlookExpress", "MSOutlook", "ShowEmailText"}) {
        SCOPED_TRACE(group);
        EXPECT_TRUE(GetParameter(group, "1", "ParameterAmount").IsNull());
    }
    EXPECT_EQ(GetLastLoaded(), "");
    SetParameter("XYfrmEmailText", "1", "ParameterText", "only text");
    EXPECT_TRUE(GetParameter("XYfrmEmailText", "1", "ParameterAmount").IsNull())
        << "the row's other fields stay empty";
}

// The second write has to find the first row by group and ID and change it. An insert would leave
// two rows, and the count would be 2.
TEST_F(Settings, SetParameterTwiceLeavesOneRow) {
    SetParameter("EmailGrid", "3", "ParameterAmount", 1200);
    SetParameter("EmailGrid", "3", "ParameterAmount", 1500);
    EXPECT_EQ(Rows("ParameterGroup = 'EmailGrid'"), 1);
    EXPECT_EQ(GetParameter("EmailGrid", "3", "ParameterAmount").AsLong(), 1500);
}

TEST_F(Settings, QuotesInKeysAreStoredAndFoundAgain) {
    const std::string folder = dir / "it's here/";
    fs::create_directories(folder);
    // A remembered folder is used only while it holds a repository file, so one is put there. Its
    // content does not matter to this test.
    WriteFileBytes(folder + "emlRepository.pvd", "x");
    SetRepositoryFolder(folder);
    EXPECT_EQ(GetParameter("Repository", "d'Artagnan", "ParameterText").AsText(), folder);
    EXPECT_EQ(GetRepositoryFolder(), folder);
    AppState().AppFolder = dir / "o'folder/";
    SaveLastLoaded(DateSerial(2024, 3, 9) + TimeSerial(7, 5, 0));
    // The text has the month first, a two-digit hour and no seconds: 9 March 2024 at 7:05:00
    // becomes "3/9/2024 07:05".
    EXPECT_EQ(GetLastLoaded(), "3/9/2024 07:05");
    EXPECT_EQ(Rows("ParameterGroup = 'LastLoaded'"), 1);
}

TEST_F(Settings, RepositoryFolderFallsBackAndIsKeptPerUser) {
    EXPECT_EQ(GetRepositoryFolder(), AppState().AppFolder) << "nothing remembered yet";
    const std::string mine = dir / "mine/", theirs = dir / "theirs/";
    for (const auto& f : {mine, theirs}) {
        fs::create_directories(f);
        WriteFileBytes(f + "emlRepository.pvd", "x");
    }
    SetRepositoryFolder(mine);
    // Changing the user name is enough to switch to another remembered folder, because the name is
    // the ID of the row in the Repository group.
    AppState().UserName = "other";
    SetRepositoryFolder(theirs);
    EXPECT_EQ(GetRepositoryFolder(), theirs);
    AppState().UserName = "d'Artagnan";
    EXPECT_EQ(GetRepositoryFolder(), mine);
    // Without the repository file the remembered folder no longer counts and the program folder is
    // returned. Reading must not clear or rewrite the stored row.
    fs::remove(mine + "emlRepository.pvd");
    EXPECT_EQ(GetRepositoryFolder(), AppState().AppFolder);
    EXPECT_EQ(GetParameter("Repository", "d'Artagnan", "ParameterText").AsText(), mine)
        << "the row is not changed";
}

// Stands in for a real window: it holds a position, a size and a screen size, and counts the calls
// to its setters, so a test can tell a value that was set from one that was already there.
class FakeWindow : public WindowPlacement {
public:
    long top = 100, left = 200, height = 3000, width = 4000;
    long screenHeight = 11520, screenWidth = 15360;
    int sets = 0;
    std::string WindowName() const override { return "frmEmailText"; }
    long Top() const override { return top; }
    long Left() const override { return left; }
    long Height() const override { return height; }
    long Width() const override { return width; }
    // The comma operator stores the value and counts the call in one statement; the other setters
    // do the same.
    void SetTop(long v) override { top = v, ++sets; }
    void SetLeft(long v) override { left = v, ++sets; }
    void SetHeight(long v) override { height = v, ++sets; }
    void SetWidth(long v) override { width = v, ++sets; }
    long ScreenHeight() const override { return screenHeight; }
    long ScreenWidth() const override { return screenWidth; }
};

TEST_F(Settings, FormPlacementRoundTrip) {
    FakeWindow w;
    EXPECT_FALSE(RestoreFormPlacement(w, true)) << "nothing stored";
    w.top = 500, w.left = 600, w.height = 7000, w.width = 8000;
    SaveFormPlacement(w, true);
    EXPECT_EQ(GetParameter("XYfrmEmailText", "1", "ParameterAmount").AsLong(), 500);  // "1" is Top
    EXPECT_EQ(GetParameter("XYfrmEmailText", "2", "ParameterAmount").AsLong(), 600);
    // This window starts from its own defaults, such as a top of 100, so the 500 found below can
    // only have come from the stored rows.
    FakeWindow back;
    EXPECT_TRUE(RestoreFormPlacement(back, true));
    EXPECT_EQ(back.top, 500);
    EXPECT_EQ(back.left, 600);
    EXPECT_EQ(back.height, 7000);
    EXPECT_EQ(back.width, 8000);
}

// The limits include the edge itself: a top of 11520 on a screen 11520 high is applied, and 11521
// is refused. Sizes may be zero but not negative, and they are checked only when the size is asked
// for.
TEST_F(Settings, RestoreFormPlacementRefusesOffScreenValues) {
    struct Case {
        const char* name;
        long top, left, height, width;
        bool withSize;
        bool applied;
    } cases[] = {
        {"on screen", 0, 0, 10, 10, true, true},
        {"on the screen's edge", 11520, 15360, 0, 0, true, true},
        {"top below the screen", 11521, 0, 10, 10, true, false},
        {"top negative", -1, 0, 10, 10, true, false},
        {"left right of the screen", 0, 15361, 10, 10, true, false},
        {"left negative", 0, -5, 10, 10, false, false},
        {"negative height", 0, 0, -1, 10, true, false},
        {"negative width", 0, 0, 10, -1, true, false},
        {"negative size not asked for", 0, 0, -1, -1, false, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Clearing the table first means each case sees only its own four rows: 1 is top, 2 left,
        // 3 height and 4 width.
        ParameterConnection().Execute("DELETE * FROM Parameter");
        SetParameter("XYfrmEmailText", "1", "ParameterAmount", Variant(static_cast<long long>(row.top)));
        SetParameter("XYfrmEmailText", "2", "ParameterAmount", Variant(static_cast<long long>(row.left)));
        SetParameter("XYfrmEmailText", "3", "ParameterAmount", Variant(static_cast<long long>(row.height)));
        SetParameter("XYfrmEmailText", "4", "ParameterAmount", Variant(static_cast<long long>(row.width)));
        FakeWindow w;
        EXPECT_EQ(RestoreFormPlacement(w, row.withSize), row.applied);
        // A refused placement must leave the window untouched, so even a good top is not set when
        // the left is bad. An accepted one makes four calls with the size and two without.
        EXPECT_EQ(w.sets, row.applied ? (row.withSize ? 4 : 2) : 0);
    }
    // A needed row whose value is empty applies nothing.
    ParameterConnection().Execute("UPDATE Parameter SET ParameterAmount = NULL WHERE ParameterID = '4'");
    FakeWindow w;
    EXPECT_FALSE(RestoreFormPlacement(w, true));
    // Without the size only rows 1 and 2 are needed, so the emptied width in row 4 does not
    // matter.
    EXPECT_TRUE(RestoreFormPlacement(w, false));
}

// An entry's position in the list is its column number. Saving a group again replaces its rows, so
// EmailGrid has 12 and not 24, and the row of frmContacts is left alone.
TEST_F(Settings, ColumnWidthsReplaceTheGroup) {
    SaveColumnWidths("EmailGrid", {0, 1500, 900, 1200, 800, 700, 600, 500, 400, 300, 200, 100});
    SaveColumnWidths("frmContacts", {10});
    SaveColumnWidths("EmailGrid", {0, 1600, 0, 1300, 800, 700, 600, 500, 400, 300, 200, 100});
    EXPECT_EQ(Rows("ParameterGroup = 'EmailGrid'"), 12);
    const auto widths = LoadColumnWidths("EmailGrid");
    ASSERT_EQ(widths.size(), 12u);
    // ParameterID is a text: "10" and "11" sort before "2".
    EXPECT_EQ(widths[0].column, 0);
    EXPECT_EQ(widths[1].column, 1);
    EXPECT_EQ(widths[1].width, 1600);
    // In text order the columns come back as 0, 1, 10, 11, 2 and so on up to 9, so position 2
    // holds column 10 and position 4 holds column 2. Callers have to go by the column field, not
    // by the position.
    EXPECT_EQ(widths[2].column, 10);
    EXPECT_EQ(widths[4].column, 2);
    // A width of zero is stored and returned like any other; it does not count as missing.
    EXPECT_EQ(widths[4].width, 0);
    EXPECT_EQ(LoadColumnWidths("frmContacts").size(), 1u);
    EXPECT_TRUE(LoadColumnWidths("never").empty());
}

}  // namespace
}  // namespace pv::test
