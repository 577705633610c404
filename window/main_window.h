// The program's one window: the sidebar and its commands, the drop area, and
// the parts it lays out beside them: the item list (ItemList), the archive
// view in the list's place (ArchiveView) and the status row (TaskStatus).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class ArchiveView;
class DropArea;
class QCheckBox;
class ItemList;
class QLabel;
class QPushButton;
class TaskRunner;
class TaskStatus;

// Its widgets are its own; others reach them by their object names
// ("navPrimary", "pathTable", ...), as the style sheet does.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    // The listed Items, in the order they were added.
    const QStringList& paths() const;
    // Runs the commands' tasks and shows their progress and end; busy while one runs.
    TaskStatus& task_status() const { return *_status; }
    TaskRunner& task_runner() const;

    // The Items to pack, their table and its count.
    ItemList& item_list() const { return *_items; }

public slots:
    // Item list (main_window_items.cpp)
    void add_paths(const QStringList& paths);
    void remove_path(const QString& path);
    void choose_files();
    void choose_folder();
    void remove_selected();
    void clear_paths();

    // Commands (main_window_commands.cpp); an empty archive_file asks for one.
    void compress_items();
    void extract_archive(const QString& archive_file = QString());

    // The archive view (main_window_archive.cpp): an archive's members shown
    // before anything is unpacked; an empty archive_file asks for one.
    void open_archive(const QString& archive_file = QString());
    void close_archive_view();
    // Opens the archive in the view, then unpacks it next to itself as the
    // view's "여기에 풀기" does (the file manager's action of that name).
    void unpack_archive_here(const QString& archive_file);

    // Registration with the operating system (see main_window_registration.h)
    void register_as_default_app();

private:
    // Layout (main_window.cpp)
    QWidget* _build_sidebar();
    QWidget* _build_content();

    // Compress command (main_window_commands.cpp): where the save dialog starts.
    QString _default_archive_path() const;

    // The archive a command works on, asked for or given, known to be one;
    // nothing once a box has said why not.
    std::optional<std::filesystem::path> _archive_to_open(const QString& archive_file);
    // Archive view (main_window_archive.cpp): in the list's place once it shows an archive.
    void _connect_archive_view();
    void _show_archive_view();
    void _show_archive(const QString& archive_file, std::function<void()> then);

    // While a task runs the commands wait; the list and its drops stay open.
    void _show_busy(bool busy);

    // Built once, owned through Qt.
    QPushButton* compress_nav = nullptr;
    QPushButton* extract_nav = nullptr;
    QPushButton* add_files_button = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    DropArea* drop_area = nullptr;
    // "암호 설정": the compress command packs a ZIP with a password.
    QCheckBox* password_check = nullptr;
    ArchiveView* archive_view = nullptr; // hidden until an archive is opened

    TaskStatus* _status = nullptr;
    ItemList* _items = nullptr;
};
