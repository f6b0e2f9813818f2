#pragma once
// The seam between the core and the windows. Every message box, question, status-bar
// text, message-loop yield, file dialog, folder browser, input box and the sender dialog
// goes through here, so every routine can run headless. The Qt front end implements it
// with real widgets; tests use the scripted implementation of tests/support; the headless
// commands (--load, --query) write boxes and status texts to standard error.

#include <optional>
#include <string>
#include <vector>

namespace pv {

// The kinds of modal message box. All carry the title "Postvault" except Plain, which
// the folder browser's own failure and the about window use.
enum class BoxKind { Info, Error, Question, Plain };

const char* BoxKindName(BoxKind kind);  // "Info", "Error", "Question", "Plain"

// What the sender dialog shows about the current message, and its five answers.
struct SenderDialogRequest {
    std::string senderName;     // the message's sender name and address, the
    std::string senderAddress;  // subject and the text shown in the dialog's boxes
    std::string subject;
    std::string text;
    std::string date;  // the creation date as text (the "Date" box)
    std::string from;  // the "From" box: name & "  <" & address & ">"
};
// Closed: the dialog was closed (its close box, Esc) or, headless, no answer was given: the
// message is not stored, nothing is recorded, and the load goes on.
enum class SenderAnswer { Accept, AcceptAll, Ignore, RejectSender, Cancel, Closed };

// One file filter of the common file dialog, e.g. {"Backup files (*.pvb)", "*.pvb"}.
struct FileFilter {
    std::string description;
    std::string pattern;
};

// What the upload dialog asks: the IMAP address (imaps://user@host[:port]/Folder), whether
// the archive's folders are kept below it, and whether a server without STARTTLS may have
// the password in clear.
struct ImapUploadRequest {
    std::string url;
    bool keepFolders = true;
    bool allowInsecure = false;
};
// The password dialog's answer; remember: keep it in the desktop's keyring.
struct PasswordAnswer {
    std::string password;
    bool remember = false;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Message boxes. ShowBox shows an OK box of the given kind (not Question).
    virtual void ShowBox(BoxKind kind, const std::string& text) = 0;
    // Question box with Yes and No (Yes the default); true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;

    // Text of a status-bar panel of the main window (panel 1 or 2).
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    // Lets the window system's message loop run (DoEvents).
    virtual void DoEvents() = 0;

    // The shell's folder browser; the chosen folder without trailing separator, or empty
    // when cancelled.
    virtual std::optional<std::string> BrowseForFolder(const std::string& title) = 0;
    // Common file dialog; the chosen path, or empty when cancelled.
    virtual std::optional<std::string> AskOpenFile(const std::string& title,
                                                   const std::vector<FileFilter>& filters,
                                                   const std::string& initialDir) = 0;
    // The same dialog taking several files; the chosen paths, or none when cancelled. A
    // front end without a choice of several asks for one.
    virtual std::vector<std::string> AskOpenFiles(const std::string& title,
                                                  const std::vector<FileFilter>& filters,
                                                  const std::string& initialDir);
    virtual std::optional<std::string> AskSaveFile(const std::string& title,
                                                   const std::vector<FileFilter>& filters,
                                                   const std::string& initialDir,
                                                   const std::string& defaultName) = 0;
    // A password box: the text typed is not shown. None when cancelled; a front end that
    // cannot ask (the headless commands) gives none.
    virtual std::optional<std::string> AskDatabasePassword(const std::string& prompt);
    // Whether AskDatabasePassword shows a box (none from it is then a Cancel); false for the
    // headless commands, which never read a password from standard input at start-up.
    virtual bool AsksDatabasePassword() const { return false; }
    // Input box; the typed text, or empty when cancelled.
    virtual std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText) = 0;

    // The upload dialog, showing defaults; nothing when cancelled. A front end without it
    // cancels.
    virtual std::optional<ImapUploadRequest> AskImapUpload(const ImapUploadRequest& defaults);
    // A password (shown as dots) with a "Remember" box; nothing when cancelled.
    virtual std::optional<PasswordAnswer> AskPassword(const std::string& prompt);

    // The modal sender dialog ("Current Email").
    virtual SenderAnswer AskAboutEmail(const SenderDialogRequest& request) = 0;

    // Hand-over to the main window at the end of start-up (list initialisation, load and
    // show the main window). False when it failed: start-up then ends.
    virtual bool StartMainWindow() = 0;
    // Refresh steps of the main window that the load command runs when it ends: Show All
    // (when the load was a first load) or the view of the latest loaded messages, each
    // followed by SetComboBoxAndHigh. A front end without a main window does nothing.
    virtual void ShowAllMessages() = 0;
    virtual void ShowLatestLoaded() = 0;
    // Unloads the main window (its unload handler stores its settings) before another
    // repository is opened; InitRepository then shows it anew. Without a main window
    // there is nothing to do.
    virtual void UnloadMainWindow() {}
};

// The front end of the program's session (app/session.h). Until one is installed a headless
// one that writes to standard error answers (No to questions, Cancel to the sender dialog).
UserInterface& UI();
// Installs a front end in the program's session (not owned); nullptr restores the headless
// default.
void SetUserInterface(UserInterface* ui);

}  // namespace pv
