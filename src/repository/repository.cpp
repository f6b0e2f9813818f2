#include "repository/repository.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/import_tally.h"
#include "app/messages.h"
#include "app/program_folder.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/jet/page_copy.h"
#include "platform/keyring.h"
#include "platform/startup_settings.h"
#include "platform/text.h"
#include "repository/message_store_db.h"
#include "repository/password_change.h"
#include "repository/schema.h"
#include "repository/search_index.h"
#include "repository/upload_schema.h"

namespace pv {

using jet::Recordset;

namespace {

std::function<void()>& OtherConnectionsCloser() {
    static std::function<void()> closer;
    return closer;
}

std::function<void()>& OutlookCloser() {
    static std::function<void()> closer;
    return closer;
}

std::string& TypedPassword() {
    static std::string typed;
    return typed;
}

// The new password of a change that the note records as committed, while it waits in the
// keyring for the next start to finish the change.
std::optional<std::string> CommittedPasswordChange() {
    const std::string& folder = AppState().AppFolder;
    if (folder.empty()) return std::nullopt;
    std::ifstream in(PasswordChangeNote(folder), std::ios::binary);
    std::string state;
    if (!in || !std::getline(in, state) || state != "committed") return std::nullopt;
    return Keyring().Lookup(PendingPasswordKey(folder));
}

// The password setting when it is in force (set, not empty, not the default), and where
// it comes from: POSTVAULT_DB_PASSWORD, else the first line of the file
// POSTVAULT_DB_PASSWORD_FILE names, else the one the keyring keeps for the program folder.
std::string PasswordSetting(PasswordSource* source = nullptr) {
    std::string s;
    PasswordSource from = PasswordSource::Default;
    if (const char* v = std::getenv("POSTVAULT_DB_PASSWORD"); v && *v) {
        s = v;
        from = PasswordSource::Environment;
    } else if (const std::string f = ProgramSettings().Get("POSTVAULT_DB_PASSWORD_FILE"); !f.empty()) {
        std::ifstream in(f, std::ios::binary);
        std::getline(in, s);
        if (!s.empty() && s.back() == '\r') s.pop_back();
        from = PasswordSource::File;
    } else if (const auto pending = CommittedPasswordChange()) {
        // A change that took effect and was not finished: the files open with its password.
        s = *pending;
        from = PasswordSource::Keyring;
    } else if (const auto kept = Keyring().Lookup(AppState().AppFolder)) {
        s = *kept;
        from = PasswordSource::Keyring;
    } else if (!TypedPassword().empty()) {
        s = TypedPassword();
        from = PasswordSource::Typed;
    }
    if (s.empty() || s == DefaultDatabasePassword()) {
        s.clear();
        from = PasswordSource::Default;
    }
    if (source) *source = from;
    return s;
}

void EmptyWorkingFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string& folder = AppState().EmailFileFolder;
    if (folder.empty()) return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) || it->is_symlink(ignored)) fs::remove(it->path(), ignored);
    }
}

void CloseKeptRecordsets() {
    KeptRecordsets& k = Kept();
    for (Recordset* rs :
         {&k.rsEmail, &k.rsAttachment, &k.rsFileRepository, &k.rsMeContact, &k.rsMeAddress, &k.rsRejectSender,
          &k.rsCcRecipient, &k.rsToRecipient, &k.rsProject, &k.rsContactEmail}) {
        try {
            rs->Close();
        } catch (...) {
        }
    }
}

}  // namespace

std::string DefaultDatabasePassword() {
    // Nine single characters, so the password is no string in the program's file.
    std::string p;
    p.reserve(9);
    p += 'k';
    p += '7';
    p += 'P';
    p += 'v';
    p += '#';
    p += 'q';
    p += '2';
    p += 'W';
    p += 'm';
    return p;
}

std::string GetDatabasePassword() {
    std::string s = PasswordSetting();
    return s.empty() ? DefaultDatabasePassword() : s;
}

