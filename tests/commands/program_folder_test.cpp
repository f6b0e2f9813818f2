// The program folder: which one, its first start in an installed layout, the starts after
// it, and the folders and files it cannot be made from or of.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/program_folder.h"
#include "commands/startup.h"
#include "platform/windows/locale.h"
#include "support/scoped_env.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// Checks ChooseProgramFolder as a mapping from inputs to a folder, then PrepareProgramFolder on
// real temporary directories, with failures injected through a FolderOperations subclass. Layout
// builds the installed tree and hands its choice and its operations to the preparation, which
// answers with a string: empty for success, otherwise the exact text of the box. The tests compare
// that text and then look at the disk for names, modes and bytes, so a change to a message or to
// the order of the steps shows here. The last test goes through Main and expects such a text with
// "Error: " in front.
const char* const kDataFiles[] = {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"};

// Follows links and keeps the nine permission bits. A missing path has unknown permissions, which
// the mask turns into 0777, so it matches neither 0700 nor 0600.
unsigned ModeOf(const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777;
}

// The names in a folder, to see that nothing temporary was left behind.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the names gathered so far, perhaps none, are returned. Names with a leading dot are
    // included, so hidden leftovers show up.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Data files are compared whole, without printing their bytes.
bool SameBytes(const std::string& a, const std::string& b) {
    return ReadFileBytes(a) == ReadFileBytes(b);
}

TEST(ProgramFolderChoice, EachLayoutItsFolder) {
    struct Row {
        const char* name;
        // Filled by position: application folder, XDG data home, home, executable, installed data
        // folder. An empty string means that the input is absent.
        ProgramFolderInputs in;
        const char* folder;
        const char* installedData;
        // Tells whether a problem text is expected; its wording is not compared.
        bool problem;
    };
    // The rows keep share.c_str(), so this string must outlive them and stay unchanged.
    const std::string share = "/opt/pv/share/postvault/";
    // An empty installed data folder marks a build tree, which is why the first row gets the
    // executable's folder although XDG_DATA_HOME and a home are given. For an installed program
    // the order is POSTVAULT_APP_FOLDER, an absolute XDG_DATA_HOME, then .local/share in the home.
    // Results end in exactly one slash: "/srv/pv" becomes "/srv/pv/", and "/x/data/" becomes
    // "/x/data/postvault/".
    const Row rows[] = {
        {"build tree: the executable's folder",
         {"", "/x/data", "/home/ann", "/src/build/bin/postvault", ""},
         "/src/build/bin/",
         "",
         false},
        {"installed: XDG_DATA_HOME",
         {"", "/x/data", "/home/ann", "/opt/pv/bin/postvault", share},
         "/x/data/postvault/",
         share.c_str(),
         false},
        {"installed: XDG_DATA_HOME with a slash at the end",
         {"", "/x/data/", "/home/ann", "/opt/pv/bin/postvault", share},
         "/x/data/postvault/",
         share.c_str(),
         false},
        {"installed: no XDG_DATA_HOME",
         {"", "", "/home/ann", "/opt/pv/bin/postvault", share},
         "/home/ann/.local/share/postvault/",
         share.c_str(),
         false},
        {"installed: a relative XDG_DATA_HOME is ignored",
         {"", "data", "/home/ann", "/opt/pv/bin/postvault", share},
         "/home/ann/.local/share/postvault/",
         share.c_str(),
         false},
        {"installed: POSTVAULT_APP_FOLDER wins, filled from the installed files",
         {"/srv/pv", "/x/data", "/home/ann", "/opt/pv/bin/postvault", share},
         "/srv/pv/",
         share.c_str(),
         false},
        {"build tree: POSTVAULT_APP_FOLDER wins",
         {"/srv/pv/", "", "/home/ann", "/src/build/bin/postvault", ""},
         "/srv/pv/",
         "",
         false},
        {"installed: no home and no XDG_DATA_HOME",
         {"", "", "", "/opt/pv/bin/postvault", share},
         "",
         "",
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ProgramFolderChoice c = ChooseProgramFolder(r.in);
        EXPECT_EQ(c.folder, r.folder);
        EXPECT_EQ(c.installedData, r.installedData);
        EXPECT_EQ(!c.problem.empty(), r.problem) << c.problem;
    }
}

TEST(ProgramFolderChoice, InstalledDataBesideTheExecutablesFolder) {
    TempDir dir;
    // No executable is made here: the answer depends on the folder share/postvault beside bin. The
    // first check must run before that folder is created, since the same call then gives the other
    // answer.
    fs::create_directories(dir / "usr/bin");
    EXPECT_EQ(InstalledDataFolder(dir / "usr/bin/postvault"), "") << "no share/postvault: a build tree";
    fs::create_directories(dir / "usr/share/postvault");
    EXPECT_EQ(InstalledDataFolder(dir / "usr/bin/postvault"), dir / "usr/share/postvault/");
    // The test program itself runs in the build tree.
    EXPECT_EQ(InstalledDataFolder(), "");
}

TEST(ProgramFolderChoice, EnvironmentGivesTheInputs) {
    // A relative folder is expected back joined to the current directory, so that it keeps its
    // meaning if the directory changes later. The slash at the end is not added at this stage;
    // ChooseProgramFolder does that.
    ScopedEnv app("POSTVAULT_APP_FOLDER", std::string("relative/folder"));
    ScopedEnv xdg("XDG_DATA_HOME", std::string("/x/data"));
    ScopedEnv home("HOME", std::nullopt);  // then the password database's home
    const ProgramFolderInputs in = ProgramFolderInputsFromEnvironment();
    EXPECT_EQ(in.appFolder, (fs::current_path() / "relative/folder").string());
    EXPECT_EQ(in.xdgDataHome, "/x/data");
    EXPECT_FALSE(in.home.empty());
    EXPECT_EQ(in.executable, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(in.installedData, "");
}

// File operations that fail as a full disk or a folder of another user does.
class FaultyOperations : public FolderOperations {
public:
    int makeFolderError = 0;        // every MakeFolder fails with it
    int createError = 0;            // every CreateFile fails with it
    // One budget covers everything written through this object, not each file, so the bytes of the
    // write probe count as well as those of the copies.
    long writeBudget = -1;          // bytes written before writes fail with ENOSPC; -1: no limit
    std::vector<std::string> made;  // every file and folder made

    int MakeFolder(const std::string& path) override {
        // The operations return an errno value, with 0 for success. An injected error returns
        // before the disk is touched.
        if (makeFolderError) return makeFolderError;
        made.push_back(path);
        return FolderOperations::MakeFolder(path);
    }
    int CreateFile(const std::string& path, int& fd) override {
        // On this path fd is not set, so a caller may use it only after a result of 0.
        if (createError) return createError;
        made.push_back(path);
        return FolderOperations::CreateFile(path, fd);
    }
    int Write(int fd, const char* data, std::size_t n) override {
        if (writeBudget >= 0) {
            // With 100 bytes left and 4096 to write, 100 reach the file, the budget drops to 0 and
            // ENOSPC is returned; the next write stores nothing and fails too. A write that fits
            // exactly still succeeds. Since room is at most the budget, it cannot fall below 0 and
            // turn into the "no limit" value.
            const std::size_t room = std::min<std::size_t>(n, static_cast<std::size_t>(writeBudget));
            if (room > 0) FolderOperations::Write(fd, data, room);  // the disk fills part-way
            writeBudget -= static_cast<long>(room);
            return room < n ? ENOSPC : 0;
        }
        return FolderOperations::Write(fd, data, n);
    }
};

// An installed layout: <prefix>/share/postvault with the build's data files, and a home.
struct Layout {
    Layout() {
        fs::create_directories(share);
        for (const char* f : kDataFiles) fs::copy_file(test::DataFilesDir() + f, share + f);
        fs::create_directories(dir / "home");
    }
    // The inputs are put together by hand instead of being read from the environment, so the home
    // of whoever runs the tests plays no part.
    ProgramFolderChoice Choice() const {
        return ChooseProgramFolder({"", xdg, dir / "home", dir / "usr/bin/postvault", share});
    }
    // Uses this layout's own operations, which inject nothing until a test sets a fault; a fault
    // once set also holds for later calls.
    std::string Prepare() { return PrepareProgramFolder(Choice(), ops); }

    // Must stay the first member: share, xdg and folder are built from it, and members are
    // initialised in the order of their declaration.
    TempDir dir;
    const std::string share = dir / "usr/share/postvault/";
    const std::string xdg = dir / "home/.local/share";  // missing until the first start
    const std::string folder = xdg + "/postvault/";
    FaultyOperations ops;
};

// Layout is a struct of its own so that table tests can make a fresh one for each row, besides the
// one the fixture gives each test.
class InstalledLayout : public ::testing::Test, public Layout {};

TEST_F(InstalledLayout, FirstStartMakesThePrivateFolderWithTheDataFiles) {
    // Makes sure the path written out in Layout is the one chosen, as the checks below look there.
    ASSERT_EQ(Choice().folder, folder);
    ASSERT_EQ(Prepare(), "");
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(xdg), 0700u) << "folders made above it are private too";
    EXPECT_EQ(ModeOf(dir / "home/.local"), 0700u);
    // Comparing the whole set of names also shows that the write probe left no file behind.
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{kDataFiles[0], kDataFiles[1], kDataFiles[2]}));
    for (const char* f : kDataFiles) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(SameBytes(folder + f, share + f));
        EXPECT_EQ(ModeOf(folder + f), 0600u);
    }
    EXPECT_EQ(NamesIn(xdg), std::set<std::string>{"postvault"}) << "no temporary folder is left";
}

