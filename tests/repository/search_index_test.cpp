// The search index: a table of queries with known answers on a small repository, the index
// against one rebuilt from nothing after saves, deletes, a restore and a merge, a search
// made while the background indexer fills the index, and a repository of an earlier
// version (no index) that gets one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "platform/jet/page_copy.h"
#include "repository/message_store_db.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "repository/search_index.h"
#include "store_fixture.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using test::RepositoryTest;

// The search index's objects in a data file's schema.
long long FileCountOfIndexObjects(const std::string& file) {
    jet::Connection c;
    c.Open(file, GetDatabasePassword());
    jet::Recordset rs;
    rs.Open("SELECT Count(*) FROM sqlite_master WHERE name LIKE 'EmailSearch%'", c);
    return rs.Get(0).AsLong();
}

class SearchIndexTest : public RepositoryTest {
protected:
    // Six messages; each query of the table names the entry IDs it must find, newest first.
    void Seed() {
        MessageRecord a = Incoming("Ann O'Neil", "ann.oneil@example.org", "a");
        a.Subject = "Quarterly report";
        a.Body = "The numbers for the quarter are attached. Regards, Ann\r\n";
        a.FilesNum = 1;
        a.AttachFiles[0] = "report-Q3.PDF";
        a.ReceivedTime = DateSerial(2004, 3, 1);
        Save(a);
        MessageRecord b = Incoming("Борис Петров", "boris@example.ru", "b");
        b.Subject = "Встреча в МОСКВЕ";
        b.Body = "Привет! Встречаемся в пятницу.\r\n";
        b.ReceivedTime = DateSerial(2005, 6, 15);
        Save(b);
        MessageRecord c = Incoming("Zoë Müller", "zoe@example.de", "c");
        c.Subject = "Café meeting";
        c.Body = "Let us meet at the CAFÉ near the station. Quarterly numbers later.\r\n";
        c.ReceivedTime = DateSerial(2006, 12, 31) + TimeSerial(23, 0, 0);
        Save(c);
        MessageRecord d = Outgoing("d");
        d.Subject = "Re: Quarterly report";
        d.Body = "Thanks, the report reads well.\r\n";
        AddTo(d, "Ann O'Neil", "ann.oneil@example.org");
        AddCc(d, "Boss", "boss@example.com");
        d.ReceivedTime = DateSerial(2007, 1, 1);
        d.Folder = "Sent Items";
        Save(d);
        MessageRecord e = Incoming("News", "news@example.com", "e");
        e.Subject = "Weekly news";
        e.Body = "Numbers, numbers: report the reporting of reports.\r\n";
        e.ReceivedTime = DateSerial(2003, 5, 5);
        Save(e);
        MessageRecord f = Incoming("Ann O'Neil", "ann.oneil@example.org", "f");
        f.Subject = "Holiday";
        f.Body = "Off to the sea, back in two weeks.\r\n";
        f.ReceivedTime = DateSerial(2006, 1, 1);
        Save(f);
        RepositoryConnection().Execute("UPDATE Email SET Active = '+' WHERE EntryID IN ('c', 'f')");
    }
    void Save(MessageRecord& r) {
        dbSaveMesage(MessageFile("From: x\r\n\r\n" + r.Body), r, "Outlook Express", true);
    }

    // The entry IDs a query finds, in the order found.
    std::string Found(const std::string& query) {
        std::string ids;
        for (const FoundMessage& m : SearchMessages(RepositoryConnection(), ParseSearchQuery(query))) {
            ids += Text("SELECT EntryID FROM Email WHERE ID = " + std::to_string(m.id));
        }
        return ids;
    }

