#include "archive_argument.h"

#include "main_window.h"
#include "path_text.h"
#include "task_runner.h"
#include "zip_service.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace {

// Anything the engine would try to open as an archive, a damaged one
// included (the extract command then says what is wrong with it).
bool looks_like_archive(const QString& path)
{
    try {
        zip_service::probe_archive(to_fs_path(path));
        return true;
    } catch (const zip_service::UnsupportedArchiveError&) {
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

StartUpArguments sort_start_up_arguments(const QStringList& arguments)
{
    StartUpArguments sorted;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const std::filesystem::path path = to_fs_path(argument);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            sorted.missing << argument;
        } else if (sorted.archive.isEmpty() && std::filesystem::is_regular_file(path, error) &&
                   looks_like_archive(argument)) {
            sorted.archive = argument;
        } else {
            sorted.to_pack << argument;
        }
    }
    return sorted;
}

void open_archive_when_idle(MainWindow& window, const QString& path)
{
    if (window.task_runner().busy()) {
        QTimer::singleShot(200, &window, [&window, path] { open_archive_when_idle(window, path); });
        return;
    }
    window.open_archive(path);
}

void queue_start_up_arguments(MainWindow& window, const QStringList& arguments)
{
    const StartUpArguments sorted = sort_start_up_arguments(arguments);
    if (sorted.archive.isEmpty() && sorted.to_pack.isEmpty() && sorted.missing.isEmpty()) return;
    QTimer::singleShot(0, &window, [&window, sorted] {
        if (!sorted.missing.isEmpty()) {
            QStringList shown;
            for (const QString& path : sorted.missing)
                shown << QDir::toNativeSeparators(QDir::current().absoluteFilePath(path));
            QMessageBox::warning(&window, QStringLiteral("파일 없음"),
                                 QStringLiteral("다음 경로를 찾을 수 없습니다:\n") +
                                     shown.join(QLatin1Char('\n')));
        }
        if (!sorted.to_pack.isEmpty()) window.add_paths(sorted.to_pack);
        if (!sorted.archive.isEmpty()) window.open_archive(sorted.archive);
    });
}
