#pragma once
// Private to the engine layer: registers the Jet functions and the text collation on an
// SQLite connection.

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace pv::jet {

// Format, INSTR, Like, Date, Now, UCase, LCase, Len, Trim, Left, Right, Mid, and the
// collation NOCASE replaced by one that folds every letter the text model knows.
// Returns an SQLite result code.
int RegisterJetFunctions(sqlite3* db);

}  // namespace pv::jet
