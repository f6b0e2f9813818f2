#pragma once
// MainBoard, the main window: the message grid, the filter and sort controls above it, the
// command buttons below it, the menu bar and the two-panel status bar. The layout is fixed
// (positions in twips, 15 to a pixel); closing the window stores its column widths, the
// filter row and its position, and closes every other window.

#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>

#include "ui/program_font.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace pv::ui {

class EmailGridModel;
class PressWatcher;
class SearchBox;

// Pixels of a length in twips (15 a pixel), for what the settings store in twips; the
// windows' layouts use LayoutPixels (ui/program_font.h), which grows with the text.
int TwipsToPixels(int twips);

// Places a window in the middle of the screen (the main window, the options and contacts
// windows).
void CentreForm(QWidget* window);

class MainBoard : public QMainWindow {
    Q_OBJECT
public:
    MainBoard();
    ~MainBoard() override;

    // Loading the window: bind, filter fields, column widths, placement, date lists,
    // drop-down lists and "!" marks, status panels, caption.
    void LoadBoard();

    // The list (bound to ListFilter().EmailList).
    void BindEmailGrid();
    // The counting thread has counted a list: when it is the one shown, the grid takes its
    // length and the status bar its counts.
    void CountsArrived();
    void SetGridHeaders();
    void SetComboBoxAndHigh();

    // Filters.
    void ShowRefresh();
    void CleareFilter();
    void SetFilterField();
    void ShowLatestLoaded();

    // The number in `column` of the current row, 0 when there is none.
    long GetSelectedId(int column, bool tellUser);
    void CentreForm();
    std::string AskBackupFileToOpen(const std::string& title);
    std::string AskBackupFileToSave(const std::string& title);

    // Commands.
    void ShowEmail_Click();
    void DeleteCurent_Click();
    void MarkActive_Click();
    void LoadMailler_Click();
    void ShowAll_Click();
    void cmRelated_Click();
    void Quite_Click();
    void Label2_Click();
    void mnReadMe_Click();
    void mnuHelpAbout_Click();
    void mnOpenRepository_Click();
    void mnCreateRepository_Click();

    // Status bar panel 1 or 2.
    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;

    // Grid rows as the list counts them: row 0 is the header row, data rows from 1.
    int GridRow() const;
    int GridRows() const;
    void SetGridRow(int row);
    QString GridText(int row, int column) const;
    int ColumnWidthTwips(int column) const;
    EmailGridModel* Model() const { return model_; }

    // A load (from the mail programs or from message files) lets the window's events run
    // while it works: until EndLoad, a second load is refused and the commands that would
    // run alongside it (another repository, the options) are greyed. False when a load is
    // under way already.
    bool BeginLoad();
    void EndLoad();
    bool Loading() const { return loading_; }

    // How many times the list was queried through ShowRefresh.
    int RefreshCount() const { return refreshCount_; }

    // The controls; each widget's object name is its member's name.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label6, *Label7, *Label8;
    QComboBox *DateFrom, *DateTo, *cmbFromTo, *cmbFile;
    QCheckBox *ckbActive, *AttachedFile, *cbShowEmailText;
    QLineEdit *Subject, *MailText;
    QGroupBox *Frame1, *Frame2, *Frame3;
    QRadioButton *All, *In, *Out;
    QRadioButton *oDate, *oSubject, *oFromTo, *oDirection;
    QRadioButton *odAscending, *oDescending;
    QTableView* EmailGrid;
    SearchBox* Search;  // above the list
    QPushButton *ShowEmail, *DeleteCurent, *MarkActive, *LoadMailler, *ShowAll, *cmRelated, *Quite;
    QLabel *StatusPanel1, *StatusPanel2;
    QAction *mnOpenRepository, *mnCreateRepository, *mnuFileSaveAs, *mnuFileOpen, *mnuBackupSelected,
        *mnuMerge, *mnLoadTextFile, *mnuFileExit, *mnuContacts, *mnuOptions, *mnReadMe, *mnuHelpAbout;
    QAction* mnChangePassword;
    QAction* mnuMailSources;

    // Window members of the filters: the text each of the six boxes had when it last got
    // the focus (DateFrom, DateTo, cmbFromTo, Subject, MailText, cmbFile).
    enum FilterBox { kDateFrom, kDateTo, kFromTo, kSubject, kMailText, kFile, kBoxes };
    std::array<QString, kBoxes> FocusText;
    bool SuppressRefresh = false;
    bool MailTextChanged = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void Unload();
    void SaveColumnWidths();
    void SaveFilter();
    void LoadColumnWidths();
    void PlaceWindow();
    void FillDateLists();
    void UpdateGridState();
    QString BoxText(FilterBox box) const;
    void SetBoxText(FilterBox box, const QString& text);
    FilterBox BoxOf(QObject* o, bool* found) const;
    bool ValidateDateBox(QComboBox* box);
    bool CausesNoValidation(QWidget* w) const;
    void OnKeyRelease(FilterBox box, int key);
    void GridFocusBack();
    // Runs a command, reporting a failure under the command's name; the window stays usable.
    template <class F>
    void Guard(const char* routine, F&& f);

    friend class PressWatcher;
    bool RefusePress(QObject* watched);

    EmailGridModel* model_;
    QObject* pressWatcher_ = nullptr;
    int refreshCount_ = 0;
    bool dateValidated_ = false;            // the focus leaves a date box already validated
    bool pickQueried_[2] = {false, false};  // cmbFromTo / cmbFile: the change of a pick queried
    std::array<int, kBoxes> keyDown_{};     // per box: the key last pressed in it, until released
    bool unloaded_ = false;
    bool loading_ = false;  // an import run (Load from Mailer, Load Text File) is under way
};

// The one main window, or nullptr before start-up shows it and after it closed.
MainBoard* TheMainBoard();

// Called once the main window has closed and no other one was shown in its place (opening
// another repository shows a new one): the program's entry ends the event loop there.
void SetLastBoardClosedHandler(std::function<void()> handler);

// The list initialisation of start-up: default date range, saved filter, the list, the
// main window shown, bound and its status text. False after the error box.
bool InitListFilter();

}  // namespace pv::ui
