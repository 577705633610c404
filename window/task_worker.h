// Runs one Task on the worker thread and reports back through queued signals.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Receives whole percentages on the worker thread.
using ProgressReport = std::function<void(int)>;

// A Task takes the progress callback and returns the text the success box shows.
using Task = std::function<QString(const ProgressReport&)>;

class TaskWorker : public QObject {
    Q_OBJECT
public:
    explicit TaskWorker(Task task);

    Task task;

signals:
    void progress(int value);
    void finished(const QString& result);
    void failed(const QString& message);
    // The Task ended early because a stop was requested.
    void stopped();

public slots:
    void run();
};
