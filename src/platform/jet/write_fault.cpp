/*
 * Puts a layer around SQLite's default VFS that can run a hook before a write and refuse writes
 * with SQLITE_FULL. The two public functions set the globals and call Install, which makes the
 * layer the default VFS; SQLite then calls Open for new files, and Open picks the method table
 * whose functions reach the real file through FaultFile. The globals are read at each write, so a
 * new budget or hook also acts at once on files already opened through the layer.
 */
#include "platform/jet/write_fault.h"

#include <cstring>

#include "platform/jet/sqlite_functions.h"

namespace pv::jet {

namespace {

// The layer: a VFS over the default one whose files forward every call to the real file,
// except xWrite once the budget of writes is spent.
long g_budget = -1;
// Writes let through since the last FailWritesAfter, summed over all files of the layer, journals
// included.
long g_writes = 0;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
bool g_registered = false;

// SQLite sees this only as a sqlite3_file, so base must stay the first member for the casts in
// Real and Open to hold.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;  // follows this struct in the same allocation
};

sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}

int Close(sqlite3_file* f) {
    sqlite3_file* r = Real(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
std::function<void()> g_hook;

int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (g_hook) g_hook();
    // With a budget of 2, writes pass at counts 0 and 1 and the third is refused. Refused writes
    // are not counted, and the hook has already run for them.
    if (g_budget >= 0 && g_writes >= g_budget) return SQLITE_FULL;
    ++g_writes;
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) {
    return Real(f)->pMethods->xTruncate(Real(f), s);
}
int Sync(sqlite3_file* f, int flags) {
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* s) {
    return Real(f)->pMethods->xFileSize(Real(f), s);
}
int Lock(sqlite3_file* f, int l) {
    return Real(f)->pMethods->xLock(Real(f), l);
}
int Unlock(sqlite3_file* f, int l) {
    return Real(f)->pMethods->xUnlock(Real(f), l);
}
int CheckReservedLock(sqlite3_file* f, int* r) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
}
int FileControl(sqlite3_file* f, int op, void* a) {
    return Real(f)->pMethods->xFileControl(Real(f), op, a);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int i, int sz, int e, void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), i, sz, e, p);
}
int ShmLock(sqlite3_file* f, int o, int n, int fl) {
    return Real(f)->pMethods->xShmLock(Real(f), o, n, fl);
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int d) {
    return Real(f)->pMethods->xShmUnmap(Real(f), d);
}
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    return Real(f)->pMethods->xFetch(Real(f), o, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

// One method table per version of the real file's table.
sqlite3_io_methods MethodsFor(int version) {
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = Close;
    m.xRead = Read;
    m.xWrite = Write;
    m.xTruncate = Truncate;
    m.xSync = Sync;
    m.xFileSize = FileSize;
    m.xLock = Lock;
    m.xUnlock = Unlock;
    m.xCheckReservedLock = CheckReservedLock;
    m.xFileControl = FileControl;
    m.xSectorSize = SectorSize;
    m.xDeviceCharacteristics = DeviceCharacteristics;
    // SQLite calls these methods only when iVersion promises them, so the table must not claim
    // more than the real file has to forward to.
    if (version >= 2) {
        m.xShmMap = ShmMap;
        m.xShmLock = ShmLock;
        m.xShmBarrier = ShmBarrier;
        m.xShmUnmap = ShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = Fetch;
        m.xUnfetch = Unfetch;
    }
    return m;
}
sqlite3_io_methods g_methods[3] = {MethodsFor(1), MethodsFor(2), MethodsFor(3)};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    // Cleared first so that the test after xOpen shows whether the real VFS set its methods.
    // SQLite closes a file whose pMethods is set even when the open failed, so the outer file has
    // to mirror the inner one.
    ff->real->pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, ff->real, flags, outFlags);
    if (ff->real->pMethods) {
        const int v = ff->real->pMethods->iVersion;
        // Versions are clamped to 1..3 and used as an index: 2 picks g_methods[1], and 4 would
        // pick g_methods[2].
        f->pMethods = &g_methods[(v < 1 ? 1 : v > 3 ? 3 : v) - 1];
    } else {
        f->pMethods = nullptr;
    }
    return rc;
}

void Install(bool on) {
    // The default VFS is looked up once only: with the layer registered, the look-up would return
    // the layer itself and Open would call itself without end.
    if (!g_registered) {
        g_real = sqlite3_vfs_find(nullptr);
        std::memcpy(&g_vfs, g_real, sizeof g_vfs);
        g_vfs.zName = "pv-write-fault";
        // SQLite allocates this many bytes for each file, which leaves room for the real file
        // right behind FaultFile.
        g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
        g_vfs.xOpen = Open;
        g_vfs.pNext = nullptr;
        g_registered = true;
    }
    if (on) {
        sqlite3_vfs_register(&g_vfs, 1);
    } else {
        sqlite3_vfs_unregister(&g_vfs);
        sqlite3_vfs_register(g_real, 1);
    }
}

}  // namespace

void FailWritesAfter(long n) {
    g_budget = n;
    g_writes = 0;
    // The layer stays in place while a hook is set, even when the budget is switched off.
    Install(n >= 0 || g_hook);
}

void OnEveryWrite(std::function<void()> hook) {
    g_hook = std::move(hook);
    Install(g_budget >= 0 || g_hook);
}

}  // namespace pv::jet
