// How long the GUI thread goes without turning its event loop while a Task
// floods it with progress values. A 10 ms timer ticks on the GUI thread; the
// longest gap between two ticks is the longest the window stood still.
//
//   gui_responsiveness [FILES]     packs FILES tiny files (default 100000)
#include "main_window.h"
#include "task_runner.h"
#include "task_status.h"
#include "startup.h"

#include "zip_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct Measure {
    qint64 longest_gap_ms = 0;
    qint64 total_ms = 0;
    int ticks = 0;
    int progress_values = 0;
};

Measure run_task(MainWindow& window, Task task)
{
    Measure measure;
    QElapsedTimer clock;
    QElapsedTimer since_tick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        measure.longest_gap_ms = std::max(measure.longest_gap_ms, since_tick.restart());
        ++measure.ticks;
    });
    // Close the success box as soon as it shows.
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    Task counted = [task, &measure](const ProgressReport& report) {
        return task([&](int value) {
            ++measure.progress_values;
            report(value);
        });
    };

    clock.start();
    since_tick.start();
    ticker.start();
    closer.start();
    window.task_status().start_task(counted, QStringLiteral("측정 중"), QStringLiteral("t"),
                                    QStringLiteral("m"));
    while (window.task_runner().busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    measure.total_ms = clock.elapsed();
    return measure;
}

void print(const char* what, const Measure& m)
{
    std::printf("%-34s %8d progress values  %7lld ms total  longest GUI stall %4lld ms  (%d ticks)\n", what,
                m.progress_values, static_cast<long long>(m.total_ms),
                static_cast<long long>(m.longest_gap_ms), m.ticks);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    QApplication app(argc, argv);
    set_up_application(app);
    MainWindow window;
    window.show();

    // Worst case: every value emitted back to back, nothing else done.
    print("synthetic: emit as fast as possible", run_task(window, [files](const ProgressReport& report) {
              for (int i = 1; i <= files; ++i) report(static_cast<int>(i * 100.0 / files));
              return QString();
          }));

    // The real thing: pack that many tiny files.
    QTemporaryDir dir;
    const std::filesystem::path root = std::filesystem::path(dir.path().toStdString()) / "many";
    std::filesystem::create_directories(root);
    for (int i = 0; i < files; ++i) std::ofstream(root / ("f" + std::to_string(i) + ".txt")) << i;
    const std::filesystem::path target = std::filesystem::path(dir.path().toStdString()) / "many.zip";
    print("pack tiny files into ZIP", run_task(window, [root, target](const ProgressReport& report) {
              zip_service::create_archive({root}, target, "zip", report);
              return QString();
          }));
    return 0;
}
