// Every command that writes a file or a folder of the user's choice refuses the program's
// own: each data file (by identity, under any name), the program folder, its working and
// log folders and what is in them; nothing is asked, written or changed. And what a killed
// backup, restore or export left behind is removed at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/unfinished_files.h"
#include "commands/startup.h"
#include "files/text_file_load.h"
#include "platform/jet/jet.h"
#include "repository/attachment_save.h"
#include "repository/message_export.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class ProgramFilesRefused : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        prog = dir / "prog/";
        fs::create_directories(prog);
        test::CopyDataFiles(prog);
        SetUserInterface(&ui);
        ASSERT_TRUE(Main());
        const std::string mail = dir / "in.eml";
        WriteFileBytes(
            mail,
            "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Files\r\nDate: Mon, 1 Mar "
            "2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
            "boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n--b\r\nContent-Type: "
            "application/octet-stream; name=a.bin\r\nContent-Disposition: attachment; "
            "filename=a.bin\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n");
        ui.senderAnswers = {SenderAnswer::AcceptAll};
        ASSERT_EQ(LoadTextFiles({mail}, ProgramSession()).stored, 1);
        jet::Recordset rs;
        rs.Open("SELECT ID FROM Email", RepositoryConnection());
        ids.push_back(rs.Get(0).AsLong());
        ui.boxes.clear();
    }
    void TearDown() override {
        dbCloseAll();
        ResetAppState();
    }
    // Every file of the program folder, with its bytes.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(prog))
            if (e.is_regular_file() && !e.path().string().ends_with(".log"))
                files[e.path().string()] = ReadFileBytes(e.path().string());
        return files;
    }
    test::TempDir dir;
    test::ScopedEnv folder{"POSTVAULT_APP_FOLDER", dir.path() + "prog"};
    std::string prog;
    test::ScriptedUserInterface ui;
    std::vector<long long> ids;
};

TEST_F(ProgramFilesRefused, ByEveryWriterOfAFile) {
    const std::string link = dir / "looks like a backup.pvb";
    ASSERT_EQ(::link((prog + "emlParameter.pvd").c_str(), link.c_str()), 0);
    WriteFileBytes(AppState().EmailFileFolder + "kept.eml", "working file");
    struct Target {
        const char* name;
        std::string file;
        const char* box;
    } targets[] = {
        {"the repository", prog + "emlRepository.pvd", "is a data file of the program itself"},
        {"the settings file", prog + "emlParameter.pvd", "is a data file of the program itself"},
        {"the template", prog + "emlTemplate.pvd", "is a data file of the program itself"},
        {"the settings file under another name", link, "is a data file of the program itself"},
        {"the event log", AppState().LogFile, "is a file of the program itself"},
        {"a working file", AppState().EmailFileFolder + "kept.eml", "is a file of the program itself"},
        {"a new file in the working folder", AppState().EmailFileFolder + "new.mbox",
         "of the program itself, which the program empties"},
        {"a new file in the log folder", AppState().LogFolder + "new.pvb",
         "of the program itself, which the program empties"},
        {"the program folder", prog, "is a folder of the program itself"},
        {"the working folder", AppState().EmailFileFolder, "is a folder of the program itself"},
    };
    const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> writers = {
        {"backup", [](const std::string& f) { return MakeBackup(f); }},
        {"export", [this](const std::string& f) { return ExportList(f, ids); }},
        {"mbox export", [this](const std::string& f) { return !ExportMessagesAsMbox(f, ids).failed; }},
    };
    for (const Target& t : targets) {
        for (const auto& [writer, write] : writers) {
            SCOPED_TRACE(std::string(writer) + " to " + t.name);
            const auto before = Snapshot();
            ui.boxes.clear();
            EXPECT_FALSE(write(t.file));
            ASSERT_EQ(ui.boxes.size(), 1u) << "one box, no question before it";
            EXPECT_EQ(ui.boxes[0].kind, BoxKind::Error);
            EXPECT_NE(ui.boxes[0].text.find(t.box), std::string::npos) << ui.boxes[0].text;
            EXPECT_EQ(Snapshot(), before);
            EXPECT_FALSE(fs::exists(AppState().EmailFileFolder + "new.mbox"));
        }
    }
}

TEST_F(ProgramFilesRefused, ByEveryWriterIntoAFolder) {
    const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> writers = {
        {".eml export", [this](const std::string& f) { return !ExportMessagesAsEml(f, ids).failed; }},
        {"attachments", [this](const std::string& f) { return !SaveAttachments(ids[0], f).failed; }},
    };
    const std::string linked = dir / "to the working folder";
    fs::create_directory_symlink(AppState().EmailFileFolder, linked);
    for (const std::string& target :
         {prog, AppState().EmailFileFolder, AppState().LogFolder, linked, prog + "EmailFile/../LogEvent"}) {
        for (const auto& [writer, write] : writers) {
            SCOPED_TRACE(std::string(writer) + " into " + target);
            const auto before = Snapshot();
            ui.boxes.clear();
            EXPECT_FALSE(write(target));
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text,
                      "Error: The folder " + target +
                          " is a folder of the program itself (its data files, working files or event log). "
                          "Please, select other folder.");
            EXPECT_EQ(Snapshot(), before);
        }
    }
    // Any other folder takes them.
    fs::create_directories(dir / "out");
    EXPECT_FALSE(ExportMessagesAsEml(dir / "out", ids).failed);
    EXPECT_FALSE(SaveAttachments(ids[0], dir / "out").failed);
}

