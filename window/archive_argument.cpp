#include "archive_argument.h"

#include "main_window.h"
#include "path_text.h"
#include "task_runner.h"

#include <QTimer>

#include <filesystem>
#include <system_error>

QString find_archive_argument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::error_code error;
        if (std::filesystem::is_regular_file(to_fs_path(arguments[i]), error)) return arguments[i];
    }
    return {};
}

void open_archive_when_idle(MainWindow& window, const QString& path)
{
    if (window.task_runner().busy()) {
        QTimer::singleShot(200, &window, [&window, path] { open_archive_when_idle(window, path); });
        return;
    }
    window.extract_archive(path);
}

void queue_archive_argument(MainWindow& window, const QStringList& arguments)
{
    const QString archive = find_archive_argument(arguments);
    if (archive.isEmpty()) return;
    QTimer::singleShot(0, &window, [&window, archive] { window.extract_archive(archive); });
}
