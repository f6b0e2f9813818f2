#include "repository/schema.h"

#include "platform/jet/jet.h"
#include "repository/upload_schema.h"

namespace pv {

// Text fields compare without regard to letter case, as Jet compares them: the engine
// replaces the NOCASE collation by one that folds every letter of the text model.
// Date-times are DATETIME fields holding "YYYY-MM-DD HH:MM:SS" text. Raw message pieces
// are BLOBs. ID fields are autonumbers that are never reused.
const std::vector<std::string>& RepositorySchema() {
    static const std::vector<std::string> schema = {
        "CREATE TABLE Email ("
        " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
        " Subject TEXT COLLATE NOCASE, Body TEXT COLLATE NOCASE, HTMLBody TEXT COLLATE NOCASE,"
        " Direction TEXT COLLATE NOCASE, CreationTime DATETIME, ReceivedTime DATETIME,"
        " gwTimeShift TEXT COLLATE NOCASE, EntryID TEXT COLLATE NOCASE, Application TEXT COLLATE NOCASE,"
        " Identity TEXT COLLATE NOCASE, Folder TEXT COLLATE NOCASE, Parent TEXT COLLATE NOCASE,"
        " NameFrom TEXT COLLATE NOCASE, AddressFrom TEXT COLLATE NOCASE,"
        " FromToName TEXT COLLATE NOCASE, FromToAddress TEXT COLLATE NOCASE, FromTo INTEGER,"
        " CountMailTo INTEGER, CountCC INTEGER, FilesNum INTEGER, EmailImportance TEXT COLLATE NOCASE,"
        " Notes TEXT COLLATE NOCASE, Charset TEXT COLLATE NOCASE, Encoding TEXT COLLATE NOCASE,"
        " ProjectID INTEGER, UserName TEXT COLLATE NOCASE, Active TEXT COLLATE NOCASE)",
        "CREATE INDEX EmailEntryID ON Email (EntryID)",
        // Sorted by ReceivedTime and covering the list's columns, so the main list and its
        // counts are read from the index without touching the rows and their bodies.
        "CREATE INDEX EmailList ON Email (ReceivedTime, Subject, FromTo, Direction, Active, EmailImportance, Application, FilesNum)",
        "CREATE INDEX EmailCreationTime ON Email (CreationTime)",
        "CREATE INDEX EmailFromTo ON Email (FromTo)",
        "CREATE INDEX EmailProjectID ON Email (ProjectID)",

        "CREATE TABLE Attachment (ID INTEGER PRIMARY KEY AUTOINCREMENT, EmailID INTEGER,"
        " FileName TEXT COLLATE NOCASE)",
        "CREATE INDEX AttachmentEmailID ON Attachment (EmailID)",
        "CREATE INDEX AttachmentFileName ON Attachment (FileName)",

        "CREATE TABLE FileRepository (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileID INTEGER, FileBody BLOB,"
        " Application TEXT COLLATE NOCASE)",
        "CREATE INDEX FileRepositoryFileID ON FileRepository (FileID)",

        "CREATE TABLE MeContact (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE,"
        " UserName TEXT COLLATE NOCASE, PostAddress TEXT COLLATE NOCASE, PhoneHome TEXT COLLATE NOCASE,"
        " PhoneBuisness TEXT COLLATE NOCASE, PhoneMobiler TEXT COLLATE NOCASE, Remark TEXT COLLATE NOCASE)",
        "CREATE INDEX MeContactName ON MeContact (Name)",

        "CREATE TABLE ContactEmail (ID INTEGER PRIMARY KEY AUTOINCREMENT, ContactID INTEGER,"
        " Address TEXT COLLATE NOCASE)",
        "CREATE INDEX ContactEmailAddress ON ContactEmail (Address, ContactID)",
        "CREATE INDEX ContactEmailContactID ON ContactEmail (ContactID)",

        "CREATE TABLE MeAddress (Address TEXT COLLATE NOCASE, FromName TEXT COLLATE NOCASE,"
        " Application TEXT COLLATE NOCASE)",
        "CREATE INDEX MeAddressAddress ON MeAddress (Address)",

        "CREATE TABLE RejectSender (Address TEXT COLLATE NOCASE, SenderName TEXT COLLATE NOCASE,"
        " UserName TEXT COLLATE NOCASE)",
        "CREATE INDEX RejectSenderAddress ON RejectSender (Address)",
        "CREATE INDEX RejectSenderSenderName ON RejectSender (SenderName)",

        "CREATE TABLE ToRecipient (EmailID INTEGER, Address TEXT COLLATE NOCASE, Name TEXT COLLATE NOCASE)",
        "CREATE INDEX ToRecipientEmailID ON ToRecipient (EmailID)",
        "CREATE TABLE ccRecipient (EmailID INTEGER, Address TEXT COLLATE NOCASE, Name TEXT COLLATE NOCASE)",
        "CREATE INDEX ccRecipientEmailID ON ccRecipient (EmailID)",

        "CREATE TABLE tblProject (ID INTEGER PRIMARY KEY AUTOINCREMENT, ProjectName TEXT COLLATE NOCASE,"
        " ProjectNote TEXT COLLATE NOCASE)",
        "CREATE INDEX tblProjectProjectName ON tblProject (ProjectName)",

        "CREATE TABLE UserList (User TEXT COLLATE NOCASE)",
        "CREATE INDEX UserListUser ON UserList (User)",

        "CREATE TABLE IgnoredEmail (ID INTEGER PRIMARY KEY AUTOINCREMENT, MessageID TEXT COLLATE NOCASE)",
        "CREATE INDEX IgnoredEmailMessageID ON IgnoredEmail (MessageID)",

        "CREATE TABLE ObjectList (ID INTEGER)",
        "CREATE INDEX ObjectListID ON ObjectList (ID)",

        // A message's satellites go with it. A trigger rather than relations, because the
        // copy statements of backup and restore fill the tables in any order.
        "CREATE TRIGGER EmailDeleteSatellites AFTER DELETE ON Email BEGIN"
        " DELETE FROM Attachment WHERE EmailID = OLD.ID;"
        " DELETE FROM ToRecipient WHERE EmailID = OLD.ID;"
        " DELETE FROM ccRecipient WHERE EmailID = OLD.ID;"
        " DELETE FROM FileRepository WHERE FileID = OLD.ID;"
        " END",

        // The placeholder row of the message list when no message matches.
        "CREATE VIEW EmailOne AS SELECT '' AS Subject, '' AS Direction, '' AS Active, 0 AS ID,"
        " '' AS EmailImportance, '' AS Application",
    };
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v = schema;
        v.insert(v.end(), MessageDigestSchema().begin(), MessageDigestSchema().end());
        v.insert(v.end(), UploadRecordSchema().begin(), UploadRecordSchema().end());
        return v;
    }();
    return all;
}

