// What an opened archive holds, shown before anything is unpacked: its
// members as a tree with a filter box and a summary, and the buttons that
// unpack all of them, the selected ones, or everything next to the archive;
// the selected rows can also be dragged out to the file manager.
// The listing and the unpacking run as tasks on the window's status; the
// window only puts the view in the item list's place and takes it away.
#pragma once

#include "zip_service.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class ArchiveContentsModel;
class ArchiveTree;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QSortFilterProxyModel;
class QTemporaryDir;
class TaskStatus;

class ArchiveView : public QWidget {
    Q_OBJECT
public:
    // Its tasks run on `status`, and its buttons wait while any task runs.
    explicit ArchiveView(TaskStatus& status, QWidget* parent = nullptr);
    ~ArchiveView() override;

    // Lists the archive (known to be one) as a task, then shows its members
    // and says `opened`; a listing that fails ends in the status's failure box.
    // `then`, when given, runs once the listing's task has gone, so that it
    // may start the next one.
    void open(const std::filesystem::path& archive, std::function<void()> then = {});
    // Unpacks next to the archive: into its single top folder when everything
    // sits in one and nothing of that name stands there, else into a new folder.
    void unpack_here();
    // The archive shown, as the user reads its path.
    QString archive() const { return _archive; }

    // What dragging these members out carries: asks for the password as the
    // buttons do, unpacks them (a folder with all below it) into a temporary
    // folder of this view's and waits for that, since the file manager reads
    // the files at the drop. The data holds the file URLs of the members
    // themselves, a member inside another one taken along with it. Null, and
    // no folder left, when a task is running, the password is withheld or
    // the unpacking fails or is cancelled (the status says which).
    std::unique_ptr<QMimeData> prepare_drag(const QStringList& members);
    // The dragged members' folders go: the archive is no longer shown.
    void discard_dragged_members();

    // The first and last widgets Tab reaches, to chain the view into the window's order.
    QWidget* first_in_tab_order() const;
    QWidget* last_in_tab_order() const;

signals:
    // The members are shown: the view wants the list's place.
    void opened();
    void close_requested();

private:
    void _show_contents(const QString& archive, const std::vector<zip_service::ArchiveEntry>& entries);
    // The full names of the selected rows, a folder standing for all below it.
    QStringList _selected_members() const;
    void _unpack_all();
    void _unpack_selected();
    void _filter(const QString& text);
    void _update_buttons();

    TaskStatus& _status;
    QString _archive;
    bool _busy = false;
    ArchiveContentsModel* _model = nullptr;
    QSortFilterProxyModel* _proxy = nullptr;
    QLabel* _title = nullptr;
    QLineEdit* _filter_box = nullptr;
    ArchiveTree* _tree = nullptr;
    QLabel* _summary = nullptr;
    QPushButton* _unpack_all_button = nullptr;
    QPushButton* _unpack_selected_button = nullptr;
    QPushButton* _unpack_here_button = nullptr;
    QPushButton* _close = nullptr;
    // One per drag; a file manager may still be copying from the last one.
    std::vector<std::unique_ptr<QTemporaryDir>> _drag_folders;
};
