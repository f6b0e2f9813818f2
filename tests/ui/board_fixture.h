#pragma once
// A repository of a few hand-made messages in a fresh program folder, and the main window
// started on it the way start-up starts it, with the scripted front end answering the
// boxes and the window's own status bar showing the panels.

#include <memory>
#include <string>
#include <vector>

#include "import/mail_source.h"
#include "platform/jet/jet.h"
#include "platform/oledate.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::ui {
class MainBoard;
}

namespace pv::test {

struct TestMessage {
    TestMessage(std::string s, Date r) : subject(std::move(s)), received(r) {}
    TestMessage& Dir(std::string d) {
        direction = std::move(d);
        return *this;
    }
    TestMessage& Contact(std::string c) {
        correspondent = std::move(c);
        return *this;
    }
    TestMessage& Body(std::string b) {
        body = std::move(b);
        return *this;
    }
    TestMessage& Files(std::vector<std::string> f) {
        attachments = std::move(f);
        return *this;
    }
    TestMessage& High() {
        importance = "HIGH";
        return *this;
    }
    TestMessage& Source(std::string s) {
        source = std::move(s);
        return *this;
    }

    std::string subject;
    Date received = 0;
    std::string direction = "In";
    std::string correspondent;  // MeContact name; "" for none
    std::string body;
    std::vector<std::string> attachments;  // Attachment file names
    std::string active;                    // "+" or ""
    std::string importance;                // "HIGH" or ""
    std::string application = "Outlook Express";
    std::string source;  // raw file; stored in pieces when not empty
};

// The front end of the window tests: scripted boxes and answers, the real main window.
class BoardUserInterface : public ScriptedUserInterface {
public:
    bool StartMainWindow() override;
    void SetStatusText(int panel, const std::string& text) override;
    void ShowAllMessages() override;
    void ShowLatestLoaded() override;
    void UnloadMainWindow() override;
};

class BoardFixture {
public:
    BoardFixture();   // program folder with the build's data files, repository open
    ~BoardFixture();  // closes the window and the repository

    long AddMessage(const TestMessage& m);
    // Runs the list initialisation as start-up does; the window is then TheMainBoard().
    ui::MainBoard* Start();
    // Lets the events run until the counting thread's counts of the list are shown (at
    // most 10 s); false when they did not come.
    bool WaitForCounts();
    // Closes the window as the user does (its unload stores its settings).
    void CloseBoard();
    // Closes the connections and opens them again, as a new run of the program does.
    void Reopen();

    BoardUserInterface ui;
    TempDir dir;
    // The program's mail sources, installed in the program's session with their choices
    // read from the settings file, as start-up does.
    MailSources sources;
};

}  // namespace pv::test
