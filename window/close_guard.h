// Keeps the window open while a Task runs.
#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;
class TaskRunner;

// A Task's thread must not be destroyed while it runs: closing the window then
// only tells the user to wait (or cancel). The note goes away by itself when
// the Task ends.
class CloseGuard : public QObject {
    Q_OBJECT
public:
    CloseGuard(QWidget* window, TaskRunner& runner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _window;
    TaskRunner& _runner;
    QPointer<QMessageBox> _note;
};
