#include "main_window.h"

#include "human_size.h"
#include "path_text.h"
#include "zip_service.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <filesystem>
#include <functional>
#include <set>

namespace {

// The canonical absolute form of a path: a leading tilde expanded, made
// absolute against the working folder, "." and ".." removed and every link
// resolved. Empty when nothing exists there (a dangling link included).
QString canonical_item(const QString& path)
{
    if (path.isEmpty()) {
        return QString();
    }
    // Resolved step by step as far as the path exists, so that "a/gone/../b"
    // still names a/b; whether anything is there is asked afterwards.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(zip_service::expand_user(to_fs_path(path)), error);
    if (error) return QString();
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error || !fs::exists(canonical, error)) return QString();
    return QDir::fromNativeSeparators(to_native_text(canonical));
}

QTableWidgetItem* cell(const QString& text, const QString& item_path)
{
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, item_path);
    return item;
}

} // namespace

void MainWindow::add_paths(const QStringList& paths)
{
    QSet<QString> listed(_paths.cbegin(), _paths.cend());
    for (const QString& path : paths) {
        const QString item = canonical_item(path);
        if (item.isEmpty() || listed.contains(item)) {
            continue;
        }
        _paths.append(item);
        listed.insert(item);
    }
    _refresh_table();
    status_label->setText(QStringLiteral("%1개 항목이 추가되었습니다.").arg(_paths.size()));
}

void MainWindow::_refresh_table()
{
    path_table->setRowCount(static_cast<int>(_paths.size()));
    for (int row = 0; row < _paths.size(); ++row) {
        const QString& item_path = _paths.at(row);
        // Read anew on every rebuild: an entry may have changed or vanished.
        const QFileInfo info(item_path);
        const bool folder = info.isDir();
        // A root has no last component: only the prefix shows, and the root
        // itself stands in the path column.
        const QString name = info.fileName();
        const QString parent = QDir::toNativeSeparators(info.absolutePath());

        path_table->setItem(row, 0,
                            cell((folder ? QStringLiteral("📁  ") : QStringLiteral("📄  ")) + name, item_path));
        path_table->setItem(row, 1, cell(parent, item_path));
        path_table->setItem(row, 2, cell(human_size(item_path), item_path));
        path_table->setItem(row, 3,
                            cell(folder ? QStringLiteral("폴더") : QStringLiteral("파일"), item_path));

        auto* remove = new QPushButton(QStringLiteral("×"));
        remove->setObjectName(QStringLiteral("rowRemove"));
        remove->setAccessibleName(QStringLiteral("목록에서 빼기: ") + name);
        // Bound to the Item, not the row number. The rebuild that follows a
        // click replaces this button; the view deletes it later, not during
        // its own click.
        connect(remove, &QPushButton::clicked, this, [this, item_path] { remove_path(item_path); });
        path_table->setCellWidget(row, 4, remove);
    }
    count_label->setText(QStringLiteral("추가된 항목 (%1)").arg(_paths.size()));
}

void MainWindow::remove_path(const QString& path)
{
    _paths.removeOne(path);
    _refresh_table();
    status_label->setText(QStringLiteral("%1개 항목이 남았습니다.").arg(_paths.size()));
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

void MainWindow::remove_selected()
{
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& index : path_table->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    // Highest first, so the lower row numbers stay valid.
    for (const int row : rows) {
        if (row >= 0 && row < _paths.size()) {
            _paths.removeAt(row);
        }
    }
    _refresh_table();
    status_label->setText(QStringLiteral("%1개 항목이 남았습니다.").arg(_paths.size()));
}

void MainWindow::clear_paths()
{
    _paths.clear();
    _refresh_table();
    progress_bar->setValue(0);
    percent_label->setText(QStringLiteral("0%"));
    status_label->setText(QStringLiteral("목록을 비웠습니다."));
}
