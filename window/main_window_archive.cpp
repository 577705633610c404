// The window's side of the archive view: opening an archive lists its
// members on the Task thread and shows them in the item list's place; the
// view's buttons unpack all, the selection, or everything next to the archive.
#include "main_window.h"

#include "archive_view.h"
#include "drop_area.h"
#include "failure_text.h"
#include "item_list.h"
#include "item_list_view.h"
#include "path_text.h"
#include "task_status.h"
#include "unpacking_task.h"
#include "zip_service.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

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
    QWidget::setTabOrder(_items->view(), archive_view->first_in_tab_order());
    QWidget::setTabOrder(archive_view->last_in_tab_order(), _status->cancel_button());
}

void MainWindow::open_archive(const QString& archive_file)
{
    const auto archive = _archive_to_open(archive_file);
    if (!archive) return;
    // A large compressed TAR is read to its end to list it: not on the GUI thread.
    auto entries = std::make_shared<std::vector<zip_service::ArchiveEntry>>();
    const std::filesystem::path path = *archive;
    Task task = [path, entries](const ProgressReport&) {
        *entries = zip_service::list_archive(path);
        return QString();
    };
    _status->start_task(std::move(task), QStringLiteral("압축 파일 내용을 읽는 중..."),
                        [this, path, entries](const QString&) {
                            archive_view->show_contents(to_native_text(path), *entries);
                            drop_area->hide();
                            _items->count_label()->hide();
                            _items->view()->hide();
                            archive_view->show();
                            archive_view->first_in_tab_order()->setFocus(Qt::OtherFocusReason);
                        });
}

void MainWindow::close_archive_view()
{
    if (archive_view->isHidden()) return;
    archive_view->hide();
    drop_area->show();
    _items->count_label()->show();
    _items->view()->show();
}

void MainWindow::_unpack_here()
{
    namespace fs = std::filesystem;
    const fs::path archive = to_fs_path(archive_view->archive());
    const fs::path folder = archive.parent_path();
    const std::shared_ptr<TaskPasswords> passwords = _passwords_for(archive);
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
    _status->start_task(unpacking_task(archive, output, {}, passwords, to_native_text(result)),
                        QStringLiteral("압축 해제 진행 중..."), QStringLiteral("압축 해제 완료"),
                        QStringLiteral("압축 파일을 안전하게 해제했습니다."),
                        TaskStatus::ResultFolder::result);
}
