// Start-up: the application object, its look and names, the one window.
#include "archive_argument.h"
#include "main_window.h"
#include "startup.h"
#include "stop_signals.h"
#include "system_integration/file_open_filter.h"

#include <QApplication>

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

    // Paths named on the command line are taken in at the first turn of the
    // event loop: an archive to unpack, other files and folders to pack.
    queue_start_up_arguments(window, app.arguments());
    file_open_filter.deliver_to([&window](const QString& path) { open_archive_when_idle(window, path); });

    // A log-out's SIGTERM (or Ctrl-C in a terminal) stops a running Task
    // cleanly and ends the program.
    StopSignals stop_signals;
    QObject::connect(&stop_signals, &StopSignals::received, &app, end_for_stop_signal);

    // With Qt's defaults the loop ends with 0 when the window is closed.
    return run_event_loop(window.task_runner());
}
