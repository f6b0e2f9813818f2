// Recordset: ADO's cursor over the rows of a table or a statement. The rows are keyed (a
// table or a SELECT on one table, updatable) or paged (any other statement, read-only);
// see keyed_rows.h and paged_rows.h.

#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/err.h"
#include "platform/jet/connection_impl.h"
#include "platform/jet/keyed_rows.h"
#include "platform/jet/paged_rows.h"
#include "platform/text.h"

namespace pv::jet {

namespace {

[[noreturn]] void RaiseNoCurrentRow() {
    Raise(3021,
          "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
          "current record.");
}

[[noreturn]] void RaiseNotUpdatable() {
    Raise(3251,
          "Current Recordset does not support updating. This may be a limitation of the provider, or of the "
          "selected locktype.");
}

[[noreturn]] void RaiseClosed() {
    Raise(3704, "Operation is not allowed when the object is closed.");
}

[[noreturn]] void RaiseBadArguments() {
    Raise(3001,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
          "another.");
}

[[noreturn]] void RaiseNoSuchField(const std::string& what) {
    Raise(3265,
          "Item cannot be found in the collection corresponding to the requested name or ordinal." + what);
}

// A table name as the program writes it: bare or [bracketed].
std::string TableNameOf(std::string source) {
    auto b = source.find_first_not_of(" \t\r\n");
    auto e = source.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    source = source.substr(b, e - b + 1);
    if (source.size() >= 2 && source.front() == '[' && source.back() == ']')
        source = source.substr(1, source.size() - 2);
    return source;
}

}  // namespace

// While c is set the recordset is open. The connection keeps this object's address in its
// recordsets, so an open Impl must stay where it is: Recordset moves the unique_ptr and not the
// Impl.
struct Recordset::Impl {
    Connection::Impl* c = nullptr;
    std::string source;
    CursorType cursor = adOpenForwardOnly;
    LockType lock = adLockReadOnly;
    std::vector<std::string> attachedPaths;

    std::unique_ptr<RecordsetRows> rows;
    KeyedRows* keyed = nullptr;  // rows, when they are keyed

    std::vector<std::string> names;
    std::vector<std::string> origins;  // table column behind each field, empty for an expression
    mutable std::unordered_map<std::string, int> fieldIndex;  // field names as asked for

    // Both true means no rows (or closed), both false means the place is on a row, and one alone
    // means before the first or after the last row.
    bool bof = true, eof = true;
    bool deleted = false;  // the current row was deleted through this recordset

    // current row
    std::vector<Variant> row;
    // Moves only clear this flag; the values are read by LoadRow when a field is first asked for,
    // so passing over rows does not read their fields here.
    bool rowLoaded = false;

    enum class Edit { None, Adding, Editing } edit = Edit::None;
    // One slot for each field. An empty slot is a field that was not set, which differs from a
    // slot holding a Null value.
    std::vector<std::optional<Variant>> buffer;

    sqlite3* Db() const {
        if (!c) RaiseClosed();
        return c->Db();
    }

    void Describe() {
        // Freshly prepared: a kept statement reports the columns of the schema it was
        // prepared on until it next runs.
        Stmt s(Db(), rows->FieldsStatement());
        const int n = sqlite3_column_count(s.get());
        names.clear();
        origins.clear();
        fieldIndex.clear();
        std::vector<bool> isDate;
        for (int k = 0; k < n; ++k) {
            const char* nm = sqlite3_column_name(s.get(), k);
            names.push_back(nm ? nm : "");
            const char* o = sqlite3_column_origin_name(s.get(), k);
            // Without an origin a field cannot be set. Paged rows get none at all, so keyed must
            // be assigned before Describe runs.
            origins.push_back(o && keyed ? o : "");
            isDate.push_back(IsDateType(sqlite3_column_decltype(s.get(), k)));
        }
        rows->SetDateFields(std::move(isDate));
    }

