#pragma once
// What the program works with while it runs, in one object: the two database connections,
// the recordsets kept open on the repository, the front end (every box, question and status
// text goes through it) and the message store. The import path takes it from its run
// (ImportRun::session); the start-up and the tests install the front end and the store in
// it. RepositoryConnection(), ParameterConnection(), Kept(), UI() and Store() answer from
// the program's session for the code outside the import path.

#include <atomic>
#include <functional>
#include <string>

#include "app/connections.h"
#include "platform/oledate.h"

namespace pv {

class ImportRun;
class MailSources;
class MessageStore;
class UserInterface;

// What the loads of a session change and what the window shows after them. The repository's
// open sets FirstLoad; every stored message counts here and widens the loaded range.
struct SessionLoads {
    // The next load is a first load: the repository is empty, or its first load never ended.
    bool FirstLoad = false;
    int SavedCount = 0;     // messages stored since the program started
    int IncomingCount = 0;  // of them, the incoming ones an Outlook load has stored
    // The day the latest load began, sunk to the earliest received time it stored: the
    // start of the list of the loaded messages.
    OptDate LoadDate;
    // The latest received time of the messages stored since the load began (empty before
    // the first): the end of the list of the loaded messages, which may lie after today.
    OptDate LoadLatest;
    std::string LastSubject;  // the whole subject of the message stored last
};

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The repository "emlRepository.pvd" in AppState().RepositoryFolder.
    jet::Connection& Repository() { return repository_; }
    // The settings file "emlParameter.pvd" in AppState().AppFolder.
    jet::Connection& Parameters() { return parameters_; }
    KeptRecordsets& Kept() { return kept_; }
    // What the loads of this session changed (the window's "latest loaded" list among it).
    SessionLoads& Loads() { return loads_; }

    // The front end installed, or until one is a headless one that writes to standard
    // error (No to questions, Cancel to the sender dialog).
    UserInterface& Ui();
    // Not owned; nullptr restores the headless default.
    void SetUserInterface(UserInterface* ui) { ui_ = ui; }

    // The message store installed, or nullptr (Store(session) then answers with one that
    // stores nothing, knows no message and no own address).
    MessageStore* InstalledStore() const { return store_; }
    // Not owned.
    void SetMessageStore(MessageStore* store) { store_ = store; }

    // The mail programs a load of this session reads (import/mail_source.h), or nullptr
    // (SourcesOf(session) then answers with an empty list). Not owned.
    MailSources* InstalledSources() const { return sources_; }
    void SetMailSources(MailSources* sources) { sources_ = sources; }

    // The load in progress in this session (for the window's Cancel), or nullptr; each
    // ImportRun sets itself here for its lifetime.
    ImportRun* CurrentRun() const { return currentRun_; }
    void SetCurrentRun(ImportRun* run) { currentRun_ = run; }

    // Test seam of the message store's save: called with the number of each step of a
    // message's save as it begins (and with 13 just before its transaction commits); one
    // that throws makes that step fail. Empty in the program.
    std::function<void(int step)>& SaveStepProbe() { return saveStepProbe_; }

    // Test seams of the repository's file operations: faults a test injects where a disk,
    // a kill or a copy in progress would strike. Empty in the program.
    struct RepositoryFaults {
        // Called with the table's name before each copy statement runs (for a copy of the
        // whole file, for each table as its rows are counted in the copy, or before the copy
        // takes the repository's place); one that throws makes that copy fail.
        std::function<void(const std::string& table)> tableCopy;
        // Runs at every step of a password change (each write of a note, copy, rename or
        // keyring call), so that a test can kill the process there.
        std::function<void()> passwordChangeStep;
        // A disk that fills during an export: after this many more bytes written by the
        // export's file writers (repository/export_files.h) every write fails with ENOSPC;
        // negative: never.
        std::atomic<long long> exportBytesBeforeFull{-1};
    };
    RepositoryFaults& Faults() { return faults_; }

private:
    jet::Connection repository_;
    jet::Connection parameters_;
    KeptRecordsets kept_;
    SessionLoads loads_;
    UserInterface* ui_ = nullptr;
    MessageStore* store_ = nullptr;
    MailSources* sources_ = nullptr;
    ImportRun* currentRun_ = nullptr;
    std::function<void(int step)> saveStepProbe_;
    RepositoryFaults faults_;
};

// The program's session. Never destroyed: the connections are released with the process,
// after every other static object that might still use them.
Session& ProgramSession();

}  // namespace pv
