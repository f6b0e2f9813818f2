/*
 * Takes the search typed above the message list, reports the background indexer's progress and
 * highlights hits in the viewer. SearchBox keeps the query last run apart from the text being
 * edited, and stores it before calling its callback, so the callback can read the new one. The
 * free functions don't use the box: they read the search from ListFilter(). Progress reports are
 * queued to the application's thread, where ShowProgress writes the status bar and may refresh the
 * list.
 */
#include "ui/search_box.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlock>

#include "app/connections.h"
#include "repository/repository.h"
#include "repository/search_index.h"
#include "ui/main_board.h"
#include "ui/message_list.h"

namespace pv::ui {

SearchBox::SearchBox(QWidget* parent, QMainWindow* window, std::function<void()> run)
    : QLineEdit(parent), run_(std::move(run)) {
    setObjectName("SearchBox");
    setPlaceholderText(
        "Search: words, \"phrase\", prefix*, from: to: subject: file: date:2004..2006 is:hot in:");
    setClearButtonEnabled(false);
    auto* find = new QShortcut(QKeySequence::Find, window);
    connect(find, &QShortcut::activated, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        selectAll();
    });
}

// Doesn't call run_, so a caller that is itself updating the list can fill the box without
// starting another query.
void SearchBox::SetQuery(const QString& query) {
    setText(query);
    query_ = query.trimmed();
}

void SearchBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        query_ = text().trimmed();
        if (run_) run_();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Read before query_ is cleared. Text that was typed but never run is just erased, because
        // the list doesn't depend on it.
        const bool searched = !query_.isEmpty();
        clear();
        query_.clear();
        if (searched && run_) run_();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

namespace {

// On the window's thread: the indexer's progress in the status bar.
void ShowProgress(SearchIndexProgress p, bool& shown) {
    MainBoard* board = TheMainBoard();
    if (!board) return;
    if (p.pending > 0) {
        // With 6000 indexed and 2000 pending the panel reads 6000 of 8000 (75%). Once shown is
        // set, later reports appear even when fewer than 2000 are left.
        const long long total = p.indexed + p.pending;
        // A load's few messages are indexed without a word; a repository's worth is shown.
        if (!shown && p.pending < 2000) return;
        shown = true;
        board->SetPanelText(1, QString("Indexing messages for search: %1 of %2 (%3%)")
                                   .arg(p.indexed)
                                   .arg(total)
                                   .arg(total ? p.indexed * 100 / total : 100));
        return;
    }
    if (shown) board->SetPanelText(1, QString("The search index is complete: %1 messages").arg(p.indexed));
    shown = false;
    // A search run while the index was incomplete found only what was indexed then.
    if (!ListFilter().Search.empty()) board->ShowRefresh();
}

}  // namespace

void StartIndexingInBackground() {
    jet::Connection& db = RepositoryConnection();
    if (!db.IsOpen()) return;
    // Shared because the callback outlives this function. The flag is read and written only in the
    // queued calls, so it needs no lock.
    auto shown = std::make_shared<bool>(false);
    StartSearchIndexer(db.DataSource(), GetDatabasePassword(), [shown](const SearchIndexProgress& p) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [p, shown] { ShowProgress(p, *shown); }, Qt::QueuedConnection);
    });
}

void MarkSearchWords(QPlainTextEdit& view) {
    QList<QTextEdit::ExtraSelection> marks;
    const std::string& search = ListFilter().Search;
    if (!search.empty()) {
        const std::vector<std::string> words = ParseSearchQuery(search).words;
        const QString shown = view.toPlainText();
        const std::string text = shown.toStdString();
        QTextCharFormat mark;
        mark.setBackground(QColor(255, 230, 120));
        // Byte offsets of the UTF-8 text to positions of the document, in one pass.
        std::size_t byte = 0;
        int position = 0;
        // Hits must come in ascending order without overlap, since the offset only moves forward.
        // In "é cat" the word is at bytes 3 to 6, but é takes two bytes and one position, so the
        // mark runs from 2 to 5.
        auto advance = [&](std::size_t to) {
            position += QString::fromUtf8(text.data() + byte, static_cast<qsizetype>(to - byte)).size();
            byte = to;
        };
        int count = 0;
        for (const auto& [b, e] : FindSearchWords(text, words)) {
            if (++count > 2000) break;
            advance(b);
            const int begin = position;
            advance(e);
            QTextEdit::ExtraSelection s;
            s.cursor = QTextCursor(view.document());
            s.cursor.setPosition(begin);
            s.cursor.setPosition(position, QTextCursor::KeepAnchor);
            s.format = mark;
            marks.push_back(s);
        }
    }
    // Also reached with no search, when the empty list removes the marks of an earlier one.
    view.setExtraSelections(marks);
}

}  // namespace pv::ui
