#pragma once
// Connection and Recordset: the surface of the database engine that the program uses,
// over SQLCipher. Statements are written in the Jet SQL dialect and translated for SQLite.
// Every failed call raises pv::Failure with SQLite's result code and message.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/oledate.h"

namespace pv::jet {

enum CursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2 };
enum LockType { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3 };
enum CommandType { adCmdText = 1, adCmdTable = 2 };

// A field value: empty (null), a number, a text, a date-time or raw bytes.
class Variant {
public:
    enum class Type { Null, Integer, Double, Text, Date, Bytes };

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(int v) : type_(Type::Integer), i_(v) {}
    Variant(long v) : type_(Type::Integer), i_(v) {}
    Variant(long long v) : type_(Type::Integer), i_(v) {}
    Variant(bool v) : type_(Type::Integer), i_(v ? -1 : 0) {}  // Jet's Yes is -1
    Variant(double v) : type_(Type::Double), d_(v) {}
    Variant(const char* v) : type_(Type::Text), s_(v) {}
    Variant(std::string v) : type_(Type::Text), s_(std::move(v)) {}
    Variant(const OptDate& v) {
        if (v) {
            type_ = Type::Date;
            d_ = *v;
        }
    }
    static Variant FromDate(Date d) {
        Variant v;
        v.type_ = Type::Date;
        v.d_ = d;
        return v;
    }
    static Variant FromBytes(std::string bytes) {
        Variant v;
        v.type_ = Type::Bytes;
        v.s_ = std::move(bytes);
        return v;
    }

    Type GetType() const { return type_; }
    bool IsNull() const { return type_ == Type::Null; }
    // As text: empty for null, decimal for numbers, the general date for dates.
    std::string AsText() const;
    long long AsLong() const;  // 0 for null or a non-number
    double AsDouble() const;
    bool AsBool() const { return AsLong() != 0; }
    OptDate AsDate() const;                        // empty for null or a text that is no date
    const std::string& Raw() const { return s_; }  // text or bytes as stored

private:
    Type type_ = Type::Null;
    long long i_ = 0;
    double d_ = 0;
    std::string s_;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    struct OpenOptions {
        bool readOnly = false;
        // Makes a new, empty database file; fails when the file exists. Only the build's
        // data-file tool and tests make files this way: the program copies the template.
        bool createNew = false;
    };
    // Opens the database file with its password (the SQLCipher key). The file must exist:
    // a missing file, a file that is no database and a wrong password all fail here.
    void Open(const std::string& dataSource, const std::string& password);
    void Open(const std::string& dataSource, const std::string& password, const OpenOptions& options);
    void Close();
    bool IsOpen() const;
    const std::string& DataSource() const;

    // A statement that returns no rows (Jet dialect). Returns the number of rows changed.
    long long Execute(const std::string& statement);
    // The same with bound values for ? placeholders (the safe form for outside text).
    long long Execute(const std::string& statement, const std::vector<Variant>& params);
    // A SELECT (Jet dialect) with bound values for ? placeholders: true when it yields a row.
    // The cheap form of "open, test EOF, close" for look-ups made once per message.
    bool HasRow(const std::string& statement, const std::vector<Variant>& params);
    // A SELECT (Jet dialect) with bound values, its rows handed to `each` (the values in
    // the select list's order; a date column's text as a date) as SQLite steps through
    // them, in one statement: the form for reading many rows once, front to back, where a
    // recordset would look each row up again by its key or run its statement for each page
    // of rows. `each` returns false to stop. A statement that can change a file is refused.
    // With `columns`, the result's column names are put there before the first row.
    void ForEachRow(const std::string& statement, const std::vector<Variant>& params,
                    const std::function<bool(const std::vector<Variant>&)>& each,
                    std::vector<std::string>* columns = nullptr);

    // A file that statements name with IN 'path' is attached for the statement and
    // detached after it; SQLite cannot attach inside a transaction. Attach it before
    // BeginTrans to use it inside one (a restore in one transaction); it stays until
    // DetachDatabase or Close.
    void AttachDatabase(const std::string& path);
    void DetachDatabase(const std::string& path);
    // The schema name under which an attached file is known to this connection (for a
    // PRAGMA of that file alone); raises when the file is not attached.
    std::string AttachedSchema(const std::string& path) const;

