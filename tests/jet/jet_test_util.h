#pragma once
// Helpers of the engine tests: a new encrypted database file with a little schema, and the
// rows of a query as text.

#include <string>
#include <vector>

#include "platform/jet/jet.h"

namespace pv::test {

inline const char* kTestPassword = "t3st-pass";

// Makes a new database file at path and runs the statements on it.
inline void MakeDatabase(const std::string& path, const std::vector<std::string>& statements,
                         const std::string& password = kTestPassword) {
    jet::Connection c;
    jet::Connection::OpenOptions o;
    o.createNew = true;
    c.Open(path, password, o);
    for (const auto& s : statements) c.Execute(s);
    c.Close();
}

// Every row of the statement, fields joined by '|', rows ended by '\n'.
inline std::string Rows(jet::Connection& c, const std::string& statement) {
    jet::Recordset rs;
    rs.Open(statement, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    std::string out;
    while (!rs.Eof()) {
        for (int i = 0; i < rs.FieldCount(); ++i) {
            if (i) out += '|';
            out += rs.Get(i).AsText();
        }
        out += '\n';
        rs.MoveNext();
    }
    return out;
}

}  // namespace pv::test
