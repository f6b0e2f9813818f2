#include "ui/run_gui.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include "app/user_interface.h"
#include "commands/startup.h"
#include "import/run/message_store.h"
#include "repository/repository.h"
#include "ui/mail_sources_dialog.h"
#include "ui/main_board.h"
#include "ui/program_font.h"
#include "ui/qt_user_interface.h"

namespace pv::ui {

int RunGui(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Postvault");
    // The desktop entry and the icon of an installed program (postvault.desktop, hicolor).
    QGuiApplication::setDesktopFileName("postvault");
    QApplication::setWindowIcon(QIcon::fromTheme("postvault"));
    UseProgramFont();
    // The program lives as long as its main window, which opening another repository
    // closes and shows anew; so the end is decided by the window, not by Qt's count.
    QApplication::setQuitOnLastWindowClosed(false);
    QtUserInterface ui;
    SetUserInterface(&ui);
    struct Restore {
        ~Restore() {
            SetLastBoardClosedHandler(nullptr);
            // Closing the connections copies the write-ahead log into the repository file,
            // so the file alone holds every message once the program has ended.
            dbCloseAll();
            SetMessageStore(nullptr);
            SetUserInterface(nullptr);
        }
    } restore;
    SetLastBoardClosedHandler([] { QCoreApplication::quit(); });
    if (!Main() || !TheMainBoard()) return 1;
    // The first start with an empty repository and no mail source: "Where is your old
    // Windows?" over the main window, once that is shown.
    if (ShouldOfferMailSources())
        QTimer::singleShot(0, [] {
            if (MainBoard* b = TheMainBoard()) ShowMailSourcesDialog(*b);
        });
    return QApplication::exec();
}

}  // namespace pv::ui
