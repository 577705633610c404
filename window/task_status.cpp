/*
 * Runs the window's tasks and shows their state in one row of text, bar, percentage and cancel
 * button. start_task() stores how the task should end, marks the row busy and hands the task to
 * the runner, whose signals come back to the handlers here. A finished task goes to the stored
 * callback if there is one, else to the success box; a failed one gets an error box and a stopped
 * one only a status text. The busy state is dropped before a box opens or the callback runs.
 */
#include "task_status.h"

#include "task_runner.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <utility>

TaskStatus::TaskStatus(QWidget* window) : QObject(window), _window(window)
{
    _runner = new TaskRunner(this);
    _runner->setObjectName(QStringLiteral("taskRunner"));
    connect(_runner, &TaskRunner::progress, this, &TaskStatus::_update_progress);
    connect(_runner, &TaskRunner::finished, this, &TaskStatus::_task_finished);
    connect(_runner, &TaskRunner::failed, this, &TaskStatus::_task_failed);
    connect(_runner, &TaskRunner::stopped, this, &TaskStatus::_task_stopped);

    // The layout and its widgets start without a parent; they get one when the window installs the
    // row.
    _row = new QHBoxLayout;
    _status_label = new QLabel(QStringLiteral("준비됨"));
    _status_label->setObjectName(QStringLiteral("statusLabel"));
    _row->addWidget(_status_label);
    _progress_bar = new QProgressBar;
    _progress_bar->setRange(0, 100);
    _progress_bar->setValue(0);
    _progress_bar->setTextVisible(false);
    _row->addWidget(_progress_bar, 1);
    _percent_label = new QLabel(QStringLiteral("0%"));
    _percent_label->setObjectName(QStringLiteral("percentLabel"));
    _row->addWidget(_percent_label);
    // Enabled while a task runs; it asks the task to stop.
    _cancel_button = new QPushButton(QStringLiteral("취소하기"));
    _cancel_button->setObjectName(QStringLiteral("cancelButton"));
    _cancel_button->setEnabled(false);
    connect(_cancel_button, &QPushButton::clicked, this, [this] {
        _status_label->setText(QStringLiteral("작업을 취소하는 중입니다..."));
        // One request is enough; the button is enabled again when the next task starts.
        _cancel_button->setEnabled(false);
        _runner->cancel();
    });
    _row->addWidget(_cancel_button);
}

void TaskStatus::start_task(Task task, const QString& running_text, const QString& success_title,
                            const QString& success_message, ResultFolder result_folder)
{
    // A task exists until its thread has been torn down; anything started
    // meanwhile is dropped without a sign.
    if (_runner->busy()) return;

    _set_busy(true);
    reset_progress();
    _status_label->setText(running_text);
    _success_title = success_title;
    _success_message = success_message;
    _result_folder = result_folder;
    // A leftover callback would replace this task's success box.
    _on_done = nullptr;
    _runner->start(std::move(task));
}

void TaskStatus::start_task(Task task, const QString& running_text, std::function<void(const QString&)> done)
{
    // Without this check the inner call would drop the new task, yet the line after it would still
    // swap the running task's ending for done.
    if (_runner->busy()) return;
    start_task(std::move(task), running_text, QString(), QString());
    // Set after the inner call, which clears it. The result cannot arrive in between, as the
    // runner's signals are queued to this thread.
    _on_done = std::move(done);
}

void TaskStatus::set_folder_opener(std::function<void(const QString& folder)> opener)
{
    _open_folder = std::move(opener);
}

void TaskStatus::show_text(const QString& text) { _status_label->setText(text); }

void TaskStatus::reset_progress()
{
    _progress_bar->setValue(0);
    _percent_label->setText(QStringLiteral("0%"));
}

void TaskStatus::_update_progress(int value)
{
    // A value of 130 shows as 100% and -5 as 0%.
    const int clamped = std::clamp(value, 0, 100);
    _progress_bar->setValue(clamped);
    _percent_label->setText(QStringLiteral("%1%").arg(clamped));
}

void TaskStatus::_task_finished(const QString& result)
{
    if (_on_done) {
        // Emptied before the call, so a callback serves one task only. The runner is still busy
        // here, so a start_task() made directly from done is dropped.
        const auto done = std::exchange(_on_done, nullptr);
        reset_progress();
        _status_label->setText(QStringLiteral("준비됨"));
        _set_busy(false);
        done(result);
        return;
    }
    _update_progress(100);
    _status_label->setText(QStringLiteral("완료"));
    _set_busy(false);
    _show_success(result);
}

void TaskStatus::_show_success(const QString& result)
{
    QMessageBox box(QMessageBox::Information, _success_title,
                    _success_message + QStringLiteral("\n\n저장 위치:\n") + result, QMessageBox::Ok, _window);
    QPushButton* open = nullptr;
    if (_result_folder != ResultFolder::none) {
        open = box.addButton(QStringLiteral("폴더 열기"), QMessageBox::ActionRole);
        open->setAccessibleName(QStringLiteral("결과 폴더 열기"));
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (!open || box.clickedButton() != open) return;

    // For a result of /data/a.zip, holding_result opens /data, while result passes the path on
    // unchanged.
    const QString folder = _result_folder == ResultFolder::result
                               ? result
                               : QDir::toNativeSeparators(QFileInfo(result).absolutePath());
    if (_open_folder) {
        _open_folder(folder);
    } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

void TaskStatus::_task_failed(const QString& message)
{
    _on_done = nullptr;
    // The bar keeps its last value after a failure, whereas a stop resets it.
    _status_label->setText(QStringLiteral("작업 실패"));
    _set_busy(false);
    QMessageBox::critical(_window, QStringLiteral("작업 실패"), message);
}

void TaskStatus::_task_stopped()
{
    _on_done = nullptr;
    reset_progress();
    _status_label->setText(QStringLiteral("작업을 취소했습니다."));
    _set_busy(false);
}

void TaskStatus::_set_busy(bool busy)
{
    _cancel_button->setEnabled(busy);
    emit busy_changed(busy);
}