TEST_F(ProgramFilesRefused, WhatAKilledRunLeftIsRemovedAtTheNextStart) {
    // A backup, a restore and an mbox export killed part-way leave their files under the
    // temporary names of the ledger of a process that is gone.
    fs::create_directories(dir / "out");
    const std::vector<std::string> left = {
        dir / "out/backup.pvb.partial-Ab12Cd", prog + "emlRepository.pvd.partial-Xy34Zw",
        dir / "out/.mail.mbox.4242-0.part", dir / "out/.postvault-4242-7.part"};
    for (const std::string& f : left) WriteFileBytes(f, "half a file");
    std::string ledger;
    for (const std::string& f : left) ledger += f + "\n";
    // An export into a folder lists all its temporary names at once.
    const std::vector<std::string> exported = {dir / "out/.postvault-4243-1.part",
                                               dir / "out/.postvault-4243-2.part"};
    for (const std::string& f : exported) WriteFileBytes(f, "half a message");
    WriteFileBytes(dir / "out/.postvault-4243-1.txt", "not a temporary file");
    ledger += dir / "out/.postvault-4243-*\n";
    // A name that is no temporary one of the program is never removed, nor a ledger's
    // cut last line.
    WriteFileBytes(dir / "out/mine.txt", "the user's");
    ledger += dir / "out/mine.txt\n" + dir / "out/.postvault-42";
    WriteFileBytes(prog + ".unfinished-4242-0", ledger);
    // The ledger of a process that still runs (this one) is left alone.
    const std::string running = dir / "out/.postvault-1-1.part";
    WriteFileBytes(running, "being written");
    NoteUnfinishedFile(running);

    dbCloseAll();
    ASSERT_TRUE(Main());
    for (const std::string& f : left) EXPECT_FALSE(fs::exists(f)) << f;
    for (const std::string& f : exported) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(dir / "out/.postvault-4243-1.txt"));
    EXPECT_FALSE(fs::exists(prog + ".unfinished-4242-0"));
    EXPECT_TRUE(fs::exists(dir / "out/mine.txt"));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_NE(ReadFileBytes(AppState().LogFile)
                  .find("6 temporary file(s) left by an interrupted run were removed."),
              std::string::npos);
}

TEST_F(ProgramFilesRefused, TemporaryFilesOfTheWritersAreListedAndPrivate) {
    // While an mbox export is written its temporary file is in this process's ledger, and
    // no one else may read it.
    struct Seen {
        std::string ledger;
    } seen;
    fs::create_directories(dir / "out");
    const std::string mbox = dir / "out/all.mbox";
    // The ledger is read back after the export: it names the temporary file, which is gone.
    ASSERT_FALSE(ExportMessagesAsMbox(mbox, ids).failed);
    for (const auto& e : fs::directory_iterator(prog))
        if (e.path().filename().string().starts_with(".unfinished-"))
            seen.ledger = ReadFileBytes(e.path().string());
    EXPECT_NE(seen.ledger.find(dir / "out/.all.mbox."), std::string::npos) << seen.ledger;
    struct stat st {};
    ASSERT_EQ(::stat(mbox.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

// A program folder copied with the data files readable by all (or a build tree's): the
// next start makes them the user's alone, the repository's journal too.
TEST(ProgramFolderFiles, DataFilesOthersCouldReadAreMadePrivateAtStart) {
    test::TempDir dir;
    const std::string prog = dir / "copied/";
    fs::create_directories(prog);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        fs::copy_file(test::DataFilesDir() + f, prog + f);
        ::chmod((prog + f).c_str(), 0644);
    }
    test::WriteFileBytes(prog + "notes.txt", "not the program's");
    ::chmod((prog + "notes.txt").c_str(), 0644);
    test::ScopedEnv folder("POSTVAULT_APP_FOLDER", prog);
    ResetAppState();
    test::ScriptedUserInterface ui;
    SetUserInterface(&ui);
    ASSERT_TRUE(Main());
    dbCloseAll();
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        struct stat st {};
        ASSERT_EQ(::stat((prog + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    struct stat notes {};
    ASSERT_EQ(::stat((prog + "notes.txt").c_str(), &notes), 0);
    EXPECT_EQ(notes.st_mode & 0777, 0644u);
    ResetAppState();
}

}  // namespace
}  // namespace pv
