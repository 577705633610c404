// Keeps the window open while a Job runs.
#pragma once

#include <QObject>

class MainWindow;

// A Job cannot be interrupted, and its thread must not be destroyed while it
// runs; closing the window then only tells the user to wait for the end.
class CloseGuard : public QObject {
    Q_OBJECT
public:
    explicit CloseGuard(MainWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow* _window;
};
