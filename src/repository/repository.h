#pragma once
// The repository's files and connections: the database password, opening a data file,
// opening and closing the repository with its kept recordsets (app/connections.h),
// emptying it, telling a full backup from an export, and the folder browser.
// The commands Create Repository and Open Repository, which run start-up again, are in
// commands/repository_commands.h.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/jet.h"

namespace pv {

// The password of every data file of the program: POSTVAULT_DB_PASSWORD when it is set
// and not empty, else the first line of the file named by POSTVAULT_DB_PASSWORD_FILE, else
// the one the desktop's keyring keeps for the program folder, else the program's default. Never logged or
// shown. (There is no command-line option that takes the password itself: other users could read it in the
// process list.)
std::string GetDatabasePassword();
// The default password, built at run time from single characters. The build makes the
// data files with it.
std::string DefaultDatabasePassword();
// Where GetDatabasePassword takes the password from; after the two settings the
// desktop's keyring (platform/keyring.h) is asked for the one kept for the program folder.
enum class PasswordSource { Default, Environment, File, Keyring, Typed };
PasswordSource DatabasePasswordSource();
// The password typed for this run when the keyring that keeps it is not running (see
// AskPasswordWithoutKeyring); used after the keyring, never stored.
void SetTypedPassword(const std::string& password);
// How a password of the user's own is kept between runs: in the desktop's keyring, or
// asked at each start and kept nowhere.
enum class PasswordKeeping { Keyring, Asked };
// The choice as the settings file records it (group PasswordKeeping, ID "1", ParameterText
// "asked" or "keyring"; only the choice, never the password); Keyring when none is
// recorded. Needs ParameterConnection open.
PasswordKeeping StoredPasswordKeeping();
void RecordPasswordKeeping(PasswordKeeping keeping);
// Once the settings file is open: a password recorded as asked at each start that the
// keyring still keeps (it was not running when the choice was made) is taken out of it and
// kept for this run as typed.
void KeepPasswordAsRecorded();
// Start-up, before the data files are opened: when no setting and no keyring gives a
// password and the settings file does not open with the default password (it was
// encrypted with one of the user's own, which is asked at each start or which the keyring
// keeps while it is not running), the box says so and asks for the password, three times
// at most, until one opens it. False when none did: after a box that says how to start,
// or, when the user cancelled a password asked at each start, quietly (the log says so).
bool AskPasswordWithoutKeyring(const std::string& settingsFile);
// Encrypts the settings file, the template and the repository in use (all closed) with
// the new password and keeps it in the keyring (or asks for it at each start), all or nothing (repository/password_change.h:
// a killed change is finished or undone at the next start; the space for a copy of each
// file is checked first): on a failure every file keeps the old password. Refused, with the reason in a box, while one of the two settings
// decides the password, for an empty or the default password, and without a keyring to
// keep it. The password is never logged.
// Kept Asked, the password is kept nowhere: the keyring forgets the one it kept for the
// program folder, and this run goes on with the new one as typed. The same password as
// before only moves it between the keyring and the start's box; the files stay as they are.
bool ChangeDatabasePassword(const std::string& newPassword,
                            PasswordKeeping keeping = PasswordKeeping::Keyring);
// Why ChangeDatabasePassword would refuse the new password (without one: any password)
// kept that way (without a way: either); empty when it would not.
std::string WhyPasswordCannotChange(const std::optional<std::string>& newPassword = std::nullopt,
                                    std::optional<PasswordKeeping> keeping = std::nullopt);

// Opens the connection on the data file with the database password. On a failure (no
// such file, no database, another password, locked) reports "number description
// pvSetConnection" and returns false. (dbOpenRepository opens the program's own files so
// that, where the password in force does not open one, the other passwords the program
// knows are tried and the one used is said.)
bool pvSetConnection(jet::Connection& connection, const std::string& dataSource);

// When POSTVAULT_DB_PASSWORD is in force and the file still opens only with the default
// password, encrypts it with the setting: a re-keyed copy takes its name, so that it opens
// with one of the two at every moment. Quiet when there is nothing to do and for a file
// that opens with neither (left for pvSetConnection to report); false after an error box
// when the copy could not be made (a full disk is told as such): the file keeps the
// default password.
bool RekeyToPasswordSetting(const std::string& dataSource);

// Opens the settings file, the repository remembered for the user and the ten kept
// recordsets; empties the working folder and ObjectList. False after a report.
bool dbOpenRepository();
// Makes the just opened repository connection ready: write-ahead log, ObjectList emptied,
// the ten kept recordsets opened. Raises on a failure.
void PrepareRepositoryConnection();
// Gives a repository of an earlier version the table of message digests, and every stored
// message without its digest that digest (read from its raw copy). Failures are raised.
void AddMessageDigests(jet::Connection& repository);
// Closes the kept recordsets, both connections and Outlook, ignoring every failure.
void dbCloseAll();
// Empties the data tables of the open repository (not ObjectList, not EmailOne).
void dbDeleteAll();
// 0 a full backup, 1 a partial file (an export: raw messages, no correspondents), 2 no
// data file of this program, 3 refused after its own box: a file made with another
// password, or one whose schema holds an object no repository of the program has (a view,
// a trigger, a table of its own: ForeignSchemaObject), refused before anything of it is read. schema, when given, receives the file's (jet::SchemaOf) read
// on the same connection, for a restore that would otherwise open the file once more.
int IsItFullBackup(const std::string& file, std::vector<std::string>* schema = nullptr);
// The first object of a file's schema (jet::SchemaOf) that no repository of the program
// has ("the view X"), or empty: tables must be the repository's, indexes on them, views and
// triggers exactly the repository's (the open one's or the template's).
std::string ForeignSchemaObject(const std::vector<std::string>& fileSchema);
// The folder browser; the chosen folder, or empty text when cancelled. The preselection
// is not offered by the front end's browser and is ignored.
std::string BrowseForFolder(const std::string& folder, const std::string& title);

// What dbCloseAll runs to quit Outlook and release its objects (set by the Outlook layer).
void SetOutlookCloser(std::function<void()> closer);
// What dbCloseAll runs first to close the connections to the repository file other than
// RepositoryConnection (the main list's counting connections, set by the window), so
// that nothing holds the file once it returns.
void SetOtherConnectionsCloser(std::function<void()> closer);

}  // namespace pv
