#pragma once
// Whole-file copies of a data file, page for page, and the check of a whole file, on
// connections of their own (the program's Connection is involved only where one is passed
// in): the cheap form of a backup and a restore when the source and the target have the
// same tables, indexes and cipher settings. Every failed call raises pv::Failure with
// SQLite's result code and message.

#include <functional>
#include <string>
#include <vector>

namespace pv::jet {

// The schema of a data file: type, name, table and SQL of every object in sqlite_master
// (sqlite_sequence's rows are data, not schema), in name order, then the page size.
// Two files with equal schemas hold the same tables, columns, indexes and triggers.
std::vector<std::string> SchemaOf(const std::string& file, const std::string& password);
// The same of the file an open connection has open (no opening, no key derived again).
class Connection;
std::vector<std::string> SchemaOf(Connection& c);

// Writes the encrypted bytes of `source` as they are to the end of the open file
// descriptor `out` (an empty file): a snapshot taken inside one read transaction, after
// the write-ahead log is copied into the file. The copy opens with the same password.
// `alongside`, when given, runs on a thread of its own during the copy, inside the same
// read transaction (a check of the source on a connection of its own sees the bytes that
// are copied); what it raises, the call raises. False when the snapshot cannot be had
// from the file alone (another process keeps or writes the log); the bytes written to out
// are then no copy. Raises on a failure to read or write.
bool CopyFileBytes(const std::string& source, const std::string& password, int out,
                   const std::string& outName, const std::function<void()>& alongside = {});

// "ok" when the file reads whole: every page is authentic (the size is a whole number of
// pages, the header's page count, and every page's HMAC checked in this code, the free-page
// list walked against the header's count of free pages) and every
// row of every table and every entry of every index reads in full through SQLite (every
// overflow chain walked); else the first fault found. Both halves run on several threads,
// each on a connection of its own inside one read transaction. A file of cipher settings
// other than the program's, or one that the halves cannot cover, is checked with SQLite's
// quick_check instead. Raises when the file does not open (no data file, another
// password). Unlike quick_check it does not count that every page is used once (a page
// in no tree and not free): with every page authentic, only a file torn between two
// moments of its writing could fail there and nowhere else, and such a page is only lost
// space.
std::string VerifyFile(const std::string& file, const std::string& password);

// The two halves of VerifyFile, each alone (the tests and the benchmark measure each).
std::string VerifyPages(const std::string& file, const std::string& password);
std::string VerifyTrees(const std::string& file, const std::string& password);

// Writes a new data file `target` (it must not exist, or be an empty file) holding every table, index, trigger,
// row and the user version of `source` (opened with `from`), encrypted with `to`: SQLCipher's
// export on a connection of its own, which reads through the write-ahead log and reports
// every failed write (a full disk as 13) where the in-place re-key ignores one. Then
// checks that the new file opens with `to` and has the source's schema. Raises on a failure;
// what was written of target is then the caller's to remove.
void WriteRekeyedFile(const std::string& source, const std::string& from, const std::string& target,
                      const std::string& to);

// Runs statements on `file` outside any transaction (PRAGMAs, a cleanup of a new copy).
void ExecuteOn(const std::string& file, const std::string& password, const std::vector<std::string>& sql);

}  // namespace pv::jet
