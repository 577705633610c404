#include "close_guard.h"

#include "task_runner.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QWidget>

CloseGuard::CloseGuard(QWidget* window, TaskRunner& runner)
    : QObject(window),
      _window(window),
      _runner(runner)
{
    window->installEventFilter(this);
    // A note about a Task that is over would only be in the way.
    connect(&_runner, &TaskRunner::idle, this, [this] {
        if (_note) _note->close();
    });
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close && _runner.busy()) {
        event->ignore();
        if (!_note) {
            _note = new QMessageBox(QMessageBox::Information, QStringLiteral("작업 진행 중"),
                                    QStringLiteral("작업이 진행 중입니다.\n"
                                                   "작업이 끝난 뒤 창을 닫아 주세요."),
                                    QMessageBox::Ok, _window);
            _note->setAttribute(Qt::WA_DeleteOnClose);
            // Shown after the close request has been refused, outside the
            // event that carried it.
            _note->open();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}
