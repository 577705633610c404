// The program's one window: sidebar, drop area, item table and status row.
#pragma once

#include "task_worker.h"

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
class ItemListModel;
class JobPasswords;
class ItemListView;
class QLabel;
class QProgressBar;
class QPushButton;
class TaskRunner;

// Its widgets are its own; others reach them by their object names
// ("navPrimary", "pathTable", ...), as the style sheet does.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    // The listed Items, in the order they were added.
    const QStringList& paths() const;
    // Runs the Jobs of the commands; busy while one runs.
    TaskRunner& task_runner() const { return *_runner; }

    // Item list (main_window_items.cpp): reads every Item's kind and size again.
    void refresh_items();

    // Which folder the success box's "폴더 열기" opens: none, the Job's
    // result itself (an output folder) or the folder that holds it (a new archive).
    enum class ResultFolder { none, result, holding_result };

    // Task runner (main_window_tasks.cpp): shows the Job's progress and its end.
    void start_task(Job task, const QString& running_text, const QString& success_title,
                    const QString& success_message, ResultFolder result_folder = ResultFolder::none);
    // A Job whose end shows no box: `done` takes its result, and the status
    // goes back to ready.
    void start_task(Job task, const QString& running_text, std::function<void(const QString&)> done);
    // How a folder is shown in the file manager; tests put a recorder here.
    void set_folder_opener(std::function<void(const QString& folder)> opener);
    void _update_progress(int value);
    void _set_busy(bool busy);

    // Compress command (main_window_commands.cpp)
    QString _default_archive_path() const;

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

    // Registration with the operating system (main_window_registration.cpp)
    void register_as_default_app();

private:
    // Layout (main_window.cpp)
    QWidget* _build_sidebar();
    QWidget* _build_content();

    // The archive a command works on, asked for or given, known to be one;
    // nothing once a box has said why not.
    std::optional<std::filesystem::path> _archive_to_open(const QString& archive_file);
    // Asks for a folder and unpacks the members named (all without names) into a new one there.
    // Asks for the archive's password when it needs one; null when the user
    // cancelled or the archive could not be read (a box said so).
    std::shared_ptr<JobPasswords> _passwords_for(const std::filesystem::path& archive);
    void _unpack_to_chosen_folder(const std::filesystem::path& archive, const QStringList& members);
    // Archive view (main_window_archive.cpp); `then` runs once the listing's
    // Job has gone, so that it may start the next.
    void _connect_archive_view();
    void _show_archive(const QString& archive_file, std::function<void()> then);
    void _unpack_here();

    void _show_count();
    void _remove_rows(const QList<int>& rows);

    void _task_finished(const QString& result);
    void _task_failed(const QString& message);
    void _task_stopped();
    void _show_success(const QString& result);

    // Built once, owned through Qt.
    QPushButton* compress_nav = nullptr;
    QPushButton* extract_nav = nullptr;
    QPushButton* add_files_button = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    DropArea* drop_area = nullptr;
    QLabel* count_label = nullptr;
    // "암호 설정": the compress command packs a ZIP with a password.
    QCheckBox* password_check = nullptr;
    ItemListView* path_table = nullptr;
    ArchiveView* archive_view = nullptr; // hidden until an archive is opened
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* percent_label = nullptr;
    QPushButton* cancel_button = nullptr;

    TaskRunner* _runner = nullptr;
    ItemListModel* _items = nullptr;
    // The running Job's success box.
    QString _success_title;
    QString _success_message;
    ResultFolder _result_folder = ResultFolder::none;
    std::function<void(const QString&)> _on_done; // instead of the success box
    std::function<void(const QString&)> _open_folder;
};
