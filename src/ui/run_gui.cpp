#include "ui/run_gui.h"

#include <QApplication>
#include <QLabel>

namespace pv::ui {

int RunGui(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window("Postvault");
    window.setWindowTitle("Postvault");
    window.resize(400, 200);
    window.show();
    return app.exec();
}

}  // namespace pv::ui
