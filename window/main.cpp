// Start-up: the application object, its look and names, the one window.
#include "main_window.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // APP_ICON and LOGO_ICON were looked up during static initialisation,
    // before the application object exists.
    QApplication app(argc, argv);
    set_up_application(app);

    MainWindow window;
    window.show();

    // Archive argument: the scan of the command line for an archive to
    // unpack goes here, once the window is shown and before the event loop.

    // With Qt's defaults the loop ends with 0 when the window is closed.
    return app.exec();
}
