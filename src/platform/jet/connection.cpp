// Connection over SQLCipher: opening and closing a file, running statements, and the files
// that statements name with IN 'path', attached for the statement.

#include <sys/stat.h>

#include "platform/jet/connection_impl.h"
#include "platform/jet/dialect.h"
#include "platform/jet/page_auth.h"
#include "platform/jet/sql_lexer.h"

namespace pv::jet {

namespace {

bool FileExistsOnDisk(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void PrepareKey(const std::string& dataSource, const std::string& password) {
    if (FileExistsOnDisk(dataSource)) PrepareFileKey(dataSource, password);
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {
}
Connection::~Connection() {
    try {
        Close();
    } catch (...) {
    }
}

void Connection::Open(const std::string& dataSource, const std::string& password) {
    Open(dataSource, password, OpenOptions{});
}

void Connection::Open(const std::string& dataSource, const std::string& password,
                      const OpenOptions& options) {
    Close();
    sqlite3* db = nullptr;
    int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    // Without createNew a data file is never made by opening it.
    if (options.createNew) {
        if (FileExistsOnDisk(dataSource)) Raise(SQLITE_CANTOPEN, "The file exists already: " + dataSource);
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    }
    int rc = sqlite3_open_v2(dataSource.c_str(), &db, flags, nullptr);
    auto fail = [&]() {
        const int code = db ? sqlite3_errcode(db) : rc;
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        Raise(code, msg);
    };
    if (rc != SQLITE_OK) fail();
    sqlite3_busy_timeout(db, 2000);
    // Every file of the program uses 4 KB cipher pages, attached files included.
    sqlite3_exec(db, "PRAGMA cipher_default_page_size = 4096", nullptr, nullptr, nullptr);
    // The key derived once per process for the file, in SQLCipher's raw-key form.
    int keyed = SQLITE_ERROR;
    WithFileKey(dataSource, password, [&](const std::string& key) {
        keyed = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    });
    if (keyed != SQLITE_OK) fail();
    if (sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    // The first read tells a wrong password or a file that is no database (code 26).
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    if (RegisterJetFunctions(db) != SQLITE_OK) fail();
    // 8 MB of decrypted pages: lookups in large tables stay off the disk and the cipher.
    sqlite3_exec(db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
    // A file in WAL mode (the repository) copies its log back into the file every 10,000
    // pages (40 MB) rather than SQLite's 1,000: the index pages that many commits change
    // are copied once instead of over and over, and the disk is synced a tenth as often.
    // A crash of the program loses nothing committed; with synchronous=NORMAL a power cut
    // may undo the commits since the last copy, as before, only more of them.
    sqlite3_wal_autocheckpoint(db, 10000);
    impl_->db = db;
    impl_->statements.SetDb(db);
    impl_->dataSource = dataSource;
    impl_->password = password;
    impl_->depth = 0;
}

void Connection::Impl::CloseRecordsets() {
    // Recordset::Close removes itself from the set.
    while (!recordsets.empty()) {
        Recordset::Impl* r = *recordsets.begin();
        recordsets.erase(recordsets.begin());
        CloseRecordsetImpl(r);
    }
}

void Connection::Close() {
    if (!impl_->db) return;
    impl_->StopCheckpointer();
    impl_->CloseRecordsets();
    for (auto& [path, a] : impl_->attached)
        sqlite3_exec(impl_->db, ("DETACH DATABASE " + a.schema).c_str(), nullptr, nullptr, nullptr);
    impl_->attached.clear();
    impl_->statements.Clear();
    impl_->EndNoting();
    sqlite3_close_v2(impl_->db);
    impl_->db = nullptr;
    impl_->depth = 0;
    impl_->password.assign(impl_->password.size(), '\0');
    impl_->password.clear();
}

void Connection::Interrupt() {
    if (impl_->db) sqlite3_interrupt(impl_->db);
}

std::size_t Connection::OpenRecordsets() const {
    return impl_->recordsets.size();
}

bool Connection::IsOpen() const {
    return impl_->db != nullptr;
}
const std::string& Connection::DataSource() const {
    return impl_->dataSource;
}

long long Connection::Execute(const std::string& statement) {
    return Execute(statement, {});
}

long long Connection::Execute(const std::string& statement, const std::vector<Variant>& params) {
    return impl_->ExecuteJet(statement, params);
}

bool Connection::HasRow(const std::string& statement, const std::vector<Variant>& params) {
    return impl_->RunBound(statement, params, [](Stmt& s) {
        if (!sqlite3_stmt_readonly(s.get()))
            Raise(SQLITE_MISUSE, "HasRow takes a statement that reads only.");
        return s.Step();
    });
}

void Connection::ForEachRow(const std::string& statement, const std::vector<Variant>& params,
                            const std::function<bool(const std::vector<Variant>&)>& each,
                            std::vector<std::string>* columns) {
    impl_->RunBound(statement, params, [&](Stmt& s) {
        if (!sqlite3_stmt_readonly(s.get()))
            Raise(SQLITE_MISUSE, "ForEachRow takes a statement that reads only.");
        const int n = sqlite3_column_count(s.get());
        std::vector<bool> isDate(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            isDate[static_cast<std::size_t>(k)] = IsDateType(sqlite3_column_decltype(s.get(), k));
        if (columns) {
            columns->clear();
            for (int k = 0; k < n; ++k) {
                const char* name = sqlite3_column_name(s.get(), k);
                columns->push_back(name ? name : "");
            }
        }
        std::vector<Variant> row(static_cast<std::size_t>(n));
        while (s.Step()) {
            for (int k = 0; k < n; ++k)
                row[static_cast<std::size_t>(k)] =
                    ColumnValue(s.get(), k, isDate[static_cast<std::size_t>(k)]);
            if (!each(row)) break;
        }
    });
}

long long Connection::Impl::ExecuteJet(const std::string& statement, const std::vector<Variant>& params) {
    return RunBound(statement, params, [&](Stmt& s) -> long long {
        while (s.Step()) {
        }
        if (sqlite3_stmt_readonly(s.get())) return 0;
        Note(true, statement, params);
        return sqlite3_changes(Db());
    });
}

void Connection::AttachDatabase(const std::string& path) {
    impl_->Db();
    impl_->Attach(path);
}

std::string Connection::AttachedSchema(const std::string& path) const {
    const auto it = impl_->attached.find(path);
    if (it == impl_->attached.end()) Raise(3024, "Could not find file '" + path + "'.");
    return it->second.schema;
}

void Connection::DetachDatabase(const std::string& path) {
    std::vector<std::string> one{path};
    impl_->Release(one);
}

bool Connection::IsReadOnlyQuery(const std::string& statement) {
    sqlite3* db = impl_->Db();
    const TranslatedSql t = TranslateJetSql(statement);
    if (!t.databases.empty()) return false;  // would attach files
    const char* tail = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, t.sql.c_str(), static_cast<int>(t.sql.size()), &s, &tail) != SQLITE_OK)
        RaiseDb(db);
    const bool ok = s && IsBlankTail(tail) && sqlite3_stmt_readonly(s) && sqlite3_column_count(s) > 0;
    sqlite3_finalize(s);
    return ok;
}

void Connection::ChangePassword(const std::string& newPassword) {
    sqlite3* db = impl_->Db();
    impl_->statements.Clear();
    // The keys derived for the old password are forgotten, whatever the outcome.
    ForgetDerivedKeys();
    if (sqlite3_rekey(db, newPassword.data(), static_cast<int>(newPassword.size())) != SQLITE_OK) RaiseDb(db);
    impl_->password = newPassword;
}

long long Connection::LastInsertId() const {
    return sqlite3_last_insert_rowid(impl_->Db());
}

std::string Connection::Impl::Prepare(const std::string& jet, std::vector<std::string>& attachedPaths) {
    TranslatedSql t = TranslateJetSql(jet);
    if (t.databases.empty()) return t.sql;
    std::vector<std::string> schemas(t.databases.size());
    for (std::size_t n = t.databases.size(); n >= 1; --n) {
        schemas[n - 1] = Attach(t.databases[n - 1]);
        attachedPaths.push_back(t.databases[n - 1]);
    }
    // Give each file this connection's schema name for it: the translator wrote pv_ext<n>
    // before the names of the n-th file; the same text inside a literal or a quoted name
    // is left alone.
    std::string out;
    out.reserve(t.sql.size() + 8 * schemas.size());
    SqlLexer lexer(t.sql, SqlSpelling::Sqlite);
    std::size_t copied = 0;
    SqlToken tok, dot;
    while (lexer.Next(tok)) {
        if (tok.kind != SqlToken::Kind::Word || !lexer.Peek(dot) || !IsPunct(t.sql, dot, '.') ||
            dot.begin != tok.end)
            continue;
        const std::string_view word = TokenText(t.sql, tok);
        for (std::size_t n = 1; n <= schemas.size(); ++n)
            if (word == ExternalSchemaName(n)) {
                out.append(t.sql, copied, tok.begin - copied);
                out += schemas[n - 1];
                copied = tok.end;
                break;
            }
    }
    out.append(t.sql, copied, std::string::npos);
    return out;
}

std::string Connection::Impl::Attach(const std::string& path) {
    auto it = attached.find(path);
    if (it != attached.end()) {
        ++it->second.refs;
        return it->second.schema;
    }
    // ATTACH would make a new empty database; the program never creates one that way.
    if (!FileExistsOnDisk(path)) Raise(3024, "Could not find file '" + path + "'.");
    const std::string schema = "pv_db" + std::to_string(++nextSchema);
    {
        Stmt s(Db(), "ATTACH DATABASE ?1 AS " + schema + " KEY ?2");
        s.Bind(1, Variant(path));
        WithFileKey(path, password, [&](const std::string& key) {
            s.Bind(2, Variant(key));
            s.Step();
        });
    }
    try {
        Stmt check(db, "SELECT count(*) FROM " + schema + ".sqlite_master");
        check.Step();
    } catch (...) {
        sqlite3_exec(db, ("DETACH DATABASE " + schema).c_str(), nullptr, nullptr, nullptr);
        throw;
    }
    attached[path] = {schema, 1};
    return schema;
}

void Connection::Impl::Release(std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        auto it = attached.find(p);
        if (it == attached.end()) continue;
        if (--it->second.refs > 0) continue;
        if (db) sqlite3_exec(db, ("DETACH DATABASE " + it->second.schema).c_str(), nullptr, nullptr, nullptr);
        attached.erase(it);
    }
    paths.clear();
}

}  // namespace pv::jet
