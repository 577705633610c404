#include "task_runner.h"

#include "zip_service.h"

#include <QThread>

#include <utility>

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

bool TaskRunner::start(Task task)
{
    if (_thread) return false;

    auto* thread = new QThread(this);
    auto* worker = new TaskWorker(std::move(task));
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &TaskWorker::run);
    connect(worker, &TaskWorker::progress, this, &TaskRunner::progress);
    connect(worker, &TaskWorker::finished, this, &TaskRunner::finished);
    connect(worker, &TaskWorker::failed, this, &TaskRunner::failed);
    connect(worker, &TaskWorker::stopped, this, &TaskRunner::stopped);
    // Queued behind the signals above, so the box is already on its way
    // when the thread is told to end.
    connect(worker, &TaskWorker::finished, thread, &QThread::quit);
    connect(worker, &TaskWorker::failed, thread, &QThread::quit);
    connect(worker, &TaskWorker::stopped, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The references go last, after the thread has ended.
    connect(thread, &QThread::finished, this, &TaskRunner::_clear_thread_refs);

    _thread = thread;
    _worker = worker;
    thread->start();
    return true;
}

void TaskRunner::wait_for_end()
{
    if (!_thread) return;
    _thread->quit();
    _thread->wait();
}

void TaskRunner::cancel()
{
    if (!_thread) return;
    _cancelling = true;
    // The engine's one stop request, the same a stop signal makes.
    zip_service::request_stop();
}

void TaskRunner::_clear_thread_refs()
{
    // A cancel that came too late for the Task must not stop the next one.
    if (_cancelling) zip_service::clear_stop_request();
    _cancelling = false;
    _thread = nullptr;
    _worker = nullptr;
    emit idle();
}
