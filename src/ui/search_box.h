#pragma once
// The search box above the main window's list: Ctrl+F puts the focus in it, Enter runs the
// search (the list then shows the messages that match it, within the other filters, newest
// first), Esc clears it and the list shows what the filters alone give. The words found are
// marked in the message viewer. While the search index is filled in the background, the
// status bar says how far it is, and a search standing in the box is run again once the
// index is complete.

#include <QLineEdit>
#include <functional>

class QMainWindow;
class QPlainTextEdit;

namespace pv::ui {

class SearchBox : public QLineEdit {
    Q_OBJECT
public:
    // A box on parent; Ctrl+F of window focuses it. run is called when a search is to be run
    // (Enter, Esc).
    SearchBox(QWidget* parent, QMainWindow* window, std::function<void()> run);

    // The search the list runs: the box's text when it was last run.
    const QString& Query() const { return query_; }
    // Puts a search in the box as if it had been run (the filters set from the list's).
    void SetQuery(const QString& query);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> run_;
    QString query_;
};

// Starts keeping the open repository's search index up on a thread of its own (filling it
// first when it is incomplete), its progress in panel 1 of the main window's status bar;
// once the index is complete, the main window's list is queried again when a search stands
// in its box.
void StartIndexingInBackground();

// Marks the words of the list's search in the viewer's text.
void MarkSearchWords(QPlainTextEdit& text);

}  // namespace pv::ui
