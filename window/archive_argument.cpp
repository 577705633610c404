/*
 * Sorts the command line into an action and lists of paths, then has the window carry that action
 * out. The sorting reads the file system but touches no window, and its result is one plain value.
 * The queueing step copies that value into a timer callback, which first shows the warning boxes
 * and then calls the window methods that fit the action. An archive that arrives later skips the
 * sorting and goes straight to the window, retried for as long as a task is running.
 */
#include "archive_argument.h"

#include "main_window.h"
#include "path_text.h"
#include "task_runner.h"
#include "zip_service.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <utility>
#include <system_error>

namespace {

// Anything the engine would try to open as an archive, a damaged one
// included (the extract command then says what is wrong with it).
bool looks_like_archive(const QString& path)
{
    // The probe's result is dropped, as only the way it ends matters. Handlers are tried in order,
    // so the narrow one has to stand before std::exception.
    try {
        zip_service::probe_archive(to_fs_path(path));
        return true;
    } catch (const zip_service::UnsupportedArchiveError&) {
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// The paths as the box lists them: absolute, one a line, in the system's form.
QString shown_paths(const QStringList& paths)
{
    QStringList shown;
    for (const QString& path : paths)
        shown << QDir::toNativeSeparators(QDir::current().absoluteFilePath(path));
    return shown.join(QLatin1Char('\n'));
}

} // namespace

StartUpArguments sort_start_up_arguments(const QStringList& arguments)
{
    static const std::pair<QString, StartUpAction> OPTIONS[] = {
        {QStringLiteral("--extract-here"), StartUpAction::extract_here},
        {QStringLiteral("--extract-to"), StartUpAction::extract_to},
        {QStringLiteral("--compress"), StartUpAction::compress},
    };
    StartUpArguments sorted;
    // Index 0 is the program's name. For "app --compress a.txt" this becomes 2 and the loop below
    // starts at a.txt; for "app a.txt" it stays 1.
    qsizetype first = 1;
    // Only the first argument is read as an option: the file manager puts it
    // there, and a file named like one after it is still a file.
    if (arguments.size() > 1) {
        for (const auto& [option, action] : OPTIONS) {
            if (arguments[1] == option) {
                sorted.action = action;
                first = 2;
            }
        }
    }
    const bool unpacking =
        sorted.action == StartUpAction::extract_here || sorted.action == StartUpAction::extract_to;
    for (qsizetype i = first; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const std::filesystem::path path = to_fs_path(argument);
        // With an error code, exists() returns false instead of throwing, so a path that cannot be
        // examined is listed as missing.
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            sorted.missing << argument;
        } else if (unpacking) {
            // Whatever it is, the unpacking says what is wrong with it.
            if (sorted.archive.isEmpty())
                sorted.archive = argument;
            else
                sorted.left_alone << argument;
        } else if (sorted.action == StartUpAction::open && sorted.archive.isEmpty() &&
                   std::filesystem::is_regular_file(path, error) && looks_like_archive(argument)) {
            // Once an archive is chosen, the emptiness test above fails first and later files are
            // not probed. An ordinary start with a.zip, b.zip and a folder opens a.zip and puts
            // the other two in to_pack.
            sorted.archive = argument;
        } else {
            sorted.to_pack << argument;
        }
    }
    return sorted;
}

void open_archive_when_idle(MainWindow& window, const QString& path)
{
    // Each retry comes back through this test, so a task started in the meantime delays the
    // archive again. The window is the timer's context object, so the callback is dropped if the
    // window is destroyed first.
    if (window.task_runner().busy()) {
        QTimer::singleShot(200, &window, [&window, path] { open_archive_when_idle(window, path); });
        return;
    }
    window.open_archive(path);
}

void queue_start_up_arguments(MainWindow& window, const QStringList& arguments)
{
    const StartUpArguments sorted = sort_start_up_arguments(arguments);
    // left_alone needs no test here, as it is filled only after archive has been set.
    if (sorted.archive.isEmpty() && sorted.to_pack.isEmpty() && sorted.missing.isEmpty()) return;
    // The result is captured by value because the local is gone when the timer fires. Each box
    // blocks until it is closed, so the action starts only after that.
    QTimer::singleShot(0, &window, [&window, sorted] {
        if (!sorted.missing.isEmpty()) {
            QMessageBox::warning(&window, QStringLiteral("파일 없음"),
                                 QStringLiteral("다음 경로를 찾을 수 없습니다:\n") +
                                     shown_paths(sorted.missing));
        }
        if (!sorted.left_alone.isEmpty()) {
            QMessageBox::warning(&window, QStringLiteral("압축 해제"),
                                 QStringLiteral("압축 파일은 한 번에 하나씩 풀 수 있습니다. "
                                                "다음 경로는 건너뜁니다:\n") +
                                     shown_paths(sorted.left_alone));
        }
        // Missing paths alone are enough to get here, so each case checks that it has something to
        // work on.
        switch (sorted.action) {
        case StartUpAction::open:
            if (!sorted.to_pack.isEmpty()) window.add_paths(sorted.to_pack);
            if (!sorted.archive.isEmpty()) window.open_archive(sorted.archive);
            break;
        case StartUpAction::extract_here:
            if (!sorted.archive.isEmpty()) window.unpack_archive_here(sorted.archive);
            break;
        case StartUpAction::extract_to:
            if (!sorted.archive.isEmpty()) window.extract_archive(sorted.archive);
            break;
        case StartUpAction::compress:
            // With nothing to pack, compressing is not started. Otherwise the paths go in first,
            // since compress_items() is handed none.
            if (sorted.to_pack.isEmpty()) break;
            window.add_paths(sorted.to_pack);
            window.compress_items();
            break;
        }
    });
}