    int FieldIndex(const std::string& name) const {
        // With duplicate names the first field wins. The whole name is tried before its qualifier
        // is dropped, so a field whose own name contains a dot is still found.
        for (std::size_t k = 0; k < names.size(); ++k)
            if (EqualsNoCase(names[k], name)) return static_cast<int>(k);
        // A qualified name ("Email.Subject") finds its field.
        if (auto dot = name.rfind('.'); dot != std::string::npos) return FieldIndex(name.substr(dot + 1));
        return -1;
    }
    int RequireField(const std::string& name) const {
        // Callers name the same fields over and over: each spelling is looked up once.
        if (auto it = fieldIndex.find(name); it != fieldIndex.end()) return it->second;
        int k = FieldIndex(name);
        // The bound keeps callers that build names at run time from growing the map without end:
        // 10 fields allow 56 spellings, and later ones are searched each time. Names that are not
        // found are not kept.
        if (k >= 0 && fieldIndex.size() < 4 * names.size() + 16) fieldIndex.emplace(name, k);
        if (k < 0) RaiseNoSuchField(" (" + name + ")");
        return k;
    }

    void SetOnRow() {
        bof = eof = false;
        deleted = false;
        rowLoaded = false;
    }
    // MoveNext and MovePrevious; from BOF forward (EOF back) to the first (last) row.
    void MoveOn(bool forward) {
        if (!c) RaiseClosed();
        // Checked before the flush, so a move refused here leaves the pending edit as it was.
        if (forward ? eof : bof) RaiseNoCurrentRow();
        FlushEdit();
        // Looks at the flags as the flush left them: a pending AddNew that was just written has
        // cleared both, and the move then starts from a row.
        if (forward ? bof : eof) {
            MoveToEnd(!forward);
            return;
        }
        // Next has to know that the current row was deleted; SetOnRow clears that flag only after
        // the move has succeeded.
        if (forward ? rows->Next(deleted) : rows->Previous())
            SetOnRow();
        else
            SetEmptyOrEnd(forward);
    }
    // MoveFirst and MoveLast.
    void MoveToEnd(bool last) {
        if (!c) RaiseClosed();
        FlushEdit();
        if (last ? rows->Last() : rows->First())
            SetOnRow();
        else
            bof = eof = true;
    }
    // Moved past the first or the last row.
    void SetEmptyOrEnd(bool atEnd) {
        // An empty result is both BOF and EOF.
        rowLoaded = false;
        deleted = false;
        if (rows->Empty()) {
            bof = eof = true;
        } else {
            eof = atEnd;
            bof = !atEnd;
        }
    }
    // Find without a match.
    void SetNotFound() {
        // Cleared even when the search began at BOF, so a MovePrevious after a failed Find goes to
        // the last row.
        bof = false;
        eof = true;
        rowLoaded = false;
    }

    // Brings the current row into row, once for each place. Every move, Update and Delete clears
    // rowLoaded, which makes the next call read again.
    void LoadRow() {
        if (rowLoaded) return;
        if (bof || eof) RaiseNoCurrentRow();
        if (deleted) RaiseNoCurrentRow();
        if (!rows->Read(row)) {
            // Remembering the loss makes later reads raise without another query, and tells Next
            // that the current row is gone.
            if (keyed) deleted = true;  // removed by another statement
            RaiseNoCurrentRow();
        }
        rowLoaded = true;
    }

    void RequireUpdatable() const {
        if (!keyed || lock == adLockReadOnly) RaiseNotUpdatable();
    }

    void FlushEdit() {
        if (edit != Edit::None) Update();
    }

