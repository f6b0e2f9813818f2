#pragma once
// "Where is your old Windows?" (Tools > Mail Sources..., and at the first start with an
// empty repository): the Windows installations the program finds by itself (Wine prefixes,
// mounted Windows partitions: one row per user profile), a folder or Outlook data files the
// user points at, what the chosen source holds (identities, stores, message counts), a
// password of the user's own, and "Load from Mailer". Choosing a row sets the registry view
// and the drive map for the run and keeps them in the settings file.

#include <QDialog>
#include <string>
#include <vector>

#include "commands/windows_sources.h"
#include "ui/password_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace pv::ui {

class MainBoard;

class MailSourcesDialog : public QDialog {
    Q_OBJECT
public:
    // places: where the search looks (the machine's own by default).
    explicit MailSourcesDialog(QWidget* owner,
                               const win::WindowsSearchPlaces& places = win::DefaultSearchPlaces());

    // The search again: the rows of what was found; the source in use is selected, else the
    // only one found.
    void Search();
    // The sources listed, in row order.
    const std::vector<WindowsSource>& Sources() const { return sources_; }
    // The password typed twice when the box is ticked; empty otherwise or until both agree.
    std::string NewPassword() const;
    // Where the new password is to be kept.
    PasswordKeeping NewPasswordKeeping() const { return keeping.Keeping(); }
    // "Load from Mailer" closed the dialog.
    bool LoadChosen() const { return load_; }

    QLabel *lblIntro, *lblNothing, *lblPasswordNote, *lblMatch;
    QListWidget* lstSources;
    QPushButton *cmdChooseFolder, *cmdChooseOutlook, *cmdSearch, *cmdLoad, *cmdClose;
    QPlainTextEdit* txtSummary;
    QGroupBox* fraPassword;
    QCheckBox* ckbOwnPassword;
    QLineEdit *txtPassword, *txtAgain;
    PasswordKeepingChoice keeping;

private:
    void Choose(int row);
    void AddSources(const std::vector<WindowsSource>& found, const std::string& where);
    void ChooseFolder();
    void ChooseOutlookFiles();
    void CheckPassword();

    win::WindowsSearchPlaces places_;
    std::vector<WindowsSource> sources_;
    bool load_ = false;
};

// Shows the dialog modally over the main window; afterwards a password typed there is put
// in force (the main window is shown anew), and "Load from Mailer" runs the load.
void ShowMailSourcesDialog(MainBoard& board);
// At the first start: the dialog when the repository is empty and no mail source is set
// (neither in the settings file nor by the environment or the command line).
bool ShouldOfferMailSources();
// "Load from Mailer" with nowhere to read from: one question that names the registry file
// looked for and opens the dialog on Yes. False when there is a source (the load goes on).
bool OfferMailSourcesInstead(MainBoard& board);

}  // namespace pv::ui
