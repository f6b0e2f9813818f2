// A backup or export file whose schema holds what no repository of the program has (a
// recursive view in a table's place, a trigger, a view or table of its own) is refused by
// restore and import before anything of it is read: one box, nothing changed, no hang.
#include <filesystem>
#include <string>
#include <vector>

#include "app/connections.h"
#include "platform/jet/jet.h"
#include "platform/jet/page_copy.h"
#include "repository/repository.h"
#include "repository/repository_files.h"
#include "repository/repository_fixture.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;

std::string One(jet::Connection& c, const std::string& sql) {
    jet::Recordset rs;
    rs.Open(sql, c);
    return rs.Eof() ? std::string() : rs.Get(0).AsText();
}

class CraftedBackup : public ProgramFolderTest {};

TEST_F(CraftedBackup, ForeignSchemaObjectsAreRefusedBeforeAnythingIsRead) {
    ASSERT_TRUE(dbOpenRepository());
    auto craft = [&](const std::string& name, const std::vector<std::string>& sql) {
        const std::string p = dir / name;
        fs::copy_file(dir / "emlTemplate.pvd", p);
        jet::ExecuteOn(p, DefaultDatabasePassword(), sql);
        return p;
    };
    const std::string loop =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r";
    struct Case {
        const char* name;
        std::string file;
        const char* object;  // what the box names
    } cases[] = {
        {"a recursive view in MeContact's place",
         craft("view.pvb", {"DROP TABLE MeContact", "CREATE VIEW MeContact AS " + loop}),
         "the view MeContact"},
        {"a view of its own", craft("own-view.pvb", {"CREATE VIEW Extra AS " + loop}), "the view Extra"},
        {"a trigger of its own",
         craft("trigger.pvb",
               {"CREATE TRIGGER Grow AFTER INSERT ON MeContact BEGIN INSERT INTO MeContact (Name) "
                "VALUES ('again'); END"}),
         "the trigger Grow"},
        {"a table of its own", craft("table.pvb", {"CREATE TABLE Extra (x)"}), "the table Extra"},
    };
    const std::string before = One(RepositoryConnection(), "SELECT Count(*) FROM MeContact");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        EXPECT_EQ(IsItFullBackup(c.file), 3);
        ASSERT_EQ(ui.BoxTexts().size(), 1u);
        EXPECT_EQ(ui.BoxTexts()[0],
                  "Error: The file " + c.file + " holds " + c.object +
                      ", which no repository of the program has: it is refused, and nothing "
                      "of it was read.");
        // Restore and import refuse it with that box alone.
        ui.boxes.clear();
        ui.yesNoAnswers = {true, true};
        EXPECT_FALSE(RestoreBackup(c.file, [] {}));
        EXPECT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
        ui.boxes.clear();
        EXPECT_FALSE(pvMakeMarge(c.file, ProgramSession()));
        EXPECT_EQ(ui.BoxTexts(BoxKind::Error).size(), 1u);
        EXPECT_EQ(One(RepositoryConnection(), "SELECT Count(*) FROM MeContact"), before);
    }
    // The repository's own schema, views and triggers included, passes.
    const std::string backup = dir / "own.pvb";
    fs::copy_file(dir / "emlTemplate.pvd", backup);
    ui.boxes.clear();
    EXPECT_EQ(IsItFullBackup(backup), 0);
    EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace pv::test
