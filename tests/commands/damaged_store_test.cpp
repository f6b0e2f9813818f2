// postvault --load over stores damaged in the ways disks and copies damage them: each one
// that loses mail ends with the end-of-load box that says how much could not be read and
// names the folder, and exit status 2; a damaged folders file loses no mailbox (the ones it no longer names load
// as top folders). What could be read is archived either way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/dbx_writer.h"
#include "support/load_process.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Damages a small Outlook Express store in one way at a time, loads it in a separate process and
// compares exit status, error text and archived rows with what the damage should leave. Mails
// makes the messages, Write lays out the sound store and its registry file, and Load ties the
// steps together: write, damage, run, read back. The damage must fall between the writing and the
// run. Both tests are tables of cases whose lambdas get the path of the store folder.
std::vector<test::DbxMessage> Mails(const std::string& folder, int n) {
    std::vector<test::DbxMessage> out;
    for (int i = 0; i < n; ++i) {
        test::DbxMessage m;
        m.subject = folder + " " + std::to_string(i);
        m.text = "From: Ann <ann@x.example>\r\nTo: <sam@sample.example>\r\nSubject: " + m.subject +
                 "\r\nMessage-ID: <" + folder + std::to_string(i) +
                 "@x.example>\r\nDate: Mon, 1 Mar 2004 10:00:00 "
                 "+0000\r\n\r\nBody of " +
                 m.subject + "\r\n";
        // File times count 100-nanosecond units, so 10000000 is one second: message 3 is stamped
        // 10:00:03, though its Date header says 10:00:00.
        m.time = test::MakeFileTime(2004, 3, 1, 10, 0, 0) + static_cast<std::uint64_t>(i) * 10000000ULL;
        out.push_back(m);
    }
    return out;
}

class DamagedStoreTest : public ::testing::Test {
protected:
    // Inbox 20 messages, Work below it 7, Sent Items 5: 32 in all.
    void Write(const std::string& profile) {
        const std::string store = profile + "drive_c/store/";
        fs::create_directories(store);
        test::WriteMailbox(store + "Inbox.dbx", Mails("Inbox", 20));
        test::WriteMailbox(store + "Work.dbx", Mails("Work", 7));
        test::WriteMailbox(store + "Sent Items.dbx", Mails("Sent", 5));
        // The second number of a row is the id of its parent: Work (7) points to 2 and so lies
        // below Inbox.
        test::WriteFolders(store + "Folders.dbx", {{1, 0, "Local Folders", ""},
                                                   {2, 1, "Inbox", "Inbox.dbx", 1},
                                                   {4, 1, "Sent Items", "Sent Items.dbx", 3},
                                                   {7, 2, "Work", "Work.dbx"}});
        test::WriteOeRegistry(profile + "user.reg", {{"{A}", "Main Identity", "C:\\store"}});
    }
    struct Outcome {
        int status;
        std::string err;
        long emails;
    };
    // Profile, program folder and error file are all named after the case, so one run cannot meet
    // the repository or the damaged store of another.
    Outcome Load(const std::string& name, const std::function<void(const std::string& store)>& damage) {
        const std::string profile = dir / (name + "/profile/");
        Write(profile);
        damage(profile + "drive_c/store/");
        test::LoadProcess p;
        p.programFolder = dir / (name + "/prog/");
        p.registry = profile + "user.reg";
        p.drives = "C=" + profile + "drive_c";
        p.Install();
        const std::string err = dir / (name + ".err");
        // Braces evaluate from left to right, so the error file is read after Run has written it.
        Outcome o{p.Run(err), test::ReadFileBytes(err), 0};
        for (const std::string& row : test::RepositoryRows(p.programFolder + "emlRepository.pvd"))
            if (row.starts_with("Email|")) ++o.emails;
        return o;
    }
    test::TempDir dir;
};