    // Every word of the index with its counts, column by column: the index's contents.
    std::string Words(jet::Connection& c) {
        c.Execute("DROP TABLE IF EXISTS temp.EmailSearchWords");
        c.Execute("CREATE VIRTUAL TABLE temp.EmailSearchWords USING fts4aux(main, EmailSearch)");
        jet::Recordset rs;
        rs.Open("SELECT term, col, documents, occurrences FROM temp.EmailSearchWords ORDER BY term, col", c);
        std::string out;
        for (; !rs.Eof(); rs.MoveNext())
            out += rs.Get(0).AsText() + "|" + rs.Get(1).AsText() + "|" + rs.Get(2).AsText() + "|" +
                   rs.Get(3).AsText() + "\n";
        rs.Close();
        c.Execute("DROP TABLE temp.EmailSearchWords");
        return out;
    }
    // The index agrees with its messages (FTS4's own check), and holds the words an index
    // made from nothing on the same messages holds.
    void ExpectIndexAsRebuilt() {
        jet::Connection& c = RepositoryConnection();
        ASSERT_TRUE(CatchUpSearchIndex(c));
        EXPECT_NO_THROW(c.Execute("INSERT INTO EmailSearch (EmailSearch) VALUES ('integrity-check')"));
        const std::string live = Words(c);
        std::string rebuilt;
        {
            jet::Transaction t(c);
            ResetSearchIndex(c);
            CatchUpSearchIndex(c);
            rebuilt = Words(c);
        }  // rolled back
        EXPECT_EQ(live, rebuilt);
        EXPECT_NE(live, "");
        EXPECT_EQ(SearchIndexState(c).pending, 0);
    }
};

