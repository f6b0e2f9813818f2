// The list counts taken on the counter's own connections: split over parts of the ID range
// for a body search, they equal one count on the program's connection; a newer request
// cancels an older one, whose result is never delivered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "repository/list_counter.h"
#include "repository/list_statements.h"
#include "repository_fixture.h"

namespace pv::test {
namespace {

// Results arrive through the callback of Recorder() and are kept by ticket until a test asks for
// them. The counters are locals of the tests, so they are gone before the members their callback
// uses.
class ListCounterTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ASSERT_TRUE(dbOpenRepository());
        jet::Connection& db = RepositoryConnection();
        // One transaction around all the inserts, so that the 500 rows are not each committed on
        // their own.
        db.BeginTrans();
        // Every third body lacks the invoice and every fourth message is outgoing, so the two
        // conditions overlap in part. Ten rows, for i = 0, 50 and so on to 450, are deleted again,
        // which leaves 490.
        for (int i = 0; i < 500; ++i) {
            db.Execute(
                "INSERT INTO Email (Subject, Body, Direction, ReceivedTime) VALUES (?, ?, ?, '2005-03-13 "
                "10:00:00')",
                {"Subject " + std::to_string(i), i % 3 ? "the holiday INVOICE" : "nothing here",
                 i % 4 ? "In" : "Out"});
            // Gaps in the IDs, as deleted messages leave them.
            if (i % 50 == 0) db.Execute("DELETE FROM Email WHERE ID = ?", {db.LastInsertId()});
        }
        db.CommitTrans();
    }

    // Waits for the result of ticket (at most 10 s).
    bool Wait(std::uint64_t ticket) {
        std::unique_lock<std::mutex> lock(m);
        // The condition is checked before sleeping, so a result delivered before this call is not
        // missed. A failed count has an entry too and ends the wait just the same.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.count(ticket) != 0; });
    }
    // The counts are copied while the lock is held. A null pointer is stored as an empty optional,
    // which keeps "reported without counts" apart from "not reported", where the map has no entry.
    ListCounter::Done Recorder() {
        return [this](std::uint64_t ticket, const ListCounts* c) {
            std::lock_guard<std::mutex> lock(m);
            delivered[ticket] = c ? std::optional<ListCounts>(*c) : std::nullopt;
            cv.notify_all();
        };
    }

    std::mutex m;
    std::condition_variable cv;
    std::map<std::uint64_t, std::optional<ListCounts>> delivered;
};

TEST_F(ListCounterTest, PartsOfTheIdRangeAddUpToTheWholeCount) {
    const std::string file = RepositoryConnection().DataSource();
    // The first clause has no body search and the others do. The one with "zzz" matches nothing,
    // so the parts must also add up to zero.
    const char* clauses[] = {
        "WHERE ReceivedTime BETWEEN #01/01/2005 00:00:00# AND #12/31/2005 23:59:59#",
        "WHERE ReceivedTime BETWEEN #01/01/2005 00:00:00# AND #12/31/2005 23:59:59# AND Email.Body Like "
        "'%holiday invoice%'",
        "WHERE ReceivedTime BETWEEN #01/01/2005 00:00:00# AND #12/31/2005 23:59:59# AND Email.Body Like "
        "'%zzz%'",
        "WHERE Email.Body Like '%INVOICE%' AND Direction = 'Out'",
    };
    for (int parts : {1, 3, 7}) {
        ListCounter counter(file, GetDatabasePassword(), Recorder(), parts);
        for (const char* where : clauses) {
            SCOPED_TRACE(std::to_string(parts) + " parts: " + where);
            // Taken afresh from the program's own connection for the same clause, so no fixed
            // numbers have to follow a change of the seeded rows.
            const ListCounts expected = CountList(RepositoryConnection(), where);
            const std::uint64_t t = counter.Start(where);
            ASSERT_TRUE(Wait(t));
            ASSERT_TRUE(delivered[t].has_value());
            EXPECT_EQ(delivered[t]->total, expected.total);
            EXPECT_EQ(delivered[t]->incoming, expected.incoming);
        }
    }
}

