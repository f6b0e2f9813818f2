#pragma once
// The failure numbers (Failure::Number) the program raises and tests, by name: the numbers
// the error boxes and the event log report, as the Windows programs of the mail's owner
// report them. The engine's own result codes that the program tests are named here too.

namespace pv::err {

inline constexpr long kInvalidProcedureCall = 5;  // any exception that is no Failure
inline constexpr long kOutOfMemory = 7;
inline constexpr long kSubscriptOutOfRange = 9;
inline constexpr long kTypeMismatch = 13;
inline constexpr long kFileNotFound = 53;
inline constexpr long kDeviceIoError = 57;
inline constexpr long kDiskFull = 61;
inline constexpr long kInputPastEndOfFile = 62;
inline constexpr long kPermissionDenied = 70;
inline constexpr long kPathFileAccessError = 75;
inline constexpr long kApplicationDefined = 200;
// Outlook's answer when the user refused its prompt about access to the address book.
inline constexpr long kAddressBookAccessRefused = 287;
inline constexpr long kInvalidFileFormat = 321;

// The engine's result codes (SQLite's) that the program tests.
inline constexpr long kEngineFull = 13;          // "database or disk is full"
inline constexpr long kEngineNotADatabase = 26;  // "file is not a database" (also a wrong key)

}  // namespace pv::err
