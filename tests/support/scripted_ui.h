#pragma once
// The scripted front end of the tests: records every box (kind, title, text) and status
// text, answers questions and dialogs from queues, and fails the running test on a
// question it was not given an answer for.

#include <deque>
#include <string>
#include <vector>

#include "app/user_interface.h"

namespace pv::test {

struct RecordedBox {
    BoxKind kind;
    std::string title;
    std::string text;
};

class ScriptedUserInterface : public UserInterface {
public:
    ScriptedUserInterface();            // installs itself as the front end
    ~ScriptedUserInterface() override;  // restores the headless default

    // Answers, taken in order.
    std::deque<bool> yesNoAnswers;
    std::deque<SenderAnswer> senderAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    // Answers of the open dialog that takes several files; while there is none, the dialog
    // takes its answer from fileAnswers as a dialog of one file.
    std::deque<std::vector<std::string>> filesAnswers;
    std::vector<std::string> fileDialogTitles;  // every file dialog's title, in order
    std::vector<std::vector<FileFilter>> fileDialogFilters;
    std::deque<std::optional<std::string>> inputAnswers;
    std::deque<std::optional<ImapUploadRequest>> imapUploadAnswers;
    std::deque<std::optional<PasswordAnswer>> passwordAnswers;
    std::vector<std::string> passwordPrompts;
    std::deque<std::optional<std::string>> databasePasswordAnswers;
    std::vector<std::string> databasePasswordPrompts;
    bool asksDatabasePassword = true;  // false: a headless front end that has no password box
    bool startMainWindowResult = true;

    // What happened.
    std::vector<RecordedBox> boxes;
    std::vector<std::string> questions;    // AskYesNo texts, in order
    std::vector<std::string> fileDialogs;  // titles of the file dialogs, in order
    std::vector<SenderDialogRequest> senderDialogs;
    std::vector<std::pair<int, std::string>> statusTexts;
    int doEventsCount = 0;
    int startMainWindowCount = 0;
    int showAllCount = 0;
    int showLatestCount = 0;

    // Texts of the boxes of one kind (all kinds when none given).
    std::vector<std::string> BoxTexts() const;
    std::vector<std::string> BoxTexts(BoxKind kind) const;
    std::string LastStatus(int panel) const;

    void ShowBox(BoxKind kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SetStatusText(int panel, const std::string& text) override;
    void DoEvents() override { ++doEventsCount; }
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    std::optional<std::string> AskOpenFile(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::string& initialDir) override;
    std::vector<std::string> AskOpenFiles(const std::string& title, const std::vector<FileFilter>& filters,
                                          const std::string& initialDir) override;
    std::optional<std::string> AskSaveFile(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::string& initialDir,
                                           const std::string& defaultName) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<ImapUploadRequest> AskImapUpload(const ImapUploadRequest& defaults) override;
    std::optional<PasswordAnswer> AskPassword(const std::string& prompt) override;
    std::optional<std::string> AskDatabasePassword(const std::string& prompt) override;
    bool AsksDatabasePassword() const override { return asksDatabasePassword; }
    SenderAnswer AskAboutEmail(const SenderDialogRequest& request) override;
    bool StartMainWindow() override;
    void ShowAllMessages() override { ++showAllCount; }
    void ShowLatestLoaded() override { ++showLatestCount; }
};

}  // namespace pv::test
