// Ending the program by a signal (a log-out sends SIGTERM) the way a failed
// Task ends: no ".part" file and no half-made archive left behind.
#pragma once

#include <QObject>

class TaskRunner;
class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP arrive on the GUI thread as `received`: the
// handler only writes the number to a pipe that a QSocketNotifier watches.
// One object at a time; the default actions come back when it goes. Windows
// has no such signals, and nothing is installed there.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void received(int number);

private:
    void _read_pipe();

    QSocketNotifier* _notifier = nullptr;
};

// The program's answer to such a signal: a running Task is asked to stop at its
// next safe point, where it cleans up as after any failure, and the event loop
// ends with 128 + the number.
void end_for_stop_signal(int number);

// Runs the event loop until it ends, then lets a running Task's thread end
// before the window, which owns it, can go; returns the loop's exit code.
int run_event_loop(TaskRunner& runner);
