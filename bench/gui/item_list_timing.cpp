// How long the item list takes at many Items: adding them all at once, then
// removing one row (by its "×" path) and a selection of rows, each measured
// until the window has handled the change and painted it.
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
#include <cstdlib>
#include <fstream>

namespace {

// The change, then the event loop until the window is painted again.
template <typename Change>
double milliseconds(MainWindow& window, Change change)
{
    QElapsedTimer clock;
    clock.start();
    change();
    QApplication::processEvents();
    window.repaint();
    QApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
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
    while (!window.windowHandle() && window.windowHandle()->isExposed() && shown.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    const double add = milliseconds(window, [&] { window.add_paths(paths); });
    const double remove_one = milliseconds(window, [&] { window.remove_path(window.paths().at(items / 2)); });
    auto* table = window.findChild<QTableView*>(QStringLiteral("pathTable"));
    for (int row = 0; row < 100; ++row)
        table->selectionModel()->select(table->model()->index(row * (items / 200), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const double remove_selected = milliseconds(window, [&] { window.remove_selected(); });
    const double clear = milliseconds(window, [&] { window.clear_paths(); });

    std::printf("item list with %d items\n", items);
    std::printf("  add all at once          %8.1f ms (limit 500)\n", add);
    std::printf("  remove one row           %8.1f ms (limit 50)\n", remove_one);
    std::printf("  remove 100 selected rows %8.1f ms\n", remove_selected);
    std::printf("  clear                    %8.1f ms\n", clear);
    return add <= 500 && remove_one <= 50 ? 0 : 2;
}
