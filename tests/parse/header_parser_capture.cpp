/*
 * Turns a message, given as bytes or as a fixture name, into one parser run over a real file, and
 * reads back what the run left in the store and the log folder. SetUp has to come first, as it
 * sets the program folder, the code page and the message path. Parse overwrites the same file each
 * time, while the store goes on collecting, so a test with several messages clears it before it
 * calls Saved.
 */
#include "header_parser_capture.h"

#include <filesystem>

#include "app/app_state.h"
#include "import/run/hand_over.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "platform/oledate.h"
#include "platform/windows/codepage.h"

namespace pv::test {

std::string Crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Each LF gets a CR, even after a CR: the input must use LF alone, or "a\r\n" becomes
        // "a\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string WithLineEnd(std::string_view crlfText, std::string_view lineEnd) {
    std::string out;
    for (std::size_t i = 0; i < crlfText.size(); ++i) {
        // Only a full CR LF pair is replaced; a lone CR or LF is copied as it is.
        if (crlfText[i] == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n') {
            out += lineEnd;
            ++i;
        } else {
            out += crlfText[i];
        }
    }
    return out;
}

std::string FixtureBytes(const std::string& name) {
    const std::string path = std::string(PV_TEST_DATA_DIR) + "/messages/" + name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return ReadFileBytes(path);
}

void ParserTest::SetUp() {
    UseProgramFolder(dir);
    win::SetAnsiCodePage(1252);
    run.info = MessageInfoRecord{};
    run.info.Time = DateSerial(2026, 1, 2) + TimeSerial(3, 4, 5);
    messageFile = dir / "message.txt";
}

void ParserTest::TearDown() {
    win::SetAnsiCodePage(1252);
}

bool ParserTest::Parse(const std::string& bytes, const FolderContext& context, const std::string& entryId) {
    WriteFileBytes(messageFile, bytes);
    return dbxParseMessage(run, messageFile, context, "Text", entryId);
}

bool ParserTest::ParseFixture(const std::string& name, const FolderContext& context) {
    return Parse(FixtureBytes(name), context);
}

const MessageRecord& ParserTest::Saved() const {
    static const MessageRecord empty;
    // The check does not stop the test, so an empty store still needs a record to refer to.
    EXPECT_EQ(store.saved.size(), 1u);
    return store.saved.empty() ? empty : store.saved.back().record;
}

std::vector<std::string> ParserTest::AttachNames(const MessageRecord& r) const {
    return std::vector<std::string>(r.AttachFiles.begin(), r.AttachFiles.begin() + r.FilesNum);
}

std::vector<std::string> ParserTest::LogCopies() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(AppState().LogFolder)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("pv") && n.ends_with(".txt")) names.push_back(e.path().string());
    }
    return names;
}

}  // namespace pv::test
