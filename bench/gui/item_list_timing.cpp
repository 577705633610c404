// How long the item list takes at many Items: adding them all at once, then
// removing one row (by its "×" path) and a selection of rows, each measured
// until the window has handled the change and painted it. Exits 2 when a
// goal is missed.
//
//   item_list_timing [ITEMS]     default 10000
#include "main_window.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>

namespace {

// What the window must manage at 10,000 Items.
constexpr double ADD_GOAL_MS = 500;
constexpr double REMOVE_GOAL_MS = 50;

struct Timing {
    double wall_ms = 0;
    double cpu_ms = 0; // the process's, which a busy machine does not stretch
};

// The change, then the event loop until the window is painted again.
template <typename Change>
Timing measure(MainWindow& window, Change change)
{
    QElapsedTimer clock;
    const std::clock_t cpu = std::clock();
    clock.start();
    change();
    QApplication::processEvents();
    window.repaint();
    QApplication::processEvents();
    return {static_cast<double>(clock.nsecsElapsed()) / 1e6,
            static_cast<double>(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC};
}

void print(const char* what, const Timing& timing, double goal_ms = 0)
{
    std::printf("  %-24s %8.1f ms (CPU %7.1f ms)", what, timing.wall_ms, timing.cpu_ms);
    if (goal_ms > 0)
        std::printf("  goal at most %.0f ms: %s", goal_ms, timing.wall_ms <= goal_ms ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    QApplication app(argc, argv);
    set_up_application(app);

    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < items; ++i) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("파일 %1.txt").arg(i));
        std::ofstream(path.toStdString()) << i;
        paths << path;
    }

    MainWindow window;
    window.show();
    QElapsedTimer shown;
    shown.start();
    while ((!window.windowHandle() || !window.windowHandle()->isExposed()) && shown.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    const Timing add = measure(window, [&] { window.add_paths(paths); });
    const Timing remove_one = measure(window, [&] { window.remove_path(window.paths().at(items / 2)); });
    auto* table = window.findChild<QTableView*>(QStringLiteral("pathTable"));
    for (int row = 0; row < 100; ++row)
        table->selectionModel()->select(table->model()->index(row * (items / 200), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const Timing remove_selected = measure(window, [&] { window.remove_selected(); });
    const Timing clear = measure(window, [&] { window.clear_paths(); });

    std::printf("item list with %d items\n", items);
    print("add all at once", add, ADD_GOAL_MS);
    print("remove one row", remove_one, REMOVE_GOAL_MS);
    print("remove 100 selected rows", remove_selected);
    print("clear", clear);
    return add.wall_ms <= ADD_GOAL_MS && remove_one.wall_ms <= REMOVE_GOAL_MS ? 0 : 2;
}
