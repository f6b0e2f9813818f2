// The program's entry: runs Main with the Qt front end.
#include <QApplication>
#include <QLabel>

#include "app/startup/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel placeholder("Postvault");
    placeholder.setWindowTitle("Postvault");
    placeholder.resize(400, 200);
    placeholder.show();
    return app.exec();
}
