#pragma once
// Outlook Express store discovery: the identities of the current user's registry, each
// identity's store folder and user name, the folders files found there and their folder
// tables (see oe_folders.h), into the tables the caller hands over. Rebuilt from scratch
// before every load.

#include <string>

namespace pv {

class ImportRun;
struct OeTables;

// Runs oeFindStores and reports any failure that escapes it ("oeInitialize " & number &
// " " & description). The load goes on with whatever the folder table then holds; a full
// disk stops the run instead.
void oeInitialize(OeTables& tables, ImportRun* run = nullptr);
// Rebuilds the tables; true when discovery completed.
bool oeFindStores(OeTables& tables);
// Fills the tables' identity list from the subkeys of HKCU\Identities; false (after a report) when
// the key cannot be read or holds more than 20 identities.
bool oeGetIdentities(OeTables& tables);
// The identity's store folder as a local folder ending with "/"; ok is false when the
// "Store Root" value cannot be read.
std::string oeGetStoreRoot(const std::string& identity, bool& ok);
// The identity's user name; "Main Identity" stands for the Windows user.
std::string oeGetIdentityUser(const std::string& identity);
// Lists the user name in table UserList unless it is there.
void AddUserName(const std::string& userName);
// Registers the folders files among the store folder's *.dbx files as stores of the tables.
void oeScanStoreFolder(OeTables& tables, const std::string& storeFolder, const std::string& userName);

// A "Store Root" value (environment variables expanded) as a local folder: a separator is
// added when the value lacks one, the Windows path goes through the drive map.
std::string StoreFolderFromRegistry(const std::string& value);

}  // namespace pv