void SetTypedPassword(const std::string& password) {
    TypedPassword() = password;
}

PasswordSource DatabasePasswordSource() {
    PasswordSource source;
    PasswordSetting(&source);
    return source;
}

std::string WhyPasswordCannotChange(const std::optional<std::string>& newPassword,
                                    std::optional<PasswordKeeping> keeping) {
    const PasswordSource source = DatabasePasswordSource();
    if (source == PasswordSource::Environment)
        return "The database password is set by POSTVAULT_DB_PASSWORD; change it there.";
    if (source == PasswordSource::File)
        return "The database password is set by the file of POSTVAULT_DB_PASSWORD_FILE (--db-password-file); "
               "change it there.";
    // A password asked at each start needs no keyring.
    if (keeping == PasswordKeeping::Keyring && !Keyring().Available())
        return "There is no keyring (Secret Service) to keep the new password for the next start. Have it "
               "asked at each start, or set POSTVAULT_DB_PASSWORD or --db-password-file instead.";
    if (newPassword && (newPassword->empty() || *newPassword == DefaultDatabasePassword()))
        return "Choose a password of your own.";
    return {};
}

bool ChangeDatabasePassword(const std::string& newPassword, PasswordKeeping keeping) {
    if (const std::string why = WhyPasswordCannotChange(newPassword, keeping); !why.empty()) {
        ShowInfo(why);
        return false;
    }
    auto& s = AppState();
    // The program folder's own repository too when another one is in use: start-up falls
    // back to it when the remembered folder is gone.
    std::vector<std::string> files = {s.AppFolder + "emlParameter.pvd", s.AppFolder + "emlTemplate.pvd"};
    const std::string own = s.AppFolder + "emlRepository.pvd";
    const std::string inUse =
        (s.RepositoryFolder.empty() ? s.AppFolder : s.RepositoryFolder) + "emlRepository.pvd";
    if (inUse != own && FileExists(own)) files.push_back(own);
    files.push_back(inUse);
    return ChangeDataFilesPassword(files, GetDatabasePassword(), newPassword, keeping);
}

bool pvSetConnection(jet::Connection& connection, const std::string& dataSource) {
    try {
        connection.Open(dataSource, GetDatabasePassword());
        return true;
    } catch (const std::exception& e) {
        ReportFailureB("pvSetConnection", e);
        return false;
    }
}

namespace {

// pvSetConnection for the program's own data files at start-up: when the password in force
// does not open one (26), the other passwords the program knows (the keyring's for the
// program folder, the new one of an unfinished change, the default) are tried before the
// open gives up, and the one that opened it is said in a box and logged.
bool OpenProgramDataFile(jet::Connection& connection, const std::string& dataSource) {
    const std::string password = GetDatabasePassword();
    try {
        connection.Open(dataSource, password);
        return true;
    } catch (const Failure& f) {
        if (f.Number() == 26) {
            const std::string folder = AppState().AppFolder;
            std::vector<std::pair<std::string, std::string>> others;
            if (const auto kept = Keyring().Lookup(folder); kept && *kept != password)
                others.emplace_back(*kept, "the password the keyring keeps for the program folder");
            if (const auto pending = Keyring().Lookup(PendingPasswordKey(folder));
                pending && *pending != password)
                others.emplace_back(*pending, "the new password of an unfinished password change");
            if (password != DefaultDatabasePassword())
                others.emplace_back(DefaultDatabasePassword(), "the program's default password");
            for (const auto& [other, which] : others) {
                try {
                    connection.Open(dataSource, other);
                } catch (const std::exception&) {
                    continue;
                }
                const std::string text = "The data file " + dataSource +
                                         " does not open with the password in force; it was opened with " +
                                         which + ".";
                WriteLog(text);
                ShowInfo(text);
                return true;
            }
        }
        ReportFailureB("pvSetConnection", f);
        return false;
    } catch (const std::exception& e) {
        ReportFailureB("pvSetConnection", e);
        return false;
    }
}

}  // namespace

