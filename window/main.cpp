// Start-up: the application object, its look and names, the one window.
#include "archive_argument.h"
#include "main_window.h"
#include "startup.h"
#include "system_integration/file_open_filter.h"

#include <QApplication>
#include <QThread>

int main(int argc, char* argv[])
{
    // APP_ICON and LOGO_ICON were looked up during static initialisation,
    // before the application object exists.
    QApplication app(argc, argv);
    // Finder hands archives over as events, possibly before the window exists.
    system_integration::FileOpenFilter file_open_filter(app);
    set_up_application(app);

    MainWindow window;
    window.show();

    // An archive named on the command line is offered for unpacking at the
    // first turn of the event loop.
    queue_archive_argument(window, app.arguments());
    file_open_filter.deliver_to([&window](const QString& path) { open_archive_when_idle(window, path); });

    // With Qt's defaults the loop ends with 0 when the window is closed.
    const int status = app.exec();

    // The loop can also end without a close (the session ends, the
    // application is told to quit): a running Job is let finish, so that
    // its archive lands whole, before the window takes its thread down.
    if (QThread* running = window._thread) {
        running->quit();
        running->wait();
    }
    return status;
}
