/*
 * Creates the Qt application, shows an empty titled main window, returns the loop's exit code.
 */
#include "app.h"

#include <QApplication>
#include <QMainWindow>

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Kalvento"));
    w.show();
    return app.exec();
}