TEST_F(InstalledLayout, LaterStartsKeepWhatIsThereAndFillWhatIsMissing) {
    ASSERT_EQ(Prepare(), "");
    // What the first run wrote: a repository that is no longer the empty one, a log.
    const std::string written = ReadFileBytes(folder + "emlParameter.pvd");
    // The settings file's bytes are used because they pass the check for a data file; arbitrary
    // text would be refused before anything could be learned about replacement.
    WriteFileBytes(folder + "emlRepository.pvd", written);
    fs::create_directories(folder + "LogEvent");
    WriteFileBytes(folder + "LogEvent/Postvault.log", "the first run");
    fs::remove(folder + "emlTemplate.pvd");
    ASSERT_EQ(Prepare(), "");
    EXPECT_TRUE(ReadFileBytes(folder + "emlRepository.pvd") == written)
        << "an existing file is never replaced";
    EXPECT_EQ(ReadFileBytes(folder + "LogEvent/Postvault.log"), "the first run");
    EXPECT_TRUE(SameBytes(folder + "emlTemplate.pvd", share + "emlTemplate.pvd"));
    EXPECT_EQ(ModeOf(folder + "emlTemplate.pvd"), 0600u);
    EXPECT_EQ(NamesIn(folder),
              (std::set<std::string>{"LogEvent", kDataFiles[0], kDataFiles[1], kDataFiles[2]}));
}

