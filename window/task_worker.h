// Runs one Job on the worker thread and reports back through queued signals.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Receives whole percentages on the worker thread.
using ProgressReport = std::function<void(int)>;

// A Job takes the progress callback and returns the text the success box shows.
using Job = std::function<QString(const ProgressReport&)>;

class TaskWorker : public QObject {
    Q_OBJECT
public:
    explicit TaskWorker(Job task);

    Job task;

signals:
    void progress(int value);
    void finished(const QString& result);
    void failed(const QString& message);
    // The Job ended early because a stop was requested.
    void stopped();

public slots:
    void run();
};