bool RekeyToPasswordSetting(const std::string& dataSource) {
    const std::string setting = PasswordSetting();
    if (setting.empty() || !FileExists(dataSource)) return true;
    try {
        jet::Connection c;
        try {
            c.Open(dataSource, setting);
            return true;  // already keyed with the setting
        } catch (const Failure& f) {
            if (f.Number() != err::kEngineNotADatabase)
                return true;  // missing, locked, ...: pvSetConnection reports it
        }
        try {
            c.Open(dataSource, DefaultDatabasePassword());
            c.Close();
        } catch (const std::exception&) {
            return true;  // neither password opens it: the open that follows reports the file
        }
    } catch (const std::exception&) {
        return true;
    }
    // A re-keyed copy takes the file's name: the file opens with the default password or,
    // once renamed, with the setting, never with neither.
    const std::string copy = RekeyedCopyName(dataSource);
    try {
        WriteRekeyedCopy(dataSource, DefaultDatabasePassword(), setting, copy);
        if (::rename(copy.c_str(), dataSource.c_str()) != 0)
            Raise(err::kPathFileAccessError, "Path/File access error: " + dataSource);
        WriteLog("The data file " + dataSource + " was encrypted with the password setting.");
        return true;
    } catch (const std::exception& e) {
        ::unlink(copy.c_str());
        const FailureInfo f = DescribeFailure(e);
        if (IsDiskFullFailure(static_cast<int>(f.number)))
            ShowError(
                "The disk is full: the data file " + dataSource +
                " could not be encrypted with the password setting and keeps the default password. Free "
                "some disk space and start the program again.");
        else
            ShowError("The data file " + dataSource + " could not be encrypted with the password setting: " +
                      std::to_string(f.number) + " " + f.description + ". It keeps the default password.");
        return false;
    }
}

bool dbOpenRepository() {
    auto& s = AppState();
    try {
        const std::string settings = s.AppFolder + "emlParameter.pvd";
        // The key of the program folder's repository (the one in use unless the settings
        // name another) is derived on a thread beside the settings file's, each some 12 ms.
        std::future<void> repositoryKey;
        try {
            repositoryKey = std::async(std::launch::async, [file = s.AppFolder + "emlRepository.pvd",
                                                            password = GetDatabasePassword()] {
                try {
                    jet::PrepareKey(file, password);
                } catch (const std::exception&) {
                    // The open derives it, or reports the file.
                }
            });
        } catch (const std::system_error&) {
            // No thread: the open derives it.
        }
        if (!AskPasswordWithoutKeyring(settings)) return false;
        if (!RekeyToPasswordSetting(settings) || !RekeyToPasswordSetting(s.AppFolder + "emlTemplate.pvd"))
            return false;
        if (!OpenProgramDataFile(ParameterConnection(), settings)) return false;
        KeepPasswordAsRecorded();
        s.RepositoryFolder = GetRepositoryFolder();
        const std::string repository = s.RepositoryFolder + "emlRepository.pvd";
        if (!RekeyToPasswordSetting(repository)) {
            ParameterConnection().Close();
            return false;
        }
        if (!OpenProgramDataFile(RepositoryConnection(), repository)) {
            ParameterConnection().Close();
            return false;
        }
        EmptyWorkingFolder();
        PrepareRepositoryConnection();
        return true;
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        ShowError(std::to_string(f.number) + " " + f.description, false);
        // A half-open repository does not count as open.
        CloseKeptRecordsets();
        try {
            RepositoryConnection().Close();
            ParameterConnection().Close();
        } catch (...) {
        }
        return false;
    }
}

