// The window's side of the archive view: it takes the item list's place
// once an archive's members are shown, and gives it back on 닫기 or when
// packing asks for the list.
#include "main_window.h"

#include "archive_view.h"
#include "drop_area.h"
#include "item_list.h"
#include "item_list_view.h"
#include "task_status.h"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <utility>

void MainWindow::_connect_archive_view()
{
    connect(archive_view, &ArchiveView::opened, this, &MainWindow::_show_archive_view);
    connect(archive_view, &ArchiveView::close_requested, this, &MainWindow::close_archive_view);
    // Packing works on the item list: it comes back for it.
    for (QPushButton* button : {compress_nav, add_files_button, add_folder_button})
        connect(button, &QPushButton::clicked, this, &MainWindow::close_archive_view);

    // Tab goes through the view where the list would be.
    QWidget::setTabOrder(_items->view(), archive_view->first_in_tab_order());
    QWidget::setTabOrder(archive_view->last_in_tab_order(), _status->cancel_button());
}

void MainWindow::open_archive(const QString& archive_file) { _show_archive(archive_file, nullptr); }

void MainWindow::unpack_archive_here(const QString& archive_file)
{
    // Where the members go depends on them: they are listed first.
    _show_archive(archive_file, [this] { archive_view->unpack_here(); });
}

void MainWindow::_show_archive(const QString& archive_file, std::function<void()> then)
{
    if (const auto archive = _archive_to_open(archive_file)) archive_view->open(*archive, std::move(then));
}

void MainWindow::_show_archive_view()
{
    drop_area->hide();
    _items->count_label()->hide();
    _items->view()->hide();
    archive_view->show();
    archive_view->first_in_tab_order()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::close_archive_view()
{
    if (archive_view->isHidden()) return;
    archive_view->hide();
    archive_view->discard_dragged_members();
    drop_area->show();
    _items->count_label()->show();
    _items->view()->show();
}
