#include "archive_argument.h"

#include "main_window.h"
#include "path_text.h"

#include <QTimer>

#include <filesystem>
#include <system_error>

QString find_archive_argument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::error_code error;
        if (std::filesystem::is_regular_file(to_fs_path(arguments[i]), error))
            return arguments[i];
    }
    return {};
}

void queue_archive_argument(MainWindow& window, const QStringList& arguments)
{
    const QString archive = find_archive_argument(arguments);
    if (archive.isEmpty()) return;
    QTimer::singleShot(0, &window, [&window, archive] { window.extract_archive(archive); });
}
