// The mailbox reader against files of the fixture writer: walk orders, entry addresses,
// time values, subject keys, broken chains and hostile structures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "app/app_state.h"
#include "app/import_tally.h"
#include "import/run/message_store.h"
#include "oe/dbx_reader.h"
#include "oe/oe_folders.h"
#include "oe/test_store.h"
#include "platform/err.h"
#include "platform/oledate.h"
#include "support/dbx_writer.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

using test::DbxMessage;
using test::DbxTree;
using test::MakeFileTime;

std::string Text(int i) {
    return "Subject: m" + std::to_string(i) + "\r\n\r\nbody of message " + std::to_string(i) + "\r\n";
}

std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

DbxMessage Msg(int i, std::uint64_t time = MakeFileTime(2004, 5, 6, 7, 8, 9)) {
    DbxMessage m;
    m.text = Text(i);
    m.subject = "m" + std::to_string(i);
    m.time = time + static_cast<std::uint64_t>(i) * 10000000ULL;  // one second apart
    return m;
}

std::vector<DbxMessage> Msgs(int n) {
    std::vector<DbxMessage> v;
    for (int i = 0; i < n; ++i) v.push_back(Msg(i));
    return v;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseProgramFolder(dir);
        SetMessageStore(&store);
        path = dir / "Inbox.dbx";
    }
    void TearDown() override { SetMessageStore(nullptr); }

    // Walks the file as a load takes it: the reader's items, each taken for the run in turn
    // (counted, reported, a new one handed to handler); a failure of the walk is raised.
    void WalkItems(const std::string& p, const FolderContext& context, const DbxItemHandler& handler) {
        if (run.Cancelled()) return;
        DbxReaderState state{run.lastBlockEnd};
        std::optional<Failure> failed;
        dbxWalkMailboxItems(
            p, context, state, [this](const std::string& id) { return Store(run.session).IsEmailExist(id); },
            [&](DbxWalkItem&& item) {
                run.lastBlockEnd = state.lastBlockEnd;
                if (item.kind == DbxWalkItem::Kind::FolderFailed) {
                    ReplayNotices(item.notices);
                    failed.emplace(item.failure.number, item.failure.description);
                    return false;
                }
                return dbxTakeWalkItem(run, item, p, context, true, false, handler);
            },
            nullptr);
        run.lastBlockEnd = state.lastBlockEnd;
        if (failed) throw *failed;
    }

    // Walks the file; the text of each message handed to the handler.
    std::vector<std::string> Walk(const std::string& p) {
        std::vector<std::string> texts;
        ids.clear();
        WalkItems(p, FolderContext{"Inbox", "", "U"}, [&](DbxWalkItem& item) {
            texts.push_back(item.message.bytes);
            ids.push_back(item.message.entryId);
        });
        return texts;
    }
    std::vector<std::string> Walk() { return Walk(path); }

    std::vector<std::string> TextsOf(std::initializer_list<int> order) {
        std::vector<std::string> v;
        for (int i : order) v.push_back(Text(i));
        return v;
    }

    test::TempDir dir;
    test::ScriptedUserInterface ui;
    test::KnownIdStore store;
    ImportRun run{ProgramSession()};  // the walk's run: its reader state, tally and cancel flag
    std::string path;
    std::vector<std::string> ids;
};

TEST_F(ReaderTest, WalkOrders) {
    struct Case {
        const char* name;
        DbxTree tree;
        int messages;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"leaf root: entry order", {{-1, {{0, -1}, {1, -1}, {2, -1}}}}, 3, {0, 1, 2}},
        {"root with left child: left first, then each entry's child before the entry",
         {{1, {{2, 2}, {3, -1}}}, {-1, {{0, -1}, {1, -1}}}, {-1, {{4, -1}}}},
         5,
         {0, 1, 4, 2, 3}},
        {"three levels: the third level is read too",
         {{1, {{3, 2}}}, {-1, {{0, 3}}}, {-1, {{4, -1}}}, {-1, {{1, -1}, {2, -1}}}},
         5,
         {1, 2, 0, 4, 3}},
        {"left chain four deep",
         {{1, {{3, -1}}}, {2, {{2, -1}}}, {3, {{1, -1}}}, {-1, {{0, -1}}}},
         4,
         {0, 1, 2, 3}},
        {"entries without object or child are passed over", {{-1, {{-1, -1}, {0, -1}, {-1, -1}}}}, 1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteMailbox(path, Msgs(c.messages), c.tree);
        std::vector<std::string> want;
        for (int i : c.order) want.push_back(Text(i));
        EXPECT_EQ(Walk(), want);
        EXPECT_TRUE(ui.boxes.empty());
    }
}

