// Transactions: the outermost is SQLite's own; an inner one is a savepoint, or, with replay
// on, a note of where it began among the statements that changed data since the outermost
// began, so that rolling it back rolls everything back and runs the earlier notes again.

#include <algorithm>

#include "platform/jet/connection_impl.h"

namespace pv::jet {

namespace {

// What a note costs, for the bound on noted bytes.
std::size_t NotedBytes(const std::string& sql, const std::vector<Variant>& params) {
    std::size_t bytes = sql.size();
    for (const Variant& v : params) bytes += v.Raw().size() + sizeof(Variant);
    return bytes;
}

}  // namespace

bool Connection::Impl::ReplayedLevelOpen() const {
    return std::any_of(levels.begin(), levels.end(), [](const Level& l) { return l.replayed; });
}

void Connection::Impl::StopNoting() {
    if (ReplayedLevelOpen()) unreplayable = true;
    noting = false;
    noted.clear();
    noted.shrink_to_fit();
    notedBytes = 0;
}

void Connection::Impl::EndNoting() {
    levels.clear();
    StopNoting();
    unreplayable = false;
}

void Connection::Impl::Note(bool jet, const std::string& sql, std::vector<Variant> params) {
    if (!noting || replaying || depth == 0) return;
    // SQLite ended the whole transaction (a full disk): the statement committed alone,
    // and nothing before it can be run again on top of it.
    if (sqlite3_get_autocommit(db)) {
        unreplayable = true;
        return;
    }
    notedBytes += NotedBytes(sql, params);
    noted.push_back({jet, sql, std::move(params)});
}

void Connection::Impl::NoteUnreplayable() {
    if (noting && !replaying && depth > 0) unreplayable = true;
}

void Connection::Impl::Run(const std::string& sql) {
    Stmt s(statements, sql);
    while (s.Step()) {
    }
}

void Connection::Impl::ReplayTo(std::size_t count) {
    sqlite3* handle = Db();
    ++rollbacks;
    if (sqlite3_get_autocommit(handle)) {
        // SQLite has undone the whole transaction already (a full disk): as with a
        // savepoint, nothing is left to roll back to.
        depth = 0;
        EndNoting();
        return;
    }
    sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    struct Flag {
        bool& f;
        ~Flag() { f = false; }
    } flag{replaying = true};
    try {
        if (unreplayable)
            Raise(3001, "The transaction changed attached data and could not be undone in part.");
        Run("BEGIN");
        for (std::size_t k = 0; k < count; ++k) {
            const Noted& n = noted[k];
            if (n.jet) {
                ExecuteJet(n.sql, n.params);
                continue;
            }
            Stmt s(statements, n.sql);
            for (std::size_t j = 0; j < n.params.size(); ++j) s.Bind(static_cast<int>(j + 1), n.params[j]);
            while (s.Step()) {
            }
        }
    } catch (...) {
        if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        depth = 0;
        EndNoting();
        throw;
    }
    noted.resize(count);
    notedBytes = 0;
    for (const Noted& n : noted) notedBytes += NotedBytes(n.sql, n.params);
}

void Connection::BeginTrans() {
    Impl& c = *impl_;
    c.Db();
    if (c.depth == 0) {
        c.Run("BEGIN");
        c.EndNoting();
        c.noting = c.replay;
        c.levels.push_back({false, 0});
    } else {
        // Once the notes grow past their bound, they stop when no replayed level needs them;
        // and when SQLite has ended the transaction by itself, a savepoint begins a new one.
        if (c.noting && c.notedBytes > Impl::kMaxNotedBytes && !c.ReplayedLevelOpen()) c.StopNoting();
        if (c.noting && sqlite3_get_autocommit(c.db)) c.StopNoting();
        if (c.noting) {
            c.levels.push_back({true, c.noted.size()});
        } else {
            c.Run("SAVEPOINT pv_trans" + std::to_string(c.depth));
            c.levels.push_back({false, 0});
        }
    }
    ++c.depth;
}

void Connection::SetReplaySavepoints(bool on) {
    impl_->replay = on;
}

void Connection::CommitTrans() {
    Impl& c = *impl_;
    c.Db();
    if (c.depth == 0)
        Raise(3034, "You tried to commit or rollback a transaction without first beginning a transaction.");
    const bool replayed =
        c.depth > 1 && c.levels.size() == static_cast<std::size_t>(c.depth) && c.levels.back().replayed;
    if (!replayed) c.Run(c.depth == 1 ? "COMMIT" : "RELEASE pv_trans" + std::to_string(c.depth - 1));
    --c.depth;
    if (c.levels.size() > static_cast<std::size_t>(c.depth)) c.levels.pop_back();
    if (c.depth == 0) c.EndNoting();
}

void Connection::RollbackTrans() {
    sqlite3* db = impl_->Db();
    if (impl_->depth == 0)
        Raise(3034, "You tried to commit or rollback a transaction without first beginning a transaction.");
    Impl& c = *impl_;
    if (c.depth > 1 && c.levels.size() == static_cast<std::size_t>(c.depth) && c.levels.back().replayed) {
        const std::size_t count = c.levels.back().notedCount;
        c.levels.pop_back();
        --c.depth;
        c.ReplayTo(count);  // on a failure the whole transaction is gone (depth 0)
        return;
    }
    if (c.levels.size() == static_cast<std::size_t>(c.depth)) c.levels.pop_back();
    std::string sql;
    if (impl_->depth == 1)
        sql = "ROLLBACK";
    else {
        const std::string sp = "pv_trans" + std::to_string(impl_->depth - 1);
        sql = "ROLLBACK TO " + sp + "; RELEASE " + sp;
    }
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    --impl_->depth;
    ++impl_->rollbacks;
    if (impl_->depth == 0) impl_->EndNoting();
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db) == 0) RaiseDb(db);
    if (sqlite3_get_autocommit(db)) {
        impl_->depth = 0;
        impl_->EndNoting();
    }
}

bool Connection::InTransaction() const {
    return impl_->db && impl_->depth > 0;
}

}  // namespace pv::jet
