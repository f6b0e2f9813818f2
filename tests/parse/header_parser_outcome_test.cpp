// Which way dbxParseMessage went, as its outcome tells a caller that needs more than the
// handed-over flag (the import of message files counts the files by it).
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "header_parser_capture.h"
#include "import/run/hand_over.h"
#include "parse/header_parser.h"

namespace pv::test {
namespace {

class ParseOutcomes : public ParserTest {};

TEST_F(ParseOutcomes, EachWayOutTellsItsOutcome) {
    const std::string valid =
        Crlf("From: a@b.org\nSubject: one\nDate: Tue, 15 Dec 2026 09:59:00 +0100\n\nx\n");
    struct Row {
        const char* name;
        std::string bytes;
        std::string entryId;  // the caller's entry ID
        bool known;      // the store knows the message (by its raw copy and Message-ID, or the caller's ID)
        bool cancelled;  // the run is cancelled beforehand
        ParseOutcome outcome;
        bool result;
    };
    const Row rows[] = {
        {"a valid message", valid, "", false, false, ParseOutcome::HandedOver, true},
        {"a message the store knows", valid, "", true, false, ParseOutcome::Known, false},
        {"a caller's entry ID the store knows", valid, "given-id", true, false, ParseOutcome::Known, false},
        {"no sender and no subject", Crlf("X-Other: 1\n\nbody\n"), "", false, false, ParseOutcome::HandedOver,
         true},
        {"no header line", Crlf("no header here\n\nbody\n"), "", false, false, ParseOutcome::Invalid, false},
        {"the file ends inside a folded subject", Crlf("From: a@b.org\nSubject: one\n two\n"), "", false,
         false, ParseOutcome::Failed, false},
        {"a cancelled import", valid, "", false, true, ParseOutcome::Cancelled, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.saved.clear();
        store.knownIds.clear();
        if (row.cancelled) run.Cancel();
        WriteFileBytes(messageFile, row.bytes);
        if (row.known) {
            if (!row.entryId.empty()) {
                store.knownIds.insert(row.entryId);
            } else {
                // Parsed once to learn the derived ID, then known.
                ASSERT_TRUE(dbxParseMessage(run, messageFile, {"Inbox", "", "main"}, "Text", ""));
                store.saved.clear();
            }
        }
        ParseOutcome outcome =
            row.outcome == ParseOutcome::HandedOver ? ParseOutcome::Failed : ParseOutcome::HandedOver;
        EXPECT_EQ(dbxParseMessage(run, messageFile, {"Inbox", "", "main"}, "Text", row.entryId, &outcome),
                  row.result);
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(store.saved.size(), row.result ? 1u : 0u);
        run.ResetCancel();
    }
}

}  // namespace
}  // namespace pv::test
