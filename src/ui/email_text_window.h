#pragma once
// frmEmailText, the message viewer: a window of its own beside the main window (owned by it
// and closed with it) that shows the text of the grid's current message while the main
// window's "Show email text " box is ticked. Its place and size are kept in the settings
// (group XYfrmEmailText). The box and the viewer's close box keep each other in step.

#include <QWidget>

class QPlainTextEdit;

namespace pv::ui {

class MainBoard;

class EmailTextWindow : public QWidget {
    Q_OBJECT
public:
    explicit EmailTextWindow(MainBoard& board);

    // Loading: the saved place and size, or, when none is saved, from the middle of the
    // grid to the main window's right edge.
    void Place();
    // Set while the viewer closes, so that unticking the box does not close it again.
    bool Closing() const { return closing_; }
    // Shown and placed (set once its show has run, cleared when it closes).
    bool Ready() const { return ready_; }
    void SetReady(bool ready) { ready_ = ready; }

    QPlainTextEdit* EmailText;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainBoard& board_;
    bool closing_ = false;
    bool ready_ = false;
};

// Wires the viewer to the main window: the check box opens and closes it, the grid's focus
// and current-row changes fill it.
void AttachEmailTextViewer(MainBoard& board);
// Ends the link before the window is destroyed: the grid's focus and row changes while its
// controls are deleted must not reach a window that is no MainBoard any more.
void DetachEmailTextViewer(MainBoard& board);

// The viewer of the main window: nullptr until the first fill or tick of the box.
EmailTextWindow* EmailTextViewer(const MainBoard& board);

// Puts the current message's text (Body, else the HTML source) and subject into the
// viewer while AppState().ShowEmailText is set; nothing for the placeholder row. A failure
// goes to the event log only: no box interrupts moving through the list.
void FillEmailText(MainBoard& board);

}  // namespace pv::ui