TEST_F(InstalledLayout, AFolderThatCannotBeMadeOrFilledIsNamedAndNothingHalfMadeStays) {
    struct Row {
        const char* name;
        std::function<void(Layout&)> setUp;
        // A function, not a string, because the text holds the paths of the row's own Layout,
        // which does not exist yet when the table is built.
        std::function<std::string(const Layout&)> box;
        std::set<std::string> homeAfter;  // what the home folder holds afterwards
    };
    const Row rows[] = {
        {"a full disk during the second copy",
         [](Layout& t) {
             // Enough for the whole first file and 100 bytes of the second: if emlParameter.pvd
             // had 8192 bytes, the budget would be 8292 and emlTemplate.pvd would stop after 100.
             // This relies on the files being copied in that order.
             t.ops.writeBudget = static_cast<long>(fs::file_size(t.share + "emlParameter.pvd")) + 100;
         },
         [](const Layout& t) {
             return "The program folder " + t.folder + " cannot be made: copying " + t.share +
                    "emlTemplate.pvd failed (No space left on device).";
         },
         {}},
        {"a full disk at the first byte",
         [](Layout& t) { t.ops.writeBudget = 0; },
         [](const Layout& t) {
             return "The program folder " + t.folder + " cannot be made: copying " + t.share +
                    "emlParameter.pvd failed (No space left on device).";
         },
         {}},
        {"a home that takes no new folder",
         [](Layout& t) { t.ops.makeFolderError = EACCES; },
         [](const Layout& t) {
             // No file is named here, since making the folder fails before the first copy starts.
             return "The program folder " + t.folder + " cannot be made: Permission denied.";
         },
         {}},
        {"a home that takes no new file",
         [](Layout& t) { t.ops.createError = EROFS; },
         [](const Layout& t) {
             // Here the folders can be made and the first file cannot, so the preparation has to
             // take its new folders away again.
             return "The program folder " + t.folder + " cannot be made: copying " + t.share +
                    "emlParameter.pvd failed (Read-only file system).";
         },
         {}},
        {"a file where a folder above it belongs",
         [](Layout& t) { WriteFileBytes(t.dir / "home/.local", "x"); },
         [](const Layout& t) {
             // The file .local was there before the start, so it has to survive; hence it is the
             // one name in homeAfter.
             return "The program folder " + t.folder + " cannot be made: " + t.dir.path() +
                    "home/.local is no folder.";
         },
         {".local"}},
        {"a damaged installed data file",
         [](Layout& t) { WriteFileBytes(t.share + "emlTemplate.pvd", "truncated"); },
         [](const Layout& t) {
             // The text "truncated" has 9 characters, which gives the 9 bytes in the message. The
             // fault lies in the installed file, so the advice is to install again, not to move
             // something away.
             return "The installed data file " + t.share +
                    "emlTemplate.pvd is damaged (it is 9 bytes long, no whole "
                    "number of database pages), so the program folder " +
                    t.folder + " cannot be made; install Postvault again.";
         },
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs an untouched layout, because setUp changes its files or its operations;
        // the fixture's own is not used.
        Layout t;
        r.setUp(t);
        EXPECT_EQ(t.Prepare(), r.box(t));
        EXPECT_FALSE(fs::exists(t.folder));
        EXPECT_EQ(NamesIn(t.dir / "home"), r.homeAfter) << "the folders made above it are gone again";
    }
}

TEST_F(InstalledLayout, AMissingFileThatCannotBeCopiedInLeavesTheOthersAsTheyAre) {
    ASSERT_EQ(Prepare(), "");
    fs::remove(folder + "emlRepository.pvd");
    const std::string settings = ReadFileBytes(folder + "emlParameter.pvd");
    // Separate operations keep the fixture's free of faults for the last Prepare below.
    FaultyOperations full;
    // The probe takes 4096 bytes first, which leaves 1000 for the copy. A probe of another size
    // would need other budgets here and below.
    full.writeBudget = 4096 + 1000;  // the write probe's block passes, the copy finds the disk full
    EXPECT_EQ(PrepareProgramFolder(Choice(), full), "The program folder " + folder +
                                                        " cannot take a copy of " + share +
                                                        "emlRepository.pvd: No space left on device.");
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{kDataFiles[0], kDataFiles[1]}))
        << "no partial copy, no temporary file";
    EXPECT_TRUE(ReadFileBytes(folder + "emlParameter.pvd") == settings);
    // A copy that takes the disk's last room: the probe after it tells.
    FaultyOperations lastRoom;
    // For a file of N bytes the budget is 4096 + N: the first probe and the copy use it up to
    // exactly 0, so the second probe fails. That is why the box speaks of a folder that cannot be
    // written and not of a failed copy. It needs the repository still missing, as the failed
    // attempt above left it.
    lastRoom.writeBudget = 4096 + static_cast<long>(fs::file_size(share + "emlRepository.pvd"));
    EXPECT_EQ(PrepareProgramFolder(Choice(), lastRoom),
              "The program folder " + folder + " cannot be written: No space left on device.");
    EXPECT_TRUE(SameBytes(folder + "emlRepository.pvd", share + "emlRepository.pvd"))
        << "the complete copy stays";
    // Removed again so that the last start has a file to fill in.
    fs::remove(folder + "emlRepository.pvd");
    // With room again the next start completes it.
    EXPECT_EQ(Prepare(), "");
    EXPECT_TRUE(SameBytes(folder + "emlRepository.pvd", share + "emlRepository.pvd"));
}

