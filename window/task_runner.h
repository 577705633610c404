// The window's runner of Tasks: one at a time, each on a thread made for it
// alone and torn down after it.
#pragma once

#include "task_worker.h"

#include <QObject>
#include <QString>

class QThread;

class TaskRunner : public QObject {
    Q_OBJECT
public:
    explicit TaskRunner(QObject* parent = nullptr);

    // From start() until the Task's thread has been torn down; a Task whose
    // end is being announced still counts.
    bool busy() const { return _thread != nullptr; }
    // The running Task's thread, null while idle.
    QThread* task_thread() const { return _thread; }

    // Runs the Task on a new thread. While busy it does nothing and returns false.
    bool start(Task task);
    // Lets the running Task end and its thread with it (at the program's end).
    void wait_for_end();
    // Asks the running Task to stop at its next safe point; it then ends with
    // stopped(). The request is withdrawn once the Task's thread is gone, so
    // the next Task runs.
    void cancel();

signals:
    // On the GUI thread, queued from the Task's thread.
    void progress(int value);
    void finished(const QString& result);
    void failed(const QString& message);
    void stopped();
    // The thread is gone; the next Task may start.
    void idle();

private:
    void _clear_thread_refs();

    QThread* _thread = nullptr;
    TaskWorker* _worker = nullptr;
    bool _cancelling = false;
};