TEST_F(ReaderTest, BalancedTreesOfAnyFanOutAreReadWhole) {
    for (int fanout : {2, 3, 51}) {
        SCOPED_TRACE(fanout);
        const int n = 300;
        test::MailboxOptions o;
        o.fanout = fanout;
        test::WriteMailbox(path, Msgs(n), o);
        const auto texts = Walk();
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), static_cast<std::size_t>(n));
        EXPECT_EQ(texts.size(), static_cast<std::size_t>(n));
    }
}

// The messages' private text stays in memory: the walk writes no file of it.
TEST_F(ReaderTest, TheWalkWritesNoTemporaryMessageFile) {
    test::WriteMailbox(path, Msgs(1));
    ASSERT_EQ(Walk().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(AppState().TempMessageFile));
    EXPECT_TRUE(std::filesystem::is_empty(AppState().EmailFileFolder));
}

TEST_F(ReaderTest, EmptyMailboxYieldsNothingAnEmptyOrCutFileIsUnreadable) {
    test::WriteMailbox(path, {});
    EXPECT_TRUE(Walk().empty());
    EXPECT_TRUE(ui.boxes.empty());
    // No mailbox at all: the walk fails, so that the load counts the folder as unreadable
    // rather than as empty.
    const std::string whole = test::ReadFileBytes(path);
    for (const std::string& bytes : {std::string(), whole.substr(0, 100), std::string(whole.size(), '\0'),
                                     std::string(0x24BC, '\0') + whole.substr(0x24BC)}) {
        SCOPED_TRACE(bytes.size());
        test::WriteFileBytes(path, bytes);
        try {
            Walk();
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.Number(), 321);
        }
    }
}

TEST_F(ReaderTest, EntryAddresses) {
    struct Case {
        const char* name;
        DbxMessage::Address mode;
        std::uint32_t raw;
        std::uint32_t blocksFrom;
    };
    const Case cases[] = {
        {"direct value", DbxMessage::Address::Direct, 0, 0},
        {"offset kept after the time value", DbxMessage::Address::InValues, 0, 0},
        {"value 200: address from the 4 bytes after the time", DbxMessage::Address::InValues, 200, 0},
        {"value 9000: starts where the last message ended", DbxMessage::Address::Raw, 9000, 0},
        {"high address (8 MB and more) taken as is", DbxMessage::Address::Direct, 0, 0x800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.lastBlockEnd = 0;
        auto msgs = Msgs(3);
        msgs[1].address = c.mode;
        msgs[1].rawAddress = c.raw;
        msgs[1].text = std::string(1500, 'x') + "\r\n";  // three blocks
        test::MailboxOptions o;
        o.blocksFrom = c.blocksFrom;
        const auto layout = test::WriteMailbox(path, msgs, {{-1, {{0, -1}, {1, -1}, {2, -1}}}}, o);
        if (c.blocksFrom) {
            ASSERT_GE(layout.blockOffsets[1][0], 0x800000u);
        }
        const auto texts = Walk();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1], msgs[1].text);
        // After a message, LastBlockEnd is its last block's end.
        const std::uint32_t last = layout.blockOffsets[2].back();
        EXPECT_EQ(run.lastBlockEnd, last + 0x200 + 16);
    }
}

