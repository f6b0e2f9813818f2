#include "board_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "app/app_state.h"
#include "app/services.h"
#include "ui/core_links.h"
#include "platform/jet/jet.h"
#include "qt_environment.h"
#include "ui/list_query.h"
#include "ui/main_board.h"

namespace pv::test {

bool BoardUserInterface::StartMainWindow() {
    ++startMainWindowCount;
    return ui::InitListFilter();
}

void BoardUserInterface::SetStatusText(int panel, const std::string& text) {
    ScriptedUserInterface::SetStatusText(panel, text);
    if (ui::MainBoard* b = ui::TheMainBoard()) b->SetPanelText(panel, QString::fromStdString(text));
}

void BoardUserInterface::ShowAllMessages() {
    ScriptedUserInterface::ShowAllMessages();
    if (ui::MainBoard* b = ui::TheMainBoard()) {
        b->ShowAll_Click();
        b->SetComboBoxAndHigh();
    }
}

void BoardUserInterface::ShowLatestLoaded() {
    ScriptedUserInterface::ShowLatestLoaded();
    if (ui::MainBoard* b = ui::TheMainBoard()) {
        b->ShowLatestLoaded();
        b->SetComboBoxAndHigh();
    }
}

jet::Connection& RepositoryConnection() { return ui::RepositoryDb(); }
jet::Connection& SettingsConnection() { return ui::SettingsDb(); }

namespace {
const char* const kPassword = "test";
const char* const kRepositorySchema[] = {
    "CREATE TABLE Email (ID INTEGER PRIMARY KEY AUTOINCREMENT, Subject TEXT, Body TEXT, HTMLBody TEXT, "
    "Direction TEXT, CreationTime DATETIME, ReceivedTime DATETIME, EntryID TEXT, Application TEXT, "
    "FromTo INTEGER, FilesNum INTEGER, EmailImportance TEXT, Active TEXT, UserName TEXT, Charset TEXT)",
    "CREATE TABLE MeContact (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, UserName TEXT)",
    "CREATE TABLE Attachment (ID INTEGER PRIMARY KEY AUTOINCREMENT, EmailID INTEGER, FileName TEXT)",
    "CREATE TABLE FileRepository (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileID INTEGER, FileBody BLOB, "
    "Application TEXT)",
    "CREATE TABLE EmailOne (Subject TEXT, Direction TEXT, Active TEXT, ID INTEGER, EmailImportance TEXT, "
    "Application TEXT)",
    "INSERT INTO EmailOne (Subject, Direction, Active, ID, EmailImportance, Application) VALUES "
    "(' ', ' ', ' ', 0, ' ', ' ')",
    "CREATE INDEX AttachmentEmail ON Attachment (EmailID)",
    "CREATE INDEX FileRepositoryFile ON FileRepository (FileID)",
};
const char* const kSettingsSchema[] = {
    "CREATE TABLE Parameter (ParameterGroup TEXT, ParameterID TEXT, ParameterAmount DOUBLE, "
    "ParameterText TEXT, ParameterDate DATETIME)",
    "CREATE TABLE Filter (DateFrom DATETIME, DateTo DATETIME, Active INTEGER, AttachedFile INTEGER, "
    "Direction INTEGER, SortBy INTEGER, SortOrder INTEGER, FromTo TEXT, Subject TEXT, Project TEXT, "
    "MailText TEXT)",
};
}  // namespace

void BoardFixture::Open() {
    repository_.Open(dir / "emlRepository.pvd", kPassword);
    settings_.Open(dir / "emlParameter.pvd", kPassword);
    AppState().RepositoryFolder = dir.path();
    ui::UseConnections(&repository_, &settings_);
}

void BoardFixture::Close() {
    ui::UseConnections(nullptr, nullptr);
    repository_.Close();
    settings_.Close();
}

BoardFixture::BoardFixture() {
    UseProgramFolder(dir);
    jet::Connection::OpenOptions create;
    create.createNew = true;
    repository_.Open(dir / "emlRepository.pvd", kPassword, create);
    for (const char* s : kRepositorySchema) repository_.Execute(s);
    settings_.Open(dir / "emlParameter.pvd", kPassword, create);
    for (const char* s : kSettingsSchema) settings_.Execute(s);
    Close();
    ui::ResetListFilter();
    Open();
}

BoardFixture::~BoardFixture() {
    CloseBoard();
    ui::ResetListFilter();
    Close();
}

long BoardFixture::AddMessage(const TestMessage& m) {
    jet::Connection& db = RepositoryConnection();
    jet::Variant contact;
    if (!m.correspondent.empty()) {
        jet::Recordset rs;
        rs.Open("SELECT ID FROM MeContact WHERE Name = '" + SqlQuote(m.correspondent) + "'", db);
        if (!rs.Eof()) {
            contact = rs.Get(0);
        } else {
            db.Execute("INSERT INTO MeContact (Name) VALUES (?)", {m.correspondent});
            contact = db.LastInsertId();
        }
    }
    db.Execute(
        "INSERT INTO Email (Subject, Body, Direction, ReceivedTime, CreationTime, EntryID, Application, FromTo, "
        "FilesNum, EmailImportance, Active, UserName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {m.subject, m.body, m.direction, jet::Variant::FromDate(m.received), jet::Variant::FromDate(m.received),
         m.subject + "_" + std::to_string(m.received), m.application, contact,
         static_cast<long long>(m.attachments.size()), m.importance.empty() ? jet::Variant() : m.importance,
         m.active.empty() ? jet::Variant() : m.active, "tester"});
    const long id = static_cast<long>(db.LastInsertId());
    for (const std::string& a : m.attachments) {
        db.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (?, ?)", {static_cast<long long>(id), a});
    }
    for (std::size_t at = 0; at < m.source.size(); at += 32767) {
        db.Execute("INSERT INTO FileRepository (FileID, FileBody, Application) VALUES (?, ?, ?)",
                   {static_cast<long long>(id), jet::Variant::FromBytes(m.source.substr(at, 32767)),
                    m.application});
    }
    return id;
}

ui::MainBoard* BoardFixture::Start() {
    AppState().FirstLoad = false;
    if (!ui.StartMainWindow()) ADD_FAILURE() << "the main window did not start";
    Settle();
    return ui::TheMainBoard();
}

void BoardFixture::CloseBoard() {
    if (ui::MainBoard* b = ui::TheMainBoard()) {
        b->close();
        Settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BoardFixture::Reopen() {
    CloseBoard();
    ui::ResetListFilter();
    Close();
    Open();
}

}  // namespace pv::test
