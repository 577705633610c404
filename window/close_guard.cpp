#include "close_guard.h"

#include "main_window.h"
#include "task_runner.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

CloseGuard::CloseGuard(MainWindow* window) : QObject(window), _window(window)
{
    window->installEventFilter(this);
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close && _window->task_runner().busy()) {
        event->ignore();
        // The box runs after the close request has been refused, outside the
        // event that carried it.
        QTimer::singleShot(0, _window, [window = _window] {
            QMessageBox::information(window, QStringLiteral("작업 진행 중"),
                                     QStringLiteral("작업이 진행 중입니다.\n"
                                                    "작업이 끝난 뒤 창을 닫아 주세요."));
        });
        return true;
    }
    return QObject::eventFilter(watched, event);
}
