// The data files the build made: they open with the default password, hold every table,
// and every column the program looks rows up by leads an index.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/jet/jet.h"
#include "repository/repository.h"
#include "support/temp_program.h"

namespace pv::test {
namespace {

using namespace pv::jet;

// The type goes into the statement as it stands, so callers pass a plain word such as "table" or
// "view". The result is a set, so it answers membership and says nothing of the order in the file.
std::set<std::string> Names(Connection& c, const std::string& type) {
    Recordset rs;
    rs.Open("SELECT name FROM sqlite_master WHERE type = '" + type + "'", c);
    std::set<std::string> out;
    for (; !rs.Eof(); rs.MoveNext()) out.insert(rs.Get(0).AsText());
    return out;
}

// The leading columns of the indexes of a table, as "A" or "A,B": every prefix of each
// index's columns, since an index on (A, B, C) serves look-ups by A and by A, B too.
std::set<std::string> IndexedColumns(Connection& c, const std::string& table) {
    std::set<std::string> out;
    Recordset idx;
    idx.Open("PRAGMA index_list(" + table + ")", c);
    // The list of indexes stays open while a second recordset on the same connection reads the
    // columns of each index in turn.
    for (; !idx.Eof(); idx.MoveNext()) {
        Recordset cols;
        cols.Open("PRAGMA index_info(" + idx.Get("name").AsText() + ")", c);
        std::string key;
        for (; !cols.Eof(); cols.MoveNext()) {
            // The key grows by one column a step and is stored after each. An index on (Address,
            // ContactID) gives "Address" and then "Address,ContactID", but not "ContactID": a
            // look-up by that column alone needs another index that starts with it.
            key += (key.empty() ? "" : ",") + cols.Get("name").AsText();
            out.insert(key);
        }
    }
    return out;
}

// Both files go through the same checks, so a table, view or index added to one has to be in the
// other as well.
TEST(DataFiles, RepositoryAndTemplate) {
    for (const char* file : {"emlRepository.pvd", "emlTemplate.pvd"}) {
        SCOPED_TRACE(file);
        Connection c;
        c.Open(DataFilesDir() + file, DefaultDatabasePassword());
        const std::set<std::string> tables = Names(c, "table");
        for (const char* t : {"Email", "Attachment", "FileRepository", "MeContact", "ContactEmail",
                              "MeAddress", "RejectSender", "ToRecipient", "ccRecipient", "tblProject",
                              "UserList", "IgnoredEmail", "ObjectList"})
            EXPECT_TRUE(tables.count(t)) << t;
        EXPECT_TRUE(Names(c, "view").count("EmailOne"));
        Recordset one;
        // Naming the six columns makes the view answer for each of them, not just for its row.
        // That row is there although Email itself is empty, as the count below confirms.
        one.Open("SELECT Subject, Direction, Active, ID, EmailImportance, Application FROM EmailOne", c);
        EXPECT_EQ(one.RecordCount(), 1) << "one placeholder row";
        Recordset empty;
        empty.Open("SELECT Count(*) FROM Email", c);
        EXPECT_EQ(empty.Get(0).AsLong(), 0);

        const struct {
            const char* table;
            const char* key;
        } lookups[] = {
            {"Email", "EntryID"},
            {"Email", "ReceivedTime"},
            {"IgnoredEmail", "MessageID"},
            {"MeContact", "Name"},
            {"ContactEmail", "Address,ContactID"},
            {"ContactEmail", "ContactID"},
            {"tblProject", "ProjectName"},
            {"MeAddress", "Address"},
            {"RejectSender", "Address"},
            {"RejectSender", "SenderName"},
            {"Attachment", "EmailID"},
            {"ToRecipient", "EmailID"},
            {"ccRecipient", "EmailID"},
            {"FileRepository", "FileID"},
        };
        for (const auto& l : lookups) {
            SCOPED_TRACE(std::string(l.table) + "(" + l.key + ")");
            // The match is on the whole joined text, so the order of the columns counts and no
            // space may follow the comma. A longer index still passes, because its prefixes are in
            // the set too.
            EXPECT_TRUE(IndexedColumns(c, l.table).count(l.key));
        }
    }
}

// Parameter needs the group ahead of the ID in its index; the reverse order would not give this
// key. Filter has to start without rows.
TEST(DataFiles, SettingsFile) {
    Connection c;
    c.Open(DataFilesDir() + "emlParameter.pvd", DefaultDatabasePassword());
    const std::set<std::string> tables = Names(c, "table");
    EXPECT_TRUE(tables.count("Parameter"));
    EXPECT_TRUE(tables.count("Filter"));
    EXPECT_TRUE(IndexedColumns(c, "Parameter").count("ParameterGroup,ParameterID"));
    Recordset rows;
    rows.Open("SELECT Count(*) FROM Filter", c);
    EXPECT_EQ(rows.Get(0).AsLong(), 0);
}

TEST(DataFiles, EncryptedWithTheDefaultPassword) {
    const std::string bytes = ReadFileBytes(DataFilesDir() + "emlTemplate.pvd");
    // With a start position of 0, rfind matches at the beginning of the file or not at all. An
    // unencrypted SQLite file begins with this text.
    EXPECT_EQ(bytes.rfind("SQLite format 3", 0), std::string::npos);
    // SQLite keeps the statements that made its tables as text, so they would be readable here if
    // the pages were not encrypted.
    EXPECT_EQ(bytes.find("CREATE TABLE"), std::string::npos);
    Connection c;
    // The wrong password has to fail in Open itself, not later at the first query.
    EXPECT_THROW(c.Open(DataFilesDir() + "emlTemplate.pvd", "wrong"), std::exception);
}

}  // namespace
}  // namespace pv::test
