#pragma once
// The engine's connection state over an unencrypted in-memory SQLite database, for the
// tests of the engine's units that work below Connection and Recordset.

#include <gtest/gtest.h>

#include <string>

#include "platform/jet/connection_impl.h"

namespace pv::test {

class BareConnection {
public:
    BareConnection() {
        if (sqlite3_open(":memory:", &c.db) != SQLITE_OK) ADD_FAILURE() << "no in-memory database";
        c.statements.SetDb(c.db);
    }
    ~BareConnection() {
        c.statements.Clear();
        sqlite3_close_v2(c.db);
        c.db = nullptr;
    }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }

    jet::Connection::Impl c;
};

}  // namespace pv::test