const std::vector<std::string>& MessageDigestSchema() {
    // Beside Email rather than in it: a repository of an earlier version gets the table, its
    // indexes and its trigger when it is opened, and the Email table stays as it was made.
    static const std::vector<std::string> schema = {
        // The full SHA-256 values, and their first 64 bits as the numbers the indexes hold:
        // an index of short numbers stays small, so the random places a load inserts at
        // cost few pages per commit. A match is a match of the full value.
        "CREATE TABLE EmailDigest (EmailID INTEGER PRIMARY KEY, RawDigest TEXT, MessageKey TEXT,"
        " RawPrefix INTEGER, KeyPrefix INTEGER)",
        "CREATE INDEX EmailDigestRaw ON EmailDigest (RawPrefix)",
        "CREATE INDEX EmailDigestKey ON EmailDigest (KeyPrefix)",
        "CREATE TRIGGER EmailDeleteDigest AFTER DELETE ON Email BEGIN"
        " DELETE FROM EmailDigest WHERE EmailID = OLD.ID;"
        " END",
    };
    return schema;
}

const std::vector<std::string>& SettingsSchema() {
    static const std::vector<std::string> schema = {
        "CREATE TABLE Parameter (ParameterGroup TEXT COLLATE NOCASE, ParameterID TEXT COLLATE NOCASE,"
        " ParameterAmount NUMERIC, ParameterText TEXT, ParameterDate DATETIME)",
        "CREATE UNIQUE INDEX ParameterKey ON Parameter (ParameterGroup, ParameterID)",
        "CREATE TABLE Filter (DateFrom DATETIME, DateTo DATETIME, Active INTEGER, AttachedFile INTEGER,"
        " Direction INTEGER, SortBy INTEGER, SortOrder INTEGER, FromTo TEXT COLLATE NOCASE,"
        " Subject TEXT COLLATE NOCASE, Project TEXT COLLATE NOCASE, MailText TEXT COLLATE NOCASE)",
    };
    return schema;
}

void CreateDataFile(const std::string& path, const std::string& password,
                    const std::vector<std::string>& schema) {
    jet::Connection c;
    jet::Connection::OpenOptions o;
    o.createNew = true;
    c.Open(path, password, o);
    jet::Transaction t(c);
    for (const std::string& s : schema) c.Execute(s);
    t.Commit();
    c.Close();
}

}  // namespace pv
