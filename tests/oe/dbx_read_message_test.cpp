// The mailbox reader on its own: a message read into memory with a few large reads, and
// chains that loop or run past the end of the file, with nothing shown or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "oe/dbx_file.h"
#include "oe/dbx_reader.h"
#include "support/dbx_writer.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// A message of about a megabyte: two thousand data blocks.
std::string LargeText() {
    std::string text = "From: <a@b.example>\r\nSubject: large\r\n\r\n";
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "line " + std::to_string(i) + " of the large message\r\n";
    return text;
}

TEST(ReadMessage, ChainsIntactLoopingAndCut) {
    test::TempDir dir;
    test::UseProgramFolder(dir);
    test::ScriptedUserInterface ui;
    const std::string path = dir / "Inbox.dbx";
    struct Case {
        const char* name;
        std::function<void(test::DbxBuilder&, const test::DbxLayout&)> damage;
        std::uint64_t cutTo;  // the file cut to this size, 0 for not at all
        DbxMessageResult result;
        std::string problem;  // a part of the reader's reason
    };
    const Case cases[] = {
        {"intact", [](auto&, auto&) {}, 0, DbxMessageResult::New, ""},
        {"the chain loops back to its first block",
         [](auto& b, auto& l) { b.PutWord(l.blockOffsets[0][1500] + 12, l.blockOffsets[0][0]); }, 0,
         DbxMessageResult::Unreadable, "321 Invalid file format"},
        {"the chain runs past the end of the file",
         [](auto& b, auto& l) { b.PutWord(l.blockOffsets[0][700] + 12, 0x7ffffff0); }, 0,
         DbxMessageResult::Unreadable, "lies past the end of the file"},
        {"a block says it holds more than the rest of the file",
         [](auto& b, auto& l) { b.PutWord(l.blockOffsets[0][800] + 8, 0xffffffff); }, 0,
         DbxMessageResult::Unreadable, "is cut off by the end of the file"},
    };
    test::DbxMessage m;
    m.text = LargeText();
    m.subject = "large";
    m.time = test::MakeFileTime(2005, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DbxBuilder b(false);
        const test::DbxLayout layout = test::BuildMailbox(b, {m}, {{-1, {{0, -1}}}});
        ASSERT_GT(layout.blockOffsets[0].size(), 1500u);
        c.damage(b, layout);
        b.Save(path);
        if (c.cutTo) fs::resize_file(path, c.cutTo);
        DbxFile f(path);
        DbxReaderState state;
        const DbxMessageRead r = dbxReadMessage(f, layout.infoOffsets[0], state, {});
        EXPECT_EQ(r.result, c.result);
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        EXPECT_EQ(r.entryId, "large_20050101000000");
        EXPECT_TRUE(r.notKnown);
        if (c.result == DbxMessageResult::New) {
            EXPECT_EQ(r.bytes, m.text);
        } else {
            EXPECT_TRUE(r.bytes.empty());
        }
        // A read per window of the file, not one per block.
        EXPECT_LE(f.ReadCount(), 2 + f.Size() / (DbxFile::kWindowBytes / 2)) << f.ReadCount();
        // Nothing shown, nothing written: what a failure reports waits among the notices.
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_FALSE(fs::exists(AppState().TempMessageFile));
        int errors = 0;
        for (const Notice& n : r.notices) errors += n.kind == Notice::Kind::Error;
        EXPECT_EQ(errors, c.problem.find("321") != std::string::npos ? 1 : 0);
    }
}

TEST(ReadMessage, AKnownMessageIsNotRead) {
    test::TempDir dir;
    test::UseProgramFolder(dir);
    const std::string path = dir / "Inbox.dbx";
    test::DbxMessage m;
    m.text = LargeText();
    m.subject = "large";
    m.time = test::MakeFileTime(2005, 1, 1);
    const test::DbxLayout layout = test::WriteMailbox(path, {m});
    DbxFile f(path);
    DbxReaderState state{0x1234};
    std::vector<std::string> asked;
    const DbxMessageRead r = dbxReadMessage(f, layout.infoOffsets[0], state, [&](const std::string& id) {
        asked.push_back(id);
        return true;
    });
    EXPECT_EQ(r.result, DbxMessageResult::Known);
    EXPECT_EQ(asked, std::vector<std::string>{"large_20050101000000"});
    EXPECT_FALSE(r.notKnown);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(state.lastBlockEnd, 0x1234u);  // no block read
    EXPECT_LE(f.ReadCount(), 2u);
}

}  // namespace
}  // namespace pv
