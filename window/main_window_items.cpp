// The window's side of the item list: the buttons' and drops' commands and
// the dialogs that pick what to add.
#include "main_window.h"

#include "item_list.h"
#include "task_status.h"

#include <QDir>
#include <QFileDialog>

const QStringList& MainWindow::paths() const { return _items->paths(); }

void MainWindow::add_paths(const QStringList& paths) { _items->add(paths); }

void MainWindow::remove_path(const QString& path) { _items->remove_path(path); }

void MainWindow::choose_files()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("압축할 파일 선택"), QDir::homePath(), QStringLiteral("모든 파일 (*)"));
    // A cancelled picker returns an empty list, which leaves the item list as it was.
    if (!files.isEmpty()) {
        add_paths(files);
    }
}

void MainWindow::choose_folder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("압축할 폴더 선택"), QDir::homePath());
    if (!folder.isEmpty()) {
        // The braces make a one-entry list, so a folder goes in through the same call as picked
        // files.
        add_paths({folder});
    }
}

void MainWindow::remove_selected() { _items->remove_selected(); }

void MainWindow::clear_paths()
{
    _items->clear();
    _status->reset_progress();
    // Written last, so this message is what the status shows, whatever the progress reset has put
    // there.
    _status->show_text(QStringLiteral("목록을 비웠습니다."));
}
