#pragma once
// The Qt front end of the user-interface seam: modal message boxes titled "Postvault", the
// file dialogs, the folder browser, the input box, the main window's status bar, the
// message-loop yield, the sender dialog and the hand-over to the main window.

#include <QString>

#include "app/user_interface.h"

class QInputDialog;
class QWidget;

namespace pv::ui {

// The start's password box (AskDatabasePassword): title "Postvault", the text not shown,
// the prompt wrapped.
void SetUpDatabasePasswordBox(QInputDialog& box, const QString& prompt);

class QtUserInterface : public UserInterface {
public:
    QtUserInterface() = default;

    void ShowBox(BoxKind kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SetStatusText(int panel, const std::string& text) override;
    void DoEvents() override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    std::optional<std::string> AskOpenFile(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::string& initialDir) override;
    std::vector<std::string> AskOpenFiles(const std::string& title, const std::vector<FileFilter>& filters,
                                          const std::string& initialDir) override;
    std::optional<std::string> AskSaveFile(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::string& initialDir,
                                           const std::string& defaultName) override;
    std::optional<std::string> AskDatabasePassword(const std::string& prompt) override;
    bool AsksDatabasePassword() const override { return true; }
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<ImapUploadRequest> AskImapUpload(const ImapUploadRequest& defaults) override;
    std::optional<PasswordAnswer> AskPassword(const std::string& prompt) override;
    SenderAnswer AskAboutEmail(const SenderDialogRequest& request) override;
    bool StartMainWindow() override;
    void ShowAllMessages() override;
    void ShowLatestLoaded() override;
    void UnloadMainWindow() override;
};

// "Backup file (*.pvb)" style filter text of the Qt file dialogs.
QString QtFilterText(const std::vector<FileFilter>& filters);
// The window boxes and dialogs belong to: the active window, else the main window.
QWidget* DialogOwner();

}  // namespace pv::ui
