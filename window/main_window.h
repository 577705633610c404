// The program's one window: sidebar, drop area, item table and status row.
#pragma once

#include "task_worker.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

class DropArea;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TaskRunner;

// Its widgets are its own; others reach them by their object names
// ("navPrimary", "pathTable", ...), as the style sheet does.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    // The listed Items, in the order they were added.
    const QStringList& paths() const { return _paths; }
    // Runs the Jobs of the commands; busy while one runs.
    TaskRunner& task_runner() const { return *_runner; }

    // Item list (main_window_items.cpp)
    void _refresh_table();

    // Task runner (main_window_tasks.cpp): shows the Job's progress and its end.
    void start_task(Job task, const QString& running_text, const QString& success_title,
                    const QString& success_message);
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

    void _task_finished(const QString& result);
    void _task_failed(const QString& message);

    // Built once, owned through Qt.
    QPushButton* compress_nav = nullptr;
    QPushButton* extract_nav = nullptr;
    QPushButton* add_files_button = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    DropArea* drop_area = nullptr;
    QLabel* count_label = nullptr;
    QTableWidget* path_table = nullptr;
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* percent_label = nullptr;

    TaskRunner* _runner = nullptr;
    QStringList _paths;
    // The running Job's success box.
    QString _success_title;
    QString _success_message;
};