    // True when the statement (Jet dialect) is one statement that cannot change any file.
    bool IsReadOnlyQuery(const std::string& statement);
    // Encrypts the open file with another password (SQLCipher rekey).
    void ChangePassword(const std::string& newPassword);
    // Makes the statement running on this connection fail soon with SQLite's interrupt
    // (code 9); callable from any thread while the connection is open.
    void Interrupt();
    // While on (a file in WAL mode), the copies of the write-ahead log into the file run on a
    // thread and connection of their own instead of inside the commit that fills the log:
    // a commit that leaves the log at `pages` pages or more wakes the thread, which copies
    // what is committed (PASSIVE: never waiting for readers or the writer); once the log
    // has reached `cap` pages the thread's next copy is a RESTART, which waits for the
    // writer's transaction and holds its next one until the log starts again from its
    // beginning, so the log's growth stays bounded. Off again (the connection's own checkpoints every 10,000
    // pages), Close turns it off.
    void SetBackgroundCheckpoints(bool on, int pages = 10000, int cap = 40000);
    // Checkpoints the background thread has run (the tests count them).
    long long BackgroundCheckpoints() const;

    // The autonumber (rowid) of the last row added on this connection.
    long long LastInsertId() const;

    // Transactions nest: an inner BeginTrans is a savepoint.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    // The recordsets open on this connection.
    std::size_t OpenRecordsets() const;

    // A savepoint makes SQLite copy every page it changes, encrypted, to a sub-journal, a
    // large share of a short inner transaction's cost. With replay on (it takes effect at
    // the next outermost BeginTrans), an inner transaction costs nothing: the connection
    // notes each statement that changes data from the outermost BeginTrans on, and rolling
    // an inner transaction back rolls the whole transaction back and runs the noted
    // statements before the inner one began again. The result is the same as a savepoint's
    // for statements that do the same when run again on the same data (values bound or
    // written out; no Date() or random()). Past a bound on the noted bytes, inner
    // transactions are savepoints again. Should running them again fail, the whole
    // transaction is undone and RollbackTrans raises the failure.
    void SetReplaySavepoints(bool on);

    struct Impl;

private:
    friend class Recordset;  // opens its statements on this connection's engine
    std::unique_ptr<Impl> impl_;
};

// Derives the key of a data file with its password now, so that an Open of it later in the
// process (on any thread) finds it ready: a start-up opening two files derives the second's
// key beside the first. Kept in the process's memory only, as every file's key; nothing
// for a file that does not exist or has no salt yet.
void PrepareKey(const std::string& dataSource, const std::string& password);

// Rolls back in its destructor unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c) : c_(c) { c_.BeginTrans(); }
    ~Transaction() {
        if (!done_) {
            try {
                c_.RollbackTrans();
            } catch (...) {
            }
        }
    }
    void Commit() {
        c_.CommitTrans();
        done_ = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& c_;
    bool done_ = false;
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;

    // source: a table name (adCmdTable) or a statement (adCmdText, Jet dialect).
    void Open(const std::string& source, Connection& connection, CursorType cursor = adOpenForwardOnly,
              LockType lock = adLockReadOnly, CommandType options = adCmdText);
    void Close();
    bool IsOpen() const;

    bool Eof() const;  // ADO's EOF
    bool Bof() const;  // ADO's BOF
    long long RecordCount() const;
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();
    // 1-based position of the current row; setting it moves there (grids read rows this way).
    long long AbsolutePosition() const;
    void SetAbsolutePosition(long long position);
    void Requery();
    // criterion: "Column = 'quoted text'" (also <>, Like); searches forward from the
    // current row; leaves Eof() true when nothing matches.
    void Find(const std::string& criterion);

    void AddNew();
    void Update();
    void Delete();  // the current row

    int FieldCount() const;
    std::string FieldName(int index) const;
    Variant Get(const std::string& field) const;
    Variant Get(int index) const;
    void Set(const std::string& field, const Variant& value);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pv::jet