TEST_F(DamagedStoreTest, EveryLossIsToldWithExitStatus2) {
    auto cut = [](const std::string& file, std::size_t size) { fs::resize_file(file, size); };
    // Inbox holds 20 of the 32 messages, so its loss leaves 7 + 5 = 12, Work included although its
    // parent is unreadable; the loss of Work leaves 20 + 5 = 25.
    struct Case {
        const char* name;
        std::function<void(const std::string& store)> damage;
        long archived;       // what the rest of the store holds
        const char* folder;  // the folder the summary names
    } cases[] = {
        {"Inbox cut to 100 bytes", [&](const std::string& s) { cut(s + "Inbox.dbx", 100); }, 12, "Inbox"},
        {"Inbox's header zeroed",
         [](const std::string& s) {
             std::string b = test::ReadFileBytes(s + "Inbox.dbx");
             std::fill(b.begin(), b.begin() + 0x24BC, '\0');
             test::WriteFileBytes(s + "Inbox.dbx", b);
         },
         12, "Inbox"},
        {"Inbox missing", [](const std::string& s) { fs::remove(s + "Inbox.dbx"); }, 12, "Inbox"},
        {"Inbox empty", [&](const std::string& s) { cut(s + "Inbox.dbx", 0); }, 12, "Inbox"},
        {"a folder in Inbox's place",
         [](const std::string& s) {
             fs::remove(s + "Inbox.dbx");
             fs::create_directory(s + "Inbox.dbx");
         },
         12, "Inbox"},
        {"a FIFO in Inbox's place",
         [](const std::string& s) {
             fs::remove(s + "Inbox.dbx");
             // Opening a FIFO for reading waits for a writer, and none comes here: a load that
             // opened it like a plain file would hang instead of ending with status 2. A failed
             // ASSERT leaves this lambda, not the test.
             ASSERT_EQ(::mkfifo((s + "Inbox.dbx").c_str(), 0600), 0);
         },
         12, "Inbox"},
        {"Work (below Inbox) missing", [](const std::string& s) { fs::remove(s + "Work.dbx"); }, 25, "Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers into the array, so its address less the start is the index, giving case0 to
        // case6; a copy would break this.
        const Outcome o = Load(std::string("case") + std::to_string(&c - cases), c.damage);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(std::to_string(c.archived) + " messages archived; 1 folder (" + c.folder +
                             ") could not be read."),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.emails, c.archived);
    }
}

TEST_F(DamagedStoreTest, ADamagedFoldersFileLosesNoMailbox) {
    struct Case {
        const char* name;
        std::function<void(const std::string& store)> damage;
    } cases[] = {
        {"cut after its header", [](const std::string& s) { fs::resize_file(s + "Folders.dbx", 0x2600); }},
        {"missing", [](const std::string& s) { fs::remove(s + "Folders.dbx"); }},
        {"naming a mailbox file that is not there, the others unnamed",
         [](const std::string& s) {
             // Inbox.dbx and Work.dbx are still in the store but no row names them, and the file
             // named for Inbox does not exist: all 32 messages must load and Inbox must still be
             // reported.
             test::WriteFolders(s + "Folders.dbx", {{1, 0, "Local Folders", ""},
                                                    {2, 1, "Inbox", "Inbox-gone.dbx", 1},
                                                    {4, 1, "Sent Items", "Sent Items.dbx", 3}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Load(std::string("folders") + std::to_string(&c - cases), c.damage);
        EXPECT_EQ(o.emails, 32) << o.err;
        EXPECT_TRUE(o.status == 0 || o.status == 2) << o.status;
        // A folder that the file names and that is not there is told.
        if (c.name[0] == 'n') {
            // Of the three names just this one begins with n; a new case whose name does so would
            // be held to these checks too.
            EXPECT_EQ(o.status, 2);
            EXPECT_NE(o.err.find("32 messages archived; 1 folder (Inbox) could not be read."),
                      std::string::npos)
                << o.err;
        }
    }
}

}  // namespace
}  // namespace pv