    // Writes the pending edit through the keyed rows. The edit state is dropped only after Insert
    // or Change returns, so when one of them raises, the buffer is still there and Update can be
    // tried again.
    void Update() {
        if (edit == Edit::None) return;
        // Called only for its check: it raises when the connection is closed.
        Db();
        if (edit == Edit::Adding) {
            keyed->Insert(origins, buffer);
            edit = Edit::None;
            buffer.clear();
            SetOnRow();
            return;
        }
        keyed->Change(origins, buffer);
        edit = Edit::None;
        buffer.clear();
        rowLoaded = false;
    }
};

// Only resets the state. It neither takes the recordset out of the connection's set nor releases
// attached files; Close does both beforehand, while c and attachedPaths are still filled. The
// names are kept, so FieldCount and FieldName still answer after closing.
void CloseRecordsetImpl(Recordset::Impl* r) {
    r->c = nullptr;
    r->attachedPaths.clear();
    r->bof = r->eof = true;
    r->rowLoaded = false;
    r->edit = Recordset::Impl::Edit::None;
    r->keyed = nullptr;
    r->rows.reset();
}

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {
}
Recordset::~Recordset() {
    // An exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
}
// The source receives a fresh Impl instead of null, because the methods use impl_ without testing
// it; it then behaves as a closed recordset. The Impl that moves keeps its address, so its entry
// in the connection stays valid.
Recordset::Recordset(Recordset&& other) noexcept
    : impl_(std::exchange(other.impl_, std::make_unique<Impl>())) {
}
Recordset& Recordset::operator=(Recordset&& other) noexcept {
    if (this != &other) {
        try {
            // The old Impl has to leave its connection's set before the assignment below destroys
            // it.
            Close();
        } catch (...) {
        }
        impl_ = std::move(other.impl_);
        other.impl_ = std::make_unique<Impl>();
    }
    return *this;
}

void Recordset::Open(const std::string& source, Connection& connection, CursorType cursor, LockType lock,
                     CommandType options) {
    Close();
    Impl& r = *impl_;
    Connection::Impl& c = *connection.impl_;
    c.Db();  // raises when the connection is closed
    // Assigned in place, which clears names, cached lookups and flags of an earlier opening while
    // the address stays the same.
    r = Impl{};
    r.source = source;
    r.cursor = cursor;
    r.lock = lock;
    std::string sql;
    if (options == adCmdTable) {
        const std::string name = TableNameOf(source);
        if (name.empty()) RaiseBadArguments();
        sql = "SELECT * FROM " + QuoteName(name);
    } else {
        sql = c.Prepare(source, r.attachedPaths);
    }
    // Registered before the rows are built: from here on a failure goes through Close, which needs
    // c to undo the registration and to release the attached files. Errors raised earlier leave
    // the recordset closed.
    r.c = &c;
    c.recordsets.insert(&r);
    try {
        // Keyed rows name their table by this connection's schemas: not on attached files.
        std::unique_ptr<KeyedRows> keyed;
        if (r.attachedPaths.empty()) keyed = KeyedRows::For(c, sql);
        if (keyed) {
            r.keyed = keyed.get();
            r.rows = std::move(keyed);
        } else {
            r.rows = std::make_unique<PagedRows>(c, sql, r.attachedPaths.empty());
        }
        // Describe comes before the first move because it tells the rows which fields are dates.
        r.Describe();
        Requery();
    } catch (...) {
        Close();
        throw;
    }
}

// A pending edit is discarded, not written. Closing twice does nothing, as the first call clears
// c. CloseRecordsetImpl must come last, since it clears the pointer and the paths used just before
// it.
void Recordset::Close() {
    Impl& r = *impl_;
    if (!r.c) return;
    r.edit = Impl::Edit::None;
    r.c->recordsets.erase(&r);
    r.c->Release(r.attachedPaths);
    CloseRecordsetImpl(&r);
}

bool Recordset::IsOpen() const {
    return impl_->c != nullptr;
}

bool Recordset::Eof() const {
    if (!impl_->c) RaiseClosed();
    return impl_->eof;
}
bool Recordset::Bof() const {
    if (!impl_->c) RaiseClosed();
    return impl_->bof;
}

long long Recordset::RecordCount() const {
    if (!impl_->c) RaiseClosed();
    return impl_->rows->Count();
}

void Recordset::Requery() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    // Dropped first, or the flush inside MoveFirst would write the edit. Reset leaves the place
    // undefined until that move.
    r.edit = Impl::Edit::None;
    r.buffer.clear();
    r.rows->Reset();
    MoveFirst();
}

void Recordset::MoveFirst() {
    impl_->MoveToEnd(false);
}

void Recordset::MoveLast() {
    impl_->MoveToEnd(true);
}

void Recordset::MoveNext() {
    impl_->MoveOn(true);
}

