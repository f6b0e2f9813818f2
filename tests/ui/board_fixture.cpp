/*
 * Runs the real main window on a throwaway repository, while boxes and dialogs are still answered
 * from the script. The front end records each call through its scripted base and then passes it on
 * to the window, if there is one. The fixture prepares folder, data files, connections and mail
 * sources in that order, since each step relies on the one before, and takes them down with the
 * window closed before the connections. A test normally adds its messages, calls Start, and then
 * WaitForCounts if it looks at the counts.
 */
#include "board_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/services.h"
#include "app/session.h"
#include "commands/mail_sources.h"
#include "platform/jet/jet.h"
#include "qt_environment.h"
#include "repository/repository.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace pv::test {

bool BoardUserInterface::StartMainWindow() {
    ++startMainWindowCount;
    // The result is the real one, so startMainWindowResult has no effect with this front end.
    return ui::InitListFilter();
}

void BoardUserInterface::SetStatusText(int panel, const std::string& text) {
    ScriptedUserInterface::SetStatusText(panel, text);
    // Status texts can arrive before the window exists or after it has closed; they are then only
    // recorded.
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

void BoardUserInterface::UnloadMainWindow() {
    if (ui::MainBoard* b = ui::TheMainBoard()) b->close();
}

BoardFixture::BoardFixture() {
    // Must precede dbOpenRepository, because it resets the application state and sets the folders
    // the later steps work in.
    UseProgramFolder(dir);
    for (const char* f : {"emlParameter.pvd", "emlTemplate.pvd", "emlRepository.pvd"}) {
        std::filesystem::copy_file(DataFilesDir() + f, dir / f,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ui::ResetListFilter();
    if (!dbOpenRepository()) ADD_FAILURE() << "the test repository does not open";
    sources = RegisteredMailSources();
    sources.ReadChoices();
    ProgramSession().SetMailSources(&sources);
}

BoardFixture::~BoardFixture() {
    // The session holds a pointer to the member sources, so it is cleared before that member is
    // destroyed. The folder goes last, after this body has closed the files in it.
    ProgramSession().SetMailSources(nullptr);
    CloseBoard();
    ui::ResetListFilter();
    dbCloseAll();
}

long BoardFixture::AddMessage(const TestMessage& m) {
    jet::Connection& db = RepositoryConnection();
    jet::Variant contact;
    if (!m.correspondent.empty()) {
        jet::Recordset rs;
        // Messages with the same correspondent share one contact row; a new row is added only for
        // a name not found.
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
        {m.subject, m.body, m.direction, jet::Variant::FromDate(m.received),
         jet::Variant::FromDate(m.received), m.subject + "_" + std::to_string(m.received), m.application,
         contact, static_cast<long long>(m.attachments.size()),
         m.importance.empty() ? jet::Variant() : m.importance, m.active.empty() ? jet::Variant() : m.active,
         "tester"});
    // Taken before the attachments are inserted, since their rows would change the last insert id.
    const long id = static_cast<long>(db.LastInsertId());
    for (const std::string& a : m.attachments) {
        db.Execute("INSERT INTO Attachment (EmailID, FileName) VALUES (?, ?)",
                   {static_cast<long long>(id), a});
    }
    // Splits the raw file into pieces of at most 32767 bytes, inserted in order: 70000 bytes
    // become rows of 32767, 32767 and 4466. An empty source adds no row.
    for (std::size_t at = 0; at < m.source.size(); at += 32767) {
        db.Execute(
            "INSERT INTO FileRepository (FileID, FileBody, Application) VALUES (?, ?, ?)",
            {static_cast<long long>(id), jet::Variant::FromBytes(m.source.substr(at, 32767)), m.application});
    }
    return id;
}

ui::MainBoard* BoardFixture::Start() {
    ProgramSession().Loads().FirstLoad = false;
    if (!ui.StartMainWindow()) ADD_FAILURE() << "the main window did not start";
    Settle();
    return ui::TheMainBoard();
}

bool BoardFixture::WaitForCounts() {
    QElapsedTimer t;
    t.start();
    while (!ui::ListCountsKnown() && t.elapsed() < 10000) {
        // Events have to run while waiting, or results handed to this thread would never be
        // delivered; the short sleep keeps the loop from taking a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return ui::ListCountsKnown();
}

void BoardFixture::CloseBoard() {
    if (ui::MainBoard* b = ui::TheMainBoard()) {
        b->close();
        Settle();
        // Qt holds back deleteLater deletions until control returns to an event loop, which may
        // not happen within a test, so they are carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BoardFixture::Reopen() {
    CloseBoard();
    ui::ResetListFilter();
    dbCloseAll();
    if (!dbOpenRepository()) ADD_FAILURE() << "the test repository does not open again";
    // Refreshes the same object the session already points to, so it need not be installed again.
    sources.ReadChoices();
}

}  // namespace pv::test
