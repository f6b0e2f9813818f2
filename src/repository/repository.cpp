#include "repository/repository.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/messages.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "platform/err.h"
#include "platform/error_numbers.h"
#include "platform/jet/page_copy.h"
#include "platform/keyring.h"
#include "repository/message_store_db.h"
#include "repository/schema.h"
#include "repository/upload_schema.h"
#include "repository/search_index.h"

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

// The password setting when it is in force (set, not empty, not the default), and where
// it comes from: POSTVAULT_DB_PASSWORD, else the first line of the file
// POSTVAULT_DB_PASSWORD_FILE names, else the one the keyring keeps for the program folder.
std::string PasswordSetting(PasswordSource* source = nullptr) {
    std::string s;
    PasswordSource from = PasswordSource::Default;
    if (const char* v = std::getenv("POSTVAULT_DB_PASSWORD"); v && *v) {
        s = v;
        from = PasswordSource::Environment;
    } else if (const char* f = std::getenv("POSTVAULT_DB_PASSWORD_FILE"); f && *f) {
        std::ifstream in(f, std::ios::binary);
        std::getline(in, s);
        if (!s.empty() && s.back() == '\r') s.pop_back();
        from = PasswordSource::File;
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

namespace {
// Encrypts the file, which opens with `from`, with `to`.
void Rekey(const std::string& dataSource, const std::string& from, const std::string& to) {
    jet::Connection c;
    c.Open(dataSource, from);
    // Re-encryption rewrites every page; it runs in rollback-journal mode.
    c.Execute("PRAGMA journal_mode = DELETE");
    c.ChangePassword(to);
    c.Close();
}
}  // namespace

std::string WhyPasswordCannotChange(const std::optional<std::string>& newPassword) {
    const PasswordSource source = DatabasePasswordSource();
    if (source == PasswordSource::Environment)
        return "The database password is set by POSTVAULT_DB_PASSWORD; change it there.";
    if (source == PasswordSource::File)
        return "The database password is set by the file of POSTVAULT_DB_PASSWORD_FILE (--db-password-file); "
               "change it there.";
    if (!Keyring().Available())
        return "There is no keyring (Secret Service) to keep the new password for the next start. Set "
               "POSTVAULT_DB_PASSWORD or --db-password-file instead.";
    if (newPassword && (newPassword->empty() || *newPassword == DefaultDatabasePassword()))
        return "Choose a password of your own.";
    return {};
}

bool ChangeDatabasePassword(const std::string& newPassword) {
    if (const std::string why = WhyPasswordCannotChange(newPassword); !why.empty()) {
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
    const std::string old = GetDatabasePassword();
    std::size_t done = 0;
    try {
        for (; done < files.size(); ++done) Rekey(files[done], old, newPassword);
        if (!Keyring().Store(s.AppFolder, newPassword))
            Raise(70, "Permission denied: the keyring did not keep the password");
    } catch (const std::exception& e) {
        // All files keep one password: those already changed go back to the old one.
        for (std::size_t k = 0; k < done; ++k) {
            try {
                Rekey(files[k], newPassword, old);
            } catch (const std::exception&) {
            }
        }
        const FailureInfo f = DescribeFailure(e);
        ShowError("The password was not changed: " + std::to_string(f.number) + " " + f.description +
                  (done < files.size() ? " " + files[done] : std::string()));
        return false;
    }
    WriteLog("The data files were encrypted with a new password.");
    return true;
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

void RekeyToPasswordSetting(const std::string& dataSource) {
    const std::string setting = PasswordSetting();
    if (setting.empty() || !FileExists(dataSource)) return;
    try {
        jet::Connection c;
        try {
            c.Open(dataSource, setting);
            return;  // already keyed with the setting
        } catch (const Failure& f) {
            // Missing, locked, ...: pvSetConnection reports it.
            if (f.Number() != err::kEngineNotADatabase) return;
        }
        c.Open(dataSource, DefaultDatabasePassword());
        // Re-encryption rewrites every page; it runs in rollback-journal mode.
        c.Execute("PRAGMA journal_mode = DELETE");
        c.ChangePassword(setting);
        c.Close();
        WriteLog("The data file " + dataSource + " was encrypted with the password setting.");
    } catch (const std::exception&) {
        // Neither password opens it: the open that follows reports the file.
    }
}

bool dbOpenRepository() {
    auto& s = AppState();
    try {
        const std::string settings = s.AppFolder + "emlParameter.pvd";
        if (!AskPasswordWithoutKeyring(settings)) return false;
        RekeyToPasswordSetting(settings);
        RekeyToPasswordSetting(s.AppFolder + "emlTemplate.pvd");
        if (!pvSetConnection(ParameterConnection(), settings)) return false;
        s.RepositoryFolder = GetRepositoryFolder();
        const std::string repository = s.RepositoryFolder + "emlRepository.pvd";
        RekeyToPasswordSetting(repository);
        if (!pvSetConnection(RepositoryConnection(), repository)) {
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
         {"Attachment", "FileRepository", "ccRecipient", "ToRecipient", "EmailDigest", "Email", "MeContact", "MeAddress",
          "RejectSender", "tblProject", "UserList", "ContactEmail", "IgnoredEmail"})
        RepositoryConnection().Execute(std::string("DELETE * FROM ") + table);
}

int IsItFullBackup(const std::string& file, std::vector<std::string>* schema) {
    jet::Connection c;
    if (!pvSetConnection(c, file)) return 2;
    try {
        Recordset contacts, pieces;
        contacts.Open("MeContact", c, jet::adOpenKeyset, jet::adLockPessimistic, jet::adCmdTable);
        pieces.Open("FileRepository", c, jet::adOpenKeyset, jet::adLockPessimistic, jet::adCmdTable);
        const bool partial = !pieces.Eof() && contacts.Eof();
        if (schema) {
            contacts.Close();
            pieces.Close();
            *schema = jet::SchemaOf(c);
        }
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
