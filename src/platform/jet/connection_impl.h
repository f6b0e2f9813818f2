#pragma once
// Private to the engine layer: the state of a Connection, shared by its units: the
// connection and its attached files (connection.cpp), the transactions and their replayed
// savepoints (transactions.cpp) and the recordsets open on it (recordset.cpp).

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/jet/statement_cache.h"

namespace pv::jet {

struct Connection::Impl {
    Impl();
    ~Impl();  // checkpoints.cpp
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    sqlite3* db = nullptr;
    std::string dataSource;
    std::string password;
    int depth = 0;
    // Rollbacks undo changes without counting as changes; recordsets' caches watch both.
    long long rollbacks = 0;
    std::set<Recordset::Impl*> recordsets;
    struct Attached {
        std::string schema;
        int refs = 0;
    };
    std::map<std::string, Attached> attached;  // by path
    // The checkpoints on a thread of their own while SetBackgroundCheckpoints is on
    // (checkpoints.cpp).
    struct Checkpointer;
    std::unique_ptr<Checkpointer> checkpointer;
    void StopCheckpointer();
    int nextSchema = 0;
    StatementCache statements;

    // Replayed savepoints (see SetReplaySavepoints). levels[k] describes transaction
    // depth k + 1: the outermost, then inner ones, those replayed before any real savepoint.
    static constexpr std::size_t kMaxNotedBytes = 32u << 20;
    struct Noted {
        bool jet;  // Jet text for Execute (it may attach files); else SQLite text
        std::string sql;
        std::vector<Variant> params;
    };
    struct Level {
        bool replayed;
        std::size_t notedCount;  // statements noted when it began
    };
    bool replay = false;
    bool noting = false;     // statements that change data are being noted
    bool replaying = false;  // running noted statements again
    bool unreplayable = false;
    std::vector<Noted> noted;
    std::size_t notedBytes = 0;
    std::vector<Level> levels;

    sqlite3* Db() const {
        if (!db)
            Raise(3709,
                  "The connection cannot be used to perform this operation. It is either closed or "
                  "invalid in this context.");
        return db;
    }
    // Changes on the connection since it opened; a rollback moves it on by far more than
    // any run of changes, so a cache made before it never looks current again.
    long long ChangeStamp() const { return sqlite3_total_changes(Db()) + (rollbacks << 40); }

    // --- transactions.cpp
    bool ReplayedLevelOpen() const;
    // Notes are no longer kept; a replayed level still open can then not be undone alone.
    void StopNoting();
    void EndNoting();
    // Called after a statement that changed data ran to its end.
    void Note(bool jet, const std::string& sql, std::vector<Variant> params);
    // A change that cannot be run again faithfully (a recordset on attached files).
    void NoteUnreplayable();
    // Rolls the whole transaction back and runs the first `count` noted statements again.
    void ReplayTo(std::size_t count);
    // Runs one statement of the program's own (transaction control) through the cache.
    void Run(const std::string& sql);

    // --- connection.cpp
    long long ExecuteJet(const std::string& statement, const std::vector<Variant>& params);
    // Prepares a Jet statement, binds its values and hands it to use(Stmt&); the files it
    // attached for IN 'path' are released again afterwards.
    template <class F>
    auto RunBound(const std::string& statement, const std::vector<Variant>& params, F&& use) {
        Db();  // raises when the connection is closed
        std::vector<std::string> paths;
        struct Releaser {
            Impl& c;
            std::vector<std::string>& p;
            ~Releaser() { c.Release(p); }
        } releaser{*this, paths};
        const std::string sql = Prepare(statement, paths);
        // A statement on attached files names them by schemas of this attachment only.
        Stmt s(statements, sql, paths.empty());
        s.BindAll(params);
        return use(s);
    }
    // Translates a statement, attaching the files that it names with IN 'path'.
    std::string Prepare(const std::string& jet, std::vector<std::string>& attachedPaths);
    std::string Attach(const std::string& path);
    void Release(std::vector<std::string>& paths);
    void CloseRecordsets();
};

// Called by Connection::Close for each recordset still open on it (recordset.cpp).
void CloseRecordsetImpl(Recordset::Impl* r);

}  // namespace pv::jet