// Info objects that all name the first block of one large message: no block belongs to
// two messages, so together the walk's messages copy no more than the file holds, and the
// objects past that are unreadable instead of copying the chain again and again.
TEST_F(ReaderTest, InfoObjectsSharingOneChainCopyNoMoreThanTheFile) {
    auto msgs = Msgs(40);
    msgs[0].text = std::string(60000, 'x') + "\r\n";
    test::MailboxOptions o;
    o.blocksFrom = 0x10000;  // block addresses the entries give as they are
    const std::uint32_t chain = test::WriteMailbox(path, msgs, o).blockOffsets[0][0];
    for (std::size_t i = 1; i < msgs.size(); ++i) {
        msgs[i].address = DbxMessage::Address::Raw;
        msgs[i].rawAddress = chain;
    }
    ASSERT_EQ(test::WriteMailbox(path, msgs, o).blockOffsets[0][0], chain);
    const auto texts = Walk();
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], msgs[0].text);
    EXPECT_LT(texts.size(), msgs.size());
    std::uintmax_t copied = 0;
    for (const auto& t : texts) copied += t.size();
    EXPECT_LE(copied, std::filesystem::file_size(path));
}

TEST_F(ReaderTest, TimeValuesUpToTodayAreFound) {
    struct Case {
        const char* name;
        std::uint64_t time;
        std::string idTail;
    };
    const Case cases[] = {
        {"2004", MakeFileTime(2004, 2, 29, 23, 59, 58), "_20040229235958"},
        {"2011", MakeFileTime(2011, 3, 4, 5, 6, 7), "_20110304050607"},
        {"2025", MakeFileTime(2025, 12, 31, 0, 0, 1), "_20251231000001"},
        {"after tomorrow: no time value, the zero date", MakeFileTime(2049, 1, 1), "_18991230000000"},
        {"1989: outside the window", MakeFileTime(1989, 12, 31), "_18991230000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Msg(0);
        m.time = c.time;
        test::WriteMailbox(path, {m});
        ASSERT_EQ(Walk().size(), 1u);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_TRUE(ids[0].ends_with(c.idTail)) << ids[0];
    }
    // Found, the subject right after it makes the key.
    auto m = Msg(0);
    m.time = MakeFileTime(2025, 6, 1, 12, 0, 0);
    test::WriteMailbox(path, {m});
    Walk();
    EXPECT_EQ(ids.at(0), "m0_20250601120000");
    EXPECT_EQ(FormatIsoDate(run.info.Time.value_or(0)), "2025-06-01 12:00:00");
}

TEST_F(ReaderTest, TimeSearchBeginsWithTheValues) {
    // A time whose low half, read as the high half of a value that begins with the last
    // index entry, would itself pass for a time in 2001.
    const std::uint64_t t = (MakeFileTime(2005, 6, 7, 8, 9, 10) & 0xffffffff00000000ULL) | 0x01c12345ULL;
    auto m = Msg(0, t);
    test::WriteMailbox(path, {m});
    Walk();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(run.info.Subject, "m0");
    EXPECT_TRUE(ids[0].starts_with("m0_2005060")) << ids[0];
}

TEST_F(ReaderTest, TwoMessagesOfOneSecondKeepTheirOwnIds) {
    test::WriteMailbox(path, {Msg(0, MakeFileTime(2015, 1, 1)), Msg(1, MakeFileTime(2015, 1, 1))});
    Walk();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

TEST(ParseMessageInfoTest, SubjectAndKey) {
    test::ScriptedUserInterface ui;
    struct Case {
        const char* name;
        std::string values;
        std::string subject;
        std::string key;
    };
    std::string ft2015(8, '\0');
    const std::uint64_t t = MakeFileTime(2015, 7, 1);
    for (int i = 0; i < 8; ++i)
        ft2015[static_cast<std::size_t>(i)] = static_cast<char>((t >> (8 * i)) & 0xff);
    const Case cases[] = {
        {"plain ASCII", std::string("Hello world\0rest", 16), "Hello world", "Hello world"},
        {"0xE9 maps to 0x69 in the key", std::string("Caf\xe9\0", 5), "Caf\xc3\xa9", "Cafi"},
        {"0x80..0x9F map to 0x20..0x3F", std::string("\x80\x9f\xff\0", 4), "\xe2\x82\xac\xc5\xb8\xc3\xbf",
         " ?\x7f"},
        {"empty subject", std::string("\0", 1), "no subject", "no subject"},
        {"blank subject", std::string("  \t \0", 5), "no subject", "no subject"},
        {"values that begin with a 2015 time", ft2015 + std::string("Subject\0", 8), "no subject",
         "no subject"},
    };
    MessageInfoRecord info;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ParseMessageInfo(c.values, 1000.5, info));
        EXPECT_EQ(info.Subject, c.subject);
        EXPECT_EQ(info.SubjectKey, c.key);
        EXPECT_EQ(info.Time, OptDate(1000.5));
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST(ParseMessageInfoTest, UnterminatedSubjectIsReportedAndNotReused) {
    test::TempDir dir;
    test::UseProgramFolder(dir);
    test::ScriptedUserInterface ui;
    MessageInfoRecord info;
    ParseMessageInfo(std::string("Old\0", 4), 1, info);
    ParseMessageInfo("Cut off", 2, info);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Error: 9 Subscript out of range\r\nParseMessageInfo\r\nCut off");
    EXPECT_EQ(info.Subject, "Cut off");
}

TEST_F(ReaderTest, KnownMessageIsNotCopied) {
    test::WriteMailbox(path, {Msg(0, MakeFileTime(2005, 1, 1)), Msg(1, MakeFileTime(2005, 1, 1))});
    store.known.insert("m0_20050101000000");
    const auto texts = Walk();
    EXPECT_EQ(texts, TextsOf({1}));
    EXPECT_EQ(ui.statusTexts.at(0), (std::pair<int, std::string>{1, "m0"}));

    // NewMessageFound keeps its value for a known message.
    store.known.insert("m1_20050101000001");
    run.newMessageFound = false;
    EXPECT_TRUE(Walk().empty());
    EXPECT_FALSE(run.newMessageFound);
}

TEST_F(ReaderTest, BrokenSecondBlockEndsTheMessage) {
    auto m = Msg(0);
    m.text = std::string(0x200, 'a') + std::string(0x200, 'b') + "tail";
    test::DbxBuilder b(false);
    const auto layout = test::BuildMailbox(b, {m}, {{-1, {{0, -1}}}});
    b.PutWord(layout.blockOffsets[0][1], 0x1234);  // second block fails its self check
    b.Save(path);
    DbxFile file(path);
    DbxReaderState state;
    const DbxMessageRead read =
        dbxReadMessage(file, layout.infoOffsets[0], state, [](const std::string&) { return false; });
    EXPECT_EQ(read.result, DbxMessageResult::Unreadable);
    EXPECT_EQ(read.problem, "the block at 0x" + Hex(layout.blockOffsets[0][1]) + " fails its self check");
    ReplayNotices(read.notices);  // what reading reported is no box
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(read.notKnown);
}

TEST_F(ReaderTest, DamagedStructures) {
    struct Case {
        const char* name;
        std::function<void(test::DbxBuilder&, const test::DbxLayout&)> damage;
        std::size_t handed;       // messages handed to the handler
        std::vector<int> intact;  // messages among them with their exact text
        int unreadable;           // messages counted as unreadable
        std::string logged;       // text the log holds, or empty for no report
    };
    const std::string fmt = "Error: Program can't recognize file format. ";
    const Case cases[] = {
        {"info object fails its self check",
         [](auto& b, auto& l) { b.PutWord(l.infoOffsets[1], 7); },
         2,
         {0, 2},
         1,
         fmt},
        {"length below 29",
         [](auto& b, auto& l) { b.PutWord(l.infoOffsets[1] + 4, 28); },
         2,
         {0, 2},
         1,
         "Error: 9 Subscript out of range\r\ndbxMessageToFile\r\n"},
        {"length of gigabytes",
         [](auto& b, auto& l) { b.PutWord(l.infoOffsets[1] + 4, 0xfffffff0); },
         3,
         {0, 1, 2},
         0,
         ""},
        {"block chain loops back",
         [](auto& b, auto& l) { b.PutWord(l.blockOffsets[1][1] + 12, l.blockOffsets[1][0]); },
         2,
         {0, 2},
         1,
         "Error: 321 Invalid file format\r\ndbxMessageToFile\r\n"},
        {"block count of gigabytes: more than the file holds",
         [](auto& b, auto& l) { b.PutWord(l.blockOffsets[1][1] + 8, 0xffffffff); },
         2,
         {0, 2},
         1,
         "is cut off by the end of the file"},
        {"object offset past the end",
         [](auto& b, auto& l) { b.PutWord(l.nodeOffsets[0] + 0x18 + 12, 0x7ffffff0); },
         2,
         {0, 1},
         1,
         fmt},
        {"child node fails its self check",
         [](auto& b, auto& l) { b.PutWord(l.nodeOffsets[1], 3); },
         2,
         {0, 2},
         1,
         fmt},
        {"child node points back at the root",
         [](auto& b, auto& l) { b.PutWord(l.nodeOffsets[1] + 0x18 + 4, l.nodeOffsets[0]); },
         3,
         {1, 0, 2},
         0,
         ""},
        {"child node past the end of the file",
         [](auto& b, auto& l) { b.PutWord(l.nodeOffsets[0] + 0x18 + 4, 0x7ffffff0); },
         2,
         {0, 2},
         1,
         fmt},
        {"left child is the node itself",
         [](auto& b, auto& l) { b.PutWord(l.nodeOffsets[1] + 8, l.nodeOffsets[1]); },
         3,
         {0, 1, 2},
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(AppState().LogFile);
        run.tally = ImportTally{};
        ImportTally& tally = run.tally;
        run.lastBlockEnd = 0;
        auto msgs = Msgs(3);
        msgs[1].text = std::string(1200, 'q');
        test::DbxBuilder b(false);
        // Root: message 0 with child node 1 (message 1), then message 2.
        const auto layout = test::BuildMailbox(b, msgs, {{-1, {{0, 1}, {2, -1}}}, {-1, {{1, -1}}}});
        c.damage(b, layout);
        b.Save(path);
        const auto texts = Walk();
        EXPECT_EQ(texts.size(), c.handed);
        const std::set<std::string> got(texts.begin(), texts.end());
        for (int i : c.intact) EXPECT_TRUE(got.count(msgs[static_cast<std::size_t>(i)].text)) << i;
        EXPECT_EQ(tally.unreadableMessages, c.unreadable);
        // Reports go to the log; the load's end says it in one box.
        EXPECT_TRUE(ui.boxes.empty());
        const std::string log = test::ReadFileBytes(AppState().LogFile);
        if (c.logged.empty()) {
            EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("Unreadable = Inbox\r\n" + path + "\r\n"), std::string::npos) << log;
        }
    }
}

// Message-info objects whose index entries are not in the common order (index, flags, time,
// address) are read by the entries' types.
TEST_F(ReaderTest, InfoObjectsWithoutFlagsOrTime) {
    struct Case {
        const char* name;
        bool withTime;
        bool flagsRetyped;  // the flags entry carries another type: the message "lacks" it
        std::string idTail;
    };
    const Case cases[] = {
        {"no time entry: the zero date", false, false, "_18991230000000"},
        {"no flags entry: the time is still found", true, true, "_20040506070809"},
        {"neither", false, true, "_18991230000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.tally = ImportTally{};
        ImportTally& tally = run.tally;
        run.lastBlockEnd = 0;
        std::vector<DbxMessage> msgs;
        for (int i = 0; i < 63; ++i) {
            DbxMessage m =
                Msg(i, MakeFileTime(2004, 5, 6, 7, 8, 9) - static_cast<std::uint64_t>(i) * 10000000ULL);
            m.withTime = c.withTime;
            msgs.push_back(m);
        }
        test::DbxBuilder b(false);
        const auto layout = test::BuildMailbox(b, msgs, test::BalancedTree(63, 5));
        if (c.flagsRetyped)
            for (std::uint32_t at : layout.infoOffsets) b.PutByte(at + 0x10, 0x9f);
        b.Save(path);
        const auto texts = Walk();
        EXPECT_EQ(texts.size(), 63u);
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), 63u);
        ASSERT_FALSE(ids.empty());
        EXPECT_TRUE(ids[0].ends_with(c.idTail)) << ids[0];
        std::set<std::string> subjects;
        for (const auto& id : ids) subjects.insert(id.substr(0, id.find('_')));
        EXPECT_EQ(subjects.size(), 63u) << "each subject read from its own entry";
        EXPECT_EQ(tally.unreadableMessages, 0);
        EXPECT_TRUE(ui.boxes.empty());
    }
}

// A file cut inside the blocks of its messages (the index before them): the messages
// before the cut load whole; the one cut and those after it are counted, each with a log line.
TEST_F(ReaderTest, TruncatedMailboxLoadsWhatPrecedesTheCut) {
    const int n = 10;
    test::DbxBuilder b(false);
    const std::uint32_t root = b.ReserveNode(n);
    std::vector<std::uint32_t> objects;
    for (int i = 0; i < n; ++i)
        objects.push_back(
            b.AddInfoObject({test::DbxBuilder::Direct(0x00, i + 1), test::DbxBuilder::Direct(0x01, 0x10081),
                             test::DbxBuilder::Time(0x02, Msg(i).time), test::DbxBuilder::Direct(0x04, 0),
                             test::DbxBuilder::Text(0x05, "m" + std::to_string(i))}));
    std::vector<test::DbxBuilder::NodeEntry> entries;
    for (std::uint32_t o : objects) entries.push_back({o, 0, 0});
    b.FillNode(root, 0, entries);
    b.SetRoot(root, n);
    b.PadTo(0x10000);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < n; ++i) {
        first.push_back(b.AddBlocks(Text(i) + std::string(700, 'x')));  // two blocks each
        b.PutWord(objects[static_cast<std::size_t>(i)] + 0x18, (first.back() << 8) | 0x84);
    }
    const std::string whole = b.Bytes();
    test::WriteFileBytes(path,
                         whole.substr(0, first[6] + 0x200 + 16 + 40));  // inside message 6's second block

    run.tally = ImportTally{};
    ImportTally& tally = run.tally;
    const auto texts = Walk();
    ASSERT_EQ(texts.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(texts[static_cast<std::size_t>(i)], Text(i) + std::string(700, 'x'));
    EXPECT_EQ(tally.unreadableMessages, 4);
    const std::string log = test::ReadFileBytes(AppState().LogFile);
    EXPECT_NE(log.find("Unreadable = Inbox\r\n" + path + "\r\nmessage 7 of the folder, info object at 0x" +
                       Hex(objects[6]) + ": the block at 0x" + Hex(first[6] + 0x210) +
                       " is cut off by the end of the file"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("message 10 of the folder, info object at 0x" + Hex(objects[9]) + ": the block at 0x" +
                       Hex(first[9]) + " lies past the end of the file"),
              std::string::npos)
        << log;
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ReaderTest, RootPastTheEndIsAnUnreadableFolder) {
    const auto layout = test::WriteMailbox(path, Msgs(3));
    test::WriteFileBytes(path, test::ReadFileBytes(path).substr(0, layout.root));  // the root node is last
    run.tally = ImportTally{};
    ImportTally& tally = run.tally;
    EXPECT_TRUE(Walk().empty());
    EXPECT_EQ(tally.unreadableFolders, 1);
    EXPECT_NE(test::ReadFileBytes(AppState().LogFile).find("Unreadable folder = Inbox\r\n"),
              std::string::npos);
}

TEST_F(ReaderTest, TruncatedFilesNeverReadOutOfBounds) {
    auto msgs = Msgs(20);
    const auto layout = test::WriteMailbox(path, msgs, test::MailboxOptions{3, 0, ""});
    const std::string whole = test::ReadFileBytes(path);
    for (std::size_t cut = 0; cut < whole.size(); cut += 397) {
        SCOPED_TRACE(cut);
        test::WriteFileBytes(path, whole.substr(0, cut));
        // Cut within the header, the file is no mailbox: the walk fails (never an empty one).
        try {
            EXPECT_LE(Walk().size(), msgs.size());
        } catch (const Failure& f) {
            EXPECT_LT(cut, 0x24BCu);
            EXPECT_EQ(f.Number(), 321);
        }
    }
    (void)layout;
}

TEST_F(ReaderTest, MissingMailboxReachesTheCaller) {
    EXPECT_THROW(Walk(dir / "Nothing.dbx"), pv::Failure);
}

TEST_F(ReaderTest, CancelStopsBetweenMessages) {
    test::WriteMailbox(path, Msgs(5));
    int seen = 0;
    WalkItems(path, FolderContext{}, [&](DbxWalkItem&) {
        if (++seen == 2) run.Cancel();
    });
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

// Hostile files that must be walked to an end without a crash, a hang or a read out of
// bounds, as a mailbox and as a folders file.
TEST_F(ReaderTest, GarbageFiles) {
    auto word = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    auto header = [&](std::uint32_t root) {
        std::string h(0x24bc, '\0');
        h.replace(0xe4, 4, word(root));
        h.replace(0x30, 4, word(root));
        return h;
    };
    // A node at 0x24bc that is its own child, entries pointing at themselves.
    std::string selfNode = header(0x24bc) + word(0x24bc) + word(0) + word(0x24bc) + std::string(5, '\0') +
                           "\x03" + std::string(6, '\0') + word(0x24bc) + word(0x24bc) + word(0) +
                           word(0x24bc) + word(0x24bc) + word(0) + word(0x24bc) + word(0) + word(0);
    // One message whose chain of 16-byte blocks runs from 0x4000 to the end of a 32 KB file,
    // every block claiming 0xFFFFFFFF bytes: each block reaches over all the blocks after it.
    std::string overreachingChain = header(0x24bc) + word(0x24bc) + std::string(13, '\0') + "\x01" +
                                    std::string(6, '\0') + word(0x24e0) + word(0) + word(0);
    overreachingChain += word(0x24e0) + word(0x100) + std::string("\0\0\x04\0", 4) + std::string(12, '\0') +
                         std::string("\x84\x00\x40\x00", 4);
    overreachingChain.resize(0x4000, '\0');
    for (std::uint32_t at = 0x4000; at < 0x8000; at += 16)
        overreachingChain += word(at) + word(0x200) + word(0xffffffff) + word(at + 16 < 0x8000 ? at + 16 : 0);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"all 0xFF", std::string(20000, '\xff')},
        {"header only, root past the end", header(0x7fffffff)},
        {"root in the header", header(0x10)},
        {"node that is its own child and object", selfNode},
        {"one byte", "\xc6"},
        {"240 zero bytes", std::string(240, '\0')},
        {"block chain whose every block reaches over the rest of the file", overreachingChain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileBytes(path, c.bytes);
        std::vector<std::string> texts;
        // Shorter than a header, without a tree: no mailbox, a folder that cannot be read.
        if (c.bytes.size() < 0x24bc)
            EXPECT_THROW(texts = Walk(), pv::Failure);
        else
            EXPECT_NO_THROW(texts = Walk());
        // No message, not even one cut short, holds more bytes than the file it came from.
        for (const auto& t : texts) EXPECT_LE(t.size(), c.bytes.size());
        // Nor is any of it, whole or cut short, written to a file.
        EXPECT_FALSE(std::filesystem::exists(AppState().TempMessageFile));
        OeTables tables;
        tables.stores.push_back({path, "u", dir.path()});
        EXPECT_NO_THROW(oeReadFoldersFile(tables, 1));
        for (int j = 1; j <= tables.FolderCount(1); ++j) oeFolderPath(tables, j, 1);
    }
}

}  // namespace
}  // namespace pv
