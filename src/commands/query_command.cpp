// postvault --query STATEMENT: start-up without windows up to an open repository, then one
// read-only statement on it. Column names, then one line per row, fields separated by a
// tab; a null prints as nothing, raw bytes as lowercase hex, a date-time in its stored
// form. Tabs, line ends and backslashes inside a value print as \t, \r, \n and \\ so that
// every row stays one line.

#include <iostream>

#include "app/connections.h"
#include "commands/command_line.h"
#include "commands/headless.h"
#include "commands/startup.h"
#include "platform/err.h"
#include "platform/jet/jet.h"
#include "platform/text.h"
#include "repository/repository.h"

namespace pv {

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Field(const jet::Variant& v) {
    switch (v.GetType()) {
        case jet::Variant::Type::Null:
            return {};
        case jet::Variant::Type::Bytes:
            return Hex(v.Raw());
        case jet::Variant::Type::Date:
            return FormatIsoDate(*v.AsDate());
        default:
            return Escaped(v.AsText());
    }
}

bool IsSelect(const std::string& statement) {
    std::size_t i = 0;
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i]))) ++i;
    return StartsWithNoCase(std::string_view(statement).substr(i), "select") &&
           (i + 6 == statement.size() || !std::isalnum(static_cast<unsigned char>(statement[i + 6])));
}

int RunStatement(const std::string& statement) {
    jet::Connection& c = RepositoryConnection();
    if (!IsSelect(statement) || !c.IsReadOnlyQuery(statement)) {
        std::cerr << "postvault: --query runs one SELECT statement that reads the repository only\n";
        return 1;
    }
    // Belt and braces: nothing run on this connection from here on may write.
    c.Execute("PRAGMA query_only = 1");
    jet::Recordset rs;
    rs.Open(statement, c, jet::adOpenForwardOnly, jet::adLockReadOnly, jet::adCmdText);
    std::string line;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        if (i) line += '\t';
        line += Escaped(rs.FieldName(i));
    }
    std::cout << line << '\n';
    for (; !rs.Eof(); rs.MoveNext()) {
        line.clear();
        for (int i = 0; i < rs.FieldCount(); ++i) {
            if (i) line += '\t';
            line += Field(rs.Get(i));
        }
        std::cout << line << '\n';
    }
    std::cout.flush();
    return 0;
}

}  // namespace

int RunQueryCommand(const std::string& statement) {
    ConsoleUserInterface console;
    console.showStatus = false;
    const HeadlessRun run(console);
    int status = 1;
    if (Main()) {
        try {
            status = RunStatement(statement);
        } catch (const std::exception& e) {
            const FailureInfo f = DescribeFailure(e);
            std::cerr << "Error: " << f.number << " " << f.description << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace pv
