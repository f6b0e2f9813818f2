#pragma once
// The headless front end of the command-line modes: every box and status text is one line
// on standard error (a box prefixed with its kind), questions are answered from options.

#include <iosfwd>

#include "app/user_interface.h"

namespace pv {

class ConsoleUserInterface : public UserInterface {
public:
    explicit ConsoleUserInterface(std::ostream* out = nullptr);

    bool yesAnswer = false;                            // --yes / --no
    SenderAnswer senderAnswer = SenderAnswer::Closed;  // --senders; Closed when not given
    bool showStatus = true;

    void ShowBox(BoxKind kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SetStatusText(int panel, const std::string& text) override;
    void DoEvents() override {}
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    std::optional<std::string> AskOpenFile(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::string& initialDir) override;
    std::optional<std::string> AskSaveFile(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::string& initialDir,
                                           const std::string& defaultName) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    SenderAnswer AskAboutEmail(const SenderDialogRequest& request) override;
    bool StartMainWindow() override { return true; }
    void ShowAllMessages() override {}
    void ShowLatestLoaded() override {}

private:
    std::ostream& out_;
    std::string lastStatus_[3];
};

}  // namespace pv