void AddMessageDigests(jet::Connection& r) {
    if (!r.HasRow("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'EmailDigest'", {})) {
        jet::Transaction t(r);
        for (const std::string& statement : MessageDigestSchema()) r.Execute(statement);
        t.Commit();
        WriteLog("The repository " + r.DataSource() + " got the table of message digests (EmailDigest).");
    }
    if (const long long n = AddMissingMessageDigests(r))
        WriteLog("Messages given the digest of their raw copy: " + std::to_string(n) + ".");
}

void PrepareRepositoryConnection() {
    jet::Connection& r = RepositoryConnection();
    // The repository takes many small writes: write-ahead log, synced at checkpoints.
    r.Execute("PRAGMA journal_mode = WAL");
    r.Execute("PRAGMA synchronous = NORMAL");
    AddMissingUploadRecordTables(r);
    r.Execute("DELETE FROM ObjectList");
    AddMessageDigests(r);
    // A repository of an earlier version gets its search index here; it fills later.
    EnsureSearchIndex(r);
    KeptRecordsets& k = Kept();
    using namespace jet;
    k.rsEmail.Open("Email", r, adOpenKeyset, adLockPessimistic, adCmdTable);
    k.rsAttachment.Open("Attachment", r, adOpenKeyset, adLockPessimistic, adCmdTable);
    k.rsFileRepository.Open("FileRepository", r, adOpenKeyset, adLockPessimistic, adCmdTable);
    k.rsMeContact.Open("SELECT * FROM MeContact ", r, adOpenKeyset, adLockPessimistic, adCmdText);
    k.rsMeAddress.Open("SELECT * FROM MeAddress ", r, adOpenDynamic, adLockPessimistic, adCmdText);
    k.rsRejectSender.Open("SELECT * FROM RejectSender ", r, adOpenDynamic, adLockPessimistic, adCmdText);
    k.rsCcRecipient.Open("ccRecipient", r, adOpenDynamic, adLockPessimistic, adCmdTable);
    k.rsToRecipient.Open("ToRecipient", r, adOpenDynamic, adLockPessimistic, adCmdTable);
    k.rsProject.Open("tblProject", r, adOpenDynamic, adLockPessimistic, adCmdTable);
    k.rsContactEmail.Open("SELECT * FROM ContactEmail", r, adOpenKeyset, adLockPessimistic, adCmdText);
}

void dbCloseAll() {
    StopSearchIndexer();
    try {
        if (OtherConnectionsCloser()) OtherConnectionsCloser()();
    } catch (...) {
    }
    CloseKeptRecordsets();
    try {
        RepositoryConnection().Close();
    } catch (...) {
    }
    try {
        ParameterConnection().Close();
    } catch (...) {
    }
    try {
        if (OutlookCloser()) OutlookCloser()();
    } catch (...) {
    }
}

void dbDeleteAll() {
    // The index starts again from nothing rather than lose every message one by one.
    ResetSearchIndex(RepositoryConnection());
    // A message's satellite rows go first: emptied while they still hold rows, Email would
    // delete them one message at a time through its trigger.
    for (const char* table :
         {"Attachment", "FileRepository", "ccRecipient", "ToRecipient", "EmailDigest", "Email", "MeContact",
          "MeAddress", "RejectSender", "tblProject", "UserList", "ContactEmail", "IgnoredEmail"})
        RepositoryConnection().Execute(std::string("DELETE * FROM ") + table);
}

namespace {

// One line of jet::SchemaOf: type, name, table and SQL of an object.
struct SchemaObject {
    std::string type, name, table, sql;
};

std::optional<SchemaObject> ParseSchemaLine(const std::string& line) {
    SchemaObject o;
    std::size_t at = 0;
    for (std::string* part : {&o.type, &o.name, &o.table}) {
        const std::size_t bar = line.find('|', at);
        if (bar == std::string::npos) return std::nullopt;  // a pragma line
        *part = line.substr(at, bar - at);
        at = bar + 1;
    }
    o.sql = line.substr(at);
    return o;
}

}  // namespace