TEST_F(SearchIndexTest, QueriesFindTheMessagesTheyName) {
    Seed();
    const struct {
        const char* query;
        const char* found;  // entry IDs, newest first
    } rows[] = {
        {"report", "dae"},
        {"REPORT", "dae"},
        {"report*", "dae"},
        {"repo*", "dae"},
        {"quarterly report", "da"},
        {"\"quarterly report\"", "da"},
        {"\"report quarterly\"", ""},
        {"\"numbers for the quarter\"", "a"},
        {"subject:quarterly", "da"},
        {"subject:numbers", ""},
        {"from:ann", "fa"},
        {"from:ann.oneil@example.org", "fa"},
        {"from:boris@example.ru", "b"},
        {"to:ann", "d"},
        {"to:boss@example.com", "d"},
        {"to:boss", "d"},
        {"file:pdf", "a"},
        {"file:report-q3.pdf", "a"},
        {"file:report", "a"},
        {"date:2004..2006", "cfba"},
        {"date:2006", "cf"},
        {"date:2006-12-31", "c"},
        {"date:2005-06", "b"},
        {"date:..2004", "ae"},
        {"date:2006..", "dcf"},
        {"numbers date:2004..2006", "ca"},
        {"is:hot", "cf"},
        {"is:HOT numbers", "c"},
        {"in:\"Sent Items\"", "d"},
        {"in:inbox report", "ae"},
        {"москве", "b"},
        {"МОСКВЕ", "b"},
        {"встреча", "b"},
        {"ВСТРЕЧА", "b"},
        {"встреч*", "b"},
        {"борис", "b"},
        {"cafe", "c"},
        {"CAFÉ", "c"},
        {"café", "c"},
        {"zoe", "c"},
        {"MÜLLER", "c"},
        {"muller", "c"},
        {"!!! ---", ""},
        {"\"...\"", ""},
        {"!!! report", "dae"},
        {"", ""},
        {"holiday -", "f"},
        {"nothingatall", ""},
        {"date:2004..x", ""},
        {"is:cold", ""},
        {"o'neil", "dfa"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(Found(row.query), row.found);
        EXPECT_EQ(CountSearchMatches(RepositoryConnection(), ParseSearchQuery(row.query)),
                  static_cast<long long>(std::string(row.found).size()));
    }
}

TEST_F(SearchIndexTest, QueriesThatCannotBeReadSayWhy) {
    for (const char* q : {"date:2004..x", "date:2005-13", "date:2005-02-30", "is:cold"}) {
        SCOPED_TRACE(q);
        EXPECT_NE(ParseSearchQuery(q).error, "");
        EXPECT_EQ(SearchCondition(ParseSearchQuery(q)), "1 = 0");
    }
    EXPECT_EQ(ParseSearchQuery("date:2004-02-29").error, "");
    EXPECT_TRUE(ParseSearchQuery("").empty);
    EXPECT_TRUE(ParseSearchQuery("   ").empty);
    // Quotes and apostrophes of the query stay words: nothing reaches the statement raw.
    const SearchQuery q = ParseSearchQuery("it's \"a' OR 1=1 --\" in:x'y");
    EXPECT_EQ(q.error, "");
    EXPECT_EQ(q.match, "\"it s\" \"a OR 1 1\"");
    EXPECT_NE(SearchCondition(q).find("Email.Folder = 'x''y'"), std::string::npos);
}

TEST_F(SearchIndexTest, TheIndexIsTheOneARebuildMakesAfterSavesDeletesARestoreAndAMerge) {
    Seed();
    ExpectIndexAsRebuilt();
    const std::string backup = dir / "backup.pvb";
    ASSERT_TRUE(MakeBackup(backup));

    // Deletes: one message, then a contact's messages by their correspondent.
    RepositoryConnection().Execute("DELETE * FROM Email WHERE EntryID = 'b'");
    ExpectIndexAsRebuilt();
    EXPECT_EQ(Found("москве"), "");
    RepositoryConnection().Execute("DELETE * FROM Email WHERE NameFrom = 'News'");
    ExpectIndexAsRebuilt();
    // A changed indexed field, and a change that the index does not hold.
    RepositoryConnection().Execute("UPDATE Email SET Subject = 'Renamed gathering' WHERE EntryID = 'c'");
    RepositoryConnection().Execute("UPDATE Email SET Active = '' WHERE EntryID = 'c'");
    ExpectIndexAsRebuilt();
    EXPECT_EQ(Found("gathering"), "c");
    EXPECT_EQ(Found("subject:cafe"), "");
    // A save after those.
    MessageRecord g = Incoming("Gil", "gil@example.org", "g");
    g.Body = "A late word: zeppelin.\r\n";
    Save(g);
    EXPECT_EQ(Found("zeppelin"), "g");
    ExpectIndexAsRebuilt();

    // The restore: the backup's file takes the repository's place, index and all.
    ui.yesNoAnswers = {true, true};
    ASSERT_TRUE(RestoreBackup(backup));
    ExpectIndexAsRebuilt();
    EXPECT_EQ(Found("москве"), "b");
    EXPECT_EQ(Found("zeppelin"), "");

    // The rows copied instead (a window's recordset keeps the file in use).
    {
        jet::Recordset a, b;
        a.Open("SELECT Name FROM MeContact", RepositoryConnection());
        b.Open("SELECT Name FROM MeContact", RepositoryConnection());
        RepositoryConnection().Execute("DELETE * FROM Email WHERE EntryID = 'a'");
        ui.yesNoAnswers = {true, true};
        ASSERT_TRUE(RestoreBackup(backup));
    }
    ExpectIndexAsRebuilt();
    EXPECT_EQ(Found("\"numbers for the quarter\""), "a");

    // The merge: an export of two messages, imported again as new ones.
    std::vector<long long> two = {Count("SELECT ID FROM Email WHERE EntryID = 'a'"),
                                  Count("SELECT ID FROM Email WHERE EntryID = 'b'")};
    const std::string exported = dir / "export.pvb";
    ASSERT_TRUE(ExportList(exported, two));
    RepositoryConnection().Execute("DELETE * FROM Email WHERE EntryID IN ('a', 'b')");
    ExpectIndexAsRebuilt();
    EXPECT_EQ(Found("москве"), "");
    ASSERT_TRUE(pvMakeMarge(exported, ProgramSession()));
    ExpectIndexAsRebuilt();
    EXPECT_EQ(Found("москве"), "b");
    EXPECT_EQ(Found("file:pdf"), "a");
}

TEST_F(SearchIndexTest, ARepositoryWithoutAnIndexGetsOneAndASearchDuringItsBuildFindsEverythingOnceBuilt) {
    Seed();
    for (int i = 0; i < 1200; ++i) {
        MessageRecord r = Incoming("Filler", "filler@example.org", "filler" + std::to_string(i));
        r.Body = i % 100 == 7 ? "a needle here\r\n" : "hay and more hay\r\n";
        r.ReceivedTime = DateSerial(2010, 1, 1) + i;
        dbSaveMesage("", r, "Outlook Express", true);
    }
    // As an earlier version left it: no index objects at all.
    jet::Connection& c = RepositoryConnection();
    for (const char* drop : {"DROP TRIGGER EmailSearchDelete", "DROP TRIGGER EmailSearchUpdateBefore",
                             "DROP TRIGGER EmailSearchUpdateAfter", "DROP TABLE EmailSearch",
                             "DROP VIEW EmailSearchSource", "DROP TABLE EmailSearchState"})
        c.Execute(drop);
    const std::string repository = dir / "emlRepository.pvd";
    dbCloseAll();
    ASSERT_EQ(FileCountOfIndexObjects(repository), 0);

    ASSERT_TRUE(dbOpenRepository());
    EXPECT_GT(FileCountOfIndexObjects(repository), 0) << "made when the repository opened";
    EXPECT_EQ(SearchIndexState(RepositoryConnection()).indexed, 0);
    EXPECT_EQ(SearchIndexState(RepositoryConnection()).pending, 1206);

    // The window's way: the indexer on its own thread, the list's condition on the window's
    // connection.
    std::vector<SearchIndexProgress> seen;
    std::mutex m;
    StartSearchIndexer(repository, GetDatabasePassword(), [&](const SearchIndexProgress& p) {
        std::lock_guard lock(m);
        seen.push_back(p);
    });
    const std::string listed =
        "SELECT Count(*) FROM Email WHERE " + SearchCondition(ParseSearchQuery("needle"));
    const long long early = Count(listed);
    EXPECT_LE(early, 12);
    for (int i = 0; i < 600 && SearchIndexerBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(SearchIndexerBusy());
    EXPECT_EQ(Count(listed), 12) << "the same search finds every message once the index is built";
    {
        std::lock_guard lock(m);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().pending, 0);
        EXPECT_EQ(seen.back().indexed, 1206);
        EXPECT_GT(seen.size(), 2u) << "progress a piece at a time";
    }
    // While the indexer runs, a save is indexed by it, not by the store.
    MessageRecord late = Incoming("Late", "late@example.org", "late");
    late.Body = "one more needle\r\n";
    Save(late);
    for (int i = 0; i < 300 && SearchIndexerBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Count(listed), 13);
    StopSearchIndexer();
    ExpectIndexAsRebuilt();

    // Many matches are read through the list's index, a few by their IDs: the same lines.
    const std::vector<FoundMessage> many = SearchMessages(RepositoryConnection(), ParseSearchQuery("hay"));
    const std::vector<FoundMessage> same =
        SearchMessages(RepositoryConnection(), ParseSearchQuery("hay date:..2100"));
    ASSERT_EQ(many.size(), 1188u);
    ASSERT_EQ(same.size(), many.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(many[i].id, same[i].id) << i;
        EXPECT_EQ(many[i].received, same[i].received) << i;
        EXPECT_EQ(many[i].correspondent, "Filler") << i;
        EXPECT_EQ(many[i].subject, same[i].subject) << i;
        if (i) {
            EXPECT_GE(many[i - 1].received, many[i].received) << "newest first";
        }
    }
}

}  // namespace
}  // namespace pv
