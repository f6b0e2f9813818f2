#pragma once
// frmOptions (Tools > Options): the mail programs "Load from Mailer" reads, and a complete
// next load. Each box takes effect and is stored the moment its value changes, also when
// the opening sets it from the current switches; OK (Enter or Escape) only closes.

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace pv::ui {

class MainBoard;

class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    explicit OptionsWindow(QWidget* owner);

    // The opening steps: centred on the screen, the boxes from AppState's switches.
    void Open();

    QLabel* Label1;
    QCheckBox *OutlookExpress, *MSOutlook, *LoadAllFolders;
    QFrame* Line1;
    QPushButton* cmdOK;

private:
    // Stores a mail program's switch (ParameterAmount 1 or 0 of group, ID "1") and sets
    // the AppState flag; a write that fails is reported and the box shows the switch as it
    // stayed.
    void StoreSwitch(const char* group, bool& flag, QCheckBox* box, bool on);
};

// Shows the window modally, owned by the main window. Nothing while a load runs.
void ShowOptionsWindow(MainBoard& board);

}  // namespace pv::ui
