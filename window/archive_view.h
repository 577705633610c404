// What an opened archive holds, shown before anything is unpacked: its
// members as a tree with a filter box and a summary, and the buttons that
// unpack all of them, the selected ones, or everything next to the archive.
// The window decides where and how; the view only says what was asked.
#pragma once

#include "zip_service.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class ArchiveContentsModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

class ArchiveView : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveView(QWidget* parent = nullptr);

    // Shows the archive's members, as list_archive gave them.
    void show_contents(const QString& archive, const std::vector<zip_service::ArchiveEntry>& entries);
    // The archive shown, as given to show_contents.
    const QString& archive() const { return _archive; }

    // The full names of the selected rows, a folder standing for all below it.
    QStringList selected_members() const;
    // See ArchiveContentsModel::single_top_folder.
    QString single_top_folder() const;

    // The unpack buttons wait while a Task runs.
    void set_busy(bool busy);

    // The first and last widgets Tab reaches, to chain the view into the window's order.
    QWidget* first_in_tab_order() const;
    QWidget* last_in_tab_order() const;

signals:
    void unpack_all_requested();
    void unpack_selected_requested();
    void unpack_here_requested();
    void close_requested();

private:
    void _filter(const QString& text);
    void _update_buttons();

    QString _archive;
    bool _busy = false;
    ArchiveContentsModel* _model = nullptr;
    QSortFilterProxyModel* _proxy = nullptr;
    QLabel* _title = nullptr;
    QLineEdit* _filter_box = nullptr;
    QTreeView* _tree = nullptr;
    QLabel* _summary = nullptr;
    QPushButton* _unpack_all = nullptr;
    QPushButton* _unpack_selected = nullptr;
    QPushButton* _unpack_here = nullptr;
    QPushButton* _close = nullptr;
};
