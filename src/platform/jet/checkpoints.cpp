// Checkpoints of a connection's write-ahead log on a thread and connection of their own
// (Connection::SetBackgroundCheckpoints). The writer's commit only notes how long the log
// has grown (SQLite's WAL hook); copying the log into the file and the two syncs that go with
// it (the log, then the file) happen beside the writer. A PASSIVE checkpoint copies the
// frames committed when it starts and waits for nobody; the log starts again from its
// beginning at a later write once every frame is copied.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/jet/connection_impl.h"

namespace pv::jet {

struct Connection::Impl::Checkpointer {
    std::string file, password;
    int pages = 0, cap = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool due = false;
    bool restart = false;  // the log passed its cap
    long long restarts = 0;
    int failedRestarts = 0;  // in a row: each moves the writer's next wait a cap further
    std::condition_variable restarted;
    long long runs = 0;
    std::thread thread;

    void Run() {
        Connection c;
        try {
            c.Open(file, password);
        } catch (const std::exception&) {
            // Without its connection the writer's own checkpoints (the cap) still bound the log.
            return;
        }
        for (;;) {
            int mode = SQLITE_CHECKPOINT_PASSIVE;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || due; });
                if (stop) break;
                due = false;
                mode = restart ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE;
                restart = false;
            }
            // RESTART waits (the busy timeout) for the writer's transaction and the readers,
            // copies every frame and holds the next writer until the log starts again from its
            // beginning: the writer waits only once the log has passed its cap.
            const int rc = sqlite3_wal_checkpoint_v2(c.impl_->db, "main", mode, nullptr, nullptr);
            std::lock_guard lock(mutex);
            ++runs;
            if (mode == SQLITE_CHECKPOINT_RESTART) {
                failedRestarts = rc == SQLITE_OK ? 0 : failedRestarts + 1;
                ++restarts;
                restarted.notify_all();
            }
        }
        try {
            c.Close();
        } catch (const std::exception&) {
        }
    }
};

namespace {

// After each commit: the log's length in pages.
int LogGrew(void* arg, sqlite3* db, const char* schema, int pages) {
    auto* self = static_cast<Connection::Impl::Checkpointer*>(arg);
    if (std::string_view(schema) != "main") return SQLITE_OK;
    (void)db;
    if (pages < self->pages) return SQLITE_OK;
    std::unique_lock lock(self->mutex);
    self->due = true;
    self->wake.notify_one();
    // A RESTART that could not finish (a reader kept its snapshot for the busy timeout) is
    // not waited for again until the log has grown by another cap.
    if (pages < static_cast<long long>(self->cap) * (1 + self->failedRestarts)) return SQLITE_OK;
    // Passive copies have not kept up with the writer (they never catch up while it writes
    // on): the writer, which holds no lock once its commit is done, waits for a RESTART of
    // the thread, after which its next write starts the log again from its beginning. A
    // thread held up longer (a reader that does not end) lets the writer go on after a while.
    self->restart = true;
    const long long before = self->restarts;
    self->restarted.wait_for(lock, std::chrono::seconds(10),
                             [&] { return self->stop || self->restarts != before; });
    return SQLITE_OK;
}

}  // namespace

Connection::Impl::Impl() = default;

Connection::Impl::~Impl() {
    StopCheckpointer();
}

void Connection::Impl::StopCheckpointer() {
    if (!checkpointer) return;
    {
        std::lock_guard lock(checkpointer->mutex);
        checkpointer->stop = true;
    }
    checkpointer->wake.notify_one();
    checkpointer->restarted.notify_all();
    if (checkpointer->thread.joinable()) checkpointer->thread.join();
    checkpointer.reset();
    // The connection's own checkpoints again (every 10,000 pages, as Open sets them).
    if (db) sqlite3_wal_autocheckpoint(db, 10000);
}

void Connection::SetBackgroundCheckpoints(bool on, int pages, int cap) {
    if (!on) {
        impl_->StopCheckpointer();
        return;
    }
    sqlite3* db = impl_->Db();
    if (impl_->checkpointer) return;
    auto c = std::make_unique<Impl::Checkpointer>();
    c->file = impl_->dataSource;
    c->password = impl_->password;
    c->pages = std::max(1, pages);
    c->cap = std::max(c->pages, cap);
    Impl::Checkpointer& self = *c;
    c->thread = std::thread([&self] { self.Run(); });
    impl_->checkpointer = std::move(c);
    // Replaces SQLite's own hook, which checkpoints inside the commit.
    sqlite3_wal_hook(db, LogGrew, impl_->checkpointer.get());
}

long long Connection::BackgroundCheckpoints() const {
    if (!impl_->checkpointer) return 0;
    std::lock_guard lock(impl_->checkpointer->mutex);
    return impl_->checkpointer->runs;
}

}  // namespace pv::jet