void Recordset::MovePrevious() {
    impl_->MoveOn(false);
}

long long Recordset::AbsolutePosition() const {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    // Both flags are tested together first, otherwise an empty recordset would report BOF.
    if (r.bof && r.eof) return -1;  // ADO's adPosUnknown for an empty recordset
    if (r.bof) return -2;           // adPosBOF
    if (r.eof) return -3;           // adPosEOF
    return r.rows->Position();
}

void Recordset::SetAbsolutePosition(long long position) {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.FlushEdit();
    // A place that does not exist raises and leaves BOF and EOF unchanged, though a pending edit
    // has been written by then.
    if (!r.rows->Seek(position)) RaiseBadArguments();
    r.SetOnRow();
}

// The current row itself is tested too, so a caller looking for the next match must call MoveNext
// first. From BOF the search starts at the first row, and a miss ends at EOF. A bad criterion or
// an unknown field raises even at EOF.
void Recordset::Find(const std::string& criterion) {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.FlushEdit();
    const Criterion crit = ParseCriterion(criterion);
    const auto field = static_cast<std::size_t>(r.RequireField(crit.column));
    if (r.eof) return;  // nothing lies ahead
    if (r.rows->Find(crit, field, r.origins[field], r.bof))
        r.SetOnRow();
    else
        r.SetNotFound();
}

void Recordset::AddNew() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.RequireUpdatable();
    r.FlushEdit();
    // BOF, EOF and the place stay as they are until Update inserts the row, so a cancelled AddNew
    // leaves the recordset where it was.
    r.edit = Impl::Edit::Adding;
    r.buffer.assign(r.names.size(), std::nullopt);
}

void Recordset::Update() {
    if (!impl_->c) RaiseClosed();
    impl_->Update();
}

void Recordset::Delete() {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.RequireUpdatable();
    // During an AddNew only the new row is given up; the row the recordset stands on is not
    // deleted.
    if (r.edit == Impl::Edit::Adding) {
        r.edit = Impl::Edit::None;
        r.buffer.clear();
        return;
    }
    if (r.bof || r.eof || r.deleted) RaiseNoCurrentRow();
    r.edit = Impl::Edit::None;
    r.buffer.clear();
    r.keyed->Delete();
    // The place is kept: reading now raises 3021, while MoveNext can still go on from here.
    r.deleted = true;
    r.rowLoaded = false;
}

int Recordset::FieldCount() const {
    return static_cast<int>(impl_->names.size());
}

std::string Recordset::FieldName(int index) const {
    if (index < 0 || index >= FieldCount()) RaiseNoSuchField("");
    return impl_->names[static_cast<std::size_t>(index)];
}

Variant Recordset::Get(const std::string& field) const {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    return Get(r.RequireField(field));
}

Variant Recordset::Get(int index) const {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    if (index < 0 || index >= FieldCount()) RaiseNoSuchField("");
    const auto k = static_cast<std::size_t>(index);
    // Buffered values come before stored ones. With only field 2 set in an edit, Get(2) answers
    // from the buffer and Get(0) from the row. In an AddNew an unset field is Null, and the row
    // underneath is not consulted.
    if (r.edit != Impl::Edit::None && r.buffer[k]) return *r.buffer[k];
    if (r.edit == Impl::Edit::Adding) return Variant();
    r.LoadRow();
    return r.row[k];
}

void Recordset::Set(const std::string& field, const Variant& value) {
    Impl& r = *impl_;
    if (!r.c) RaiseClosed();
    r.RequireUpdatable();
    const int k = r.RequireField(field);
    if (r.origins[static_cast<std::size_t>(k)].empty()) RaiseNotUpdatable();
    // The first Set on a row starts the edit and later ones add to it. Nothing reaches the table
    // until Update, or a move that flushes.
    if (r.edit == Impl::Edit::None) {
        if (r.bof || r.eof || r.deleted) RaiseNoCurrentRow();
        r.edit = Impl::Edit::Editing;
        r.buffer.assign(r.names.size(), std::nullopt);
    }
    r.buffer[static_cast<std::size_t>(k)] = value;
}

}  // namespace pv::jet
