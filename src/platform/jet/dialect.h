#pragma once
// The Jet SQL dialect of the program's statements, translated for SQLite, and the Jet
// functions (Format, INSTR, Like, Date, ...) that every connection registers.
//
// Translation is lexical: string literals are copied untouched, so nothing inside quotes
// is ever rewritten. What changes outside them:
//   DELETE * FROM          -> DELETE FROM
//   #mm/dd/yyyy hh:mm:ss#   -> 'yyyy-mm-dd hh:mm:ss' (the stored form of a date-time)
//   a & b                   -> a || b
//   "text"                  -> 'text' (Jet reads double quotes as a text literal)
//   Format$( Mid$( ...      -> Format( Mid( ...
//   True / False            -> -1 / 0
//   Table IN 'path'         -> pv_ext1.Table, with 'path' listed for an ATTACH
// [bracketed names], Count, Min, DISTINCT, sub-selects and parenthesised joins are
// SQLite's own syntax already.

#include <string>
#include <string_view>
#include <vector>

#include "platform/oledate.h"

namespace pv::jet {

struct TranslatedSql {
    std::string sql;
    // Files named by IN 'path', in order: the first is schema "pv_ext1", and so on.
    std::vector<std::string> databases;
};

// Raises pv::Failure (3075) for a date literal that cannot be read.
TranslatedSql TranslateJetSql(std::string_view jet);

// The schema name under which the n-th (1-based) file of a statement is attached.
std::string ExternalSchemaName(std::size_t n);

// Jet's Format on a date-time: named formats ("Short Date", "General Date", "Long Time",
// ...) and custom pictures of d, m, y, h, n, s, ddddd, ttttt, AM/PM, "text" and \c.
std::string FormatJetDate(Date d, std::string_view format);

// Jet's text comparison in Like: % any run of characters, _ one character, without regard
// to letter case. escape (0 for none) makes the next pattern character literal.
bool JetLike(std::string_view pattern, std::string_view text, char32_t escape = 0);

// Jet's INSTR: 1-based character position of needle in text at or after start, without
// regard to letter case; 0 when absent.
long long JetInstr(long long start, std::string_view text, std::string_view needle);

// Compares two texts as Jet does (letter case ignored): <0, 0, >0.
int JetCompareText(std::string_view a, std::string_view b);

}  // namespace pv::jet