std::string ForeignSchemaObject(const std::vector<std::string>& fileSchema) {
    // What a repository of the program has: the open one's objects and the template's.
    std::vector<std::string> known;
    try {
        if (RepositoryConnection().IsOpen()) known = jet::SchemaOf(RepositoryConnection());
    } catch (const std::exception&) {
    }
    try {
        const std::vector<std::string> templ =
            jet::SchemaOf(AppState().AppFolder + "emlTemplate.pvd", GetDatabasePassword());
        known.insert(known.end(), templ.begin(), templ.end());
    } catch (const std::exception&) {
    }
    std::set<std::string> tables, exact;
    for (const std::string& line : known) {
        const auto o = ParseSchemaLine(line);
        if (!o) continue;
        if (o->type == "table") tables.insert(UpperText(o->name));
        exact.insert(line);
    }
    for (const std::string& line : fileSchema) {
        const auto o = ParseSchemaLine(line);
        if (!o || o->name.rfind("sqlite_", 0) == 0) continue;  // SQLite's own tables and indexes
        // Tables and indexes by name (an older repository's columns and indexes may differ;
        // the copy checks the columns); views and triggers only as the repository has them.
        if (o->type == "table" && tables.count(UpperText(o->name))) continue;
        if (o->type == "index" && tables.count(UpperText(o->table))) continue;
        if ((o->type == "view" || o->type == "trigger") && exact.count(line)) continue;
        return "the " + o->type + " " + o->name;
    }
    return {};
}

int IsItFullBackup(const std::string& file, std::vector<std::string>* schema) {
    jet::Connection c;
    try {
        c.Open(file, GetDatabasePassword());
    } catch (const Failure& f) {
        // 26 of a file that looks like a data file of the program: the password, not the format.
        if (f.Number() == 26 && WhyNoDataFile(file).empty()) {
            ShowError(
                "The file " + file +
                " was made with another password: it cannot be read with the database password in force.");
            return 3;
        }
        ReportFailureB("pvSetConnection", f);
        return 2;
    } catch (const std::exception& e) {
        ReportFailureB("pvSetConnection", e);
        return 2;
    }
    try {
        // Nothing of the file is read before its schema is known to be the repository's: a
        // view, a trigger or a table of its own could make the reads that follow run for ever.
        const std::vector<std::string> own = jet::SchemaOf(c);
        if (const std::string foreign = ForeignSchemaObject(own); !foreign.empty()) {
            ShowError("The file " + file + " holds " + foreign +
                      ", which no repository of the program has: it is refused, and nothing of it was read.");
            return 3;
        }
        Recordset contacts, pieces;
        contacts.Open("MeContact", c, jet::adOpenKeyset, jet::adLockPessimistic, jet::adCmdTable);
        pieces.Open("FileRepository", c, jet::adOpenKeyset, jet::adLockPessimistic, jet::adCmdTable);
        const bool partial = !pieces.Eof() && contacts.Eof();
        if (schema) *schema = own;
        return partial ? 1 : 0;
    } catch (const std::exception& e) {
        ReportFailureB("IsItFullBackup", e);
        return 2;
    }
}

std::string BrowseForFolder(const std::string& /*folder*/, const std::string& title) {
    try {
        std::optional<std::string> chosen = UI().BrowseForFolder(title);
        return chosen ? *chosen : std::string();
    } catch (const std::exception& e) {
        const FailureInfo f = DescribeFailure(e);
        UI().ShowBox(BoxKind::Plain, std::to_string(f.number) + ":" + f.description);
        return {};
    }
}

void SetOtherConnectionsCloser(std::function<void()> closer) {
    OtherConnectionsCloser() = std::move(closer);
}

void SetOutlookCloser(std::function<void()> closer) {
    OutlookCloser() = std::move(closer);
}

}  // namespace pv