TEST_F(ListCounterTest, ANewerRequestCancelsTheOlderOne) {
    ListCounter counter(RepositoryConnection().DataSource(), GetDatabasePassword(), Recorder(), 2);
    std::mutex gate;
    // The gate is closed before the first request starts, so the hook below is sure to stop at it.
    std::unique_lock<std::mutex> held(gate);
    bool entered = false;
    std::condition_variable enteredCv;
    // The hook reports that a count is about to begin and then waits at the gate. The flag is set
    // under the mutex that the waiting test holds while checking it, so the signal cannot slip in
    // between its check and its sleep.
    counter.SetBeforeCount([&] {
        {
            std::lock_guard<std::mutex> lock(m);
            entered = true;
        }
        enteredCv.notify_all();
        std::lock_guard<std::mutex> wait(gate);
    });
    const std::uint64_t older = counter.Start("WHERE Email.Body Like '%holiday%'");
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(enteredCv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    // The older request is known to be inside the hook by now, so it is cancelled while under way
    // and not before it began.
    const std::uint64_t newer = counter.Start("WHERE Direction = 'Out'");
    // The newer request passes through the same hook, so the gate has to open before its result is
    // waited for.
    held.unlock();
    ASSERT_TRUE(Wait(newer));
    // No entry at all is expected: a cancelled request is not even reported as one without counts.
    EXPECT_EQ(delivered.count(older), 0u);
    ASSERT_TRUE(delivered[newer].has_value());
    EXPECT_EQ(delivered[newer]->total, CountList(RepositoryConnection(), "WHERE Direction = 'Out'").total);
}

TEST_F(ListCounterTest, FewMatchesAreTheMessagesOfTheClause) {
    jet::Connection& db = RepositoryConnection();
    db.Execute("INSERT INTO Attachment (EmailID, FileName) SELECT ID, 'a.doc' FROM Email WHERE ID % 40 = 1");
    // A second file for the same messages makes the join return two rows for each, while the
    // message must still be listed and counted once.
    db.Execute("INSERT INTO Attachment (EmailID, FileName) SELECT ID, 'b.doc' FROM Email WHERE ID % 40 = 1");
    ListCounter counter(db.DataSource(), GetDatabasePassword(), Recorder(), 3);
    struct Row {
        const char* name;
        const char* where;
        std::size_t most;
        bool few;  // at most `most` / 3 messages in each third of the IDs
    };
    // The limit is shared evenly among the 3 parts. The messages with "nothing" and an ID under 40
    // number 12 and all lie in the first part: 36 / 3 = 12 just lets them through, while 35 / 3 =
    // 11 does not, although 12 is far below 35 in total.
    const Row rows[] = {
        {"none", "WHERE Email.Body Like '%zzz%'", 10, true},
        {"more than asked for", "WHERE Email.Body Like '%holiday%'", 10, false},
        {"as many as a part's share", "WHERE Email.Body Like '%nothing%' AND Email.ID < 40", 36, true},
        {"one more than a part's share", "WHERE Email.Body Like '%nothing%' AND Email.ID < 40", 35, false},
        {"spread over the parts", "WHERE Email.Body Like '%nothing%' AND Email.ID % 25 = 0", 300, true},
        {"with the attachments' join (two files a message)",
         "WHERE Email.Body Like '%invoice%' AND Attachment.FileName Like '%.doc%'", 100, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<long long> expected;
        long long incoming = 0;
        jet::Recordset rs;
        // DISTINCT folds the two attachment rows of a message into one. The order by ID matters,
        // since the IDs found by the separate parts are compared as one ascending list.
        rs.Open(
            "SELECT DISTINCT Email.ID, Email.Direction FROM (Email LEFT JOIN MeContact ON Email.FromTo = "
            "MeContact.ID) LEFT JOIN Attachment ON Email.ID = Attachment.EmailID " +
                std::string(row.where) + " ORDER BY Email.ID",
            db);
        for (; !rs.Eof(); rs.MoveNext()) {
            expected.push_back(rs.Get(0).AsLong());
            if (rs.Get(1).AsText() == "In") ++incoming;
        }
        rs.Close();
        const auto few = counter.FewMatches(row.where, row.most);
        // No value means too many matches and is not the same as an empty list, which the "none"
        // row expects.
        ASSERT_EQ(few.has_value(), row.few);
        if (few) {
            EXPECT_EQ(few->ids, expected);
            EXPECT_EQ(few->incoming, incoming);
        }
    }
}

TEST_F(ListCounterTest, AFileThatCannotBeOpenedIsReportedAsNoCounts) {
    // Neither the constructor nor Start() may throw for the missing file. The failure comes back
    // through the callback under its ticket, so a caller waiting for that ticket is not left
    // hanging.
    ListCounter counter(dir / "no such file.pvd", GetDatabasePassword(), Recorder(), 2);
    const std::uint64_t t = counter.Start("WHERE Direction = 'In'");
    ASSERT_TRUE(Wait(t));
    EXPECT_FALSE(delivered[t].has_value());
}

}  // namespace
}  // namespace pv::test
