// Reading a store's folders file into its folder table, and the folders' dotted paths.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "app/app_state.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"
#include "support/dbx_writer.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

using test::DbxFolder;

class FoldersFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseProgramFolder(dir);
        tables.stores.push_back({dir / "Folders.dbx", "Ann", dir.path()});
    }
    // Writes the folders file and an (empty) mailbox for each folder with a file name
    // unless listed in missing; reads it into store 1.
    void Read(const std::vector<DbxFolder>& folders, int fanout = 51,
              const std::vector<std::string>& missing = {}) {
        for (const auto& f : folders)
            if (!f.file.empty() && std::find(missing.begin(), missing.end(), f.file) == missing.end())
                test::WriteMailbox(dir / f.file, {});
        test::WriteFolders(dir / "Folders.dbx", folders, fanout);
        oeReadFoldersFile(tables, 1);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> v;
        for (const auto& f : tables.Folders(1))
            v.push_back(f.Name + "|" + f.FileName + "|" + std::to_string(f.Id) + "|" +
                        std::to_string(f.ParentId));
        return v;
    }

    test::TempDir dir;
    test::ScriptedUserInterface ui;
    OeTables tables;
};

std::vector<DbxFolder> StoreWithNested() {
    auto f = test::StandardFolders();
    f.push_back({7, 2, "Receipts", "Receipts.dbx"});
    f.push_back({8, 7, "2004", "2004.dbx"});
    f.push_back({9, 1, "Work", "Work.dbx"});
    f.push_back({10, 9, "Projects", "Projects.dbx"});
    return f;
}

TEST_F(FoldersFileTest, StandardStoreWithoutPhantomFolders) {
    // The container folders "Outlook Express" and "Local Folders" have no mailbox file and
    // are left out; the small "Local Folders" object must not lend its search the next
    // object's strings (no second Inbox, no folder with Local Folders' id).
    Read(StoreWithNested());
    const std::vector<std::string> want = {
        "Inbox|Inbox.dbx|2|1",
        "Outbox|Outbox.dbx|3|1",
        "Sent Items|Sent Items.dbx|4|1",
        "Deleted Items|Deleted Items.dbx|5|1",
        "Drafts|Drafts.dbx|6|1",
        "Receipts|Receipts.dbx|7|2",
        "2004|2004.dbx|8|7",
        "Work|Work.dbx|9|1",
        "Projects|Projects.dbx|10|9",
    };
    auto got = Names();
    std::sort(got.begin(), got.end());
    auto sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got, sorted);
    EXPECT_TRUE(ui.boxes.empty());
    for (const auto& f : tables.Folders(1)) EXPECT_EQ(f.UserName, "Ann");
}

TEST_F(FoldersFileTest, DeepFolderTreesAreReadWhole) {
    std::vector<DbxFolder> folders = test::StandardFolders();
    for (std::uint32_t i = 0; i < 40; ++i)
        folders.push_back({20 + i, 2, "F" + std::to_string(i), "F" + std::to_string(i) + ".dbx"});
    Read(folders, 2);
    EXPECT_EQ(tables.FolderCount(1), 45);
}

