// An empty Date: or Received: header names no date, as any other text without a year or a
// month name does: no report, and the message keeps the time it has without a Date.
#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "import/run/program_parse_context.h"
#include "parse/dates.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "parse/message_record.h"
#include "parse/parse_context.h"
#include "platform/oledate.h"
#include "platform/windows/locale.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv {
namespace {

TEST(EmptyDate, NamesNoDateWithoutAReport) {
    test::TempDir dir;
    test::UseProgramFolder(dir);
    test::ScriptedUserInterface ui;
    SetUserInterface(&ui);
    for (const std::string blank : {"", " ", "\t ", "  \t  "}) {
        SCOPED_TRACE("[" + blank + "]");
        Date d = -1;
        std::string timeText, zoneText, text = blank;
        NoticeList notices;
        EXPECT_FALSE(pvParseDate(d, timeText, zoneText, text, true, ProgramParseContext(), notices));
        EXPECT_EQ(zoneText, "0");
        EXPECT_TRUE(notices.empty());
        // What it leaves in result and timeText is the context's present, not the clock's.
        ParseContext context;
        context.now = DateSerial(2011, 4, 5) + TimeSerial(6, 7, 8);
        text = blank;
        EXPECT_FALSE(pvParseDate(d, timeText, zoneText, text, true, context, notices));
        EXPECT_EQ(d, DateSerial(2011, 4, 5));
        EXPECT_EQ(timeText, win::FormatLongTime(context.now));
        EXPECT_TRUE(notices.empty());
    }
    EXPECT_TRUE(ui.boxes.empty());

    // In a message: the headers with nothing after their names.
    MessageInfoRecord info;
    info.Time = DateSerial(2004, 3, 1) + TimeSerial(9, 30, 0);
    const ParsedMessage parsed = ParseMessageBytes(
        "Received: from a by b;\r\nDate:\r\nFrom: ann@example.org\r\nSubject: no date\r\n\r\nHi\r\n",
        FolderContext{"Inbox", "", "u"}, info, "", ProgramParseContext());
    ASSERT_TRUE(parsed.record);
    EXPECT_FALSE(parsed.failed);
    for (const Notice& n : parsed.notices) EXPECT_EQ(n.text.find("pvParseDate"), std::string::npos) << n.text;
    EXPECT_EQ(parsed.record->CreationTime, info.Time);
    SetUserInterface(nullptr);
}

}  // namespace
}  // namespace pv
