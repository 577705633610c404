// The program's one window: sidebar, drop area, item table and status row.
#pragma once

#include "task_worker.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>

class DropArea;
class QCheckBox;
class ItemListModel;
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

    // Registration with the operating system (main_window_registration.cpp)
    void register_as_default_app();

private:
    // Layout (main_window.cpp)
    QWidget* _build_sidebar();
    QWidget* _build_content();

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
    std::function<void(const QString&)> _open_folder;
};