TEST_F(InstalledLayout, AFolderThatExistsButTakesNoWriteIsNamed) {
    ASSERT_EQ(Prepare(), "");
    struct Row {
        const char* name;
        int createError;
        long writeBudget;
        const char* why;
    };
    const Row rows[] = {
        {"another user's folder", EACCES, -1, "Permission denied"},
        {"a read-only file system", EROFS, -1, "Read-only file system"},
        {"a full disk", 0, 0, "No space left on device"},
    };
    // All data files are in place, so no copy is due and the error meets the write probe. The
    // names are compared afterwards because a probe whose write failed must be removed too.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FaultyOperations faulty;
        faulty.createError = r.createError;
        faulty.writeBudget = r.writeBudget;
        EXPECT_EQ(PrepareProgramFolder(Choice(), faulty),
                  "The program folder " + folder + " cannot be written: " + r.why + ".");
        EXPECT_EQ(NamesIn(folder), (std::set<std::string>{kDataFiles[0], kDataFiles[1], kDataFiles[2]}));
    }
}

// The preparation's box for `choice` as the user `uid` sees it, from a child process.
std::string PrepareAs(uid_t uid, const ProgramFolderChoice& choice) {
    // The child's memory is its own after the fork, so its box has to come back through a pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first: once the user is no longer root, setgid would be refused. The
        // child leaves through _exit, which skips the exit handlers and buffered output it
        // inherited from the test program.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        FolderOperations ops;
        const std::string box = PrepareProgramFolder(choice, ops);
        // An empty box writes 0 bytes and still counts as success; a short write ends with code 3.
        const ssize_t w = ::write(pipeFds[1], box.data(), box.size());
        ::_exit(w == static_cast<ssize_t>(box.size()) ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string box;
    char buffer[512];
    // The read returns 0 once every write end is closed, so the parent must have closed its own
    // copy first or this loop would wait forever.
    for (ssize_t r; (r = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        box.append(buffer, static_cast<std::size_t>(r));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any other ending gives a text that equals no box, so a broken child cannot pass for a
    // result.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? box : "the child failed";
}

TEST_F(InstalledLayout, AFolderWithoutWritePermissionIsNamed) {
    // The system's own refusal, without the faulty operations: a folder of another user
    // (for root: the user nobody meets root's folder).
    ASSERT_EQ(Prepare(), "");
    const std::string box = "The program folder " + folder + " cannot be written: Permission denied.";
    // An ordinary user can take the write permission from a folder of their own. Root is not held
    // back by mode bits, so for root the preparation runs as another user further down.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms(0500));
        EXPECT_EQ(Prepare(), box);
        // Without write permission on the folder the files in it could not be deleted afterwards.
        fs::permissions(folder, fs::perms(0700));
        return;
    }
    // Opens the path for the other user: the private folders are 0700 and could not even be
    // entered. With 0755 they can be entered but not written to. The climb stops at the system's
    // temporary directory, whose mode must stay as it is.
    for (fs::path p = folder; p.has_relative_path(); p = p.parent_path()) {
        if (p == fs::temp_directory_path()) break;
        ::chmod(p.c_str(), 0755);
    }
    // The data files, mode 0600 and root's, are closed to this user as well, yet the box expected
    // is the one about writing.
    EXPECT_EQ(PrepareAs(65534, Choice()), box);
}

TEST_F(InstalledLayout, ADataFileThatIsNoDataFileIsNamedWithTheFolder) {
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
    };
    std::string plain(4096, '\0');
    // An unencrypted SQLite file begins with these 16 bytes, the last of them a NUL, so the length
    // is given explicitly; otherwise the string would end at 15. The size is a whole page, so the
    // file passes the length check and is refused for its header.
    plain.replace(0, 16, std::string("SQLite format 3\0", 16));
    // The text "settings=1" with its line end makes the 11 bytes of the message. The pipe has to
    // be recognised by its type, as opening one for reading can block until a writer comes. The
    // dangling link must count as present, not as a missing file to be filled in.
    const Row rows[] = {
        {"an empty file", [](const std::string& p) { WriteFileBytes(p, ""); }, "it is empty"},
        {"a text file", [](const std::string& p) { WriteFileBytes(p, "settings=1\n"); },
         "it is 11 bytes long, no whole number of database pages"},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, "it is a folder"},
        {"a named pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "it is no regular file"},
        {"an unencrypted database", [&](const std::string& p) { WriteFileBytes(p, plain); },
         "it is an unencrypted database"},
        {"a link to nowhere", [&](const std::string& p) { fs::create_symlink("/nonexistent/pv", p); },
         "it cannot be read (No such file or directory)"},
    };
    for (const Row& r : rows) {
        for (const char* f : kDataFiles) {
            SCOPED_TRACE(std::string(r.name) + " as " + f);
            Layout t;
            ASSERT_EQ(t.Prepare(), "");
            // The name has to be free first: making a folder, a pipe or a link fails where a file
            // already exists.
            fs::remove(t.folder + f);
            r.make(t.folder + f);
            EXPECT_EQ(t.Prepare(), "The program folder " + t.folder + " holds a file " + f +
                                       " that is no data file of Postvault: " + r.why +
                                       ". Move it away, and the next start puts a new one in its place.");
        }
    }
}

TEST(ProgramFolderBuildTree, MissingFolderAndBadDataFileAreNamedWithoutAdvice) {
    TempDir dir;
    FolderOperations ops;
    // An empty installed data folder means that there is nothing to copy from, so the preparation
    // makes no folder and gives no advice about a new file.
    const ProgramFolderChoice choice{dir / "prog/", "", ""};
    EXPECT_EQ(PrepareProgramFolder(choice, ops),
              "The program folder " + dir.path() +
                  "prog/ does not exist: it holds the data files emlParameter.pvd, emlTemplate.pvd and "
                  "emlRepository.pvd.");
    EXPECT_FALSE(fs::exists(dir / "prog"));
    fs::create_directory(dir / "prog");
    EXPECT_EQ(PrepareProgramFolder(choice, ops), "") << "missing files are the repository's open to report";
    // A missing data file is accepted in a build tree, but one that is present must still look
    // like a data file.
    WriteFileBytes(dir / "prog/emlTemplate.pvd", "");
    EXPECT_EQ(PrepareProgramFolder(choice, ops),
              "The program folder " + dir.path() +
                  "prog/ holds a file emlTemplate.pvd that is no data file "
                  "of Postvault: it is empty.");
}

TEST(ProgramFolderBuildTree, TheBuildsOwnDataFilesArePlausible) {
    // Every Layout starts from copies of these files, so if one of them were refused here, the
    // tests above would fail for that reason.
    for (const char* f : kDataFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(WhyNoDataFile(test::DataFilesDir() + f), "");
    }
}

// Main ends at once with the one box when the folder cannot be used, before any log.
TEST(ProgramFolderStartup, MainEndsWithTheBoxAndWritesNothing) {
    // The application state is shared by the whole process, so what an earlier test left is
    // cleared before Main runs.
    ResetAppState();
    win::SetLocale("en-US");
    TempDir dir;
    fs::create_directories(dir / "prog");
    for (const char* f : kDataFiles)
        fs::copy_file(test::DataFilesDir() + f, dir / (std::string("prog/") + f));
    // These 14 characters give the 14 bytes in the box. The other two files stay good copies, so
    // this one alone can be the cause.
    WriteFileBytes(dir / "prog/emlParameter.pvd", "not a database");
    ScopedEnv app("POSTVAULT_APP_FOLDER", dir / "prog");
    test::ScriptedUserInterface ui;
    EXPECT_FALSE(Main());
    EXPECT_EQ(ui.startMainWindowCount, 0);
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error: The program folder " + dir.path() +
                                                      "prog/ holds a file emlParameter.pvd that is no data "
                                                      "file of Postvault: it is 14 bytes long, no whole "
                                                      "number of database pages."});
    EXPECT_FALSE(fs::exists(dir / "prog/LogEvent"));
    ResetAppState();
}

}  // namespace
}  // namespace pv
