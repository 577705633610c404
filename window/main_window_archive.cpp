// The window's side of the archive view: opening an archive lists its
// members on the Job thread and shows them in the item list's place; the
// view's buttons unpack all, the selection, or everything next to the archive.
#include "main_window.h"

#include "archive_view.h"
#include "drop_area.h"
#include "failure_text.h"
#include "item_list_view.h"
#include "path_text.h"
#include "task_runner.h"
#include "unpacking_job.h"
#include "zip_service.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <system_error>
#include <vector>

void MainWindow::_connect_archive_view()
{
    connect(archive_view, &ArchiveView::unpack_all_requested, this,
            [this] { _unpack_to_chosen_folder(to_fs_path(archive_view->archive()), {}); });
    connect(archive_view, &ArchiveView::unpack_selected_requested, this, [this] {
        const QStringList members = archive_view->selected_members();
        if (!members.isEmpty()) _unpack_to_chosen_folder(to_fs_path(archive_view->archive()), members);
    });
    connect(archive_view, &ArchiveView::unpack_here_requested, this, &MainWindow::_unpack_here);
    connect(archive_view, &ArchiveView::close_requested, this, &MainWindow::close_archive_view);
    // Packing works on the item list: it comes back for it.
    for (QPushButton* button : {compress_nav, add_files_button, add_folder_button})
        connect(button, &QPushButton::clicked, this, &MainWindow::close_archive_view);

    // Tab goes through the view where the list would be.
    QWidget::setTabOrder(path_table, archive_view->first_in_tab_order());
    QWidget::setTabOrder(archive_view->last_in_tab_order(), cancel_button);
}

void MainWindow::open_archive(const QString& archive_file) { _show_archive(archive_file, nullptr); }

void MainWindow::unpack_archive_here(const QString& archive_file)
{
    // Where the members go depends on them: they are listed first.
    _show_archive(archive_file, [this] { _unpack_here(); });
}

void MainWindow::_show_archive(const QString& archive_file, std::function<void()> then)
{
    const auto archive = _archive_to_open(archive_file);
    if (!archive) return;
    // A large compressed TAR is read to its end to list it: not on the GUI thread.
    auto entries = std::make_shared<std::vector<zip_service::ArchiveEntry>>();
    const std::filesystem::path path = *archive;
    Job job = [path, entries](const ProgressReport&) {
        *entries = zip_service::list_archive(path);
        return QString();
    };
    start_task(std::move(job), QStringLiteral("압축 파일 내용을 읽는 중..."),
               [this, path, entries, then](const QString&) {
                   archive_view->show_contents(to_native_text(path), *entries);
                   drop_area->hide();
                   count_label->hide();
                   path_table->hide();
                   archive_view->show();
                   archive_view->first_in_tab_order()->setFocus(Qt::OtherFocusReason);
                   // The listing's thread is still being torn down here.
                   if (then) connect(_runner, &TaskRunner::idle, this, then, Qt::SingleShotConnection);
               });
}

void MainWindow::close_archive_view()
{
    if (archive_view->isHidden()) return;
    archive_view->hide();
    drop_area->show();
    count_label->show();
    path_table->show();
}

void MainWindow::_unpack_here()
{
    namespace fs = std::filesystem;
    const fs::path archive = to_fs_path(archive_view->archive());
    const fs::path folder = archive.parent_path();
    const std::shared_ptr<JobPasswords> passwords = _passwords_for(archive);
    if (!passwords) return;
    fs::path output;
    fs::path result;
    try {
        // Everything in one folder lands as that folder beside the archive,
        // unless something of its name stands there already; otherwise in a
        // new folder named after the archive.
        const QString top = archive_view->single_top_folder();
        std::error_code error;
        if (!top.isEmpty() && !fs::exists(fs::symlink_status(folder / to_fs_path(top), error))) {
            output = folder;
            result = folder / to_fs_path(top);
        } else {
            output = zip_service::unique_output_directory(
                folder / zip_service::path_from_utf8(zip_service::default_extract_folder_name(archive)));
            result = output;
        }
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, QStringLiteral("작업 실패"), failure_text(failure));
        return;
    }
    start_task(unpacking_job(archive, output, {}, passwords, to_native_text(result)),
               QStringLiteral("압축 해제 진행 중..."), QStringLiteral("압축 해제 완료"),
               QStringLiteral("압축 파일을 안전하게 해제했습니다."), ResultFolder::result);
}
