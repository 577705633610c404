// The window's side of the item list: the buttons' and drops' commands and
// the texts that report the list's count.
#include "main_window.h"

#include "item_list_model.h"
#include "item_list_view.h"
#include "task_status.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>

const QStringList& MainWindow::paths() const { return _items->paths(); }

void MainWindow::_show_count()
{
    count_label->setText(QStringLiteral("추가된 항목 (%1)").arg(_items->paths().size()));
}

void MainWindow::add_paths(const QStringList& paths)
{
    _items->add(paths);
    _show_count();
    _status->show_text(QStringLiteral("%1개 항목이 추가되었습니다.").arg(_items->paths().size()));
}

void MainWindow::refresh_items() { _items->refresh(); }

void MainWindow::_remove_rows(const QList<int>& rows)
{
    _items->remove_rows(rows);
    _show_count();
    _status->show_text(QStringLiteral("%1개 항목이 남았습니다.").arg(_items->paths().size()));
}

void MainWindow::remove_path(const QString& path)
{
    _items->remove_path(path);
    _show_count();
    _status->show_text(QStringLiteral("%1개 항목이 남았습니다.").arg(_items->paths().size()));
}

void MainWindow::choose_files()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("압축할 파일 선택"), QDir::homePath(), QStringLiteral("모든 파일 (*)"));
    if (!files.isEmpty()) {
        add_paths(files);
    }
}

void MainWindow::choose_folder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("압축할 폴더 선택"), QDir::homePath());
    if (!folder.isEmpty()) {
        add_paths({folder});
    }
}

void MainWindow::remove_selected() { _remove_rows(path_table->selected_rows()); }

void MainWindow::clear_paths()
{
    _items->clear();
    _show_count();
    _status->reset_progress();
    _status->show_text(QStringLiteral("목록을 비웠습니다."));
}
