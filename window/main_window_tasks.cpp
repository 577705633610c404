// The task runner: one Job at a time on a thread made for it alone.
#include "main_window.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <utility>

void MainWindow::start_task(Job task, const QString& running_text, const QString& success_title,
                            const QString& success_message)
{
    // A Job exists until its thread has been torn down; anything started
    // meanwhile is dropped without a sign.
    if (_thread) return;

    _set_busy(true);
    progress_bar->setValue(0);
    percent_label->setText(QStringLiteral("0%"));
    status_label->setText(running_text);

    auto* thread = new QThread(this);
    auto* worker = new TaskWorker(std::move(task));
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &TaskWorker::run);
    connect(worker, &TaskWorker::progress, this, &MainWindow::_update_progress);
    connect(worker, &TaskWorker::finished, this,
            [this, success_title, success_message](const QString& result) {
                _task_finished(result, success_title, success_message);
            });
    connect(worker, &TaskWorker::failed, this, &MainWindow::_task_failed);
    // Queued behind the handlers above, so the box is already on its way
    // when the thread is told to end.
    connect(worker, &TaskWorker::finished, thread, &QThread::quit);
    connect(worker, &TaskWorker::failed, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &MainWindow::_clear_thread_refs);

    _thread = thread;
    _worker = worker;
    thread->start();
}

void MainWindow::_update_progress(int value)
{
    const int clamped = std::clamp(value, 0, 100);
    progress_bar->setValue(clamped);
    percent_label->setText(QStringLiteral("%1%").arg(clamped));
}

void MainWindow::_task_finished(const QString& result, const QString& title,
                                const QString& message)
{
    progress_bar->setValue(100);
    percent_label->setText(QStringLiteral("100%"));
    status_label->setText(QStringLiteral("완료"));
    _set_busy(false);
    QMessageBox::information(this, title,
                             message + QStringLiteral("\n\n저장 위치:\n") + result);
}

void MainWindow::_task_failed(const QString& message)
{
    status_label->setText(QStringLiteral("작업 실패"));
    _set_busy(false);
    QMessageBox::critical(this, QStringLiteral("작업 실패"), message);
}

void MainWindow::_clear_thread_refs()
{
    _thread = nullptr;
    _worker = nullptr;
}

void MainWindow::_set_busy(bool busy)
{
    for (QPushButton* button : {compress_nav, extract_nav, add_files_button, add_folder_button,
                                remove_button, clear_button})
        button->setEnabled(!busy);
}
