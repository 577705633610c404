// The window's status row and the tasks behind it: the status text, the
// progress bar with its percentage, 취소하기, and the boxes at a task's end.
// One task at a time runs on the task runner this owns.
#pragma once

#include "task_worker.h"

#include <QObject>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class TaskRunner;

class TaskStatus : public QObject {
    Q_OBJECT
public:
    // The boxes open over `window`, which also owns this.
    explicit TaskStatus(QWidget* window);

    // Left to right: status text, progress bar (stretch 1), percentage,
    // 취소하기. Built once; the window places it.
    QHBoxLayout* row() const { return _row; }
    QPushButton* cancel_button() const { return _cancel_button; }
    // Runs the tasks; busy from start_task until the task's thread is gone.
    TaskRunner& runner() const { return *_runner; }

    // Which folder the success box's "폴더 열기" opens: none, the task's
    // result itself (an output folder) or the folder that holds it (a new archive).
    enum class ResultFolder { none, result, holding_result };

    // Shows the task's progress and, at its end, a box with its result or
    // its failure. While a task exists another one is dropped without a sign.
    void start_task(Task task, const QString& running_text, const QString& success_title,
                    const QString& success_message, ResultFolder result_folder = ResultFolder::none);
    // A task whose end shows no box: `done` takes its result, and the status
    // goes back to ready.
    void start_task(Task task, const QString& running_text, std::function<void(const QString&)> done);
    // How a folder is shown in the file manager; tests put a recorder here.
    void set_folder_opener(std::function<void(const QString& folder)> opener);

    // A status text of the window's own (the list changed); a running task's
    // later progress moves only the bar.
    void show_text(const QString& text);
    // The bar and the percentage back at 0.
    void reset_progress();

signals:
    // The window's commands wait while this is true.
    void busy_changed(bool busy);

private:
    void _update_progress(int value);
    void _set_busy(bool busy);
    void _task_finished(const QString& result);
    void _task_failed(const QString& message);
    void _task_stopped();
    void _show_success(const QString& result);

    QWidget* _window;
    TaskRunner* _runner = nullptr;
    QHBoxLayout* _row = nullptr;
    QLabel* _status_label = nullptr;
    QProgressBar* _progress_bar = nullptr;
    QLabel* _percent_label = nullptr;
    QPushButton* _cancel_button = nullptr;

    // The running task's success box.
    QString _success_title;
    QString _success_message;
    ResultFolder _result_folder = ResultFolder::none;
    std::function<void(const QString&)> _on_done; // instead of the success box
    std::function<void(const QString&)> _open_folder;
};