TEST_F(FoldersFileTest, FoldersLeftOut) {
    struct Case {
        const char* name;
        std::vector<DbxFolder> folders;
        std::vector<std::string> missing;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"missing mailbox below a parent: kept, for the load to count as unreadable",
         {{2, 1, "Inbox", "Inbox.dbx"}},
         {"Inbox.dbx"},
         {"Inbox|Inbox.dbx|2|1"}},
        {"missing mailbox of a top folder: kept",
         {{2, 0, "Hotmail", "Hotmail.dbx"}},
         {"Hotmail.dbx"},
         {"Hotmail|Hotmail.dbx|2|0"}},
        {"no file name: left out", {{2, 0, "Local Folders", ""}}, {}, {}},
        {"name running past the 287 bytes: read to the object's end",
         {{2, 1, std::string(248, 'n'), "Longname.dbx"}},
         {},
         {std::string(248, 'n') + "|Longname.dbx|2|1"}},
        {"name of 600 characters",
         {{2, 1, std::string(600, 'L'), "L.dbx"}},
         {},
         {std::string(600, 'L') + "|L.dbx|2|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tables.Folders(1).clear();
        // Each case's store folder holds only its own mailbox files: one no folder names
        // would be loaded as a top folder.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".dbx") std::filesystem::remove(e.path());
        Read(c.folders, 51, c.missing);
        EXPECT_EQ(Names(), c.want);
    }
}

TEST_F(FoldersFileTest, FileNamesMatchWithoutRegardToCase) {
    test::WriteMailbox(dir / "inbox.DBX", {});
    test::WriteFolders(dir / "Folders.dbx", {{2, 1, "Inbox", "Inbox.dbx"}});
    oeReadFoldersFile(tables, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Inbox|Inbox.dbx|2|1"}));
}

TEST_F(FoldersFileTest, IgnoredMarkAndDamagedObjects) {
    const std::vector<DbxFolder> folders = {
        {2, 1, "Inbox", "Inbox.dbx"}, {3, 1, "Work", "Work.dbx"}, {4, 1, "Old", "Old.dbx"}};
    for (const auto& f : folders) test::WriteMailbox(dir / f.file, {});
    test::DbxBuilder b(true);
    const auto layout = test::BuildFolders(b, folders, test::BalancedTree(3));
    b.PutByte(layout.infoOffsets[1] + 0x1D, 0xFF);  // fifth entry's value 0xFF: ignored
    b.PutWord(layout.infoOffsets[2], 1);            // fails its self check
    b.Save(dir / "Folders.dbx");
    oeReadFoldersFile(tables, 1);
    // The damaged object's mailbox is still loaded, as a top folder named after its file;
    // the ignored folder's file is named by the folders file and stays out.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Inbox|Inbox.dbx|2|1", "Old|Old.dbx|0|0"}));
    EXPECT_TRUE(ui.boxes.empty());
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(log.find("Error: Program can't recognize file format. " + dir / "Folders.dbx"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("is loaded as a top folder named after its file"), std::string::npos) << log;
}

TEST_F(FoldersFileTest, RootFailingItsSelfCheck) {
    // A root offset of 0 names no empty tree in a folders file: the node read there is the
    // file's signature, which fails the check like any other wrong offset.
    struct Case {
        const char* name;
        std::uint32_t root;
    };
    const Case cases[] = {{"root offset inside the header", 0x100}, {"root offset 0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tables.Folders(1).clear();
        ui.boxes.clear();
        test::DbxBuilder b(true);
        test::BuildFolders(b, {{2, 1, "Inbox", "Inbox.dbx"}}, test::BalancedTree(1));
        b.PutWord(0x30, c.root);
        b.Save(dir / "Folders.dbx");
        test::WriteMailbox(dir / "Inbox.dbx", {});
        oeReadFoldersFile(tables, 1);
        // No folder can be read: the store's mailbox files are its top folders.
        EXPECT_EQ(Names(), (std::vector<std::string>{"Inbox|Inbox.dbx|0|0"}));
        EXPECT_TRUE(ui.boxes.empty());
    }
}

TEST_F(FoldersFileTest, IsFoldersFile) {
    test::WriteFolders(dir / "Folders.dbx", {});
    test::WriteMailbox(dir / "Inbox.dbx", {});
    test::WriteFileBytes(dir / "short.dbx", "abc");
    EXPECT_TRUE(IsFoldersFile(dir / "Folders.dbx"));
    EXPECT_FALSE(IsFoldersFile(dir / "Inbox.dbx"));
    EXPECT_FALSE(IsFoldersFile(dir / "short.dbx"));
}

TEST_F(FoldersFileTest, FolderPaths) {
    auto& t = tables.Folders(1);
    t = {{"Ann", "A", "A.dbx", 1, 0, ""},    {"Ann", "B", "B.dbx", 2, 1, ""},
         {"Ann", "C", "C.dbx", 3, 2, ""},    {"Ann", "Orphan", "O.dbx", 4, 99, ""},
         {"Ann", "Self", "S.dbx", 5, 5, ""}, {"Ann", "X", "X.dbx", 6, 7, ""},
         {"Ann", "Y", "Y.dbx", 7, 8, ""},    {"Ann", "Z", "Z.dbx", 8, 6, ""}};
    struct Case {
        int j;
        std::string path;
    };
    const Case cases[] = {
        {1, "A"},    {2, "A.B"},   {3, "A.B.C"}, {4, "Orphan"},
        {5, "Self"}, {6, "Z.Y.X"},  // parents in a cycle of three: the walk ends before a folder comes round
                                    // again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.j);
        EXPECT_EQ(oeFolderPath(tables, c.j, 1), c.path);
    }
    EXPECT_EQ(oeFindFolder(tables, 3, 1), 3);
    EXPECT_EQ(oeFindFolder(tables, 42, 1), 0);
}

TEST_F(FoldersFileTest, FolderIdsAreKeptWhole) {
    // With the low byte only, 262 under 261 would be Drafts (6) below Deleted Items (5).
    auto folders = test::StandardFolders();
    folders.push_back({261, 1, "Projects", "Projects.dbx"});
    folders.push_back({262, 261, "Jan", "Jan.dbx"});
    Read(folders);
    const int jan = oeFindFolder(tables, 262, 1);
    ASSERT_NE(jan, 0);
    EXPECT_EQ(tables.Folder(1, jan).Name, "Jan");
    EXPECT_EQ(tables.Folder(1, jan).ParentId, 261u);
    EXPECT_EQ(oeFolderPath(tables, jan, 1), "Projects.Jan");  // Local Folders, without a file, is no folder
    EXPECT_EQ(tables.Folder(1, oeFindFolder(tables, 6, 1)).Name, "Drafts");
}

TEST_F(FoldersFileTest, EveryFolderOfALargeStore) {
    std::vector<DbxFolder> folders = test::StandardFolders();
    for (std::uint32_t i = 0; i < 300; ++i)
        folders.push_back(
            {100 + i, i == 0 ? 1 : 99 + i, "F" + std::to_string(i), "F" + std::to_string(i) + ".dbx"});
    Read(folders);
    EXPECT_EQ(tables.FolderCount(1), 305);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FoldersFileTest, NoFoldersFile) {
    // The store folder without a folders file: every mailbox file is a top folder named
    // after its file; files that are no mailbox stay out.
    tables.Clear();
    tables.stores.push_back({"", "Ann", dir.path()});
    test::WriteMailbox(dir / "Inbox.dbx", {});
    test::WriteMailbox(dir / "Deleted Items.dbx", {});
    test::WriteFileBytes(dir / "Pop3uidl.dbx", std::string(300, '\x01'));
    test::WriteFileBytes(dir / "Empty.dbx", "");
    oeReadFoldersFile(tables, 1);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Deleted Items|Deleted Items.dbx|0|0", "Inbox|Inbox.dbx|0|0"}));
    EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find("There is no folders file in " + dir.path()),
              std::string::npos);
}

}  // namespace
}  // namespace pv
