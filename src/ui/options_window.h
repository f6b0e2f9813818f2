#pragma once
// frmOptions (Tools > Options): the mail programs "Load from Mailer" reads, and a complete
// next load. Each box takes effect and is stored the moment its value changes, also when
// the opening sets it from the current switches; OK (Enter or Escape) only closes.

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace pv {
class MailSources;
}

namespace pv::ui {

class MainBoard;

class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    explicit OptionsWindow(QWidget* owner);

    // The opening steps: centred on the screen, the boxes from the sources' choices.
    void Open();

    // The box of the mail source of this switch name ("OutlookExpress"), or nullptr.
    QCheckBox* SourceBox(const std::string& switchName) const;

    QLabel* Label1;
    // One box per mail source of the program's session, in the order a load reads them,
    // each named by the source's switch and captioned by its name.
    std::vector<QCheckBox*> Sources;
    QCheckBox* LoadAllFolders;
    QCheckBox* RecoverDeleted;  // the option "Recover deleted messages" (Outlook Express)
    QFrame* Line1;
    QPushButton* cmdOK;

private:
    // Stores a mail source's choice (ParameterAmount 1 or 0 of its switch, ID "1") and
    // takes it; a write that fails is reported and the box shows the choice as it stayed.
    void StoreSwitch(std::size_t source, QCheckBox* box, bool on);

    MailSources& sources_;
};

// Shows the window modally, owned by the main window. Nothing while a load runs.
void ShowOptionsWindow(MainBoard& board);

}  // namespace pv::ui
